#include "describe.h"

#include <locale.h>
#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/pixdesc.h>
}

#include "bridge/bridge.h"

// The HDR values must be rounded as a product followed by a separate
// addition; clang (the Android compiler) would otherwise fuse them into one
// multiply-add on ARM. GCC fuses nothing in ISO C++ mode.
#ifdef __clang__
#pragma clang fp contract(off)
#endif

namespace {

// The numbers are printf's, and printf follows the thread's locale. A host
// JVM sets the process locale from the environment (setlocale(LC_ALL, "")),
// which can turn "1.5" into "1,5"; while the document is built, the calling
// thread alone formats numbers in the C locale.
struct c_numbers {
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
  ~c_numbers() {
    if (!c) return;
    uselocale(previous);
    freelocale(c);
  }
};

const char* boolean(bool value) { return value ? "true" : "false"; }

// A value written between quotes byte for byte: names that FFmpeg itself
// makes (format, codec, pixel format), which hold nothing to escape.
void raw(AVBPrint* out, const char* s) { av_bprintf(out, "\"%s\"", s ? s : ""); }

void metadata(AVBPrint* out, const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
  znt_describe_string(out, e ? e->value : nullptr);
}

// Side data counts as present when the entry exists and has data; its size
// is not looked at.
const uint8_t* side_data(const AVCodecParameters* par, AVPacketSideDataType type) {
  const AVPacketSideData* sd = av_packet_side_data_get(par->coded_side_data, par->nb_coded_side_data, type);
  return sd ? sd->data : nullptr;
}

const char* kind_label(const AVStream* st) {
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      return st->disposition & AV_DISPOSITION_ATTACHED_PIC ? "picture" : "video";
    case AVMEDIA_TYPE_AUDIO:
      return "audio";
    case AVMEDIA_TYPE_SUBTITLE:
      return "subtitle";
    case AVMEDIA_TYPE_ATTACHMENT:
      return "attachment";
    default:
      return "other";
  }
}

// q × scale + 0.5 truncated to unsigned 32 bits, saturating; NaN and
// negatives give 0.
uint32_t hdr_value(AVRational q, double scale) {
  double v = static_cast<double>(q.num) / static_cast<double>(q.den);
  v = v * scale;
  v = v + 0.5;
  if (!(v >= 0.0)) return 0;
  if (v >= 4294967296.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// Low byte first; the high part is not masked, so values above 65535 show
// more than four digits.
void hex16(AVBPrint* out, uint32_t v) { av_bprintf(out, "%02x%02x", v & 0xFFu, v >> 8); }

void video_members(AVBPrint* out, const AVFormatContext* fmt, const AVStream* st) {
  const AVCodecParameters* par = st->codecpar;
  // Both guesses only read the context and stream; FFmpeg's prototypes lack
  // the const.
  AVFormatContext* f = const_cast<AVFormatContext*>(fmt);
  AVStream* s = const_cast<AVStream*>(st);

  AVRational sar = av_guess_sample_aspect_ratio(f, s, nullptr);
  AVRational fps = av_guess_frame_rate(f, s, nullptr);
  double sar_value = sar.num >= 1 && sar.den >= 1 ? static_cast<double>(sar.num) / sar.den : 1.0;
  double fps_value = fps.num >= 1 && fps.den >= 1 ? static_cast<double>(fps.num) / fps.den : 0.0;

  const AVPixFmtDescriptor* pix = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
  const char* pixel = pix ? pix->name : "";
  int depth = pix ? pix->comp[0].depth : 8;
  int chroma = pix ? 10 * pix->log2_chroma_w + pix->log2_chroma_h : 11;

  const uint8_t* matrix = side_data(par, AV_PKT_DATA_DISPLAYMATRIX);
  int rotation = matrix ? znt_describe_rotation(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix))) : 0;

  av_bprintf(out, ",\"width\":%d,\"height\":%d,\"sar\":%.6f,\"fps\":%.6f,\"pixel\":", par->width, par->height,
             sar_value, fps_value);
  raw(out, pixel);
  av_bprintf(out,
             ",\"depth\":%d,\"chroma\":%d,\"rotation\":%d,\"range\":%d,\"primaries\":%d,\"transfer\":%d,"
             "\"matrix\":%d,\"field\":%d",
             depth, chroma, rotation, znt_enum_value(par->color_range), znt_enum_value(par->color_primaries),
             znt_enum_value(par->color_trc), znt_enum_value(par->color_space), znt_enum_value(par->field_order));

  const uint8_t* dovi = side_data(par, AV_PKT_DATA_DOVI_CONF);
  if (dovi) {
    const AVDOVIDecoderConfigurationRecord* r = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(dovi);
    av_bprintf(out, ",\"doviProfile\":%d,\"doviLevel\":%d,\"doviCompatible\":%d", r->dv_profile, r->dv_level,
               r->dv_bl_signal_compatibility_id);
  }
  if (side_data(par, AV_PKT_DATA_DYNAMIC_HDR10_PLUS)) av_bprintf(out, ",\"hdr10plus\":true");

  const AVMasteringDisplayMetadata* mastering =
      reinterpret_cast<const AVMasteringDisplayMetadata*>(side_data(par, AV_PKT_DATA_MASTERING_DISPLAY_METADATA));
  if (mastering && mastering->has_primaries && mastering->has_luminance) {
    const AVContentLightMetadata* light =
        reinterpret_cast<const AVContentLightMetadata*>(side_data(par, AV_PKT_DATA_CONTENT_LIGHT_LEVEL));
    av_bprintf(out, ",\"hdrStatic\":\"");
    znt_describe_hdr_static(out, mastering, light);
    av_bprintf(out, "\"");
  }
}

