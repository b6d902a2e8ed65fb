// Subtitle fuzz target over the core, without a JVM: the renderer, a track
// opened on one of the corpus's subtitle streams (text: ASS, SSA, SubRip,
// WebVTT; bitmap: DVD, DVB, PGS; a teletext stream's pages), fed its real packets at shifted times and
// packets of input bytes, composited into canvases of input-chosen sizes and
// strides at input-chosen times, placed and scaled by input values. The
// sanitizer sees a write outside a canvas's rows. The input is the JVM
// subtitle target's (subtitles_input.h), with what a host changes rarely
// changed only when the operation's byte is marked (see kChange):
//   3-4    the canvas (fewer pixels a row when the stride is short) keeps
//          its size and stride (640x360, 2560 at first) unless marked: then
//          it takes the ones given, which are read either way
//   5      a placement: the one given when marked, else the current one
//          again (unplaced at first)
//   6      a scale: the one given when marked, else the current one again
//          (which still makes the next composite redraw)
//   7      the reopen readies the fonts again in between (as for a new
//          file) when marked, and then the second bit of the byte after the
//          operation's turns the system font folder (a small fixed one, kept
//          for the inputs after) on or off
#include <math.h>
#include <sanitizer/asan_interface.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include "demux/demuxer.h"
#include "fuzz_input.h"
#include "fuzz_steer.h"
#include "fuzz_streams.h"
#include "subtitles/captions.h"
#include "subtitles/subtitles.h"
#include "subtitles/system_fonts.h"
#include "subtitles/teletext.h"
#include "subtitles_input.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
const char kFamily[] = "Noto Sans";
// The composite, placement, scale and reopen operations change what a host
// changes rarely (the canvas size, the placement, the font scale, the
// fonts) only when the upper five bits of their byte are these. Mutations
// are full of 0x00 and 0xFF runs: a marker among them would change those
// settings at nearly every operation, and each change makes libass empty
// its caches (three tables of 65,535 buckets, walked whole), which would
// cost more than the rest.
const uint8_t kChange = 0x15;
bool changes(uint8_t code) { return code >> 3 == kChange; }

std::vector<const fuzz_stream*> subtitle_streams;

// The paths a run may be steered onto (fuzz_steer.h), pinned by the first
// operation (bytes 5 and 6, subtitles_input.h) or the stream (byte 0).
const fuzz_path kPaths[] = {
    // A teletext stream, opened as one of the pages.
    {"teletext",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 5);
       std::vector<uint8_t> found;
       for (size_t i = 0; i < subtitle_streams.size() && i < 256; i++)
         if (znt_stream_params(subtitle_streams[i]->demuxer, subtitle_streams[i]->index)->codec_id ==
             AV_CODEC_ID_DVB_TELETEXT)
           found.push_back(static_cast<uint8_t>(i));
       if (!found.empty()) d[0] = found[d[0] % found.size()];
       return size;
     }},
    // A caption track opened first: the packets of input bytes are cc_data.
    {"captions",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 7);
       if (size >= 7) {
         d[5] |= 7;
         d[6] |= 0x11;
       }
       return size;
     }},
    // The fonts readied again with the system font folder on, first.
    {"fonts",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 7);
       if (size >= 7) {
         d[5] = kChange << 3 | 7;
         d[6] |= 0x03;
       }
       return size;
     }},
};

// Made once: a new libass renderer costs more than the rest of an input.
znt_subtitles* renderer;

struct Canvas {
  znt_canvas c{};
  uint8_t* pixels = nullptr;
  bool fail = false;
  bool locked = false;

  static uint8_t* lock(void* host) {
    Canvas* self = static_cast<Canvas*>(host);
    if (self->locked) abort();  // locked twice
    if (self->fail) return nullptr;
    self->locked = true;
    return self->pixels;
  }
  static void unlock(void* host) {
    Canvas* self = static_cast<Canvas*>(host);
    if (!self->locked) abort();  // unlocked without a lock
    self->locked = false;
  }
};

void feed_captions(znt_subtitles* s, const uint8_t* data, size_t size, int64_t pts) {
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size) memcpy(bytes, data, size);
  znt_subtitles_feed_captions(s, bytes, static_cast<int32_t>(size), pts);
  free(bytes);
}

void feed(znt_subtitles* s, const uint8_t* data, size_t size, int64_t pts, int64_t duration) {
  // Exactly the packet's bytes, so the sanitizer sees a read past them.
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size) memcpy(bytes, data, size);
  znt_subtitles_feed(s, bytes, static_cast<int32_t>(size), pts, duration);
  free(bytes);
}

// One block for every canvas of the run, as large as the largest: a new
// block of megabytes for each composite would cost most of an input's time
// in page faults. A canvas takes its start (the allocator's redzone before
// it) and the rest is poisoned while it is drawn into, so the sanitizer sees
// a write past it as it would past a block of its own.
const size_t kCanvasBytes = size_t{1920 * 4 + 127} * 1080;
uint8_t* canvas_block;

