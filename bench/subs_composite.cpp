// The subtitle compositing benchmark: the engine's composite of a
// 1920x1080 bitmap against what it cannot do without, measured side by side
// in one run:
//
//   text, changed     the engine's composite of a text frame that differs from
//                     the last one, against libass's own ass_render_frame of
//                     that frame plus a memset of the bitmap (target <= 1.25)
//   text, unchanged   the engine's composite when nothing changed (result 0),
//                     against a bare ass_render_frame that reports no change
//                     (target <= 1.5)
//   pgs, full screen  the engine's composite of a full-screen PGS picture
//                     against a memcpy of the same bytes (target <= 2)
//
//   subs_composite [--cycles N] FONT PGS_FILE
//
// FONT is the default font (Noto Sans); the text track is made here, two
// events of two rows each at 1080p, set in it. PGS_FILE holds a full-screen
// PGS picture shown from 0.5 s (make-pgs.py --full). Each cycle (after 3
// warm-up cycles) alternates the engine's calls with the baseline's, each
// call timed alone; each ratio is the median of the per-cycle ratios, so the
// noise of a shared machine cancels. Every call is timed by the wall clock
// and by the thread's CPU time; on a loaded machine the CPU figures are the
// steadier ones.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "subtitles/subtitles.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kStride = kWidth * 4;
constexpr int kReps = 20;            // calls per cycle that draw 1920x1080
constexpr int kUnchangedReps = 200;  // calls per cycle that draw nothing

const char kHeader[] =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 1920\n"
    "PlayResY: 1080\n"
    "ScaledBorderAndShadow: yes\n"
    "WrapStyle: 0\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
    "MarginV, Encoding\n"
    "Style: Default,Noto Sans,64,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,1.5,2,96,96,"
    "56,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// Two events as Matroska stores them (ReadOrder first, no times): A from 0
// to 1 s, B from 1 to 2 s.
const char* const kEvents[2] = {
    "0,0,Default,,0,0,0,,A subtitle of two rows, as films have them,\\Nwith an outline and a shadow",
    "1,0,Default,,0,0,0,,Another subtitle of two rows follows it\\Nat the same size: a changed frame",
};

void quiet(int, const char*, va_list, void*) {}

uint8_t* lock_plain(void* host) { return static_cast<uint8_t*>(host); }
void unlock_plain(void*) {}

using clock_type = std::chrono::steady_clock;

// Wall-clock and thread CPU seconds, summed over calls.
struct lap {
  double wall = 0, cpu = 0;
};

// Started at construction; add() puts the time since then into a lap.
struct stopwatch {
  clock_type::time_point wall = clock_type::now();
  double cpu = thread_cpu_seconds();
  void add(lap* l) const {
    l->cpu += thread_cpu_seconds() - cpu;
    l->wall += std::chrono::duration<double>(clock_type::now() - wall).count();
  }
};

[[noreturn]] void die(const char* what) {
  fprintf(stderr, "subs_composite: %s\n", what);
  exit(1);
}

// The engine with the two text events fed as packets of an ASS stream.
znt_subtitles* engine_text(const char* font) {
  znt_subtitles* s = znt_subtitles_create(font, "Noto Sans");
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (!s || !par) die("out of memory");
  par->codec_type = AVMEDIA_TYPE_SUBTITLE;
  par->codec_id = AV_CODEC_ID_ASS;
  par->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(kHeader) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) die("out of memory");
  memcpy(par->extradata, kHeader, sizeof(kHeader) - 1);
  par->extradata_size = sizeof(kHeader) - 1;
  if (!znt_subtitles_open_track(s, par, kWidth, kHeight)) die("the engine cannot open the ASS track");
  avcodec_parameters_free(&par);
  for (int i = 0; i < 2; i++)
    znt_subtitles_feed(s, reinterpret_cast<const uint8_t*>(kEvents[i]), static_cast<int32_t>(strlen(kEvents[i])),
                       i * 1000000LL, 1000000);
  return s;
}

// libass alone, set up as the engine sets itself up: memory fonts only, no
// hinting, the whole frame as storage, the same script and events.
struct plain_libass {
  ASS_Library* library = nullptr;
  ASS_Renderer* renderer = nullptr;
  ASS_Track* track = nullptr;

