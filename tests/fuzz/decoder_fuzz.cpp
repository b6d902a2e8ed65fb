// Audio and video decoder fuzz target over the core, without a JVM: a
// decoder opened on one of the corpus's streams, fed that stream's real
// packets, damaged ones and packets made of input bytes, with flushes,
// drains and hurry at input-chosen points; every picture presented in a
// memory window of the host stand-in whose buffers come back in the format,
// stride and height the input chooses, and whose guard zone counts any
// write past a buffer. Or, for an audio stream that packs for a receiver,
// the passthrough packer fed the same way, its bursts copied out. The input
// is the JVM decoder target's (decoder_input.h); the window's strides and
// heights are taken modulo 256.
// Video decoders hand every picture's caption data out (into a buffer of 64
// bytes, too small for some) to a caption track of the input's channel.
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/cpu.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/mem.h>
}

#include "audio/audio_codec.h"
#include "audio/dynamic_range.h"
#include "audio/passthrough.h"
#include "bridge/bridge.h"
#include "decoder_input.h"
#include "demux/demuxer.h"
#include "formats/trims.h"
#include "fuzz_input.h"
#include "fuzz_steer.h"
#include "fuzz_streams.h"
#include "host_window.h"
#include "subtitles/captions.h"
#include "video/captions.h"
#include "video/deinterlace.h"
#include "video/hdr_screen.h"
#include "video/match_rate.h"
#include "video/tonemap.h"
#include "video/tonemap_lut.h"
#include "video/video.h"

namespace {

// The corpus's pictures are 64x48: strides and heights below 256 are short,
// exact and long for them. Larger ones would only make every lock fill
// megabytes.
const int kMaxReported = 256;

std::vector<const fuzz_stream*> decodable;
std::vector<const fuzz_stream*> passable;  // AC-3, E-AC-3, DTS, TrueHD, MLP

// Exactly `size` bytes of their own (a copy of `data` when given), so the
// sanitizer sees a read or write past them.
struct Exact {
  uint8_t* bytes;
  Exact(const uint8_t* data, size_t size) : bytes(static_cast<uint8_t*>(malloc(size ? size : 1))) {
    if (data && size) memcpy(bytes, data, size);
  }
  ~Exact() { free(bytes); }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;
};

// Made once, as in the subtitle target: the caption track of the pictures.
znt_subtitles* captions;

// Tone mapping's tables, in the runs and in every replay: made by this
// cheap maker in place of swscale, whose setup of one colour description
// costs 5 to 11 s of CPU (minutes under emulation) and depends on nothing
// the input chooses but the description. Every description gets a valid
// table of its own (a gain on the lattice drawn from its key), so the
// engine's key, the process's cache and its references, the packed nodes
// and the rows run as for swscale's tables.
int fuzz_synthetic_table(const AVFrame*, const znt_tonemap_key* key, uint16_t* rgb) {
  uint32_t h = 2166136261u;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key);
  for (size_t i = 0; i < sizeof *key; i++) h = (h ^ bytes[i]) * 16777619u;
  const uint32_t gain = 128 + h % 128;  // of 256
  uint16_t level[ZNT_TM_NODES];
  for (uint32_t n = 0; n < ZNT_TM_NODES; n++) level[n] = static_cast<uint16_t>(FFMIN(65535u, (n << 10) * gain >> 8));
  for (int b = 0; b < ZNT_TM_NODES; b++)
    for (int g = 0; g < ZNT_TM_NODES; g++)
      for (int r = 0; r < ZNT_TM_NODES; r++, rgb += 3) {
        rgb[0] = level[r];
        rgb[1] = level[g];
        rgb[2] = level[b];
      }
  return 0;
}

// True when tone mapping draws `f` into a YV12 buffer through its table:
// planar 4:2:0 of 8 to 16 bits, limited range, an even size, a matrix the
// table's rows know, and no HDR10+ scene metadata. Everything else goes to
// swscale's frame API whole, whose setup costs as much as a table's.
bool table_takes(const AVFrame* f) {
  if (!znt_tonemap_table_depth(f)) return false;
  znt_tonemap_key key;
  znt_tonemap_key_of(f, &key);
  return !key.dynamic;
}

