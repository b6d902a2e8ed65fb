// Presentation of decoded pictures in an Android native window: YV12 buffers
// filled by plane copies or swscale, and RGBX buffers for surfaces that do
// not take YV12.
#include <android/log.h>
#include <stddef.h>
#include <string.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "bridge/bridge.h"
#include "hdr_screen.h"
#include "tonemap.h"
#include "video_internal.h"

int znt_yv12_chroma_stride(int stride) { return ((stride + 1) / 2 + 15) / 16 * 16; }

int znt_sws_colorspace(int colorspace, int height) {
  switch (colorspace) {
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_UNSPECIFIED:
      // Untagged HD material is BT.709 far more often than not.
      return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    default:
      return SWS_CS_ITU601;
  }
}

namespace {

void copy_plane(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int row_bytes, int rows) {
  if (dst_stride == src_stride && src_stride == row_bytes) {
    memcpy(dst, src, static_cast<size_t>(rows) * static_cast<size_t>(row_bytes));
    return;
  }
  for (int y = 0; y < rows; y++) {
    memcpy(dst, src, static_cast<size_t>(row_bytes));
    dst += dst_stride;
    src += src_stride;
  }
}

// The converter for this picture, reused while source size, source format,
// source range and destination format stay the same. swscale chooses its
// unscaled shortcuts (a plain plane copy between identical YUV formats) when
// a context is initialised, from the source range it has then; a range given
// later through sws_setColorspaceDetails does not reach them, so the range
// is set before initialisation and is part of what a context is kept for.
// The deprecated full-range twins of the YUV formats are given to swscale as
// the plain format: their range is taken from the picture like any other's,
// and swscale would otherwise rewrite the format and range of the context at
// initialisation, so that it never matched the picture again.
AVPixelFormat plain_format(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    default:
      return static_cast<AVPixelFormat>(format);
  }
}

// The converter for `f` into `dst_format`, kept in the record while it
// fits. Null when swscale cannot make one.
SwsContext* cached_context(znt_video_codec* v, const AVFrame* f, AVPixelFormat dst_format, int src_range) {
  AVPixelFormat src_format = plain_format(f->format);
  if (v->sws && v->sws_width == f->width && v->sws_height == f->height && v->sws_src_format == src_format &&
      v->sws_dst_format == dst_format && v->sws_src_range == src_range)
    return v->sws;
  sws_freeContext(v->sws);
  v->sws = nullptr;
  SwsContext* c = sws_alloc_context();
  if (!c) return nullptr;
  c->flags = SWS_FAST_BILINEAR;
  c->src_w = c->dst_w = f->width;
  c->src_h = c->dst_h = f->height;
  c->src_format = src_format;
  c->dst_format = dst_format;
  c->src_range = src_range;
  c->dst_range = 0;
  if (sws_init_context(c, nullptr, nullptr) < 0) {
    sws_freeContext(c);
    return nullptr;
  }
  v->sws = c;
  v->sws_width = f->width;
  v->sws_height = f->height;
  v->sws_src_format = src_format;
  v->sws_dst_format = dst_format;
  v->sws_src_range = src_range;
  v->sws_table = nullptr;
  return c;
}

// Converts the whole frame into the destination planes, same size. Without
// a converter nothing is drawn; the caller posts the buffer anyway. The
// colour details are given to a converter only when they differ from the
// ones it has: setting them rebuilds swscale's tables.
void convert(znt_video_codec* v, const AVFrame* f, AVPixelFormat dst_format, uint8_t* const dst[],
             const int dst_stride[]) {
  int src_range = znt_enum_value(f->color_range) == AVCOL_RANGE_JPEG ? 1 : 0;
  SwsContext* c = cached_context(v, f, dst_format, src_range);
  if (!c) return;
  const int* table = sws_getCoefficients(znt_sws_colorspace(znt_enum_value(f->colorspace), f->height));
  if (table != v->sws_table) {
    sws_setColorspaceDetails(c, table, src_range, table, 0, 0, 1 << 16, 1 << 16);
    v->sws_table = table;
  }
  sws_scale(c, f->data, f->linesize, 0, f->height, dst, dst_stride);
}

// A YV12 buffer: Y, then V (Cr), then U (Cb), the chroma rows 16-aligned.
// Returns 1 when drawn (2 tone-mapped), 0 when the buffer is too short for
// the picture.
int draw_yv12(znt_video_codec* v, const AVFrame* f, const ANativeWindow_Buffer& b, znt_tonemap* t) {
  // The window was asked for the picture's height; a shorter buffer would
  // put the chroma planes and the end of the picture past its end.
  if (b.height < f->height) return 0;
  int s = b.stride, h = b.height, c = znt_yv12_chroma_stride(s);
  uint8_t* y_plane = static_cast<uint8_t*>(b.bits);
  uint8_t* v_plane = y_plane + static_cast<ptrdiff_t>(s) * h;
  uint8_t* u_plane = v_plane + static_cast<ptrdiff_t>(c) * ((h + 1) / 2);
  uint8_t* const dst[4] = {y_plane, u_plane, v_plane, nullptr};
  const int dst_stride[4] = {s, c, c, 0};
  if (znt_tonemap_draw(t, f, AV_PIX_FMT_YUV420P, dst, dst_stride)) return 2;
  bool copy = (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) &&
              znt_enum_value(f->color_range) != AVCOL_RANGE_JPEG;
  if (copy) {
    int wc = (f->width + 1) / 2, hc = (f->height + 1) / 2;
    copy_plane(y_plane, s, f->data[0], f->linesize[0], f->width, f->height);
    copy_plane(u_plane, c, f->data[1], f->linesize[1], wc, hc);
    copy_plane(v_plane, c, f->data[2], f->linesize[2], wc, hc);
  } else {
    convert(v, f, AV_PIX_FMT_YUV420P, dst, dst_stride);
  }
  return 1;
}

