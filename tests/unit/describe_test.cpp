// The stream description: the document built from FFmpeg structures made in
// memory, byte for byte, and its pure parts (escaping, rotation, HDR hex).
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/bprint.h>
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/mastering_display_metadata.h>
}

#include "demux/describe.h"

namespace {

// A format context as an opened Matroska input leaves it, with a custom I/O
// context beside it; streams and chapters are added by each test.
struct Input {
  // Allocated here and owned by this struct. The I/O context is never attached to it, so
  // describe() passes the two side by side and the destructor frees them separately.
  AVFormatContext* fmt = avformat_alloc_context();
  AVIOContext* io = nullptr;

  // Nothing is opened or read. The constructor sets just what the top level of the document needs:
  // a demuxer name and a seekable flag.
  Input() {
    // The short name finds the demuxer by one entry of its name list, while the document shows the
    // whole list, "matroska,webm".
    fmt->iformat = av_find_input_format("matroska");
    // An AVIOContext buffer has to come from FFmpeg's allocator, because the library may replace
    // it and the destructor gives it back with av_freep. No byte passes through it, so 64 is
    // plenty.
    unsigned char* buffer = static_cast<unsigned char*>(av_malloc(64));
    io = avio_alloc_context(buffer, 64, 0, nullptr, nullptr, nullptr, nullptr);
    // Without a seek callback avio_alloc_context leaves this at 0. It is set by hand so that
    // documents say "seekable":true unless a test clears it again.
    io->seekable = AVIO_SEEKABLE_NORMAL;
  }
  // Freeing the format context also frees its streams with their parameters, extradata, side data
  // and metadata, so the helpers below need no cleanup of their own.
  ~Input() {
    avformat_free_context(fmt);
    // avio_context_free releases only the context, so the buffer has to go first, while the
    // pointer to it can still be reached.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }

  // Appends a stream, so its index is the number of streams added before it. The format context
  // owns the result. Fields a test leaves alone keep FFmpeg's defaults, which the expected texts
  // rely on: profile and level -99, colour values 2, no pixel format.
  AVStream* stream(AVMediaType type, AVCodecID id) {
    AVStream* st = avformat_new_stream(fmt, nullptr);
    st->codecpar->codec_type = type;
    st->codecpar->codec_id = id;
    return st;
  }

  // avformat_free_context frees each chapter, its metadata and the array.
  void chapter(AVRational time_base, int64_t start, const char* title) {
    // Zeroed memory matters here: av_dict_set creates a dictionary when the metadata pointer is
    // null and would follow a garbage one.
    AVChapter* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    ch->id = fmt->nb_chapters;
    ch->time_base = time_base;
    ch->start = start;
    // With a null title the chapter has no metadata at all, the case that must come out as an
    // empty title.
    if (title) av_dict_set(&ch->metadata, "title", title, 0);
    // Grows the array and raises the count in one call. The function wants an int pointer while
    // nb_chapters is unsigned, hence the cast.
    av_dynarray_add(&fmt->chapters, reinterpret_cast<int*>(&fmt->nb_chapters), ch);
  }

  // Runs the describer with a stream count chosen by the test, which may differ from nb_streams.
  // The buffer has no size limit, so a document is not cut short by it.
  std::string describe(int32_t count) {
    AVBPrint text;
    av_bprint_init(&text, 0, AV_BPRINT_SIZE_UNLIMITED);
    int r = znt_describe(fmt, io, count, &text);
    // EXPECT and not ASSERT, since ASSERT needs a function returning void.
    EXPECT_EQ(r, 0);
    // The text is copied out before the finalize call below frees it.
    std::string doc(text.str, text.len);
    av_bprint_finalize(&text, nullptr);
    return doc;
  }
  // The usual case: every stream added so far is described.
  std::string describe() { return describe(static_cast<int32_t>(fmt->nb_streams)); }
};

// Gives the parameters `size` zero bytes plus the padding FFmpeg requires behind extradata. The
// padding is not counted in extradata_size, and the document shows only that size, never the
// bytes.
void extradata(AVCodecParameters* par, int size) {
  par->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  par->extradata_size = size;
}

// The side data arrays take ownership of the data.
void side_data(AVStream* st, AVPacketSideDataType type, void* data, size_t size) {
  AVCodecParameters* par = st->codecpar;
  // A failed ASSERT leaves only this helper; the calling test goes on and fails later on its text.
  ASSERT_NE(av_packet_side_data_add(&par->coded_side_data, &par->nb_coded_side_data, type, data, size, 0), nullptr);
}

// Attaches an empty mastering display and returns it for filling in afterwards. That works because
// the side data array keeps this very pointer rather than a copy. Until the has_ flags are set it
// counts as having neither primaries nor luminance.
AVMasteringDisplayMetadata* mastering(AVStream* st) {
  size_t size;
  AVMasteringDisplayMetadata* m = av_mastering_display_metadata_alloc_size(&size);
  side_data(st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, m, size);
  return m;
}

// The allocator reports the size, because FFmpeg does not fix the size of this structure for its
// callers.
AVContentLightMetadata* light(AVStream* st, unsigned max_cll, unsigned max_fall) {
  size_t size;
  AVContentLightMetadata* l = av_content_light_metadata_alloc(&size);
  l->MaxCLL = max_cll;
  l->MaxFALL = max_fall;
  side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, l, size);
  return l;
}

// Sets the three fields the document prints and leaves the rest of the record as allocated. The
// arguments are narrowed to 8 bits, so they must stay within 0 to 255.
void dovi(AVStream* st, int profile, int level, int compatible) {
  size_t size;
  AVDOVIDecoderConfigurationRecord* r = av_dovi_alloc(&size);
  r->dv_profile = static_cast<uint8_t>(profile);
  r->dv_level = static_cast<uint8_t>(level);
  r->dv_bl_signal_compatibility_id = static_cast<uint8_t>(compatible);
  side_data(st, AV_PKT_DATA_DOVI_CONF, r, size);
}

// av_display_rotation_set takes a clockwise angle, av_display_rotation_get
// gives a counter-clockwise one.
void display_matrix(AVStream* st, double ccw_degrees) {
  int32_t* m = static_cast<int32_t*>(av_malloc(9 * sizeof(int32_t)));
  // The sign is turned so that callers give the angle as it will be read back. For -90 the matrix
  // is set with 90, read as -90, and the document says "rotation":90.
  av_display_rotation_set(m, -ccw_degrees);
  side_data(st, AV_PKT_DATA_DISPLAYMATRIX, m, 9 * sizeof(int32_t));
}

// The payload is 16 zero bytes and no real HDR10+ structure: the document tells only that such an
// entry exists.
void hdr10plus(AVStream* st) { side_data(st, AV_PKT_DATA_DYNAMIC_HDR10_PLUS, av_mallocz(16), 16); }

// The mastering display of the worked example.
void example_mastering(AVMasteringDisplayMetadata* m) {
  // Primaries are indexed red, green, blue, then x, y. Over 50000 the numerators are the very
  // integers the hex text carries, low byte first: 35400 is 0x8a48 and is written "488a".
  m->display_primaries[0][0] = {35400, 50000};
  m->display_primaries[0][1] = {14600, 50000};
  m->display_primaries[1][0] = {8500, 50000};
  m->display_primaries[1][1] = {39850, 50000};
  m->display_primaries[2][0] = {6550, 50000};
  m->display_primaries[2][1] = {2300, 50000};
  m->white_point[0] = {15635, 50000};
  m->white_point[1] = {16450, 50000};
  // The maximum is written in whole units, 10000000/10000 = 1000 = 0x03e8, "e803". The minimum is
  // written in units of 0.0001, so 50/10000 becomes 50 = 0x32, "3200".
  m->max_luminance = {10000000, 10000};
  m->min_luminance = {50, 10000};
  // Both flags are needed for an hdrStatic member. The VideoMembers cases clear one at a time to
  // show that it then disappears.
  m->has_primaries = 1;
  m->has_luminance = 1;
}

// The text between the brackets of `streams`.
std::string stream_object(const std::string& doc) {
  // 11 is the length of the searched text, so the result starts at the first stream's brace.
  // Neither marker can turn up inside a title, because quotes in titles are escaped.
  size_t begin = doc.find("\"streams\":[") + 11;
  size_t end = doc.find("],\"chapters\":[");
  return doc.substr(begin, end - begin);
}

// What follows the common members of a one-stream document.
std::string kind_members(const std::string& doc) {
  std::string object = stream_object(doc);
  // Finds the last common member, then the first comma or brace behind it, which steps over the
  // value whether it is true or false. The result starts with that separator: a data stream gives
  // just "}". With several streams it would run on into the next ones.
  size_t at = object.find("\"impaired\":");
  at = object.find_first_of(",}", at);
  return object.substr(at);
}

TEST(Describe, MatroskaWorkedExample) {
  Input in;
  // Microseconds, as FFmpeg counts durations; the document repeats the number unchanged.
  in.fmt->duration = 5025000;
  in.fmt->bit_rate = 8104231;

  AVStream* v = in.stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  v->codecpar->profile = AV_PROFILE_H264_HIGH;
  v->codecpar->level = 41;
  extradata(v->codecpar, 42);
  // "und" is passed on as it stands and not turned into an empty language.
  av_dict_set(&v->metadata, "language", "und", 0);
  v->disposition = AV_DISPOSITION_DEFAULT;
  v->codecpar->width = 1920;
  v->codecpar->height = 1080;
  v->codecpar->sample_aspect_ratio = {1, 1};
  // 24000/1001 is 23.976023976..., printed with six decimals as 23.976024.
  v->r_frame_rate = {24000, 1001};
  v->codecpar->format = AV_PIX_FMT_YUV420P;
  v->codecpar->color_primaries = AVCOL_PRI_BT709;
  v->codecpar->color_trc = AVCOL_TRC_BT709;
  v->codecpar->color_space = AVCOL_SPC_BT709;
  v->codecpar->color_range = AVCOL_RANGE_MPEG;
  v->codecpar->field_order = AV_FIELD_PROGRESSIVE;

  AVStream* a = in.stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);
  a->codecpar->profile = AV_PROFILE_AAC_LOW;
  // FFmpeg's unknown level is -99, and the document writes that number rather than leaving the
  // member out.
  a->codecpar->level = AV_LEVEL_UNKNOWN;
  extradata(a->codecpar, 5);
  av_dict_set(&a->metadata, "language", "eng", 0);
  // The inner quotes have to come out with backslashes, or the title would end early and break the
  // JSON.
  av_dict_set(&a->metadata, "title", "Stereo \"5.1\" mix", 0);
  a->disposition = AV_DISPOSITION_DEFAULT;
  av_channel_layout_default(&a->codecpar->ch_layout, 2);
  a->codecpar->sample_rate = 48000;

