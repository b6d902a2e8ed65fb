// The input of the two decoder fuzz targets (decoder_fuzz.cpp over the core,
// decoder_jvm_fuzz.cpp through the native methods), read by both alike so
// that either's inputs run in both:
//   0      stream (among the corpus's audio and video streams; with bit 5
//          of byte 1, over the core, among its streams that pack for
//          passthrough)
//   1      bit 0 downmix, 1 float PCM, 2 hurry, 3 times are decoding times,
//          4 a frame outlives its decoder and is shown by a second one,
//          5 (over the core) the passthrough packer in place of a decoder,
//          6-7 deinterlacing mode (3: a mode the decoder refuses)
//   2      buffer format the window reports (0: the one asked for); for the
//          packer, the DTS-HD rate it is opened with
//   3-4    stride the window reports, in pixels (0: its own)
//   5-6    height the window reports (0: the one asked for)
//   7      formats the window takes: bit 0 YV12, 1 RGBX, 2 RGBA (none: all);
//          bit 3 the first lock fails, bit 4 (over the core) every lock
//          fails; bits 5-6 the caption channel (over the core); bit 7
//          every packet goes with trims, one more byte after the packet
//          operation's arguments (decoder_trims_of)
// Then operations until the input ends, each a byte and its arguments:
//   0-2    the stream's next real packet
//   3      the next real packet with 4 bytes overwritten at a chosen offset
//   4      a packet of up to 2047 input bytes at a chosen time
//   5      flush, unless bit 6 is set; bits 3-5 frame-rate matching (video
//          only): 0 and 5-7 unchanged, 1 off, 2 seamless, 3 always, 4 a
//          strategy the decoder refuses; bit 7 with the platform's
//          calls of Android 11 (the rate only) in place of the process's
//   6      drain (the packer: an empty packet);  7  a new stride
//          for the window (video only), and in the operation byte's bits
//          3-4 a new deinterlacing mode (3: unchanged), bit 5 hurry
//          switched over, bits 6-7 every picture's colours from then on:
//          0 as decoded, 1 PQ, 2 HLG (both BT.2020), 3 IPT-C2 (Dolby Vision
//          profile 5); over the core, the stride's bits 8-10 give the
//          retagged pictures a content light level (MaxCLL 400 times them;
//          0: as decoded); the stride's bit 15 switches the screen between
//          as-is and SDR (tone mapping); over the core, bit 14 between
//          as-is and HDR (the HDR screen, after bit 15), and bit 13 makes
//          the window refuse every dataspace but its own from then on. For audio,
//          7 sets the dynamic range from the operation byte's bits 3-4: 0
//          as the stream gives it, 1 night, 2 full range, 3 a mode the
//          decoder refuses
// Each target takes the window's values into the range its window holds.
#pragma once

#include <stdint.h>

#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

#include "fuzz_input.h"
#include "fuzz_streams.h"

// Buffer formats a window may report: the one asked for, YV12, RGBA, RGBX,
// RGB 565, and two that no window takes.
inline constexpr int kDecoderFormats[] = {0, 0x32315659, 1, 2, 4, 0x11, 3};

struct decoder_setup {
  uint8_t stream;  // picks among the decodable streams, modulo their count
  uint8_t flags;
  int report_format;
  uint8_t format_byte;     // as read
  uint16_t report_stride;  // as read
  uint16_t report_height;  // as read
  uint8_t window;

  bool downmix() const { return flags & 1; }
  bool float_output() const { return flags & 2; }
  bool hurry() const { return flags & 4; }
  bool is_dts() const { return flags & 8; }
  bool keep_frame() const { return flags & 16; }
  bool passthrough() const { return flags & 32; }
  int deinterlace() const { return (flags >> 6) & 3; }
  // The caption channel (1 to 4) that the core target shows the pictures'
  // caption data in: bits 5 and 6 of the window byte.
  int caption_channel() const { return 1 + (window >> 5 & 3); }
  bool trims() const { return window & 128; }
};

// The trims a packet is sent with (the values a host hands back from the
// demuxer), from the input's byte `v`: bit 0 discard, bits 1-3 and 4-6 the
// cuts at the start and at the end among the counts that matter (none, one
// sample, part of a frame, a whole AAC frame, more than an MP3 frame,
// several frames, the largest int, all 32 bits), bit 7 both negative.
struct decoder_trims {
  bool discard;
  int64_t start, end;
};
inline decoder_trims decoder_trims_of(uint8_t v) {
  static const int64_t kCounts[] = {0, 1, 100, 1024, 1153, 5000, INT32_MAX, UINT32_MAX};
  const int64_t sign = v & 128 ? -1 : 1;
  return {(v & 1) != 0, sign * kCounts[(v >> 1) & 7], sign * kCounts[(v >> 4) & 7]};
}