struct Video {
  znt_video_codec* v;
  ANativeWindow* window;  // the target's own reference
  host_window_steering steering;
  AVFrame* kept = nullptr;  // a frame held back from freeing
  bool keep;
  int tags = 0;
  int light = 0;  // the retagged pictures' MaxCLL in 400 cd/m2 steps (0: as decoded)
  int screen = ZNT_DISPLAY_AS_IS;
  bool hurry = false;
  // Whether a picture may be drawn into an RGBX buffer from now on: the
  // window may refuse YV12 (formats without it, its first lock failing) or
  // report RGBA or RGBX, or a stride has been narrower than a picture. The
  // decoder then keeps to RGBX.
  bool rgbx = false;

  // Keeps every picture away from swscale's whole-picture tone mapping: on
  // an SDR or HDR screen (whose fallback is tone mapping), a picture for
  // tone mapping that its table would not take is drawn as SDR (BT.709
  // transfer and primaries), and one that may go to an RGBX buffer, where
  // the table takes only chroma sited left of each pair, is told that
  // siting (the rest stays as decoded).
  void keep_off_whole_conversion(AVFrame* f) {
    if (steering.report_stride && steering.report_stride < f->width) rgbx = true;
    if (screen == ZNT_DISPLAY_AS_IS || !znt_tonemap_wanted(f)) return;
    if (!table_takes(f)) {
      f->color_trc = AVCOL_TRC_BT709;
      f->color_primaries = AVCOL_PRI_BT709;
    } else if (rgbx) {
      f->chroma_location = AVCHROMA_LOC_LEFT;
    }
  }

  void deinterlace(int mode) {
    // Only the three modes are taken; a refused one changes nothing.
    if ((znt_video_deinterlace(v, mode) == 0) != (mode <= 2)) abort();
  }

  // Frame-rate matching: strategies 0 to 2, 3 one the decoder refuses.
  void match_rate(int strategy, bool rate_only) {
    znt_window_rate_calls calls = znt_window_rate_lookup(RTLD_DEFAULT);
    if (rate_only) calls.rate_strategy = nullptr;
    const int r = znt_video_match_rate_with(v, strategy == 3 ? 3 : strategy, calls);
    if (r != (strategy == 3 ? -1 : rate_only ? 1 : 2)) abort();
  }

  void take() {
    int64_t meta[4];
    while (AVFrame* frame = znt_video_receive(v, meta)) {
      decoder_retag(frame, tags);
      if (tags && light) {
        // A light level of its own: up to 8 descriptions for each transfer,
        // more than the process's cache of tables holds.
        AVContentLightMetadata* cll = av_content_light_metadata_create_side_data(frame);
        if (cll) cll->MaxCLL = static_cast<unsigned>(400 * light);
      }
      keep_off_whole_conversion(frame);
      znt_video_render(v, frame);
      float hdr[ZNT_HDR_METADATA_VALUES];
      znt_hdr_metadata(frame, hdr);
      Exact cc(nullptr, 64);
      int64_t info[2];
      const int n = znt_video_caption_data(v, frame, cc.bytes, 64, info);
      if (n > 0) znt_subtitles_feed_captions(captions, cc.bytes, n, info[0]);
      if (keep) std::swap(kept, frame);
      av_frame_free(&frame);
    }
  }
  void send(const uint8_t* data, size_t size, int64_t time, bool is_dts, const decoder_trims* trims = nullptr) {
    Exact packet(data, size);
    for (int tries = 0; tries < 8; tries++) {
      int r = znt_video_send(v, size ? packet.bytes : nullptr, static_cast<int>(size), time, is_dts,
                             trims && trims->discard);
      take();
      if (r != 1) break;
    }
  }
};

// Copies `r` bytes of output out through `copy` into a destination smaller,
// as large as or larger than them, with a count that may exceed either.
template <typename Copy>
void copy_out(int r, uint8_t* choice, Copy copy) {
  size_t room = *choice % 3 == 0 ? static_cast<size_t>(r) / 2 : static_cast<size_t>(r) + *choice % 3 - 1;
  int count = *choice & 4 ? r * 2 : r;
  Exact dest(nullptr, room);
  int copied = copy(dest.bytes, static_cast<int64_t>(room), count);
  if (copied < 0 || static_cast<size_t>(copied) > room || copied > r) abort();
  ++*choice;
}

