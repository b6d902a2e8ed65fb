// The device's font folder (znt_subtitles_system_fonts): lines in scripts
// the default font lacks, drawn by the engine with the folder's fonts,
// against libass drawing the same event with the font that has the glyphs
// named directly (a renderer of this file, over libass's own API); a film
// the default font can draw keeps its bytes and opens no font of the
// folder; a face found once is not looked for again; folders and paths that
// cannot be used give one log line and leave the renderer as it was.

// The cache folder is listed with readdir and its files' inodes read with
// stat: on a 32-bit process both fail with EOVERFLOW on a file system whose
// directory offsets or inode numbers pass 32 bits (ext4's hashed offsets do)
// unless the 64-bit forms are asked for, before the first system header.
#define _FILE_OFFSET_BITS 64

#include "subtitles/system_fonts.h"

#include <android/log.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_log.h"
#include "subs_media.h"
#include "subtitles/captions.h"
#include "subtitles/subtitles_internal.h"

namespace {

const char kFolder[] = ZNT_TEST_SYSTEM_FONTS;
constexpr int kW = 1280, kH = 720;

// A scratch folder removed with its contents at the end of the test.
struct scratch {
  std::string path;
  scratch() {
    char t[] = "/tmp/znt-fonts-XXXXXX";
    path = mkdtemp(t) ? t : "";
  }
  ~scratch() {
    if (!path.empty()) (void)!system(("rm -rf '" + path + "'").c_str());
  }
};

std::vector<std::string> take_log() {
  std::vector<std::string> out;
  for (const host_log_entry& e : host_log_take()) out.push_back(e.text);
  return out;
}

// Lines libass logs when a glyph is drawn as the font's box (.notdef).
int boxes(const std::vector<std::string>& log) {
  int n = 0;
  for (const std::string& line : log) n += line.find("not found in font") != std::string::npos;
  return n;
}

// How many times a file is mapped into this process: FreeType maps each
// font file it opens.
int mapped(const std::string& file) {
  char real[PATH_MAX];
  if (!realpath(file.c_str(), real)) return -1;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int n = 0;
  while (std::getline(maps, line)) {
    const size_t at = line.find('/');
    if (at != std::string::npos && line.compare(at, std::string::npos, real) == 0) n++;
  }
  return n;
}

std::string folder_file(const char* name) { return std::string(kFolder) + "/" + name; }

std::vector<uint8_t> composite(znt_subtitles* s, int64_t now_ms, int w = kW, int h = kH) {
  subs_canvas c(w, h, 4 * w);
  int32_t box[4];
  znt_subtitles_composite(s, now_ms, &c.canvas, box);
  return c.pixels;
}

// Largest difference of two pictures in any channel.
int worst(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (size_t i = 0; i < a.size(); i++) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

bool drawn(const std::vector<uint8_t>& p) {
  for (size_t i = 3; i < p.size(); i += 4)
    if (p[i]) return true;
  return false;
}

// The reference: libass with memory fonts only (Noto Sans and the font
// that has the line's glyphs, read from their files) and no provider; the
// latter named directly as the default family, so that libass itself takes
// it for each glyph Noto Sans lacks. Blended by the composite's rule.
struct reference {
  ASS_Library* library = ass_library_init();
  ASS_Renderer* renderer = nullptr;
  std::vector<std::vector<char>> fonts;

  static void quiet(int, const char*, va_list, void*) {}

  reference(const std::string& file, const char* family) {
    ass_set_message_cb(library, quiet, nullptr);
    for (const std::string& f : {std::string(subs_detail::kDefaultFont), file}) {
      std::ifstream in(f, std::ios::binary);
      fonts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      EXPECT_FALSE(fonts.back().empty()) << f;
      ass_add_font(library, f.c_str(), fonts.back().data(), static_cast<int>(fonts.back().size()));
    }
    renderer = ass_renderer_init(library);
    ass_set_fonts(renderer, subs_detail::kDefaultFont, family, ASS_FONTPROVIDER_NONE, nullptr, 1);
    ass_set_hinting(renderer, ASS_HINTING_NONE);
    ass_set_frame_size(renderer, kW, kH);
    ass_set_margins(renderer, 0, 0, 0, 0);
    ass_set_storage_size(renderer, kW, kH);
  }
  ~reference() {
    ass_renderer_done(renderer);
    ass_library_done(library);
  }

  std::vector<uint8_t> draw(const std::string& header, const std::string& style, const std::string& text) {
    ASS_Track* t = ass_new_track(library);
    ass_process_codec_private(t, const_cast<char*>(header.data()), static_cast<int>(header.size()));
    std::string line = "0,0," + style + ",,0,0,0,," + text;
    ass_process_chunk(t, line.data(), static_cast<int>(line.size()), 0, 1000);
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4, 0);
    int change = 0;
    for (ASS_Image* i = ass_render_frame(renderer, t, 500, &change); i; i = i->next) {
      const uint32_t rc = i->color >> 24, gc = (i->color >> 16) & 255, bc = (i->color >> 8) & 255;
      const uint32_t opacity = 255 - (i->color & 255);
      for (int y = 0; y < i->h; y++) {
        for (int x = 0; x < i->w; x++) {
          const int X = i->dst_x + x, Y = i->dst_y + y;
          const uint32_t k = opacity * i->bitmap[y * i->stride + x];
          if (k < 255 || X < 0 || X >= kW || Y < 0 || Y >= kH) continue;
          const uint32_t a = k / 255, ia = 255 - a;
          uint8_t* p = &out[(static_cast<size_t>(Y) * kW + X) * 4];
          p[0] = static_cast<uint8_t>(a * rc / 255 + ia * p[0] / 255);
          p[1] = static_cast<uint8_t>(a * gc / 255 + ia * p[1] / 255);
          p[2] = static_cast<uint8_t>(a * bc / 255 + ia * p[2] / 255);
          p[3] = static_cast<uint8_t>(a + ia * p[3] / 255);
        }
      }
    }
    ass_free_track(t);
    return out;
  }
};

// The script every SubRip track is laid out on.
const char kSubRipHeader[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 1280\nPlayResY: 720\nScaledBorderAndShadow: yes\nWrapStyle: 0\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Noto Sans,46,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2.6,0.8,2,64,64,"
    "38,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// An instance over the folder, with its cache in `cache`.
znt_subtitles* with_folder(const std::string& cache) {
  znt_subtitles* s = subs_renderer();
  EXPECT_GE(znt_subtitles_system_fonts(s, kFolder, cache.c_str()), 7);
  return s;
}

TEST(SystemFonts, ScriptsMatchTheReference) {
  scratch cache;
  subs_stream srt("subs-scripts.mkv", 0);
  ASSERT_EQ(srt.packets.size(), 8u);
  znt_subtitles* s = with_folder(cache.path);
  srt.add_fonts(s);  // none there; the default font is set up again over the folder
  ASSERT_TRUE(znt_subtitles_open_track(s, srt.params(), 0, 0));
  srt.feed_all(s);
  take_log();

  const std::string cjk = folder_file("NotoSansCJK-Regular.ttc");
  // The lines of subs-scripts.mkv (tests/media/scripts.sh) and the font
  // that has their glyphs.
  const struct {
    const char* text;
    const char* file;
    const char* family;
  } lines[] = {
      {"日本語の字幕です", "NotoSansCJK-Regular.ttc", "Noto Sans CJK JP"},
      {"안녕하세요", "NotoSansCJK-Regular.ttc", "Noto Sans CJK JP"},
      {"简体中文字幕", "NotoSansCJK-Regular.ttc", "Noto Sans CJK JP"},
      {"مرحبا بالعالم", "NotoSansArabic-Regular.ttf", "Noto Sans Arabic"},
      {"नमस्ते दुनिया", "NotoSansDevanagari-Regular.ttf", "Noto Sans Devanagari"},
      {"สวัสดีครับ", "NotoSansThai-Regular.ttf", "Noto Sans Thai"},
      {"שלום עולם", "NotoSansHebrew-Regular.ttf", "Noto Sans Hebrew"},
      {"Tokyo 東京 and Seoul 서울", "NotoSansCJK-Regular.ttc", "Noto Sans CJK JP"},
  };
  std::map<std::string, std::unique_ptr<reference>> refs;
  for (int i = 0; i < 8; i++) {
    const std::vector<uint8_t> engine = composite(s, i * 1000 + 500);
    EXPECT_TRUE(drawn(engine)) << lines[i].text;
    std::unique_ptr<reference>& ref = refs[lines[i].family];
    if (!ref) ref = std::make_unique<reference>(folder_file(lines[i].file), lines[i].family);
    EXPECT_LE(worst(engine, ref->draw(kSubRipHeader, "Default", lines[i].text)), 1) << lines[i].text;
  }
  EXPECT_EQ(boxes(take_log()), 0);
  // The collection was opened for the first line that needed it and not
  // again for the three lines after it, nor for the mixed line.
  EXPECT_EQ(mapped(cjk), 1);
  znt_subtitles_free(s);

  // An ASS style naming a family that no font has: the default font for
  // Latin, the folder's for the rest.
  subs_stream ass("subs-scripts.mkv", 1);
  s = with_folder(cache.path);
  ass.add_fonts(s);
  ASSERT_TRUE(znt_subtitles_open_track(s, ass.params(), 0, 0));
  ass.feed_all(s);
  const AVCodecParameters* par = ass.params();
  const std::string header(reinterpret_cast<const char*>(par->extradata), par->extradata_size);
  const std::vector<uint8_t> engine = composite(s, 500);
  EXPECT_TRUE(drawn(engine));
  // The style's family is nowhere: the engine's default family, Noto Sans,
  // is named for the whole line.
  EXPECT_LE(worst(engine, refs["Noto Sans CJK JP"]->draw(header, "Missing", "{\\fnNoto Sans}Imaginary 日本語")), 1);
  EXPECT_EQ(boxes(take_log()), 0);
  znt_subtitles_free(s);
}

TEST(SystemFonts, WithoutTheFolderTheLinesAreBoxesAsBefore) {
  subs_stream srt("subs-scripts.mkv", 0);
  znt_subtitles* s = subs_renderer();
  srt.add_fonts(s);
  ASSERT_TRUE(znt_subtitles_open_track(s, srt.params(), 0, 0));
  srt.feed_all(s);
  take_log();
  composite(s, 500);
  EXPECT_GT(boxes(take_log()), 0);
  // Named and turned off again: as before.
  scratch cache;
  EXPECT_GE(znt_subtitles_system_fonts(s, kFolder, cache.path.c_str()), 7);
  EXPECT_EQ(znt_subtitles_system_fonts(s, nullptr, nullptr), ZNT_SYSTEM_FONTS_NONE);
  composite(s, 1500);
  EXPECT_GT(boxes(take_log()), 0);
  znt_subtitles_free(s);
}

// A film the default font and its attachments can draw (bold, italic, a
// serif and a Hebrew attachment): the same bytes with the folder as
// without, and no font of the folder opened.
TEST(SystemFonts, LatinFilmKeepsItsFontsAndBytes) {
  const int64_t times[] = {600, 1600, 2600, 3600, 4600, 5600};
  std::vector<std::vector<uint8_t>> before;
  {
    subs_stream srt("subs-text.mkv", 1);
    znt_subtitles* s = subs_renderer();
    srt.add_fonts(s);
    ASSERT_TRUE(znt_subtitles_open_track(s, srt.params(), 0, 0));
    srt.feed_all(s);
    for (int64_t t : times) before.push_back(composite(s, t, 640, 360));
    znt_subtitles_free(s);
  }
  scratch cache;
  subs_stream srt("subs-text.mkv", 1);
  znt_subtitles* s = with_folder(cache.path);
  srt.add_fonts(s);
  ASSERT_TRUE(znt_subtitles_open_track(s, srt.params(), 0, 0));
  srt.feed_all(s);
  for (size_t i = 0; i < std::size(times); i++) {
    const std::vector<uint8_t> p = composite(s, times[i], 640, 360);
    EXPECT_TRUE(drawn(p));
    EXPECT_EQ(p, before[i]) << times[i] << " ms";
  }
  for (const char* f : {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "NotoSansHebrew-Regular.ttf",
                        "NotoSansCJK-Regular.ttc", "NotoSansArabic-Regular.ttf"})
    EXPECT_EQ(mapped(folder_file(f)), 0) << f;
  znt_subtitles_free(s);
}

TEST(SystemFonts, FoldersAndPathsThatCannotBeUsed) {
  scratch work;
  const std::string empty = work.path + "/empty", broken = work.path + "/broken", cache = work.path + "/cache";
  mkdir(empty.c_str(), 0700);
  mkdir(broken.c_str(), 0700);
  mkdir(cache.c_str(), 0700);
  std::ofstream(broken + "/font.ttf") << "not a font at all";
  std::ofstream(work.path + "/file") << "x";
  // A folder whose name tries to add a folder of its own to the
  // configuration: it is taken as the (empty) folder it names.
  const std::string injected = work.path + "/a</dir><dir>/usr/share/fonts</dir><dir>b";
  ASSERT_EQ(system(("mkdir -p '" + injected + "'").c_str()), 0);
  const std::string too_long = "/" + std::string(3000, 'a');

  struct Case {
    std::string folder, cache;
    bool null_cache;
    int result;
    const char* log;
  } cases[] = {
      {"relative/fonts", cache, false, ZNT_SYSTEM_FONTS_REFUSED, "folder refused: not an absolute path"},
      {"", cache, false, ZNT_SYSTEM_FONTS_REFUSED, "folder refused: empty path"},
      {kFolder + std::string("\n"), cache, false, ZNT_SYSTEM_FONTS_REFUSED, "folder refused: control character"},
      {std::string(kFolder) + "\xC0\x80", cache, false, ZNT_SYSTEM_FONTS_REFUSED, "folder refused: path not UTF-8"},
      {too_long, cache, false, ZNT_SYSTEM_FONTS_REFUSED, "folder refused: path too long"},
      {kFolder, "", true, ZNT_SYSTEM_FONTS_REFUSED, "cache folder refused: empty path"},
      {kFolder, "cache", false, ZNT_SYSTEM_FONTS_REFUSED, "cache folder refused: not an absolute path"},
      {kFolder, work.path + "/no/such/cache", false, ZNT_SYSTEM_FONTS_REFUSED, "cannot be written"},
      {work.path + "/missing", cache, false, ZNT_SYSTEM_FONTS_NONE, "missing: no such folder"},
      {work.path + "/file", cache, false, ZNT_SYSTEM_FONTS_NONE, "file: no such folder"},
      {empty, cache, false, ZNT_SYSTEM_FONTS_NONE, "empty: no usable font"},
      {broken, cache, false, ZNT_SYSTEM_FONTS_NONE, "broken: no usable font"},
      {injected, cache, false, ZNT_SYSTEM_FONTS_NONE, "no usable font"},
  };
  subs_stream srt("subs-scripts.mkv", 0);
  znt_subtitles* s = subs_renderer();
  srt.add_fonts(s);
  ASSERT_TRUE(znt_subtitles_open_track(s, srt.params(), 0, 0));
  srt.feed_all(s);
  const std::vector<uint8_t> as_before = composite(s, 7500);
  take_log();
  for (const Case& c : cases) {
    EXPECT_EQ(znt_subtitles_system_fonts(s, c.folder.c_str(), c.null_cache ? nullptr : c.cache.c_str()), c.result)
        << c.folder;
    const std::vector<std::string> log = take_log();
    ASSERT_EQ(log.size(), 1u) << c.folder;
    EXPECT_NE(log[0].find(c.log), std::string::npos) << log[0];
    // The renderer goes on as before: Latin drawn, the rest as boxes.
    znt_subtitles_scale(s, 1.0);
    EXPECT_EQ(composite(s, 7500), as_before) << c.folder;
    take_log();
  }
  znt_subtitles_free(s);
}

// The folder loses its last usable face after it was named: emptied by the
// host, or left with only the families of a new default font (which the
// folder never stands in for). The fonts are set up again without it, as
// before it was named, and it is said once; lines its fonts drew before are
// boxes again, and nothing of the folder's configuration stays behind.
TEST(SystemFonts, AFolderThatLosesItsFaces) {
  const struct {
    const char* name;
    bool empty_it;      // the font file is removed from the folder
    bool thai_default;  // the new default font is the folder's own font
  } cases[] = {{"emptied", true, false}, {"only the default font's family left", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch work;
    const std::string folder = work.path + "/fonts", cache = work.path + "/cache", thai = folder + "/thai.ttf";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(symlink(folder_file("NotoSansThai-Regular.ttf").c_str(), thai.c_str()), 0);
    subs_stream srt("subs-scripts.mkv", 0);
    znt_subtitles* s = subs_renderer();
    srt.add_fonts(s);
    ASSERT_TRUE(znt_subtitles_open_track(s, srt.params(), 0, 0));
    srt.feed_all(s);
    const std::vector<uint8_t> boxed = composite(s, 5500);  // the Thai line, as boxes
    take_log();
    ASSERT_EQ(znt_subtitles_system_fonts(s, folder.c_str(), cache.c_str()), 1);
    EXPECT_NE(composite(s, 5500), boxed);
    take_log();

    if (c.empty_it) {
      ASSERT_EQ(unlink(thai.c_str()), 0);
    }
    const std::string font = c.thai_default ? folder_file("NotoSansThai-Regular.ttf") : subs_detail::kDefaultFont;
    const char* family = c.thai_default ? "Noto Sans Thai" : subs_detail::kDefaultFamily;
    znt_subtitles_fonts_ready(s, font.c_str(), family);
    std::vector<std::string> log = take_log();
    EXPECT_EQ(log.size(), 1u);
    if (!log.empty()) {
      EXPECT_NE(log[0].find("fonts: no usable font"), std::string::npos) << log[0];
    }
    // The Japanese line: libass looks for a fallback font (in the folder's
    // configuration, were it given one) and draws boxes.
    composite(s, 500);
    if (!c.thai_default) {
      EXPECT_EQ(composite(s, 5500), boxed);
    }
    // Set up again (a new size): said once only.
    znt_subtitles_fonts_ready(s, font.c_str(), family);
    log = take_log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("no usable font") != std::string::npos; }),
              0);
    znt_subtitles_free(s);
  }
}