  // Chapter times are in milliseconds here, so 90000 becomes 90.000 seconds. The tab in the second
  // title becomes one space, not a \t escape.
  in.chapter({1, 1000}, 0, "Intro");
  in.chapter({1, 1000}, 90000, "Part\t2");

  const std::string expected =
      R"json({"container":"matroska,webm","duration":5025000,"bitRate":8104231,"seekable":true,"streams":[{"index":0,"type":"video","codec":"h264","tag":"[0][0][0][0]","profile":100,"profileName":"High","level":41,"bitRate":0,"extradata":42,"language":"und","title":"","default":true,"forced":false,"impaired":false,"width":1920,"height":1080,"sar":1.000000,"fps":23.976024,"pixel":"yuv420p","depth":8,"chroma":11,"rotation":0,"range":1,"primaries":1,"transfer":1,"matrix":1,"field":1},{"index":1,"type":"audio","codec":"aac","tag":"[0][0][0][0]","profile":1,"profileName":"LC","level":-99,"bitRate":0,"extradata":5,"language":"eng","title":"Stereo \"5.1\" mix","default":true,"forced":false,"impaired":false,"channels":2,"sampleRate":48000}],"chapters":[{"start":0.000,"title":"Intro"},{"start":90.000,"title":"Part 2"}]})json";
  // A guard on the literal itself: a slip while editing the long line shows up here, before the
  // comparison with the engine's text.
  ASSERT_EQ(expected.size(), 809u);
  EXPECT_EQ(in.describe(), expected);
}