void composite(znt_subtitles* s, int64_t now_ms, int width, int height, int stride, bool fail) {
  Canvas canvas;
  canvas.fail = fail;
  // As the Bitmap adapter does: a row holds at most stride / 4 pixels.
  if (width > stride / 4) width = stride / 4;
  size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  canvas.pixels = canvas_block;
  ASAN_UNPOISON_MEMORY_REGION(canvas_block, bytes);
  canvas.c = znt_canvas{width, height, stride, Canvas::lock, Canvas::unlock, &canvas};
  int32_t box[4];
  int r = znt_subtitles_composite(s, now_ms, &canvas.c, box);
  ASAN_POISON_MEMORY_REGION(canvas_block, bytes);
  if (canvas.locked) abort();  // left locked
  if (r < 0 || r > 2) abort();
  if (r == 1 && (box[0] < 0 || box[1] < 0 || box[2] > width || box[3] > height || box[0] > box[2] || box[1] > box[3]))
    abort();  // a box outside the canvas
}

// The stream's track: a teletext stream opens as one of its pages.
void open_track(znt_subtitles* s, const fuzz_stream& st, const subtitles_setup& setup) {
  const AVStream* stream = znt_demuxer_format(st.demuxer)->streams[st.index];
  if (stream->codecpar->codec_id == AV_CODEC_ID_DVB_TELETEXT)
    znt_subtitles_open_teletext(s, stream, setup.teletext_page());
  else
    znt_subtitles_open_track(s, stream->codecpar, setup.default_width, setup.default_height);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_max_alloc(64 << 20);
  canvas_block = static_cast<uint8_t*>(malloc(kCanvasBytes));
  ASAN_POISON_MEMORY_REGION(canvas_block, kCanvasBytes);
  renderer = znt_subtitles_create(kFont, kFamily);
  if (!renderer) abort();
  for (const fuzz_stream& s : fuzz_streams())
    if (s.kind == AVMEDIA_TYPE_SUBTITLE && !s.packets.empty()) subtitle_streams.push_back(&s);
  if (subtitle_streams.empty()) abort();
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
  if (size < 5) return 0;
  fuzz_input in{data, size};
  const subtitles_setup setup = subtitles_setup_read(in);
  const fuzz_stream& st = *subtitle_streams[setup.stream % subtitle_streams.size()];

  // The run's one renderer, brought back to a new one's state: scale and
  // placement as created, a new track (the record's track state reset).
  // libass's caches stay, as they do in the host between tracks of a file
  // (readying the fonts would empty them; operation 7 does). The fonts
  // cannot change between inputs: the tracks' headers are the corpus's.
  // The stream's track opens before the first operation that is not a
  // reopen: a reopen first (every input of the captions and fonts paths)
  // would close it unused, and opening it costs more than most operations.
  znt_subtitles* s = renderer;
  znt_subtitles_scale(s, 1.0);
  znt_subtitles_place(s, 0, 0, 0, 0, 0, 0);
  bool opened = false;

  // A canvas keeps its size from one composite to the next, as the host's
  // bitmap does: each new size makes libass empty its caches.
  int canvas_width = 640, canvas_height = 360, canvas_stride = 640 * 4;
  int place[6] = {0, 0, 0, 0, 0, 0};
  double scale = 1.0;
  subtitles_ops ops{in, st};
  subtitles_op op;
  bool captions = false;
  while (ops.read(&op)) {
    const bool marked = changes(op.code);
    if (!opened && op.kind != subtitles_op::kReopen) open_track(s, st, setup);
    opened = true;
    switch (op.kind) {
      case subtitles_op::kFeed:
        if (captions && op.input_bytes)
          feed_captions(s, op.bytes, op.size, op.pts);
        else
          feed(s, op.bytes, op.size, op.pts, op.duration);
        break;
      case subtitles_op::kComposite:
        if (marked) {
          canvas_width = op.width;
          canvas_height = op.height;
          canvas_stride = op.stride < 0 ? 0 : op.stride;
        }
        composite(s, op.now, canvas_width, canvas_height, canvas_stride, op.fail_lock);
        break;
      case subtitles_op::kPlace:
        if (marked) memcpy(place, op.place, sizeof(place));
        znt_subtitles_place(s, place[0], place[1], place[2], place[3], place[4], place[5]);
        break;
      case subtitles_op::kScale:
        if (marked) scale = op.scale;
        znt_subtitles_scale(s, scale);
        break;
      case subtitles_op::kReopen:
        znt_subtitles_close_track(s);
        if (marked) {
          znt_subtitles_fonts_ready(s, kFont, kFamily);
          znt_subtitles_system_fonts(s, op.how & 2 ? ZNT_TEST_SYSTEM_FONTS : nullptr, ZNT_TEST_SYSTEM_FONTS_CACHE);
        }
        captions = op.captions != 0;
        if (captions)
          znt_subtitles_open_captions(s, op.captions, nullptr, nullptr);
        else
          open_track(s, st, setup);
        break;
      case subtitles_op::kFlush:
        znt_subtitles_flush(s);
        break;
    }
  }
  znt_subtitles_close_track(s);
  fuzz_forget_log();
  return 0;
}