struct Audio {
  znt_audio_codec* a;
  uint8_t copy_choice = 0;

  void send(const uint8_t* data, size_t size, const decoder_trims* trims = nullptr) {
    Exact packet(data, size);
    int32_t format[2];
    bool format_set = false;
    znt_packet_trims t{};
    if (trims) t = {trims->discard ? 1 : 0, trims->start, trims->end};
    int r = znt_audio_decode(a, size ? packet.bytes : nullptr, static_cast<int>(size), format, &format_set,
                             trims ? &t : nullptr);
    if (r <= 0) return;
    copy_out(r, &copy_choice,
             [this](uint8_t* dest, int64_t room, int count) { return znt_audio_copy(a, dest, room, count); });
  }
};

struct Pass {
  znt_passthrough* p;
  uint8_t copy_choice = 0;

  void send(const uint8_t* data, size_t size, int64_t time) {
    Exact packet(data, size);
    znt_passthrough_block block;
    int r = znt_passthrough_write(p, size ? packet.bytes : nullptr, static_cast<int>(size), time, &block);
    int length;
    znt_passthrough_bytes(p, &length);
    if (r != (r < 0 ? -1 : length)) abort();
    if (r <= 0) return;
    if (block.rate <= 0 || block.channels <= 0 || block.duration <= 0) abort();
    copy_out(r, &copy_choice,
             [this](uint8_t* dest, int64_t room, int count) { return znt_passthrough_copy(p, dest, room, count); });
  }
};

// The paths a run may be steered onto (fuzz_steer.h), each pinned by the
// setup bytes that choose it (decoder_input.h). Every path but the packer's
// turns the packer off, and every path but tonemap keeps the screen as-is.
uint8_t stream_of(uint8_t byte, int kind, const char* named = nullptr) {
  std::vector<uint8_t> found;
  for (size_t i = 0; i < decodable.size() && i < 256; i++)
    if (decodable[i]->kind == kind && (!named || strstr(decodable[i]->file, named)))
      found.push_back(static_cast<uint8_t>(i));
  return found.empty() ? byte : found[byte % found.size()];
}
uint8_t video_stream(uint8_t byte, const char* named = nullptr) { return stream_of(byte, AVMEDIA_TYPE_VIDEO, named); }
// A video stream whose pictures, as its parameters tell them, tone mapping
// draws through its table (table_takes).
uint8_t tabled_stream(uint8_t byte) {
  std::vector<uint8_t> found;
  for (size_t i = 0; i < decodable.size() && i < 256; i++) {
    const AVCodecParameters* par = znt_stream_params(decodable[i]->demuxer, decodable[i]->index);
    const int f = par->format;
    if (decodable[i]->kind == AVMEDIA_TYPE_VIDEO && znt_enum_value(par->color_range) != AVCOL_RANGE_JPEG &&
        !((par->width | par->height) & 1) &&
        (f == AV_PIX_FMT_YUV420P || f == AV_PIX_FMT_YUV420P10LE || f == AV_PIX_FMT_YUV420P12LE))
      found.push_back(static_cast<uint8_t>(i));
  }
  return found.empty() ? video_stream(byte) : found[byte % found.size()];
}
// Calls `f` with the operation's byte and the two bytes of the stride (low,
// high) of every stride operation of the input that reads both (over a
// video stream, without the packer).
template <typename F>
size_t each_stride(uint8_t* d, size_t size, F f) {
  if (size < 8) return size;
  fuzz_input in{d, size};
  const decoder_setup setup = decoder_setup_read(in);
  if (setup.passthrough() && !passable.empty()) return size;
  const fuzz_stream& st = *decodable[setup.stream % decodable.size()];
  if (st.kind != AVMEDIA_TYPE_VIDEO) return size;
  decoder_ops ops{in, st, setup.is_dts(), true, setup.trims()};
  decoder_op op;
  // The stride is the operation's last read: both bytes came from the
  // input when some is left after them, or when the high one is not 0.
  while (ops.read(&op))
    if (op.kind == decoder_op::kStride && (in.size || op.stride >> 8)) {
      uint8_t* end = d + (in.data - d);
      f(end[-3], end[-2], end[-1]);
    }
  return size;
}

