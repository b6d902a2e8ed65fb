// Presentation for an HDR screen with swscale's frame API: the picture's own
// colour tags in; full-range RGB with BT.2020 primaries and the picture's
// transfer out, into 10-bit window buffers, the window tagged with the
// matching dataspace. Nothing is tone-mapped on the way: the display does
// that for its own range.
#include <android/log.h>
#include <dlfcn.h>

extern "C" {
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include "bridge/bridge.h"
#include "hdr_screen.h"
#include "video_internal.h"

namespace {

// Only Android 9 and later have the dataspace call; the library must load
// without it, so it is never linked. The platform's own library is loaded
// with the engine, so the default lookup finds it there.
ANativeWindow_setBuffersDataSpace_fn dataspace_call() {
  return reinterpret_cast<ANativeWindow_setBuffersDataSpace_fn>(
      dlsym(RTLD_DEFAULT, ANATIVEWINDOW_SET_BUFFERS_DATASPACE));
}

// Dolby Vision profile 5 has no HDR10 base layer: FFmpeg's decoder tags its
// pictures IPT-C2, and tone mapping says so once and draws them as-is.
bool dolby_vision_5(const AVFrame* f) { return znt_enum_value(f->colorspace) == AVCOL_SPC_IPT_C2; }

znt_hdr_screen* hdr_screen_alloc() {
  znt_hdr_screen* h = static_cast<znt_hdr_screen*>(av_mallocz(sizeof(znt_hdr_screen)));
  if (!h) return nullptr;
  h->sws = sws_alloc_context();
  if (h->sws) h->dst = av_frame_alloc();
  if (!h->dst) {
    znt_hdr_screen_free(&h);
    return nullptr;
  }
  // Bilinear chroma upsampling, as tone mapping has; slice threads on every
  // CPU.
  h->sws->flags = SWS_BILINEAR;
  h->sws->threads = 0;
  h->dst->format = AV_PIX_FMT_X2BGR10LE;
  h->dst->colorspace = AVCOL_SPC_RGB;
  h->dst->color_range = AVCOL_RANGE_JPEG;
  h->dst->color_primaries = AVCOL_PRI_BT2020;
  h->set_dataspace = dataspace_call();
  return h;
}

const char* fallback_reason(int fallback) {
  switch (fallback) {
    case ZNT_HDR_NO_DATASPACE_CALL:
      return "the platform has no dataspace call";
    case ZNT_HDR_DATASPACE_REFUSED:
      return "the window refused the dataspace";
    case ZNT_HDR_GEOMETRY_REFUSED:
      return "the window refused the 10-bit format";
    default:
      return "no 10-bit buffer could be locked";
  }
}

// Puts the window's dataspace back to its own default, as a window that
// was never told one has it.
void dataspace_back(znt_video_codec* v, znt_hdr_screen* h) {
  if (!h->dataspace) return;
  if (h->set_dataspace(v->window, WINDOW_DATASPACE_DEFAULT) == 0) h->dataspace = WINDOW_DATASPACE_DEFAULT;
}

// From now on and until a new window is bound, pictures are tone-mapped.
void fall_back(znt_video_codec* v, znt_hdr_screen* h, znt_hdr_fallback why) {
  h->fallback = why;
  if (h->set_dataspace) dataspace_back(v, h);
  if (h->logged & (1u << why)) return;
  __android_log_print(ANDROID_LOG_INFO, ZNT_TAG, "HDR screen: tone-mapped for SDR: %s", fallback_reason(why));
  h->logged |= static_cast<uint8_t>(1u << why);
}

// Converts into the locked 10-bit buffer; false when the buffer cannot hold
// the picture or swscale cannot convert it. swscale's RGB writers fill rows
// in blocks of up to 16 pixels (see draw_rgbx in present.cpp).
bool draw_hdr(znt_hdr_screen* h, AVFrame* src, const ANativeWindow_Buffer& b) {
  if (b.format != WINDOW_FORMAT_RGBA_1010102 || b.height < src->height || b.stride < (src->width + 15) / 16 * 16)
    return false;
  AVFrame* d = h->dst;
  d->data[0] = static_cast<uint8_t*>(b.bits);
  d->linesize[0] = b.stride * 4;
  return sws_scale_frame(h->sws, d, src) >= 0;
}

}  // namespace

int znt_video_screen(znt_video_codec* v, int kind) {
  if (kind != ZNT_DISPLAY_HDR) {
    int r = znt_video_display(v, kind);
    if (r != 0 || !v->hdr_screen) return r;
    // The other kinds draw SDR into the window: its dataspace is its own
    // again.
    znt_hdr_screen_detach(v);
    znt_hdr_screen_free(&v->hdr_screen);
    return 0;
  }
  if (v->hdr_screen) return 0;
  znt_hdr_screen* h = hdr_screen_alloc();
  if (!h) return -1;
  // Tone mapping's state for the fallback: the one of kind 1 when the kind
  // was 1 (its tables may be set up already), else a new one through the
  // same call, taken over from the record.
  znt_tonemap* sdr = v->tonemap;
  v->tonemap = nullptr;
  if (!sdr && znt_video_display(v, ZNT_DISPLAY_SDR) == 0) {
    sdr = v->tonemap;
    v->tonemap = nullptr;
  }
  if (!sdr) {
    znt_hdr_screen_free(&h);
    return -1;
  }
  h->sdr = sdr;
  v->hdr_screen = h;
  return 0;
}

void znt_hdr_screen_free(znt_hdr_screen** h) {
  if (!*h) return;
  sws_free_context(&(*h)->sws);
  av_frame_free(&(*h)->dst);
  znt_tonemap_free(&(*h)->sdr);
  av_freep(h);
}

void znt_hdr_screen_detach(znt_video_codec* v) {
  znt_hdr_screen* h = v->hdr_screen;
  if (h && v->window && h->set_dataspace) dataspace_back(v, h);
}

void znt_hdr_screen_attach(znt_hdr_screen* h) {
  if (!h) return;
  h->fallback = ZNT_HDR_ON;
  h->dataspace = WINDOW_DATASPACE_DEFAULT;
}

int32_t znt_hdr_dataspace(const AVFrame* f) {
  if (dolby_vision_5(f)) return WINDOW_DATASPACE_DEFAULT;
  switch (znt_enum_value(f->color_trc)) {
    case AVCOL_TRC_SMPTE2084:
      return WINDOW_DATASPACE_BT2020_PQ;
    case AVCOL_TRC_ARIB_STD_B67:
      return WINDOW_DATASPACE_BT2020_HLG;
    default:
      return WINDOW_DATASPACE_DEFAULT;
  }
}

int znt_hdr_screen_render(znt_video_codec* v, const AVFrame* f) {
  znt_hdr_screen* h = v->hdr_screen;
  if (h->fallback) return znt_video_draw(v, f, h->sdr);
  int32_t dataspace = znt_hdr_dataspace(f);
  if (!dataspace) {
    // An SDR picture is drawn as on any screen, into a window whose
    // dataspace is its own again; tone mapping only says its Dolby Vision
    // line and draws it so too.
    if (h->set_dataspace) dataspace_back(v, h);
    return znt_video_draw(v, f, dolby_vision_5(f) ? h->sdr : nullptr);
  }
  if (!h->set_dataspace) {
    fall_back(v, h, ZNT_HDR_NO_DATASPACE_CALL);
    return znt_video_draw(v, f, h->sdr);
  }
  // The source as swscale is given it: the frame's fields without its side
  // data, so that the mastering display and HDR10+ metadata do not make it
  // map the picture into the range of a destination that has none (the
  // screen maps it to its own); and whole, as the plain copy draws an
  // interlaced picture. No reference is taken, nothing is allocated.
  AVFrame src = *f;
  src.side_data = nullptr;
  src.nb_side_data = 0;
  src.flags &= ~(AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST);
  AVFrame* d = h->dst;
  d->width = f->width;
  d->height = f->height;
  d->color_trc = f->color_trc;
  // The chroma samples stay where the picture has them.
  d->chroma_location = f->chroma_location;
  // A picture swscale cannot convert is drawn as on an SDR screen, before
  // the window is touched.
  d->data[0] = nullptr;
  if (sws_frame_setup(h->sws, d, &src) < 0) {
    dataspace_back(v, h);
    return znt_video_draw(v, f, h->sdr);
  }
  if (znt_video_geometry(v, f, WINDOW_FORMAT_RGBA_1010102) != 0) {
    fall_back(v, h, ZNT_HDR_GEOMETRY_REFUSED);
    return znt_video_draw(v, f, h->sdr);
  }
  if (h->dataspace != dataspace) {
    if (h->set_dataspace(v->window, dataspace) != 0) {
      fall_back(v, h, ZNT_HDR_DATASPACE_REFUSED);
      return znt_video_draw(v, f, h->sdr);
    }
    h->dataspace = dataspace;
  }
  ANativeWindow_Buffer b;
  if (ANativeWindow_lock(v->window, &b, nullptr) != 0) {
    fall_back(v, h, ZNT_HDR_LOCK_REFUSED);
    return znt_video_draw(v, f, h->sdr);
  }
  znt_video_log_surface(v, b);
  if (draw_hdr(h, &src, b)) {
    ANativeWindow_unlockAndPost(v->window);
    return ZNT_DRAWN_HDR;
  }
  // Another format after all, or a buffer too small: the buffer in hand can
  // only be posted, so it gets the picture tone-mapped as such a buffer
  // would, with the window's own dataspace.
  fall_back(v, h, ZNT_HDR_LOCK_REFUSED);
  int drawn = znt_video_draw_buffer(v, f, b, h->sdr);
  ANativeWindow_unlockAndPost(v->window);
  return drawn;
}

int znt_hdr_metadata(const AVFrame* f, float out[ZNT_HDR_METADATA_VALUES]) {
  for (int i = 0; i < ZNT_HDR_METADATA_VALUES; i++) out[i] = 0;
  int has = 0;
  const AVFrameSideData* sd = av_frame_get_side_data(f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
  if (sd) {
    const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
    if (m->has_primaries) {
      for (int c = 0; c < 3; c++) {
        out[2 * c] = static_cast<float>(av_q2d(m->display_primaries[c][0]));
        out[2 * c + 1] = static_cast<float>(av_q2d(m->display_primaries[c][1]));
      }
      out[6] = static_cast<float>(av_q2d(m->white_point[0]));
      out[7] = static_cast<float>(av_q2d(m->white_point[1]));
    }
    if (m->has_luminance) {
      out[8] = static_cast<float>(av_q2d(m->max_luminance));
      out[9] = static_cast<float>(av_q2d(m->min_luminance));
    }
    if (m->has_primaries || m->has_luminance) has |= ZNT_HDR_HAS_MASTERING;
  }
  sd = av_frame_get_side_data(f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
  if (sd) {
    const auto* l = reinterpret_cast<const AVContentLightMetadata*>(sd->data);
    out[10] = static_cast<float>(l->MaxCLL);
    out[11] = static_cast<float>(l->MaxFALL);
    has |= ZNT_HDR_HAS_LIGHT_LEVEL;
  }
  if (av_frame_get_side_data(f, AV_FRAME_DATA_DYNAMIC_HDR_PLUS)) has |= ZNT_HDR_HAS_HDR10PLUS;
  return has;
}