  explicit plain_libass(const char* font) {
    library = ass_library_init();
    if (!library) die("ass_library_init");
    ass_set_message_cb(library, quiet, nullptr);
    ass_set_extract_fonts(library, 1);
    renderer = ass_renderer_init(library);
    if (!renderer) die("ass_renderer_init");
    ass_set_fonts(renderer, font, "Noto Sans", ASS_FONTPROVIDER_NONE, nullptr, 1);
    ass_set_hinting(renderer, ASS_HINTING_NONE);
    ass_set_frame_size(renderer, kWidth, kHeight);
    ass_set_margins(renderer, 0, 0, 0, 0);
    ass_set_storage_size(renderer, kWidth, kHeight);
    track = ass_new_track(library);
    if (!track) die("ass_new_track");
    ass_process_codec_private(track, const_cast<char*>(kHeader), sizeof(kHeader) - 1);
    for (int i = 0; i < 2; i++)
      ass_process_chunk(track, const_cast<char*>(kEvents[i]), static_cast<int>(strlen(kEvents[i])), i * 1000LL, 1000);
  }
  ~plain_libass() {
    ass_free_track(track);
    ass_renderer_done(renderer);
    ass_library_done(library);
  }
};

// The engine with every packet of the file's first subtitle stream fed.
znt_subtitles* engine_pgs(const char* font, const char* path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0)
    die("cannot open the PGS file");
  int index = av_find_best_stream(fmt, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  if (index < 0) die("no subtitle stream in the PGS file");
  znt_subtitles* s = znt_subtitles_create(font, "Noto Sans");
  if (!s || !znt_subtitles_open_track(s, fmt->streams[index]->codecpar, kWidth, kHeight))
    die("the engine cannot open the PGS track");
  AVPacket* pkt = av_packet_alloc();
  const AVRational us{1, 1000000};
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == index) {
      AVRational tb = fmt->streams[index]->time_base;
      znt_subtitles_feed(s, pkt->data, pkt->size, av_rescale_q(pkt->pts, tb, us), av_rescale_q(pkt->duration, tb, us));
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return s;
}

struct side {
  const char* name;
  std::vector<lap> calls;  // per cycle: the time of one call
};

}  // namespace