// libass keeps a copy of every font file's bytes it is given until the
// library ends: a host going back and forth between default fonts, or
// opening caption tracks in the same font again, gives each file once.
TEST(SystemFonts, EachFontFileIsGivenOnce) {
  scratch cache;
  znt_subtitles* s = with_folder(cache.path);
  const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  for (int i = 0; i < 5; i++) {
    znt_subtitles_fonts_ready(s, mono.c_str(), "DejaVu Sans Mono");
    znt_subtitles_fonts_ready(s, subs_detail::kDefaultFont, subs_detail::kDefaultFamily);
    ASSERT_TRUE(znt_subtitles_open_captions(s, 1, mono.c_str(), "DejaVu Sans Mono"));
  }
  EXPECT_EQ(s->given_font_count, 2);
  znt_subtitles_free(s);
}

}  // namespace

namespace {

// The configurations the engine keeps in a cache folder, by name, with the
// inode and bytes of each; the count of other files it left there.
struct configs {
  std::map<std::string, std::pair<ino_t, std::string>> files;
  int others = 0;
  explicit configs(const std::string& cache) {
    const std::string dir = cache + "/fontconfig";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind("zntplay-", 0) != 0) continue;
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".conf") != 0) {
        others++;
        continue;
      }
      struct stat st;
      std::ifstream in(dir + "/" + name, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      files[name] = {stat((dir + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0, bytes};
    }
    closedir(d);
  }
};

}  // namespace