TEST(Describe, HdrStaticWorkedExample) {
  // This structure and the light levels below belong to no stream, so no format context frees them
  // and the test does it at the end.
  AVMasteringDisplayMetadata* m = av_mastering_display_metadata_alloc();
  example_mastering(m);
  size_t size;
  AVContentLightMetadata* l = av_content_light_metadata_alloc(&size);
  l->MaxCLL = 1000;
  l->MaxFALL = 400;
  AVBPrint text;
  av_bprint_init(&text, 0, AV_BPRINT_SIZE_UNLIMITED);
  znt_describe_hdr_static(&text, m, l);
  // A leading "00", then twelve values of four digits: red, green and blue x and y, white point,
  // maximum and minimum luminance, MaxCLL, MaxFALL. The last two are 1000 = 0x03e8, "e803", and
  // 400 = 0x0190, "9001".
  EXPECT_STREQ(text.str, "00488a08393421aa9b9619fc08133d4240e8033200e8039001");
  // 2 digits for the prefix and 12 times 4 for the values.
  EXPECT_EQ(text.len, 50u);
  av_bprint_finalize(&text, nullptr);
  av_free(m);
  av_free(l);
}

// One departure from the worked example each, so a mismatch points at a single value.
struct HexCase {
  const char* name;
  std::function<void(AVMasteringDisplayMetadata*)> change;  // applied to the worked example
  // When false, the describer gets a null pointer for the light levels and the two numbers below
  // are not used.
  bool has_light;
  unsigned max_cll, max_fall;
  const char* hex;  // "00", then the 12 values, spaces between them for reading
};

