// What a composite asks libass to draw stays proportional to the bitmap:
// events whose sizes (from the file, or from the host's scale and
// placement) would make libass allocate far beyond it are left out, and
// real subtitles are drawn as before. Each case runs in a child process
// whose peak resident memory is measured from the moment before the
// composite, under an address-space limit that keeps a regression from
// taking the machine's memory.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

#include "proc_status.h"
#include "subtitles/ink.h"
#include "subtitles/subtitles.h"
#include "subtitles/system_fonts.h"

// The coverage build's profile runtime (scripts/coverage.sh): it writes at
// exit, which the child leaves by _exit, so the child writes its own.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));
// A sanitizer's allocator keeps freed blocks in quarantine (256 MB under
// AddressSanitizer), which a resident measure over many composites would
// count as growth: resident() drains it before sampling.
extern "C" void __sanitizer_purge_allocator(void) __attribute__((weak));

namespace {

const char kFont[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

// A 1920x1080 script whose style is the built-in one's at this size.
const char kHeader[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nScaledBorderAndShadow: yes\n\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Noto Sans,69,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3.9,1.2,2,96,96,"
    "57,1\n"
    "Style: Box,Noto Sans,69,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,3,4,0,2,96,96,57,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

long resident_kb() {
  if (__sanitizer_purge_allocator) __sanitizer_purge_allocator();
  return status_kb("VmRSS");
}

struct Outcome {
  int result = -1;
  int32_t box[4] = {0, 0, 0, 0};
  long peak_kb = -1;  // resident growth from just before the composite
};

struct Case {
  const char* name;
  const char* line;  // the event's Style and Text fields
  int64_t at_ms;
  int32_t width, height;
  double scale;
  bool shown;  // a real subtitle: drawn; else left out (nothing drawn)
  int place[6] = {0, 0, 0, 0, 0, 0};
  int copies = 1;  // events of this line at once, each with its number after it
};

// Runs `body` (which fills an R) in a child under an address-space limit
// of `more_gb` above what it has, for at most `seconds`: a regression must
// not take the machine. Returns a default R when the child fails.
template <typename R, typename F>
R in_child(long more_gb, unsigned seconds, F body) {
  int fds[2];
  if (pipe(fds) != 0) return R{};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit as{};
    as.rlim_cur = as.rlim_max = static_cast<rlim_t>(status_kb("VmSize") + (more_gb << 20)) * 1024;
    setrlimit(RLIMIT_AS, &as);
    alarm(seconds);
    R o = body();
    if (__llvm_profile_write_file) __llvm_profile_write_file();
    if (write(fds[1], &o, sizeof(o)) != sizeof(o)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  R o;
  if (pid < 0 || read(fds[0], &o, sizeof(o)) != sizeof(o)) o = R{};
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return o;
}

// A renderer with an ASS track open on kHeader, for `use`; false when it
// could not be opened.
template <typename F>
bool with_track(F use) {
  znt_subtitles* s = znt_subtitles_create(kFont, "Noto Sans");
  AVCodecParameters* par = avcodec_parameters_alloc();
  par->codec_type = AVMEDIA_TYPE_SUBTITLE;
  par->codec_id = AV_CODEC_ID_ASS;
  par->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(kHeader) + AV_INPUT_BUFFER_PADDING_SIZE));
  memcpy(par->extradata, kHeader, sizeof(kHeader) - 1);
  par->extradata_size = sizeof(kHeader) - 1;
  const bool open = s && znt_subtitles_open_track(s, par, 0, 0);
  if (open) use(s);
  avcodec_parameters_free(&par);
  znt_subtitles_free(s);
  return open;
}

// Feeds the event (0 to 10 s) on an ASS track, scales and places as the
// case says, and composites at its time, in a child (1 GB, a minute).
Outcome run(const Case& c) {
  return in_child<Outcome>(1, 60, [&c] {
    Outcome o;
    with_track([&](znt_subtitles* s) {
      for (int i = 0; i < c.copies; i++) {
        const std::string line = std::to_string(i + 1) + ",0," + c.line + (c.copies > 1 ? std::to_string(i) : "");
        znt_subtitles_feed(s, reinterpret_cast<const uint8_t*>(line.data()), static_cast<int32_t>(line.size()), 0,
                           10000000);
      }
      if (c.scale != 1.0) znt_subtitles_scale(s, c.scale);
      const int* p = c.place;
      if (p[2] || p[3]) znt_subtitles_place(s, p[0], p[1], p[2], p[3], p[4], p[5]);
      const int32_t stride = c.width * 4;
      uint8_t* pixels = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(stride) * c.height));
      znt_canvas canvas{c.width,      c.height, stride, [](void* h) { return static_cast<uint8_t*>(h); },
                        [](void*) {}, pixels};
      // The peak from here on: what the composite adds.
      FILE* clear = fopen("/proc/self/clear_refs", "w");
      if (clear) {
        fputs("5", clear);
        fclose(clear);
      }
      const long before = status_kb("VmRSS");
      o.result = znt_subtitles_composite(s, c.at_ms, &canvas, o.box);
      o.peak_kb = status_kb("VmHWM") - before;
      av_free(pixels);
    });
    return o;
  });
}