void stream_object(AVBPrint* out, const AVFormatContext* fmt, int index) {
  const AVStream* st = fmt->streams[index];
  const AVCodecParameters* par = st->codecpar;
  char tag[AV_FOURCC_MAX_STRING_SIZE] = {0};

  av_bprintf(out, "{\"index\":%d,\"type\":", index);
  raw(out, kind_label(st));
  av_bprintf(out, ",\"codec\":");
  raw(out, avcodec_get_name(par->codec_id));
  av_bprintf(out, ",\"tag\":");
  znt_describe_string(out, av_fourcc_make_string(tag, par->codec_tag));
  av_bprintf(out, ",\"profile\":%d,\"profileName\":", par->profile);
  znt_describe_string(out, avcodec_profile_name(par->codec_id, par->profile));
  av_bprintf(out, ",\"level\":%d,\"bitRate\":%lld,\"extradata\":%d,\"language\":", par->level,
             static_cast<long long>(par->bit_rate), par->extradata_size);
  metadata(out, st->metadata, "language");
  av_bprintf(out, ",\"title\":");
  metadata(out, st->metadata, "title");
  av_bprintf(out, ",\"default\":%s,\"forced\":%s,\"impaired\":%s", boolean(st->disposition & AV_DISPOSITION_DEFAULT),
             boolean(st->disposition & AV_DISPOSITION_FORCED),
             boolean(st->disposition & AV_DISPOSITION_HEARING_IMPAIRED));

  switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      video_members(out, fmt, st);
      break;
    case AVMEDIA_TYPE_AUDIO:
      av_bprintf(out, ",\"channels\":%d,\"sampleRate\":%d", par->ch_layout.nb_channels, par->sample_rate);
      break;
    case AVMEDIA_TYPE_SUBTITLE: {
      const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
      av_bprintf(out, ",\"bitmap\":%s,\"width\":%d,\"height\":%d",
                 boolean(desc && (desc->props & AV_CODEC_PROP_BITMAP_SUB)), par->width, par->height);
      break;
    }
    case AVMEDIA_TYPE_ATTACHMENT:
      av_bprintf(out, ",\"file\":");
      metadata(out, st->metadata, "filename");
      av_bprintf(out, ",\"mime\":");
      metadata(out, st->metadata, "mimetype");
      break;
    default:
      break;
  }
  av_bprint_chars(out, '}', 1);
}