TEST(Describe, HdrStaticHexRules) {
  const auto same = [](AVMasteringDisplayMetadata*) {};
  // Light levels and display values treat large numbers differently. MaxCLL 70000 is 0x11170 and
  // is cut to 0x1170, "7011", and 65536 is cut to 0; a display value of the same size keeps all
  // its digits, as the next cases show.
  const HexCase cases[] = {
      {"worked example", same, true, 1000, 400, "00 488a 0839 3421 aa9b 9619 fc08 133d 4240 e803 3200 e803 9001"},
      {"no content light: last 8 digits zero", same, false, 0, 0,
       "00 488a 0839 3421 aa9b 9619 fc08 133d 4240 e803 3200 0000 0000"},
      {"light levels keep their low 16 bits", same, true, 70000, 65536,
       "00 488a 0839 3421 aa9b 9619 fc08 133d 4240 e803 3200 7011 0000"},
      {"value above 65535 gives more digits",
       [](AVMasteringDisplayMetadata* m) {
         // The low byte takes two digits and everything above it follows as one number of at least
         // two digits. 70000 = 0x11170 gives "70" and "111", so the whole text grows by a digit.
         m->max_luminance = {70000, 1};
       },
       true, 1000, 400, "00 488a 0839 3421 aa9b 9619 fc08 133d 4240 70111 3200 e803 9001"},
      {"65535.5 rounds to 65536",
       [](AVMasteringDisplayMetadata* m) {
         // Rounding comes before the split into bytes: 65535.5 becomes 65536 = 0x10000, written
         // "00" and then "100".
         m->max_luminance = {131071, 2};
       },
       true, 1000, 400, "00 488a 0839 3421 aa9b 9619 fc08 133d 4240 00100 3200 e803 9001"},
      {"halves round up, below half down",
       [](AVMasteringDisplayMetadata* m) {
         // 2.5 goes up to 3, "0300", while the minimum below, 9/40000 times 10000 = 2.25, goes
         // down to 2, "0200".
         m->max_luminance = {5, 2};
         m->min_luminance = {9, 40000};  // 2.25
       },
       true, 1000, 400, "00 488a 0839 3421 aa9b 9619 fc08 133d 4240 0300 0200 e803 9001"},
      {"negative gives 0",
       [](AVMasteringDisplayMetadata* m) {
         // Times 50000 this is exactly -1, which must not wrap round to a huge unsigned number.
         m->display_primaries[0][0] = {-1, 50000};
       },
       true, 1000, 400, "00 0000 0839 3421 aa9b 9619 fc08 133d 4240 e803 3200 e803 9001"},
      {"tiny negative rounds to 0",
       [](AVMasteringDisplayMetadata* m) {
         // Times 50000 this is -0.05, so it is 0 already by rounding, a different way to the same
         // digits as the case before.
         m->display_primaries[0][0] = {-1, 1000000};
       },
       true, 1000, 400, "00 0000 0839 3421 aa9b 9619 fc08 133d 4240 e803 3200 e803 9001"},
      {"NaN (0/0) gives 0",
       [](AVMasteringDisplayMetadata* m) {
         // NaN fails ordinary range comparisons, so it needs an answer of its own before any
         // conversion to an integer.
         m->display_primaries[0][1] = {0, 0};
       },
       true, 1000, 400, "00 488a 0000 3421 aa9b 9619 fc08 133d 4240 e803 3200 e803 9001"},
      {"2^32 and more saturates",
       [](AVMasteringDisplayMetadata* m) {
         // 2147483647 times 50000 is about 1.07e14, far beyond 32 bits, and ends at 0xffffffff.
         m->white_point[0] = {INT_MAX, 1};
       },
       true, 1000, 400, "00 488a 0839 3421 aa9b 9619 fc08 ffffffff 4240 e803 3200 e803 9001"},
      {"infinity (1/0) saturates",
       [](AVMasteringDisplayMetadata* m) {
         m->min_luminance = {1, 0};
       },
       true, 1000, 400, "00 488a 0839 3421 aa9b 9619 fc08 133d 4240 e803 ffffffff e803 9001"},
      {"2^31 - 1 does not saturate",
       [](AVMasteringDisplayMetadata* m) {
         // The maximum luminance is not scaled, so this stays 0x7fffffff, under the limit: low
         // byte "ff", then "7fffff".
         m->max_luminance = {INT_MAX, 1};
       },
       true, 1000, 400, "00 488a 0839 3421 aa9b 9619 fc08 133d 4240 ff7fffff 3200 e803 9001"},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new structure for each case, filled with the example before the change is applied, so no
    // case sees the change of another.
    AVMasteringDisplayMetadata m = {};
    example_mastering(&m);
    c.change(&m);
    AVContentLightMetadata l = {};
    l.MaxCLL = c.max_cll;
    l.MaxFALL = c.max_fall;
    AVBPrint text;
    av_bprint_init(&text, 0, AV_BPRINT_SIZE_UNLIMITED);
    znt_describe_hdr_static(&text, &m, c.has_light ? &l : nullptr);
    std::string expected = c.hex;
    // The table's spaces are only for the reader; the real text has none.
    std::erase(expected, ' ');
    EXPECT_EQ(std::string(text.str, text.len), expected);
    av_bprint_finalize(&text, nullptr);
  }
}

// Input and output turn in opposite directions: the angle is counter-clockwise, the rotation a
// clockwise quarter turn of 0, 90, 180 or 270.
struct RotationCase {
  double ccw;
  int rotation;
};

TEST(Describe, RotationFromAngle) {
  // The results fit a clockwise angle rounded to a whole degree and then to the nearest quarter,
  // halves going up. -44.5 is 44.5 clockwise, becomes 45 and so 90, while 44.4 becomes 44 and so
  // 0. Halves going up also explains 45: clockwise that is 315, which goes on to 360, hence 0.
  const RotationCase cases[] = {
      {-90, 90}, {90, 270}, {180, 180},  {-180, 180}, {NAN, 0},  {-44.5, 90}, {-44.4, 0},
      {45, 0},   {0, 0},    {-135, 180}, {135, 270},  {-45, 90}, {-0.0, 0},
  };
  for (const RotationCase& c : cases) EXPECT_EQ(znt_describe_rotation(c.ccw), c.rotation) << c.ccw;
}