TEST(SubtitleBound, MemoryPerCompositeStaysWithTheBitmap) {
  const Case cases[] = {
      // Real subtitles: drawn.
      {"dialogue", "Default,,0,0,0,,Where were you last night?\\NI waited for hours.", 1000, 1920, 1080, 1, true},
      {"dialogue small", "Default,,0,0,0,,Where were you last night?", 1000, 320, 180, 1, true},
      {"sign", "Default,,0,0,0,,{\\an8\\fs240\\blur6\\bord8}CHAPTER ONE", 1000, 1920, 1080, 1, true},
      {"zoom in", "Default,,0,0,0,,{\\fs120\\t(0,5000,\\fscx400\\fscy400)}BOOM", 6000, 1920, 1080, 1, true},
      {"mask", "Default,,0,0,0,,{\\an7\\pos(0,0)\\blur30\\p1}m 0 0 l 1920 0 1920 1080 0 1080", 1000, 1920, 1080, 1,
       true},
      {"scaled drawing", "Default,,0,0,0,,{\\an7\\pos(0,0)\\fscx1920\\fscy1080\\p1}m 0 0 l 100 0 100 100 0 100", 1000,
       1920, 1080, 1, true},
      {"3d", "Default,,0,0,0,,{\\frx40\\fry20\\fs150}Tilted title", 1000, 1920, 1080, 1, true},
      {"clipped", "Default,,0,0,0,,{\\clip(m 0 540 l 1920 540 1920 1080 0 1080)}Clipped to the lower half", 1000, 1920,
       1080, 1, true},
      {"box", "Box,,0,0,0,,Boxed line of text", 1000, 1920, 1080, 1, true},
      {"fractional sizes", "Default,,0,0,0,,{\\fs70.5\\bord3.5}Where were you?", 1000, 1920, 1080, 1, true},
      {"scaled by host", "Default,,0,0,0,,Larger, please", 1000, 1920, 1080, 2.5, true},
      {"positioned sign, scaled by host", "Default,,0,0,0,,{\\pos(960,200)\\fs120}SIGN", 1000, 1920, 1080, 4, true},
      {"zoomed video",
       "Default,,0,0,0,,{\\an5}Placed in a cropped picture",
       1000,
       1280,
       720,
       1,
       true,
       {-320, -180, 1920, 1080, 1920, 1080}},
      // Many at once: those past the allowance are left out, the first drawn.
      {"unclosed brace", "Default,,0,0,0,,{\\fs60000 is text here", 1000, 1920, 1080, 1, true},
      {"many signs", "Default,,0,0,0,,{\\fs400\\blur4}Sign", 1000, 1920, 1080, 1, true, {0, 0, 0, 0, 0, 0}, 200},
      // From the file: left out.
      {"fs60000 blur20", "Default,,0,0,0,,{\\fs60000\\blur20}W", 1000, 1920, 1080, 1, false},
      {"fs60000 small bitmap", "Default,,0,0,0,,{\\fs60000\\blur20}W", 1000, 320, 180, 1, false},
      {"fs20000", "Default,,0,0,0,,{\\fs20000}W", 1000, 1920, 1080, 1, false},
      {"fs exponent", "Default,,0,0,0,,{\\fs6e4\\blur20}W", 1000, 1920, 1080, 1, false},
      {"fs fraction", "Default,,0,0,0,,{\\fs60000.5\\blur20}W", 1000, 1920, 1080, 1, false},
      {"fs relative", "Default,,0,0,0,,{\\fs+100\\fs+100\\fs+100}W", 1000, 1920, 1080, 1, false},
      {"fscx fscy", "Default,,0,0,0,,{\\fscx30000\\fscy30000}W", 1000, 1920, 1080, 1, false},
      {"fscy only", "Default,,0,0,0,,{\\fscy90000}I", 1000, 1920, 1080, 1, false},
      {"animated fs", "Default,,0,0,0,,{\\t(0,1000,\\fs60000)}W", 5000, 1920, 1080, 1, false},
      {"animated scale", "Default,,0,0,0,,{\\t(\\fscx20000\\fscy20000)}W", 9000, 1920, 1080, 1, false},
      {"blur", "Default,,0,0,0,,{\\fs4000\\blur100}W", 1000, 1920, 1080, 1, false},
      {"be", "Default,,0,0,0,,{\\fs8000\\be127}W", 1000, 1920, 1080, 1, false},
      {"bord", "Default,,0,0,0,,{\\bord20000}W", 1000, 1920, 1080, 1, false},
      {"xbord ybord", "Default,,0,0,0,,{\\xbord9000\\ybord9000}W", 1000, 1920, 1080, 1, false},
      {"shad with bord", "Default,,0,0,0,,{\\shad9000\\bord9000}W", 1000, 1920, 1080, 1, false},
      {"box style", "Box,,0,0,0,,{\\bord9000}W", 1000, 1920, 1080, 1, false},
      {"reset to box style", "Default,,0,0,0,,{\\rBox\\bord9000}W", 1000, 1920, 1080, 1, false},
      {"drawing", "Default,,0,0,0,,{\\p1}m 0 0 l 40000 0 40000 40000 0 40000", 1000, 1920, 1080, 1, false},
      {"scaled tiny drawing", "Default,,0,0,0,,{\\p1\\fscx100000\\fscy100000}m 0 0 l 30 0 30 30 0 30", 1000, 1920, 1080,
       1, false},
      {"drawing scale wrapping", "Default,,0,0,0,,{\\p33}m 0 0 l 30000 0 30000 30000 0 30000", 1000, 1920, 1080, 1,
       false},
      {"vector clip", "Default,,0,0,0,,{\\clip(m 0 0 l 30000 0 30000 30000 0 30000)}W", 1000, 1920, 1080, 1, false},
      {"scaled vector clip", "Default,,0,0,0,,{\\iclip(1,m 0 0 l 30000 0 30000 30000 0 30000)}W", 1000, 1920, 1080, 1,
       false},
      {"shear", "Default,,0,0,0,,{\\fs300\\fax300}WWWW", 1000, 1920, 1080, 1, false},
      {"vertical shear", "Default,,0,0,0,,{\\fs300\\fay300}WWWW", 1000, 1920, 1080, 1, false},
      {"long line", "Default,,0,0,0,,{\\q2\\fs1000}WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
       1000, 1920, 1080, 1, false},
      {"spacing", "Default,,0,0,0,,{\\q2\\fs500\\fsp100000}WW", 1000, 1920, 1080, 1, false},
      // From the host: left out.
      {"nScale 1000", "Default,,0,0,0,,Hello", 1000, 1920, 1080, 1000, false},
      {"nScale infinite", "Default,,0,0,0,,Hello", 1000, 1920, 1080, INFINITY, false},
      {"nScale NaN", "Default,,0,0,0,,Hello", 1000, 1920, 1080, NAN, false},
      {"nScale 1000, unclosed brace", "Default,,0,0,0,,{\\a", 1000, 1920, 1080, 1000, false},
      // libass leaves the host's font scale off positioned and scrolling events.
      {"nScale 0.001, positioned in a large placement",
       "Default,,0,0,0,,{\\pos(0,10)}xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       1000,
       479,
       296,
       0.001,
       false,
       {10, 20, 27499, 27499, 27499, 27499}},
      {"nScale 0.001, a scrolling banner in a large placement",
       "Default,,0,0,0,Banner;5,xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       1000,
       479,
       296,
       0.001,
       false,
       {10, 20, 27499, 27499, 27499, 27499}},
      {"huge placement", "Default,,0,0,0,,Hello", 1000, 640, 360, 1, false, {0, 0, 32767, 32767, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run(c);
    ASSERT_GE(o.result, 0) << "the child failed";
    // A few times the bitmap's bytes, above an allowance for a small one
    // (the allocator's own growth and a page-granular measure; under an
    // emulator also the translation of code run for the first time).
    const double bitmap_bytes = 4.0 * std::max(static_cast<double>(c.width) * c.height, kInkFloorPixels);
    const double slack = getenv("ZNT_EMULATED") ? 64 << 20 : 8 << 20;
    EXPECT_LT(o.peak_kb * 1024.0, 8 * bitmap_bytes + slack) << o.peak_kb << " KB";
    if (c.shown) {
      EXPECT_EQ(o.result, 1);
      EXPECT_LT(o.box[0], o.box[2]);
    } else {
      EXPECT_EQ(o.result, 2);
    }
  }
}

// libass keeps a font face open for every family, weight and slant an event
// names (a few hundred kilobytes each) until the fonts are set up again: a
// file that names a new one in every event grows without end unless the
// renderer sets them up again in time.
struct FontCase {
  const char* name;
  std::string (*text)(int i);  // the text of event i
  int events;                  // each shown alone, one after another
  bool shown;                  // every composite draws (else none does)
  bool folder = false;         // with the system font folder
};

struct FontOutcome {
  int drawn = -1, left_out = -1;  // composites that drew, that drew nothing
  long growth_kb = -1;
};

// Each event of the case shown alone, one after another, in a child (2 GB,
// two minutes).
FontOutcome run_fonts(const FontCase& c) {
  return in_child<FontOutcome>(2, 120, [&c] {
    FontOutcome o{0, 0, 0};
    std::vector<uint8_t> pixels(1280 * 720 * 4);
    znt_canvas canvas{1280,         720,          1280 * 4, [](void* h) { return static_cast<uint8_t*>(h); },
                      [](void*) {}, pixels.data()};
    if (!with_track([&](znt_subtitles* s) {
          if (c.folder && znt_subtitles_system_fonts(s, ZNT_TEST_SYSTEM_FONTS, ZNT_TEST_SYSTEM_FONTS_CACHE) < 1) return;
          // From before the first composite, so the default face and the
          // caches count too.
          const long before = resident_kb();
          long peak = before;
          for (int i = 0; i < c.events; i++) {
            // Each event ends with its number, so that every composite changes.
            const std::string line = std::to_string(i + 1) + ",0,Default,,0,0,0,," + c.text(i) + std::to_string(i);
            znt_subtitles_feed(s, reinterpret_cast<const uint8_t*>(line.data()), static_cast<int32_t>(line.size()),
                               int64_t{i} * 100000, 100000);
            int32_t box[4];
            const int r = znt_subtitles_composite(s, int64_t{i} * 100 + 50, &canvas, box);
            if (r == 1) o.drawn++;
            if (r == 2) o.left_out++;
            if (i % 50 == 49) peak = std::max(peak, resident_kb());
          }
          o.growth_kb = peak - before;
        }))
      o.drawn = -1;
    return o;
  });
}

std::string repeated(const char* piece, int n) {
  std::string text;
  for (int k = 0; k < n; k++) text += piece;
  return text;
}

TEST(SubtitleBound, FontFacesStayBounded) {
  const FontCase cases[] = {
      // Real subtitles: drawn.
      {"dialogue", [](int) { return std::string("Where were you last night?"); }, 300, true},
      {"signs in a few families",
       [](int i) {
         return "{\\fn" + std::string(i % 3 ? "Noto Sans" : "Sign Font") + "\\b1}Sign " + std::to_string(i);
       },
       300, true},
      {"weights toggled in one event", [](int) { return repeated("{\\b1}a{\\b0}b", 40); }, 100, true},
      {"families switched in one event",
       [](int) { return repeated("{\\fnOne}a{\\fnTwo}b{\\fnThree}c{\\rDefault}d", 20); }, 100, true},
      // A new family, weight or slant in every event: drawn, the faces closed
      // as they pile up.
      {"a family per event", [](int i) { return "{\\fnFamily " + std::to_string(i) + "}Hello"; }, 1500, true},
      {"a weight per event", [](int i) { return "{\\b" + std::to_string(100 + i) + "}Hello"; }, 1500, true},
      {"a family and slant per event",
       [](int i) { return "{\\i" + std::to_string(i % 2) + "\\fnF" + std::to_string(i) + "}Hello"; }, 1500, true},
      // With the font folder, each family opens its own face of every
      // fallback font the text needs (the CJK collection's takes 3.3 MB).
      {"a family per event in six scripts, with the folder",
       [](int i) { return "{\\fnFamily " + std::to_string(i) + "}日本 한국 مرحبا नमस्ते สวัสดี שלום "; }, 300, true, true},
      {"dialogue in Japanese, with the folder", [](int) { return std::string("昨夜はどこにいたの？"); }, 300, true,
       true},
      // Every weight and slant of a family in one event, each event new: with
      // the folder, more than a new event may add to what is open, drawn
      // alone after the faces before it are closed.
      {"weights and slants in one event, with the folder",
       [](int) { return std::string("{\\i1}日本{\\i0} b {\\b1}한국{\\b0} {\\i1}d{\\i0} {\\b1}e{\\b0} "); }, 100, true,
       true},
      // More families at once than may be open: left out.
      {"a hundred families in one event",
       [](int i) {
         std::string text;
         for (int k = 0; k < 100; k++) text += "{\\fnFamily " + std::to_string(i * 100 + k) + "}x";
         return text;
       },
       20, false},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FontOutcome o = run_fonts(c);
    ASSERT_GE(o.drawn, 0) << "the child failed";
    // Each face takes about 400 KB: 1,500 of them would be 600 MB.
    const long slack_kb = getenv("ZNT_EMULATED") ? 128 << 10 : 64 << 10;
    EXPECT_LT(o.growth_kb, slack_kb);
    EXPECT_EQ(c.shown ? o.drawn : o.left_out, c.events);
  }
}

}  // namespace