// The colours a picture says it has, as an operation 7's bits 6-7 choose: so the
// corpus's SDR pictures take the tone-mapping path too. Only the frame's
// own fields change, not its pictures.
inline void decoder_retag(AVFrame* f, int choice) {
  static const AVColorTransferCharacteristic kTransfer[] = {AVCOL_TRC_SMPTE2084, AVCOL_TRC_ARIB_STD_B67,
                                                            AVCOL_TRC_SMPTE2084};
  if (!choice) return;
  f->color_trc = kTransfer[choice - 1];
  f->color_primaries = AVCOL_PRI_BT2020;
  f->colorspace = choice == 3 ? AVCOL_SPC_IPT_C2 : AVCOL_SPC_BT2020_NCL;
}

inline decoder_setup decoder_setup_read(fuzz_input& in) {
  decoder_setup s;
  s.stream = in.u8();
  s.flags = in.u8();
  s.format_byte = in.u8();
  s.report_format = kDecoderFormats[s.format_byte % 7];
  s.report_stride = in.u16();
  s.report_height = in.u16();
  s.window = in.u8();
  return s;
}

struct decoder_op {
  enum kind_t { kPacket, kFlush, kDrain, kStride, kRange } kind;
  std::vector<uint8_t> packet;  // kPacket
  int64_t time;                 // kPacket
  const decoder_trims* trims;   // kPacket: null when sent without
  uint16_t stride;              // kStride, as read
  int deinterlace;              // kStride: a new mode, or -1 for none
  bool hurry_switch;            // kStride
  int tags;                     // kStride: the pictures' colours from now on (decoder_retag)
  bool screen_switch;           // kStride: the screen switched between as-is and SDR
  bool flush;                   // kFlush: flushed (else only the matching below)
  int match_rate;               // kFlush: a new matching strategy (3: refused), or -1 for none
  bool rate_only;               // kFlush: the platform has the rate call only
  int range;                    // kRange: the dynamic range mode, 3 one that is refused
  bool hdr_switch;              // kStride: the screen switched between as-is and HDR
  bool refuse_dataspace;        // kStride: the window refuses HDR dataspaces from now on
};

// The operations of one input over `stream`'s real packets, at most 200 (an
// operation that does nothing counts too).
struct decoder_ops {
  fuzz_input& in;
  const fuzz_stream& stream;
  bool is_dts;
  bool video;
  bool with_trims = false;
  size_t next = 0;
  decoder_trims trims{};
  int count = 0;

  // The next operation; false when the input or the count has run out.
  bool read(decoder_op* op) {
    while (in.size && count < 200) {
      count++;
      const uint8_t byte = in.u8();
      const uint8_t code = byte % 8;
      op->packet.clear();
      op->time = AV_NOPTS_VALUE;
      op->trims = nullptr;
      if (code <= 3) {
        if (next >= stream.packets.size()) continue;
        const fuzz_packet& p = stream.packets[next++];
        op->packet = p.bytes;
        op->time = is_dts ? p.dts : p.pts;
        if (code == 3 && !op->packet.empty()) {
          size_t at = in.u16() % op->packet.size();
          for (int k = 0; k < 4 && at + k < op->packet.size(); k++) op->packet[at + k] = in.u8();
        }
        op->kind = decoder_op::kPacket;
      } else if (code == 4) {
        size_t n;
        const uint8_t* bytes = in.take(in.u16() % 2048, &n);
        op->time = static_cast<int32_t>(in.u32());
        op->packet.assign(bytes, bytes + n);
        op->kind = decoder_op::kPacket;
      } else if (code == 5) {
        const int m = (byte >> 3) & 7;
        op->match_rate = m >= 1 && m <= 4 ? m - 1 : -1;
        op->flush = !(byte & 64);
        op->rate_only = byte & 128;
        op->kind = decoder_op::kFlush;
      } else if (code == 6) {
        op->kind = decoder_op::kDrain;
      } else if (!video) {
        op->range = (byte >> 3) & 3;
        op->kind = decoder_op::kRange;
      } else {
        op->stride = in.u16();
        op->deinterlace = (byte >> 3) & 3;
        if (op->deinterlace == 3) op->deinterlace = -1;
        op->hurry_switch = byte & 32;
        op->tags = byte >> 6;
        op->screen_switch = op->stride & 0x8000;
        op->hdr_switch = op->stride & 0x4000;
        op->refuse_dataspace = op->stride & 0x2000;
        op->kind = decoder_op::kStride;
      }
      if (code <= 4 && with_trims) {
        trims = decoder_trims_of(in.u8());
        op->trims = &trims;
      }
      return true;
    }
    return false;
  }
};