// A stride or height byte of the window (taken modulo 256) that is 0 (its
// own) or at least 128, more than the corpus's pictures are wide or high.
uint8_t roomy(uint8_t v) { return v ? v | 128 : 0; }

// For the tonemap and hdr paths: every stride operation's rows roomy, and
// its light level 0 or 1 but in one input of 64 (the report height's high
// byte, which the core target does not read, 37 modulo 64: not the 0x00 and
// 0xFF that seeds and mutations are full of): with two
// transfers that makes four descriptions, which the process's cache of four
// tables keeps, where eight levels made it drop and make a table (4.4 MB,
// packed in pairs) at most inputs, half of a run's time.
auto few_lights(const uint8_t* d) {
  return [all = d[6] % 64 == 37](uint8_t&, uint8_t& low, uint8_t& high) {
    low = roomy(low);
    if (!all) high &= ~6;
  };
}

// Keeps the screen as it is for the whole input: the screen switches and
// dataspace refusals of every stride operation cleared, so that a run
// steered onto another path is not spent in swscale's tone-mapping setup
// (seconds an input; the tonemap path has it).
size_t keep_screen(uint8_t* d, size_t size) {
  return each_stride(d, size, [](uint8_t&, uint8_t&, uint8_t& high) { high &= 0x1f; });
}

const fuzz_path kPaths[] = {
    {"passthrough",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 8);
       d[1] |= 32;
       return size;
     }},
    // The pictures of the captioned stream, their caption data fed to a track.
    {"captions",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 8);
       d[0] = video_stream(d[0], "captions");
       d[1] &= ~32;
       return keep_screen(d, size);
     }},
    // A video stream deinterlaced by one of the two modes from the start.
    {"deinterlace",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 8);
       d[0] = video_stream(d[0]);
       d[1] = static_cast<uint8_t>((d[1] & 0x1f) | (1 + (d[1] >> 6 & 1)) << 6);
       return keep_screen(d, size);
     }},
    {"trims",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 8);
       d[1] &= ~32;
       d[7] |= 128;
       return keep_screen(d, size);
     }},
    // A video stream whose pictures tone mapping draws through its table,
    // and whose first operation retags them as PQ, HLG or IPT-C2 and
    // switches the screen to SDR, on a window whose locks do not all fail
    // and whose rows are 128 pixels or more (or its own): YV12 and RGBX
    // buffers, both through the table (keep_off_whole_conversion).
    {"tonemap",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 11);
       d[0] = tabled_stream(d[0]);
       d[1] &= ~32;
       d[7] &= ~16;
       if (size < 11) return size;
       d[3] = roomy(d[3]);
       d[8] = static_cast<uint8_t>((d[8] & 0x38) | 7 | (1 + (d[8] >> 6) % 3) << 6);
       d[10] = static_cast<uint8_t>((d[10] & 0x1f) | 0x80);
       return each_stride(d, size, few_lights(d));
     }},
    // An audio stream decoded (not packed) whose first operation sets the
    // dynamic range to night or full range.
    {"night",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 9);
       d[0] = stream_of(d[0], AVMEDIA_TYPE_AUDIO);
       d[1] &= ~32;
       if (size >= 9) d[8] = static_cast<uint8_t>(7 | (1 + (d[8] >> 3 & 1)) << 3 | (d[8] & 0xe0));
       return size;
     }},
    // A video stream whose first operation turns frame-rate matching on
    // (seamless or always, either platform call) without a flush.
    {"match-rate",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 9);
       d[0] = video_stream(d[0]);
       d[1] &= ~32;
       if (size >= 9) d[8] = static_cast<uint8_t>(5 | (2 + (d[8] >> 3 & 1)) << 3 | 64 | (d[8] & 128));
       return keep_screen(d, size);
     }},
    // A video stream whose pictures tone mapping draws through its table,
    // and whose first operation retags them as PQ or HLG and switches the
    // screen to HDR, on a window that takes every format, whose locks
    // succeed, with rows and heights that hold the pictures, and that
    // reports the format asked for (or, one input in seven, YV12, which the
    // HDR screen cannot draw into: its fallback). Later operations may
    // switch the screen, retag, and make the window refuse the dataspace;
    // the fallbacks tone-map through the table (keep_off_whole_conversion).
    {"hdr",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 11);
       d[0] = tabled_stream(d[0]);
       d[1] &= ~32;
       d[2] = static_cast<uint8_t>(d[2] - d[2] % 7 + (d[2] % 7 == 1));
       d[7] &= ~(7 | 8 | 16);
       if (size < 11) return size;
       d[3] = roomy(d[3]);
       d[5] = roomy(d[5]);
       d[8] = static_cast<uint8_t>((d[8] & 0x38) | 7 | (1 + (d[8] >> 6 & 1)) << 6);
       d[10] = static_cast<uint8_t>((d[10] & 0x1f) | 0x40);
       return each_stride(d, size, few_lights(d));
     }},
};