int main(int argc, char** argv) {
  int cycles = 30;
  int arg = 1;
  if (arg + 1 < argc && !strcmp(argv[arg], "--cycles")) {
    cycles = atoi(argv[arg + 1]);
    arg += 2;
  }
  if (argc - arg != 2 || cycles < 1) {
    fprintf(stderr, "usage: subs_composite [--cycles N] FONT PGS_FILE\n");
    return 2;
  }
  const char* font = argv[arg];
  const char* pgs_path = argv[arg + 1];

  uint8_t* pixels = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(kStride) * kHeight));
  uint8_t* source = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(kStride) * kHeight));
  if (!pixels || !source) die("out of memory");
  memset(source, 0x5a, static_cast<size_t>(kStride) * kHeight);
  znt_canvas canvas{kWidth, kHeight, kStride, lock_plain, unlock_plain, pixels};

  znt_subtitles* text = engine_text(font);
  znt_subtitles* pgs = engine_pgs(font, pgs_path);
  plain_libass plain(font);
  int32_t box[4];

  // Each side once, checking that it does what it is timed for.
  if (znt_subtitles_composite(text, 500, &canvas, box) != 1 || znt_subtitles_composite(text, 1500, &canvas, box) != 1)
    die("the text composite draws nothing");
  if (znt_subtitles_composite(text, 1500, &canvas, box) != 0) die("an unchanged text frame is drawn again");
  znt_subtitles_scale(pgs, 1.0);
  if (znt_subtitles_composite(pgs, 1000, &canvas, box) != 1 || box[2] - box[0] != kWidth || box[3] - box[1] != kHeight)
    die("the PGS picture is not full-screen");

  side text_changed{"text changed", {}}, render_memset{"ass_render_frame + memset", {}};
  side text_same{"text unchanged", {}}, render_same{"ass_render_frame, no change", {}};
  side pgs_full{"pgs full screen", {}}, copy{"memcpy", {}};
  volatile uint8_t sink = 0;
  for (int cycle = -3; cycle < cycles; cycle++) {
    // Engine and baseline calls alternate, each timed alone, so neither side
    // runs on caches the other has just emptied (8 MB per bitmap).
    lap a, b, c, d, e, f;
    for (int i = 0; i < kReps; i++) {
      const int64_t at = (i % 2) * 1000 + 500;  // A, B, A, B, ...
      stopwatch t0;
      int r = znt_subtitles_composite(text, at, &canvas, box);
      t0.add(&a);
      if (r != 1) die("text: not drawn");
      int change = 0;
      t0 = stopwatch();
      ASS_Image* images = ass_render_frame(plain.renderer, plain.track, at, &change);
      memset(pixels, 0, static_cast<size_t>(kStride) * kHeight);
      t0.add(&b);
      if (!images || !change) die("libass: no changed frame");
    }
    // Both sides drew B last: from here on at B nothing changes.
    for (int i = 0; i < kUnchangedReps; i++) {
      stopwatch t0;
      int r = znt_subtitles_composite(text, 1500, &canvas, box);
      t0.add(&c);
      if (r != 0) die("text: drawn again");
      int change = 0;
      t0 = stopwatch();
      ass_render_frame(plain.renderer, plain.track, 1500, &change);
      t0.add(&d);
      if (change) die("libass: a change where there is none");
    }
    for (int i = 0; i < kReps; i++) {
      znt_subtitles_scale(pgs, 1.0);  // marks the picture changed, so it is drawn again
      stopwatch t0;
      int r = znt_subtitles_composite(pgs, 1000, &canvas, box);
      t0.add(&e);
      if (r != 1) die("pgs: not drawn");
      t0 = stopwatch();
      memcpy(pixels, source, static_cast<size_t>(kStride) * kHeight);
      t0.add(&f);
      sink = sink + pixels[i];
    }
    if (cycle < 0) continue;
    auto per_call = [](lap l, int n) { return lap{l.wall / n, l.cpu / n}; };
    text_changed.calls.push_back(per_call(a, kReps));
    render_memset.calls.push_back(per_call(b, kReps));
    text_same.calls.push_back(per_call(c, kUnchangedReps));
    render_same.calls.push_back(per_call(d, kUnchangedReps));
    pgs_full.calls.push_back(per_call(e, kReps));
    copy.calls.push_back(per_call(f, kReps));
  }

  struct pair {
    const side& engine;
    const side& base;
    double target;
  } pairs[] = {{text_changed, render_memset, 1.25}, {text_same, render_same, 1.5}, {pgs_full, copy, 2.0}};
  printf(
      "%d cycles of %d calls a side (%d unchanged), 1920x1080; per call, medians of the cycles, wall clock "
      "(thread CPU)\n",
      cycles, kReps, kUnchangedReps);
  std::string summary;
  for (const pair& p : pairs) {
    std::vector<double> wall, cpu, engine_wall, engine_cpu, base_wall, base_cpu;
    for (size_t i = 0; i < p.engine.calls.size(); i++) {
      const lap &x = p.engine.calls[i], &y = p.base.calls[i];
      wall.push_back(x.wall / y.wall);
      cpu.push_back(x.cpu / y.cpu);
      engine_wall.push_back(x.wall), engine_cpu.push_back(x.cpu);
      base_wall.push_back(y.wall), base_cpu.push_back(y.cpu);
    }
    const double r = median(wall), rc = median(cpu);
    printf("  %-16s %8.1f (%8.1f) us   %-28s %8.1f (%8.1f) us   ratio %.2f (%.2f), target <= %.2f: %s (%s)\n",
           p.engine.name, median(engine_wall) * 1e6, median(engine_cpu) * 1e6, p.base.name, median(base_wall) * 1e6,
           median(base_cpu) * 1e6, r, rc, p.target, r <= p.target ? "met" : "MISSED",
           rc <= p.target ? "met" : "MISSED");
    // The line every benchmark ends with, judged by the CPU time.
    char line[160];
    snprintf(line, sizeof(line), "composite %s: ratio %.2f (wall %.2f, CPU %.2f), target <= %.2f: %s\n", p.engine.name,
             rc, r, rc, p.target, rc <= p.target ? "met" : "missed");
    summary += line;
  }
  fputs(summary.c_str(), stdout);
  znt_subtitles_free(text);
  znt_subtitles_free(pgs);
  av_free(pixels);
  av_free(source);
  return 0;
}