// An RGBX buffer. Returns 1 when drawn (2 tone-mapped), 0 when the buffer cannot hold the
// picture: too short, not 4 bytes a pixel, or rows too narrow. swscale's RGB
// writers fill rows in blocks of up to 16 pixels, past the picture's width
// up to the next multiple of 16; on the last row of a buffer whose stride
// leaves no room for that, they would write past its end.
int draw_rgbx(znt_video_codec* v, const AVFrame* f, const ANativeWindow_Buffer& b, znt_tonemap* t) {
  if (b.height < f->height || b.stride < (f->width + 15) / 16 * 16 ||
      (b.format != WINDOW_FORMAT_RGBX_8888 && b.format != WINDOW_FORMAT_RGBA_8888))
    return 0;
  uint8_t* const dst[4] = {static_cast<uint8_t*>(b.bits), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {b.stride * 4, 0, 0, 0};
  if (znt_tonemap_draw(t, f, AV_PIX_FMT_RGB0, dst, dst_stride)) return 2;
  convert(v, f, AV_PIX_FMT_RGB0, dst, dst_stride);
  return 1;
}

}  // namespace

// The geometry is kept as asked even when the window refuses it: the plain
// kinds lock anyway and go over to RGBX on what the lock says.
int32_t znt_video_geometry(znt_video_codec* v, const AVFrame* f, int32_t format) {
  if (v->window_width == f->width && v->window_height == f->height && v->window_format == format) return 0;
  int32_t r = ANativeWindow_setBuffersGeometry(v->window, f->width, f->height, format);
  v->window_width = f->width;
  v->window_height = f->height;
  v->window_format = format;
  return r;
}

void znt_video_log_surface(znt_video_codec* v, const ANativeWindow_Buffer& b) {
  if (v->surface_logged) return;
  __android_log_print(ANDROID_LOG_INFO, ZNT_TAG, "surface %dx%d stride %d format 0x%x", b.width, b.height, b.stride,
                      b.format);
  v->surface_logged = 1;
}

void znt_video_attach(znt_video_codec* v, ANativeWindow* window, void* origin) {
  v->window = window;
  v->origin = origin;
  v->rgbx_fallback = 0;
  v->window_width = 0;
  znt_hdr_screen_attach(v->hdr_screen);
  v->match.asked = 0;
}

void* znt_video_origin(const znt_video_codec* v) { return v->origin; }

void* znt_video_detach(znt_video_codec* v) {
  znt_match_rate_detach(v);
  znt_hdr_screen_detach(v);
  if (v->window) ANativeWindow_release(v->window);
  void* origin = v->origin;
  v->window = nullptr;
  v->origin = nullptr;
  return origin;
}

int znt_video_render(znt_video_codec* v, const AVFrame* f) {
  if (!v->window) return 0;
  znt_match_rate_render(v);
  if (v->hdr_screen) return znt_hdr_screen_render(v, f);
  return znt_video_draw(v, f, v->tonemap);
}

int znt_video_draw(znt_video_codec* v, const AVFrame* f, znt_tonemap* t) {
  ANativeWindow_Buffer b;
  if (!v->rgbx_fallback) {
    znt_video_geometry(v, f, ZNT_HAL_PIXEL_FORMAT_YV12);
    if (ANativeWindow_lock(v->window, &b, nullptr) == 0) {
      znt_video_log_surface(v, b);
      if (b.format == ZNT_HAL_PIXEL_FORMAT_YV12 && b.stride >= f->width) {
        int drawn = draw_yv12(v, f, b, t);
        ANativeWindow_unlockAndPost(v->window);
        return drawn;
      }
      // Not YV12 after all, or rows too narrow for the picture: hand the
      // buffer back untouched and use RGBX from now on.
      ANativeWindow_unlockAndPost(v->window);
    }
    v->rgbx_fallback = 1;
  }
  znt_video_geometry(v, f, WINDOW_FORMAT_RGBX_8888);
  if (ANativeWindow_lock(v->window, &b, nullptr) != 0) return 0;
  znt_video_log_surface(v, b);
  int drawn = draw_rgbx(v, f, b, t);
  ANativeWindow_unlockAndPost(v->window);
  return drawn;
}

int znt_video_draw_buffer(znt_video_codec* v, const AVFrame* f, const ANativeWindow_Buffer& b, znt_tonemap* t) {
  if (b.format == ZNT_HAL_PIXEL_FORMAT_YV12) return b.stride >= f->width ? draw_yv12(v, f, b, t) : 0;
  int drawn = draw_rgbx(v, f, b, t);
  // A window that hands out RGBX for another format asked for gets RGBX
  // from now on, without a YV12 buffer posted untouched to find out.
  if (drawn) v->rgbx_fallback = 1;
  return drawn;
}