// Every setup checks the configuration file, and writes it only when it is
// gone or differs: setting the fonts up again (a new file, a caption track,
// the font bound, the folder named again) leaves the same file in place,
// and a file removed or damaged meanwhile comes back with the same bytes.
TEST(SystemFonts, AnUnchangedConfigurationIsNotWrittenAgain) {
  scratch cache;
  znt_subtitles* s = with_folder(cache.path);
  const configs first(cache.path);
  ASSERT_EQ(first.files.size(), 1u);
  EXPECT_EQ(first.others, 0);
  const std::string name = first.files.begin()->first, file = cache.path + "/fontconfig/" + name;
  const std::string bytes = first.files.begin()->second.second;
  EXPECT_NE(bytes.find("<dir>"), std::string::npos);
  for (int i = 0; i < 3; i++) znt_subtitles_fonts_ready(s, subs_detail::kDefaultFont, subs_detail::kDefaultFamily);
  EXPECT_GE(znt_subtitles_system_fonts(s, kFolder, cache.path.c_str()), 7);
  ASSERT_TRUE(znt_subtitles_open_captions(s, 1, nullptr, nullptr));
  const configs again(cache.path);
  EXPECT_EQ(again.files, first.files);  // the same inode: not renamed over
  EXPECT_EQ(again.others, 0);

  const struct {
    const char* what;
    void (*change)(const std::string& file);
  } damage[] = {
      {"removed", [](const std::string& f) { ASSERT_EQ(unlink(f.c_str()), 0); }},
      {"cut short", [](const std::string& f) { ASSERT_EQ(truncate(f.c_str(), 10), 0); }},
      {"a byte changed, same size",
       [](const std::string& f) {
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(1);
         io.put('!');
       }},
  };
  for (const auto& d : damage) {
    SCOPED_TRACE(d.what);
    d.change(file);
    znt_subtitles_fonts_ready(s, subs_detail::kDefaultFont, subs_detail::kDefaultFamily);
    const configs mended(cache.path);
    ASSERT_EQ(mended.files.count(name), 1u);
    EXPECT_EQ(mended.files.at(name).second, bytes);
    EXPECT_EQ(mended.files.size(), 1u);
    EXPECT_EQ(mended.others, 0);
  }
  EXPECT_TRUE(take_log().empty());
  znt_subtitles_free(s);
}
