// What the video benchmarks share: a window of their own, the command line
// of those that decode a file's first pictures up front, and that decode.
// The window's functions are defined here: include this header in one
// source file of a program.
#pragma once

#include <android/native_window.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "decode_stream.h"
#include "video/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// The window: a lock hands out one buffer, allocated once and never filled,
// laid out as the format asks (YV12, else 4 bytes a pixel), and a post does
// nothing, so that timed passes hold the engine's own work and not the cost
// of a stand-in that fills and copies back every buffer. One that refuses
// YV12 fails the lock for it, as a surface that cannot take YV12 does.
struct ANativeWindow {
  int refs = 1;
  bool refuses_yv12 = false;
  int32_t width = 0, height = 0, format = 0;
  std::vector<uint8_t> pixels;
};

extern "C" void ANativeWindow_acquire(ANativeWindow* w) { w->refs++; }
extern "C" void ANativeWindow_release(ANativeWindow* w) {
  if (--w->refs == 0) delete w;
}
extern "C" int32_t ANativeWindow_setBuffersGeometry(ANativeWindow* w, int32_t width, int32_t height, int32_t format) {
  w->width = width;
  w->height = height;
  w->format = format;
  return 0;
}
extern "C" int32_t ANativeWindow_lock(ANativeWindow* w, ANativeWindow_Buffer* b, ARect*) {
  if (w->refuses_yv12 && w->format == ZNT_HAL_PIXEL_FORMAT_YV12) return -22;
  int32_t stride = (w->width + 15) / 16 * 16;
  size_t size = w->format == ZNT_HAL_PIXEL_FORMAT_YV12
                    ? static_cast<size_t>(stride) * w->height +
                          2 * static_cast<size_t>(znt_yv12_chroma_stride(stride)) * ((w->height + 1) / 2)
                    : static_cast<size_t>(stride) * w->height * 4;
  if (w->pixels.size() < size) w->pixels.resize(size);
  *b = ANativeWindow_Buffer{w->width, w->height, stride, w->format, w->pixels.data(), {}};
  return 0;
}
extern "C" int32_t ANativeWindow_unlockAndPost(ANativeWindow*) { return 0; }

// The command line `program [--cycles N] [--frames K] FILE`: the file, or
// null after printing the usage line when none is named.
inline const char* read_command_line(int argc, char** argv, const char* program, int* cycles, int* frames) {
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--cycles") && i + 1 < argc)
      *cycles = std::max(1, atoi(argv[++i]));
    else if (!strcmp(argv[i], "--frames") && i + 1 < argc)
      *frames = std::max(1, atoi(argv[++i]));
    else
      path = argv[i];
  }
  if (!path) fprintf(stderr, "usage: %s [--cycles N] [--frames K] FILE\n", program);
  return path;
}

// The same picture in 8 bits, limited range, for the plain copy path: a
// picture of the same size that the engine copies plane by plane.
inline AVFrame* eight_bit_copy(const AVFrame* f) {
  AVFrame* o = av_frame_alloc();
  o->format = AV_PIX_FMT_YUV420P;
  o->width = f->width;
  o->height = f->height;
  o->color_range = AVCOL_RANGE_MPEG;
  if (av_frame_get_buffer(o, 0) < 0) exit(1);
  SwsContext* c = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  sws_scale(c, f->data, f->linesize, 0, f->height, o->data, o->linesize);
  sws_freeContext(c);
  return o;
}

// The first `count` pictures of the file's video stream, decoded by plain
// FFmpeg (none where it cannot be opened or decoded), and the stream's
// parameters into `par` where it is given.
inline std::vector<AVFrame*> first_pictures(const char* path, int count, AVCodecParameters* par) {
  std::vector<AVFrame*> out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) return out;
  int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = s >= 0 ? avcodec_find_decoder(fmt->streams[s]->codecpar->codec_id) : nullptr;
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[s]->codecpar) >= 0 &&
      avcodec_open2(ctx, codec, nullptr) == 0) {
    if (par) avcodec_parameters_copy(par, fmt->streams[s]->codecpar);
    decode_stream(fmt, ctx, s, [&](AVFrame* f) {
      out.push_back(av_frame_clone(f));
      return static_cast<int>(out.size()) < count;
    });
  }
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return out;
}