// DTS-HD rates the packer may be opened with: none, the ones a host asks
// for, and one no stream can reach.
const int kDtsHdRates[] = {0, 192000, 768000, 176400, 705600, 12345};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // As in the demuxer target: no single block beyond 64 MB.
  av_max_alloc(64 << 20);
  // One decoding thread: starting and joining FFmpeg's frame threads would
  // take most of each input's time, and a finding replays the same alone.
  // The threads have their own tests under ThreadSanitizer.
  av_cpu_force_count(1);
  znt_tonemap_lut_maker_set(fuzz_synthetic_table);
  for (const fuzz_stream& s : fuzz_streams())
    if ((s.kind == AVMEDIA_TYPE_VIDEO || s.kind == AVMEDIA_TYPE_AUDIO) && !s.packets.empty()) decodable.push_back(&s);
  if (decodable.empty()) abort();
  for (const fuzz_stream* s : decodable)
    if (s->kind == AVMEDIA_TYPE_AUDIO && znt_passthrough_known(znt_stream_params(s->demuxer, s->index)))
      passable.push_back(s);
  captions = znt_subtitles_create("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "Noto Sans");
  if (!captions) abort();
  fuzz_steered_path(kPaths);  // an unknown path ends the run before it starts
  fuzz_forget_log();
  return 0;
}