void chapter_object(AVBPrint* out, const AVChapter* ch) {
  // The time base is divided out first, then the 64-bit start converted.
  double start =
      static_cast<double>(ch->time_base.num) / static_cast<double>(ch->time_base.den) * static_cast<double>(ch->start);
  av_bprintf(out, "{\"start\":%.3f,\"title\":", start);
  metadata(out, ch->metadata, "title");
  av_bprint_chars(out, '}', 1);
}

}  // namespace

void znt_describe_string(AVBPrint* out, const char* s) {
  av_bprint_chars(out, '"', 1);
  const char* run = s ? s : "";
  const char* p = run;
  // Unremarkable bytes go out in runs; no UTF-8 validation, so bytes from
  // 0x7F up pass unchanged.
  for (; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    av_bprint_append_data(out, run, static_cast<unsigned>(p - run));
    if (c < 0x20) {
      av_bprint_chars(out, ' ', 1);
    } else {
      av_bprint_chars(out, '\\', 1);
      av_bprint_chars(out, static_cast<char>(c), 1);
    }
    run = p + 1;
  }
  av_bprint_append_data(out, run, static_cast<unsigned>(p - run));
  av_bprint_chars(out, '"', 1);
}

int znt_describe_rotation(double ccw_degrees) {
  // av_display_rotation_get gives [-180, 180], or NaN for a degenerate
  // matrix; anything else would not convert to an integer safely.
  if (!(ccw_degrees >= -180.0 && ccw_degrees <= 180.0)) return 0;
  // Clockwise, shifted positive, to the nearest degree (180 to 540), then to
  // the nearest quarter turn with halves rounding up.
  int32_t x = static_cast<int32_t>(360.5 - ccw_degrees);
  int32_t r = x % 360;
  return (r + 45) / 90 * 90 % 360;
}

void znt_describe_hdr_static(AVBPrint* out, const AVMasteringDisplayMetadata* m, const AVContentLightMetadata* light) {
  // Descriptor ID 0, then CTA-861.3 Type 1: primaries red, green, blue
  // (FFmpeg's order too), white point, luminances, light levels.
  av_bprintf(out, "00");
  for (int c = 0; c < 3; c++) {
    hex16(out, hdr_value(m->display_primaries[c][0], 50000.0));
    hex16(out, hdr_value(m->display_primaries[c][1], 50000.0));
  }
  hex16(out, hdr_value(m->white_point[0], 50000.0));
  hex16(out, hdr_value(m->white_point[1], 50000.0));
  hex16(out, hdr_value(m->max_luminance, 1.0));
  hex16(out, hdr_value(m->min_luminance, 10000.0));
  hex16(out, light ? light->MaxCLL & 0xFFFFu : 0);
  hex16(out, light ? light->MaxFALL & 0xFFFFu : 0);
}

int znt_describe(const AVFormatContext* fmt, const AVIOContext* io, int32_t stream_count, AVBPrint* out) {
  c_numbers numbers;
  if (!numbers.c) return AVERROR(ENOMEM);
  // The slot count never exceeds nb_streams; the bound only guards the array.
  int n = stream_count < 0 ? 0 : stream_count;
  if (static_cast<unsigned>(n) > fmt->nb_streams) n = static_cast<int>(fmt->nb_streams);

  av_bprintf(out, "{\"container\":");
  raw(out, fmt->iformat ? fmt->iformat->name : nullptr);
  long long duration = fmt->duration == AV_NOPTS_VALUE ? -1 : static_cast<long long>(fmt->duration);
  av_bprintf(out, ",\"duration\":%lld,\"bitRate\":%lld,\"seekable\":%s,\"streams\":[", duration,
             static_cast<long long>(fmt->bit_rate), boolean(io && io->seekable));
  for (int i = 0; i < n; i++) {
    if (i) av_bprint_chars(out, ',', 1);
    stream_object(out, fmt, i);
  }
  av_bprintf(out, "],\"chapters\":[");
  for (unsigned i = 0; i < fmt->nb_chapters; i++) {
    if (i) av_bprint_chars(out, ',', 1);
    chapter_object(out, fmt->chapters[i]);
  }
  av_bprintf(out, "]}");
  // A truncated buffer drops bytes silently; such a document is never used.
  return av_bprint_is_complete(out) ? 0 : AVERROR(ENOMEM);
}