TEST(Describe, RotationFromDisplayMatrix) {
  // Angles whose 16.16 matrix round trip cannot cross a rounding boundary;
  // -44.5 sits exactly on one and is checked from the angle above.
  const RotationCase cases[] = {{-90, 90}, {90, 270}, {180, 180}, {-180, 180}, {-44.4, 0}, {45, 0}, {-30, 0}};
  for (const RotationCase& c : cases) {
    int32_t m[9];
    // Same turn of sign as in display_matrix, so the angle read back on the next line is the one
    // in the table, within the precision of the matrix.
    av_display_rotation_set(m, -c.ccw);
    EXPECT_EQ(znt_describe_rotation(av_display_rotation_get(m)), c.rotation) << c.ccw;
  }
  // A degenerate (all-zero) matrix has no angle: NaN.
  const int32_t zero[9] = {};
  EXPECT_TRUE(std::isnan(av_display_rotation_get(zero)));
  // A file with such a matrix is described as not rotated.
  EXPECT_EQ(znt_describe_rotation(av_display_rotation_get(zero)), 0);
}

// `in` may be null. `out` includes the surrounding quotes, since the describer writes them too.
struct EscapeCase {
  const char* in;
  const char* out;
};

TEST(Describe, Escaping) {
  // Quote and backslash get a backslash, and each byte below 0x20 becomes one space. 0x7f and all
  // bytes from 0x80 up pass as they are, even where they are not valid UTF-8, as \xff\x80 in the
  // last case. A null string gives an empty pair of quotes.
  const EscapeCase cases[] = {
      {nullptr, R"("")"},
      {"", R"("")"},
      {"plain / text", R"("plain / text")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\"\\", R"("\"\\")"},
      {"a\tb\nc\rd", R"("a b c d")"},
      {"\x01x\x1f", R"(" x ")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xff\x80", "\"caf\xc3\xa9 \xff\x80\""},
  };
  for (const EscapeCase& c : cases) {
    AVBPrint text;
    av_bprint_init(&text, 0, AV_BPRINT_SIZE_UNLIMITED);
    znt_describe_string(&text, c.in);
    // The failure message picks a text for null, because streaming a null char pointer is
    // undefined.
    EXPECT_EQ(std::string(text.str, text.len), c.out) << (c.in ? c.in : "(null)");
    av_bprint_finalize(&text, nullptr);
  }
}