#ifdef ZNT_LIBFUZZER
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max, unsigned) {
  return fuzz_steered_mutate(fuzz_steered_path(kPaths), data, size, max);
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  fuzz_heap_begin();
  fuzz_input in{data, size};
  const decoder_setup setup = decoder_setup_read(in);
  const bool packer = setup.passthrough() && !passable.empty();
  const fuzz_stream& st =
      packer ? *passable[setup.stream % passable.size()] : *decodable[setup.stream % decodable.size()];
  const AVCodecParameters* par = znt_stream_params(st.demuxer, st.index);
  const uint8_t window = setup.window;
  const bool is_dts = setup.is_dts();

  Video video{};
  Audio audio{};
  Pass pass{};
  if (packer) {
    pass.p = znt_passthrough_open(par, kDtsHdRates[setup.format_byte % 6]);
    if (!pass.p) abort();
  } else if (st.kind == AVMEDIA_TYPE_VIDEO) {
    video.v = znt_video_open(par, znt_stream_fps(st.demuxer, st.index));
    if (!video.v) abort();  // the corpus's streams all open
    video.keep = setup.keep_frame();
    znt_video_captions(video.v, true);
    znt_subtitles_open_captions(captions, setup.caption_channel(), nullptr, nullptr);
    host_window_steering& s = video.steering;
    s.report_format = setup.report_format;
    s.report_stride = setup.report_stride % kMaxReported;
    s.report_height = setup.report_height % kMaxReported;
    s.fail_locks = window & 16 ? -1 : window & 8 ? 1 : 0;
    int n = 0;
    if (window & 1) s.formats[n++] = ZNT_HAL_PIXEL_FORMAT_YV12;
    if (window & 2) s.formats[n++] = WINDOW_FORMAT_RGBX_8888;
    if (window & 4) s.formats[n++] = WINDOW_FORMAT_RGBA_8888;
    video.rgbx = (n && !(window & 1)) || (window & 24) == 8 || s.report_format == WINDOW_FORMAT_RGBA_8888 ||
                 s.report_format == WINDOW_FORMAT_RGBX_8888;
    video.window = host_memory_window(1920, 1080);
    host_window_steer(video.window, &s);
    ANativeWindow_acquire(video.window);
    znt_video_attach(video.v, video.window, nullptr);
    video.hurry = setup.hurry();
    znt_video_hurry(video.v, video.hurry);
    video.deinterlace(setup.deinterlace());
  } else {
    audio.a = znt_audio_open(par, setup.downmix(), setup.float_output());
    if (!audio.a) abort();
  }

  decoder_ops ops{in, st, is_dts, video.v != nullptr, setup.trims()};
  decoder_op op;
  while (ops.read(&op)) {
    if (op.kind == decoder_op::kPacket) {
      if (video.v) video.send(op.packet.data(), op.packet.size(), op.time, is_dts, op.trims);
      if (audio.a) audio.send(op.packet.data(), op.packet.size(), op.trims);
      if (pass.p) pass.send(op.packet.data(), op.packet.size(), op.time);
    } else if (op.kind == decoder_op::kFlush) {
      if (video.v && op.match_rate >= 0) video.match_rate(op.match_rate, op.rate_only);
      if (!op.flush) continue;
      if (video.v) znt_video_flush(video.v);
      if (audio.a) znt_audio_flush(audio.a);
      if (pass.p) znt_passthrough_flush(pass.p);
    } else if (op.kind == decoder_op::kDrain) {
      if (video.v) video.send(nullptr, 0, 0, false);
      if (audio.a) audio.send(nullptr, 0);
      if (pass.p) pass.send(nullptr, 0, 0);
    } else if (op.kind == decoder_op::kRange) {
      // Between packets, as a host's switch would come; only 3 is refused.
      if (audio.a && (znt_audio_dynamic_range(audio.a, op.range) == 0) != (op.range <= 2)) abort();
    } else {
      video.steering.report_stride = op.stride % kMaxReported;
      host_window_steer(video.window, &video.steering);
      if (op.deinterlace >= 0) video.deinterlace(op.deinterlace);
      if (op.hurry_switch) znt_video_hurry(video.v, video.hurry = !video.hurry);
      video.tags = op.tags;
      video.light = op.stride >> 8 & 7;
      int& screen = video.screen;
      if (op.screen_switch) screen = screen == ZNT_DISPLAY_SDR ? ZNT_DISPLAY_AS_IS : ZNT_DISPLAY_SDR;
      if (op.hdr_switch) screen = screen == ZNT_DISPLAY_HDR ? ZNT_DISPLAY_AS_IS : ZNT_DISPLAY_HDR;
      if ((op.screen_switch || op.hdr_switch) && znt_video_screen(video.v, screen) != 0) abort();
      if (op.refuse_dataspace && !video.steering.refuse_dataspace) {
        video.steering.refuse_dataspace = 1;
        host_window_steer(video.window, &video.steering);
      }
    }
  }
  if (video.v) {
    video.send(nullptr, 0, 0, false);
    if (znt_video_detach(video.v) != nullptr) abort();  // no origin was given
    // Whatever was asked of the window is cleared before it is given up.
    const int rates = host_window_rate_calls(video.window);
    if (rates > 0 && host_window_rate_call(video.window, rates - 1).fps != 0) abort();
    if (host_window_dataspace(video.window) != 0) abort();
    znt_video_free(video.v);
    if (video.kept) {
      // A frame stays the host's after its decoder is freed: a second
      // decoder shows it, then it is freed.
      znt_video_codec* second = znt_video_open(par);
      if (!second) abort();
      ANativeWindow_acquire(video.window);
      znt_video_attach(second, video.window, nullptr);
      znt_video_render(second, video.kept);
      av_frame_free(&video.kept);
      znt_video_free(second);
    }
    // Nothing written outside a locked buffer.
    if (host_window_overruns(video.window) != 0) abort();
    ANativeWindow_release(video.window);
  }
  znt_audio_free(audio.a);
  znt_subtitles_close_track(captions);
  znt_passthrough_free(pass.p);
  fuzz_forget_log();
  fuzz_heap_end();
  return 0;
}
