// Subtitle fuzz target over the core, without a JVM: the renderer, a track
// opened on one of the corpus's subtitle streams (text: ASS, SSA, SubRip,
// WebVTT; bitmap: DVD, DVB, PGS), fed its real packets at shifted times and
// packets of input bytes, composited into canvases of input-chosen sizes and
// strides at input-chosen times, placed and scaled by input values. The
// sanitizer sees a write outside a canvas's rows. The input's layout is the
// JVM subtitle target's, so either's inputs run in both:
//   0      stream (among the corpus's subtitle streams)
//   1-2    default width, 3-4 default height given to the track's opening
// Then operations until the input ends, each a byte and its arguments:
//   0-1    the stream's next real packet, its time shifted by a signed
//          16-bit count of 10 ms
//   2      a packet of up to 1023 input bytes with its time and duration
//   3-4    a composite at a signed 32-bit time in ms into a canvas of up to
//          1920x1080 whose stride is 4 x width plus a signed byte (fewer
//          pixels a row when that is short); with 4 the canvas's lock fails.
//          The canvas keeps its size and stride (640x360, 2560 at first)
//          unless the operation's byte is marked (see kChange): then it
//          takes the ones given, which are read either way
//   5      a placement with six signed 16-bit values: the ones given when
//          the byte is marked, else the current one again (unplaced at
//          first)
//   6      a scale: the one given when the byte is marked, else the
//          current one again (which still makes the next composite redraw)
//   7      a flush, or with the next byte odd the track closed and
//          reopened, with the fonts readied again in between (as for a new
//          file) when the byte is marked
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
#include "fuzz_streams.h"
#include "subtitles/subtitles.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
const char kFamily[] = "Noto Sans";
const double kScales[] = {0, -1, 0.25, 1, 1.5, 4, 1000, NAN, INFINITY};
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
  fuzz_forget_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  fuzz_input in{data, size};
  const fuzz_stream& st = *subtitle_streams[in.u8() % subtitle_streams.size()];
  const AVCodecParameters* par = znt_stream_params(st.demuxer, st.index);
  int default_width = in.u16() % 4096, default_height = in.u16() % 4096;

  // The run's one renderer, brought back to a new one's state: scale and
  // placement as created, a new track (the record's track state reset).
  // libass's caches stay, as they do in the host between tracks of a file
  // (readying the fonts would empty them; operation 7 does). The fonts
  // cannot change between inputs: the tracks' headers are the corpus's.
  znt_subtitles* s = renderer;
  znt_subtitles_scale(s, 1.0);
  znt_subtitles_place(s, 0, 0, 0, 0, 0, 0);
  znt_subtitles_open_track(s, par, default_width, default_height);

  size_t next = 0;
  // A canvas keeps its size from one composite to the next, as the host's
  // bitmap does: each new size makes libass empty its caches.
  int canvas_width = 640, canvas_height = 360, canvas_stride = 640 * 4;
  int place[6] = {0, 0, 0, 0, 0, 0};
  double scale = 1.0;
  for (int ops = 0; in.size && ops < 200; ops++) {
    const uint8_t code = in.u8();
    switch (uint8_t op = code % 8) {
      case 0:
      case 1: {
        if (next >= st.packets.size()) break;
        const fuzz_packet& p = st.packets[next++];
        int64_t shift = static_cast<int16_t>(in.u16()) * int64_t{10000};
        int64_t pts = p.pts == AV_NOPTS_VALUE ? p.pts : p.pts + shift;
        feed(s, p.bytes.data(), p.bytes.size(), pts, p.duration);
        break;
      }
      case 2: {
        size_t n;
        const uint8_t* bytes = in.take(in.u16() % 1024, &n);
        int64_t pts = static_cast<int32_t>(in.u32()) * int64_t{1000};
        int64_t duration = in.u16() * int64_t{1000};
        feed(s, bytes, n, pts, duration);
        break;
      }
      case 3:
      case 4: {
        int64_t now = static_cast<int32_t>(in.u32());
        int width = in.u16() % 1921, height = in.u16() % 1081;
        int stride = width * 4 + static_cast<int8_t>(in.u8());
        if (changes(code)) {
          canvas_width = width;
          canvas_height = height;
          canvas_stride = stride < 0 ? 0 : stride;
        }
        composite(s, now, canvas_width, canvas_height, canvas_stride, op == 4);
        break;
      }
      case 5: {
        int v[6];
        for (int& x : v) x = static_cast<int16_t>(in.u16());
        if (changes(code)) memcpy(place, v, sizeof(place));
        znt_subtitles_place(s, place[0], place[1], place[2], place[3], place[4], place[5]);
        break;
      }
      case 6: {
        const double given = kScales[in.u8() % 9];
        if (changes(code)) scale = given;
        znt_subtitles_scale(s, scale);
        break;
      }
      default:
        if (in.u8() & 1) {
          znt_subtitles_close_track(s);
          if (changes(code)) znt_subtitles_fonts_ready(s, kFont, kFamily);
          znt_subtitles_open_track(s, par, default_width, default_height);
          next = 0;
        } else {
          znt_subtitles_flush(s);
        }
    }
  }
  znt_subtitles_close_track(s);
  fuzz_forget_log();
  return 0;
}
