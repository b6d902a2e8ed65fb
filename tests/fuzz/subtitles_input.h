// The input of the two subtitle fuzz targets (subtitles_fuzz.cpp over the
// core, subtitles_jvm_fuzz.cpp through the native methods), read by both
// alike so that either's inputs run in both:
//   0      stream (among the corpus's subtitle streams)
//   1-2    default width, 3-4 default height given to the track's opening;
//          a teletext stream opens as a page instead (nOpenTeletext), the
//          default width modulo 4 picking it from kTeletextPages
// Then operations until the input ends, each a byte and its arguments:
//   0-1    the stream's next real packet, its time shifted by a signed
//          16-bit count of 10 ms
//   2      a packet of up to 1023 input bytes with its time and duration
//   3-4    a composite at a signed 32-bit time in ms into a canvas of up to
//          1920x1080 whose stride is 4 x width plus a signed byte; with 4
//          the canvas's lock fails
//   5      a placement with six signed 16-bit values
//   6      a scale
//   7      a flush, or with the next byte odd the track closed and reopened;
//          with that byte's bit 4 also set, a caption track of channel
//          1 + (bits 2-3) opened instead, which takes the packets of input
//          bytes (2) as a picture's cc_data (parity errors, control codes,
//          channel switches as they come)
// Every operation's byte is kept: a target may read more into it (the core
// target's marker of what a host changes rarely).
#pragma once

#include <math.h>
#include <stdint.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include "fuzz_input.h"
#include "fuzz_streams.h"

inline constexpr double kSubtitleScales[] = {0, -1, 0.25, 1, 1.5, 4, 1000, NAN, INFINITY};
// The first subtitle page declared, the corpus stream's two pages, and one
// it never sends.
inline constexpr int kTeletextPages[] = {0, 888, 777, 889};

struct subtitles_setup {
  uint8_t stream;  // picks among the subtitle streams, modulo their count
  int default_width, default_height;
  int teletext_page() const { return kTeletextPages[default_width % 4]; }
};

inline subtitles_setup subtitles_setup_read(fuzz_input& in) {
  subtitles_setup s;
  s.stream = in.u8();
  s.default_width = in.u16() % 4096;
  s.default_height = in.u16() % 4096;
  return s;
}

struct subtitles_op {
  enum kind_t { kFeed, kComposite, kPlace, kScale, kFlush, kReopen } kind;
  uint8_t code;  // the operation's byte
  // kFeed: the packet's bytes and times in microseconds.
  const uint8_t* bytes;
  size_t size;
  int64_t pts, duration;
  // kComposite: the time in ms and the canvas; `stride` may be negative.
  int64_t now;
  int width, height, stride;
  bool fail_lock;
  bool input_bytes;  // kFeed: bytes of the input, not a real packet
  int place[6];      // kPlace
  double scale;      // kScale
  uint8_t how;       // kFlush, kReopen: the byte after the code (odd: reopen)
  int captions;      // kReopen: the caption channel opened instead (1 to 4), 0 for none
};

// The operations of one input over `stream`'s real packets, at most 200 (an
// operation that does nothing counts too).
struct subtitles_ops {
  fuzz_input& in;
  const fuzz_stream& stream;
  size_t next = 0;
  int count = 0;

  // The next operation; false when the input or the count has run out. A
  // reopen starts the real packets over.
  bool read(subtitles_op* op) {
    while (in.size && count < 200) {
      count++;
      op->code = in.u8();
      switch (op->code % 8) {
        case 0:
        case 1: {
          if (next >= stream.packets.size()) continue;
          const fuzz_packet& p = stream.packets[next++];
          int64_t shift = static_cast<int16_t>(in.u16()) * int64_t{10000};
          op->kind = subtitles_op::kFeed;
          op->input_bytes = false;
          op->bytes = p.bytes.data();
          op->size = p.bytes.size();
          op->pts = p.pts == AV_NOPTS_VALUE ? p.pts : p.pts + shift;
          op->duration = p.duration;
          return true;
        }
        case 2:
          op->kind = subtitles_op::kFeed;
          op->input_bytes = true;
          op->bytes = in.take(in.u16() % 1024, &op->size);
          op->pts = static_cast<int32_t>(in.u32()) * int64_t{1000};
          op->duration = in.u16() * int64_t{1000};
          return true;
        case 3:
        case 4:
          op->kind = subtitles_op::kComposite;
          op->now = static_cast<int32_t>(in.u32());
          op->width = in.u16() % 1921;
          op->height = in.u16() % 1081;
          op->stride = op->width * 4 + static_cast<int8_t>(in.u8());
          op->fail_lock = op->code % 8 == 4;
          return true;
        case 5:
          op->kind = subtitles_op::kPlace;
          for (int& x : op->place) x = static_cast<int16_t>(in.u16());
          return true;
        case 6:
          op->kind = subtitles_op::kScale;
          op->scale = kSubtitleScales[in.u8() % 9];
          return true;
        default:
          op->how = in.u8();
          if (op->how & 1) {
            op->kind = subtitles_op::kReopen;
            op->captions = op->how & 16 ? 1 + (op->how >> 2 & 3) : 0;
            next = 0;
          } else {
            op->kind = subtitles_op::kFlush;
          }
          return true;
      }
    }
    return false;
  }
};
