// Tone mapping for an SDR screen with swscale's colour management (the frame
// API, perceptual intent): the picture's own colour tags, mastering display,
// content light level and HDR10+ metadata in; BT.709 primaries and transfer
// out, limited-range BT.709 YUV for YV12 buffers, full-range RGB for RGBX.
#include <android/log.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include "bridge/bridge.h"
#include "tonemap.h"
#include "video_internal.h"

namespace {

// Dolby Vision profile 5 has no HDR10 base layer: its pictures are IPT-C2,
// which only the stream's reshaping data turns into a picture. FFmpeg's
// decoder tags them so.
bool dolby_vision_5(const AVFrame* f) { return znt_enum_value(f->colorspace) == AVCOL_SPC_IPT_C2; }

znt_tonemap* tonemap_alloc() {
  znt_tonemap* t = static_cast<znt_tonemap*>(av_mallocz(sizeof(znt_tonemap)));
  if (!t) return nullptr;
  t->sws = sws_alloc_context();
  if (t->sws) t->dst = av_frame_alloc();
  if (!t->dst) {
    znt_tonemap_free(&t);
    return nullptr;
  }
  t->sws->intent = SWS_INTENT_PERCEPTUAL;
  t->sws->flags = SWS_BILINEAR;
  // As many slices at a time as the machine has CPUs: a 1080p picture costs
  // tens of milliseconds of one core.
  t->sws->threads = 0;
  t->dst->color_primaries = AVCOL_PRI_BT709;
  t->dst->color_trc = AVCOL_TRC_BT709;
  return t;
}

}  // namespace

int znt_video_display(znt_video_codec* v, int kind) {
  switch (kind) {
    case ZNT_DISPLAY_AS_IS:
      znt_tonemap_free(&v->tonemap);
      return 0;
    case ZNT_DISPLAY_SDR:
      if (!v->tonemap) v->tonemap = tonemap_alloc();
      return v->tonemap ? 0 : -1;
    default:
      return -1;
  }
}

void znt_tonemap_free(znt_tonemap** t) {
  if (!*t) return;
  sws_free_context(&(*t)->sws);
  av_frame_free(&(*t)->dst);
  av_freep(t);
}

bool znt_tonemap_wanted(const AVFrame* f) {
  if (dolby_vision_5(f)) return false;
  int trc = znt_enum_value(f->color_trc);
  return trc == AVCOL_TRC_SMPTE2084 || trc == AVCOL_TRC_ARIB_STD_B67 ||
         znt_enum_value(f->color_primaries) == AVCOL_PRI_BT2020;
}

int znt_tonemap_draw(znt_tonemap* t, const AVFrame* f, int dst_format, uint8_t* const dst[4], const int dst_stride[4]) {
  if (!t) return 0;
  if (dolby_vision_5(f) && !t->dovi_logged) {
    __android_log_print(ANDROID_LOG_INFO, ZNT_TAG, "Dolby Vision profile 5: no HDR10 base layer, not tone-mapped");
    t->dovi_logged = 1;
  }
  if (!znt_tonemap_wanted(f)) return 0;
  AVFrame* d = t->dst;
  d->format = dst_format;
  d->width = f->width;
  d->height = f->height;
  bool rgb = dst_format == AV_PIX_FMT_RGB0;
  d->colorspace = rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
  d->color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  // The chroma samples stay where the picture has them.
  d->chroma_location = f->chroma_location;
  for (int i = 0; i < 4; i++) {
    d->data[i] = dst[i];
    d->linesize[i] = dst_stride[i];
  }
  // swscale converts an interlaced picture field by field, and only into an
  // interlaced destination; the window shows the picture whole, as the
  // plain copy does. The flags are cleared on a copy of the frame's fields
  // (no reference taken, nothing allocated), so a stream whose pictures go
  // between interlaced and progressive keeps the conversion it set up.
  AVFrame whole = *f;
  whole.flags &= ~(AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST);
  return sws_scale_frame(t->sws, d, &whole) >= 0 ? 1 : 0;
}