TEST(Describe, EscapesMetadataInTheDocument) {
  // Checks that the same escaping is applied on each path metadata takes into the document: a
  // stream title, an attachment's file name and a chapter title. The absent MIME type must still
  // appear, as an empty string.
  Input in;
  AVStream* st = in.stream(AVMEDIA_TYPE_ATTACHMENT, AV_CODEC_ID_TTF);
  av_dict_set(&st->metadata, "title", "a\\b\t\"c\"", 0);
  av_dict_set(&st->metadata, "FileName", "x\ny.ttf", 0);  // looked up ignoring case
  in.chapter({1, 1}, 1, "\x01\xc3\xa9");
  std::string doc = in.describe();
  EXPECT_NE(doc.find(R"("title":"a\\b \"c\"")"), std::string::npos) << doc;
  EXPECT_NE(doc.find(R"("file":"x y.ttf","mime":"")"), std::string::npos) << doc;
  EXPECT_NE(doc.find("{\"start\":1.000,\"title\":\" \xc3\xa9\"}"), std::string::npos) << doc;
}

// Each setup changes a fresh Input, and the whole document is compared, so an unwanted extra
// member fails too.
struct TopCase {
  const char* name;
  std::function<void(Input&)> setup;
  int32_t count;  // -1: nb_streams
  const char* doc;
};

TEST(Describe, TopLevel) {
  const TopCase cases[] = {
      {"no streams, no chapters, no duration",
       [](Input& in) {
         // FFmpeg's mark for an unknown duration is the one value that is translated, to -1.
         in.fmt->duration = AV_NOPTS_VALUE;
         in.io->seekable = 0;
       },
       -1, R"({"container":"matroska,webm","duration":-1,"bitRate":0,"seekable":false,"streams":[],"chapters":[]})"},
      {"other negative durations pass unchanged",
       [](Input& in) {
         // AV_NOPTS_VALUE is the smallest 64-bit number, so this is its nearest neighbour, and it
         // must come out digit for digit instead of being taken for unknown.
         in.fmt->duration = AV_NOPTS_VALUE + 1;
         in.fmt->bit_rate = -3;
       },
       -1,
       R"({"container":"matroska,webm","duration":-9223372036854775807,"bitRate":-3,"seekable":true,"streams":[],"chapters":[]})"},
      {"slot count 0 hides the streams",
       [](Input& in) {
         in.fmt->duration = 7;
         // The stream exists in the format context, yet a count of 0 must leave the array empty.
         in.stream(AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA);
       },
       0, R"({"container":"matroska,webm","duration":7,"bitRate":0,"seekable":true,"streams":[],"chapters":[]})"},
      {"only the first slot-count streams",
       [](Input& in) {
         in.stream(AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA);
         // With a count of 1 this second stream must not appear, nor a comma for it.
         in.stream(AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA);
       },
       1,
       R"({"container":"matroska,webm","duration":0,"bitRate":0,"seekable":true,"streams":[{"index":0,"type":"other","codec":"bin_data","tag":"[0][0][0][0]","profile":-99,"profileName":"","level":-99,"bitRate":0,"extradata":0,"language":"","title":"","default":false,"forced":false,"impaired":false}],"chapters":[]})"},
      {"a slot count above nb_streams stops at nb_streams",
       [](Input& in) { in.stream(AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA); }, 3,
       R"({"container":"matroska,webm","duration":0,"bitRate":0,"seekable":true,"streams":[{"index":0,"type":"other","codec":"bin_data","tag":"[0][0][0][0]","profile":-99,"profileName":"","level":-99,"bitRate":0,"extradata":0,"language":"","title":"","default":false,"forced":false,"impaired":false}],"chapters":[]})"},
      {"chapters: time base divided first, %.3f, missing title",
       [](Input& in) {
         in.fmt->iformat = av_find_input_format("mov");
         // 2 times 1/3 is 0.667 after rounding, where whole-number division would lose the
         // fraction. The next one is 30 * 1001/30000 = 1.001, and -1500 ms shows that a negative
         // start is kept.
         in.chapter({1, 3}, 2, "two thirds");
         in.chapter({1001, 30000}, 30, nullptr);
         in.chapter({1, 1000}, -1500, "before");
       },
       -1,
       R"({"container":"mov,mp4,m4a,3gp,3g2,mj2","duration":0,"bitRate":0,"seekable":true,"streams":[],"chapters":[{"start":0.667,"title":"two thirds"},{"start":1.001,"title":""},{"start":-1.500,"title":"before"}]})"},
  };
  for (const TopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Input in;
    c.setup(in);
    EXPECT_EQ(in.describe(c.count < 0 ? static_cast<int32_t>(in.fmt->nb_streams) : c.count), c.doc);
  }
}

// `object` holds only the part under test: CommonMembers compares the beginning of the stream
// object, VideoMembers its end.
struct StreamCase {
  const char* name;
  std::function<void(AVStream*)> setup;
  AVMediaType type;
  AVCodecID codec;
  const char* object;
};

// The common members, from `{"index"` to the value of `impaired`, as every
// kind writes them; the kinds add theirs after it.
TEST(Describe, CommonMembers) {
  const StreamCase cases[] = {
      {"defaults", [](AVStream*) {}, AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA,
       R"({"index":0,"type":"other","codec":"bin_data","tag":"[0][0][0][0]","profile":-99,"profileName":"","level":-99,"bitRate":0,"extradata":0,"language":"","title":"","default":false,"forced":false,"impaired":false)"},
      {"a printable tag, a bit rate beyond 32 bits, forced and impaired",
       [](AVStream* st) {
         // A tag of printable characters is shown as those characters. An unset tag is four zero
         // bytes, shown as "[0][0][0][0]" in the other cases.
         st->codecpar->codec_tag = MKTAG('m', 'p', '4', 'a');
         st->codecpar->bit_rate = 5000000000LL;
         // The hearing-impaired disposition is what sets `impaired`; `default` stays false since
         // its bit is not among these.
         st->disposition = AV_DISPOSITION_FORCED | AV_DISPOSITION_HEARING_IMPAIRED;
       },
       AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3,
       R"({"index":0,"type":"audio","codec":"ac3","tag":"mp4a","profile":-99,"profileName":"","level":-99,"bitRate":5000000000,"extradata":0,"language":"","title":"","default":false,"forced":true,"impaired":true)"},
      {"profile with its name, extradata size, language, title, default",
       [](AVStream* st) {
         // The attached-picture bit changes the type word from "video" to "picture", although the
         // media type stays video.
         st->disposition = AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_DEFAULT;
         st->codecpar->profile = AV_PROFILE_MJPEG_HUFFMAN_BASELINE_DCT;
         extradata(st->codecpar, 12);
         av_dict_set(&st->metadata, "language", "ces", 0);
         av_dict_set(&st->metadata, "title", "Cover", 0);
       },
       AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MJPEG,
       R"({"index":0,"type":"picture","codec":"mjpeg","tag":"[0][0][0][0]","profile":192,"profileName":"Baseline","level":-99,"bitRate":0,"extradata":12,"language":"ces","title":"Cover","default":true,"forced":false,"impaired":false)"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Input in;
    c.setup(in.stream(c.type, c.codec));
    std::string doc = in.describe(), object = stream_object(doc);
    // kind_members is the tail of the same object, so cutting off its length leaves exactly the
    // common members, without a closing brace.
    EXPECT_EQ(object.substr(0, object.size() - kind_members(doc).size()), c.object);
  }
}

// Each kind's type word and the members it adds after the common ones.
TEST(Describe, StreamKinds) {
  // `word` is the expected type and `members` the tail from kind_members, down to the closing
  // brace.
  struct KindCase {
    const char* name;
    std::function<void(AVStream*)> setup;
    AVMediaType type;
    AVCodecID codec;
    const char* word;
    const char* members;
  };
  const KindCase cases[] = {
      {"data stream ends after impaired", [](AVStream*) {}, AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA, "other", "}"},
      {"unknown media type is other too", [](AVStream*) {}, AVMEDIA_TYPE_UNKNOWN, AV_CODEC_ID_NONE, "other", "}"},
      {"audio",
       [](AVStream* st) {
         av_channel_layout_default(&st->codecpar->ch_layout, 6);
         st->codecpar->sample_rate = 44100;
       },
       AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3, "audio", R"(,"channels":6,"sampleRate":44100})"},
      {"bitmap subtitle",
       [](AVStream* st) {
         st->codecpar->width = 1920;
         st->codecpar->height = 1080;
       },
       AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE, "subtitle",
       R"(,"bitmap":true,"width":1920,"height":1080})"},
      {"text subtitle", [](AVStream*) {}, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, "subtitle",
       R"(,"bitmap":false,"width":0,"height":0})"},
      {"subtitle without a codec descriptor", [](AVStream*) {}, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_NONE, "subtitle",
       R"(,"bitmap":false,"width":0,"height":0})"},
      {"attachment",
       [](AVStream* st) {
         // The size of the attachment's data is reported by the common `extradata` member, so it
         // is not expected among the attachment's own.
         extradata(st->codecpar, 1000);
         av_dict_set(&st->metadata, "filename", "Font.ttf", 0);
         av_dict_set(&st->metadata, "mimetype", "font/ttf", 0);
       },
       AVMEDIA_TYPE_ATTACHMENT, AV_CODEC_ID_TTF, "attachment", R"(,"file":"Font.ttf","mime":"font/ttf"})"},
      {"attached picture keeps the video members",
       [](AVStream* st) {
         st->disposition = AV_DISPOSITION_ATTACHED_PIC;
         st->codecpar->width = 600;
         st->codecpar->height = 400;
         // 4:4:4 has no chroma subsampling, hence "chroma":0. The range stays 0 although this is a
         // full-range format: it is taken from color_range, which is not set here.
         st->codecpar->format = AV_PIX_FMT_YUVJ444P;
       },
       AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MJPEG, "picture",
       R"(,"width":600,"height":400,"sar":1.000000,"fps":0.000000,"pixel":"yuvj444p","depth":8,"chroma":0,"rotation":0,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0})"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    Input in;
    c.setup(in.stream(c.type, c.codec));
    std::string doc = in.describe();
    // rfind with position 0 can match only at the start, so the result 0 means the object begins
    // with this text.
    EXPECT_EQ(stream_object(doc).rfind(std::string(R"({"index":0,"type":")") + c.word + "\",", 0), 0u) << doc;
    EXPECT_EQ(kind_members(doc), c.members);
  }
}

// Video members after the common ones: from `,"width"` to the closing brace.
TEST(Describe, VideoMembers) {
  const StreamCase cases[] = {
      {"guessed 0/1 aspect and 0/0 rate, no pixel format", [](AVStream*) {}, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":0,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0})"},
      {"aspect, rate, 4:2:2 10-bit, colour",
       [](AVStream* st) {
         st->codecpar->width = 720;
         st->codecpar->height = 576;
         // Set on the stream itself, where the worked example set it on the parameters. 64/45 is
         // 1.422222.
         st->sample_aspect_ratio = {64, 45};
         st->r_frame_rate = {25, 1};
         // The two tens in the result are unrelated: depth is 10 bits, while chroma writes the
         // horizontal and vertical subsampling shifts as two digits, 1 and 0 for 4:2:2 and 1 and 1
         // for 4:2:0.
         st->codecpar->format = AV_PIX_FMT_YUV422P10LE;
         st->codecpar->color_range = AVCOL_RANGE_JPEG;
         st->codecpar->color_primaries = AVCOL_PRI_BT2020;
         st->codecpar->color_trc = AVCOL_TRC_SMPTE2084;
         st->codecpar->color_space = AVCOL_SPC_BT2020_NCL;
         st->codecpar->field_order = AV_FIELD_TT;
       },
       AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC,
       R"(,"width":720,"height":576,"sar":1.422222,"fps":25.000000,"pixel":"yuv422p10le","depth":10,"chroma":10,"rotation":0,"range":2,"primaries":9,"transfer":16,"matrix":9,"field":2})"},
      {"colour values no enumerator names, as a bitstream may give them",
       [](AVStream* st) {
         const int values[] = {65, 255, 300, 77, 9};
         // Copied as bytes because C++ leaves it undefined to convert an int outside an
         // enumeration's range to that enumeration. This needs the enumerations to be as large as
         // an int. The document must then print the plain numbers.
         memcpy(&st->codecpar->color_range, &values[0], sizeof(int));
         memcpy(&st->codecpar->color_primaries, &values[1], sizeof(int));
         memcpy(&st->codecpar->color_trc, &values[2], sizeof(int));
         memcpy(&st->codecpar->color_space, &values[3], sizeof(int));
         memcpy(&st->codecpar->field_order, &values[4], sizeof(int));
       },
       AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":0,"range":65,"primaries":255,"transfer":300,"matrix":77,"field":9})"},
      {"display matrix turned -90 (clockwise quarter)", [](AVStream* st) { display_matrix(st, -90); },
       AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":90,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0})"},
      {"display matrix turned 90", [](AVStream* st) { display_matrix(st, 90); }, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":270,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0})"},
      {"Dolby Vision, HDR10+ and static HDR in order",
       [](AVStream* st) {
         // Added in another order than they are written.
         light(st, 1000, 400);
         // Filled after it is attached, which mastering() allows.
         example_mastering(mastering(st));
         hdr10plus(st);
         dovi(st, 8, 6, 1);
       },
       AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":0,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0,"doviProfile":8,"doviLevel":6,"doviCompatible":1,"hdr10plus":true,"hdrStatic":"00488a08393421aa9b9619fc08133d4240e8033200e8039001"})"},
      {"Dolby Vision alone", [](AVStream* st) { dovi(st, 5, 9, 0); }, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":0,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0,"doviProfile":5,"doviLevel":9,"doviCompatible":0})"},
      {"mastering without content light", [](AVStream* st) { example_mastering(mastering(st)); }, AVMEDIA_TYPE_VIDEO,
       AV_CODEC_ID_HEVC,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":0,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0,"hdrStatic":"00488a08393421aa9b9619fc08133d4240e803320000000000"})"},
      {"mastering without luminance: no hdrStatic even with content light",
       [](AVStream* st) {
         AVMasteringDisplayMetadata* m = mastering(st);
         example_mastering(m);
         // Cleared after example_mastering, which sets both flags. The light levels added next
         // must not bring hdrStatic back on their own.
         m->has_luminance = 0;
         light(st, 1000, 400);
       },
       AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":0,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0})"},
      {"mastering without primaries: no hdrStatic",
       [](AVStream* st) {
         AVMasteringDisplayMetadata* m = mastering(st);
         example_mastering(m);
         // The luminance flag stays set, so this shows that the primaries are required as well.
         m->has_primaries = 0;
       },
       AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":0,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0})"},
      {"content light alone: no hdrStatic", [](AVStream* st) { light(st, 1000, 400); }, AVMEDIA_TYPE_VIDEO,
       AV_CODEC_ID_HEVC,
       R"(,"width":0,"height":0,"sar":1.000000,"fps":0.000000,"pixel":"","depth":8,"chroma":11,"rotation":0,"range":0,"primaries":2,"transfer":2,"matrix":2,"field":0})"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Input in;
    c.setup(in.stream(c.type, c.codec));
    EXPECT_EQ(kind_members(in.describe()), c.object);
  }
}

TEST(Describe, SeparatorsBetweenStreamsAndChapters) {
  Input in;
  // Three of each, so that there is a first, a middle and a last element: commas belong between
  // them, none before the first or after the last.
  for (int i = 0; i < 3; i++) in.stream(AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA);
  for (int i = 0; i < 3; i++) in.chapter({1, 1}, i, nullptr);
  std::string doc = in.describe();
  EXPECT_NE(doc.find(R"("streams":[{"index":0,)"), std::string::npos);
  EXPECT_NE(doc.find(R"("impaired":false},{"index":1,)"), std::string::npos);
  EXPECT_NE(doc.find(R"("impaired":false},{"index":2,)"), std::string::npos);
  // One search covers the end of the streams, all the chapters and the end of the document, so a
  // trailing comma in any of these places fails it.
  EXPECT_NE(
      doc.find(
          R"("impaired":false}],"chapters":[{"start":0.000,"title":""},{"start":1.000,"title":""},{"start":2.000,"title":""}]})"),
      std::string::npos)
      << doc;
}

// A host JVM takes the process locale from the environment; the numbers keep
// their decimal point anyway, and the caller's locale is back afterwards.
TEST(Describe, DecimalPointInADecimalCommaLocale) {
  locale_t comma = static_cast<locale_t>(0);
  // Installed locales differ between systems, and so does the spelling of the encoding; the first
  // one that loads is used.
  for (const char* name : {"de_DE.UTF-8", "cs_CZ.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "cs_CZ.utf8"}) {
    // Only number formatting is taken from the named locale. A null result means it is not
    // installed.
    comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (comma) break;
  }
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed (LOCPATH may point at one)";
  // uselocale changes the calling thread only, so other threads keep their decimal point. The old
  // locale is kept for the end of the test.
  locale_t previous = uselocale(comma);
  char number[16];
  snprintf(number, sizeof number, "%.1f", 1.5);
  // Proves that the comma is really in force; otherwise the checks below would pass without
  // testing anything.
  EXPECT_STREQ(number, "1,5");

  Input in;
  AVStream* st = in.stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  st->r_frame_rate = {24000, 1001};
  in.chapter({1, 1000}, 2500, nullptr);
  std::string doc = in.describe();
  EXPECT_NE(doc.find(R"("sar":1.000000,"fps":23.976024,)"), std::string::npos) << doc;
  EXPECT_NE(doc.find(R"({"start":2.500,"title":""})"), std::string::npos) << doc;

  snprintf(number, sizeof number, "%.1f", 1.5);
  // The comma must be back after the call, which shows that the describer restored the caller's
  // locale. EXPECT is used so that a failure still reaches the two cleanup lines.
  EXPECT_STREQ(number, "1,5");
  // The old locale goes back first, because a locale must not be freed while a thread is using it.
  uselocale(previous);
  freelocale(comma);
}

// Calls the describer directly, since Input::describe expects success and uses a buffer without a
// limit.
TEST(Describe, BufferThatCannotHoldTheDocumentIsOutOfMemory) {
  Input in;
  in.stream(AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA);
  AVBPrint text;
  av_bprint_init(&text, 0, 64);  // a size limit stands in for failed growth
  // The members before the stream list already need more than 64 bytes. The cut text must be
  // reported as an error, never returned as if it were a complete document.
  EXPECT_EQ(znt_describe(in.fmt, in.io, 1, &text), AVERROR(ENOMEM));
  av_bprint_finalize(&text, nullptr);
}

}  // namespace
