// Deinterlacing with libavfilter: buffer -> bwdif -> buffersink, between the
// decoder's output and the frame handles.
//
// bwdif works on three pictures (the one before, the one it outputs, the one
// after), so the filter holds one picture back and gives it out when the
// next arrives, or when it is told the input ended. Once a filter runs,
// every picture goes through it, progressive ones too: bwdif with
// deint=interlaced hands those back untouched (the same buffers, its time
// unchanged), and the interlaced pictures beside them are interpolated from
// them, as in FFmpeg's own program, where the filter runs from the start: a
// new filter is given the last progressive picture first. The filter ends (its last pictures come
// out) when the decoder is drained and when the picture size, pixel format or
// effective mode changes; the next interlaced picture builds a new one.
#include "deinterlace.h"

#include <stdio.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include "video_internal.h"

namespace {

constexpr AVRational kMicroseconds = {1, 1000000};

}  // namespace

struct znt_deinterlace {
  AVFilterGraph* graph;  // the running filter, or null
  AVFilterContext* source;
  AVFilterContext* sink;
  AVFrame* held;  // a decoded picture waiting for the running filter to end
  // The last progressive picture passed on while no filter ran (a second
  // reference to it, no copy): a new filter starts from it, as bwdif would
  // have had it before the first interlaced picture had it been running.
  AVFrame* last;
  uint8_t skip;  // outputs to drop: the new filter's copy of `last`
  int mode;      // as the host asked
  uint8_t hurry;
  uint8_t ending;  // the filter was told its input ended
  uint8_t fields;  // the picture given last is a field picture
  // What the running filter was built for, or what failed to build (then
  // `refused` is set and such pictures pass unfiltered until one differs).
  uint8_t refused;
  int graph_mode;
  int width;
  int height;
  int format;
};

int64_t znt_deinterlace_time(int64_t t, AVRational tb) {
  if (t == AV_NOPTS_VALUE) return t;
  return av_rescale_q_rnd(t, tb, kMicroseconds, static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

namespace {

int effective_mode(const znt_deinterlace* d) {
  return d->hurry && d->mode == ZNT_DEINTERLACE_FIELD ? ZNT_DEINTERLACE_FRAME : d->mode;
}

bool built_for(const znt_deinterlace* d, const AVFrame* f, int mode) {
  return d->graph_mode == mode && d->width == f->width && d->height == f->height && d->format == f->format;
}

void end_graph(znt_deinterlace* d) {
  avfilter_graph_free(&d->graph);
  d->source = d->sink = nullptr;
  d->ending = 0;
  d->skip = 0;
}

// A filter for pictures like `f` in the current mode. On failure the
// pictures pass unfiltered (too small for bwdif, a format it does not take).
void build(znt_deinterlace* d, AVCodecContext* codec, const AVFrame* f) {
  const int mode = effective_mode(d);
  d->graph_mode = mode;
  d->width = f->width;
  d->height = f->height;
  d->format = f->format;
  d->refused = 1;
  d->graph = avfilter_graph_alloc();
  if (!d->graph) return;
  // Times go in as microseconds; the frame rate lets bwdif spread caption
  // data over the field pictures.
  AVRational sar = f->sample_aspect_ratio;
  if (sar.num < 1 || sar.den < 1) sar = AVRational{0, 1};
  char args[256];
  snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d", f->width,
           f->height, f->format, sar.num, sar.den);
  AVRational rate = codec->framerate;
  if (rate.num > 0 && rate.den > 0) {
    size_t used = strlen(args);
    snprintf(args + used, sizeof(args) - used, ":frame_rate=%d/%d", rate.num, rate.den);
  }
  const char* bwdif = mode == ZNT_DEINTERLACE_FIELD ? "mode=send_field:parity=auto:deint=interlaced"
                                                    : "mode=send_frame:parity=auto:deint=interlaced";
  AVFilterContext* filter = nullptr;
  if (avfilter_graph_create_filter(&d->source, avfilter_get_by_name("buffer"), "in", args, nullptr, d->graph) < 0 ||
      avfilter_graph_create_filter(&filter, avfilter_get_by_name("bwdif"), "bwdif", bwdif, nullptr, d->graph) < 0 ||
      avfilter_graph_create_filter(&d->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, d->graph) <
          0 ||
      avfilter_link(d->source, 0, filter, 0) < 0 || avfilter_link(filter, 0, d->sink, 0) < 0 ||
      avfilter_graph_config(d->graph, nullptr) < 0) {
    end_graph(d);
    return;
  }
  d->refused = 0;
  // bwdif holds its first picture back and hands it out, untouched since
  // it is progressive, when the next arrives: that copy is dropped.
  if (d->last->buf[0] && built_for(d, d->last, mode)) {
    d->last->pts = d->last->best_effort_timestamp;
    if (av_buffersrc_add_frame(d->source, d->last) >= 0) d->skip = 1;
  }
  av_frame_unref(d->last);
}

// A picture out of the filter: its time and duration back in microseconds.
void from_filter(znt_deinterlace* d, AVFrame* out) {
  AVRational tb = av_buffersink_get_time_base(d->sink);
  out->pts = znt_deinterlace_time(out->pts, tb);
  // The frame handle's time is its best-effort timestamp; the filter copied
  // the decoded picture's onto both of its fields.
  out->best_effort_timestamp = out->pts;
  d->fields = d->graph_mode == ZNT_DEINTERLACE_FIELD;
  out->duration = out->duration > 0 ? znt_deinterlace_time(out->duration, tb) : 0;
}

// Tells the running filter its input ended, so that its last pictures come
// out; a filter that cannot take it is dropped with what it holds.
void finish(znt_deinterlace* d) {
  if (av_buffersrc_add_frame(d->source, nullptr) < 0)
    end_graph(d);
  else
    d->ending = 1;
}

}  // namespace

int znt_video_deinterlace(znt_video_codec* v, int mode) {
  if (mode < ZNT_DEINTERLACE_OFF || mode > ZNT_DEINTERLACE_FIELD) return -1;
  if (!v->deinterlace) {
    if (mode == ZNT_DEINTERLACE_OFF) return 0;
    znt_deinterlace* d = static_cast<znt_deinterlace*>(av_mallocz(sizeof(znt_deinterlace)));
    if (!d) return -1;
    d->held = av_frame_alloc();
    d->last = av_frame_alloc();
    if (!d->held || !d->last) {
      znt_deinterlace_free(&d);
      return -1;
    }
    // The decoder's skip setting is the hurry mode, which may be on already.
    d->hurry = v->codec->skip_frame != AVDISCARD_DEFAULT;
    v->deinterlace = d;
  }
  v->deinterlace->mode = mode;
  return 0;
}

int znt_deinterlace_next(znt_deinterlace* d, AVCodecContext* codec, AVFrame* out) {
  av_frame_unref(out);
  d->fields = 0;
  for (;;) {
    if (d->graph) {
      int r = av_buffersink_get_frame(d->sink, out);
      if (r >= 0 && d->skip) {
        d->skip = 0;
        av_frame_unref(out);
        continue;
      }
      if (r >= 0) {
        from_filter(d, out);
        return 0;
      }
      // AVERROR(EAGAIN): the filter wants the next picture. Anything else:
      // it has ended (or broke down, and what it held is lost).
      if (r != AVERROR(EAGAIN) || d->ending) end_graph(d);
    }
    if (d->held->buf[0]) {
      av_frame_move_ref(out, d->held);
    } else {
      int r = avcodec_receive_frame(codec, out);
      if (r == AVERROR_EOF && d->graph) {
        // The decoder is drained: so is the filter, giving its last fields.
        finish(d);
        continue;
      }
      if (r < 0) return r;
    }
    const int mode = effective_mode(d);
    if (d->graph && (mode == ZNT_DEINTERLACE_OFF || !built_for(d, out, mode))) {
      // The filter's last pictures come out first; this one waits.
      av_frame_move_ref(d->held, out);
      finish(d);
      continue;
    }
    if (!d->graph && mode != ZNT_DEINTERLACE_OFF && (out->flags & AV_FRAME_FLAG_INTERLACED) &&
        !(d->refused && built_for(d, out, mode))) {
      build(d, codec, out);
    }
    if (!d->graph) {
      av_frame_unref(d->last);
      if (mode != ZNT_DEINTERLACE_OFF && !(out->flags & AV_FRAME_FLAG_INTERLACED) && av_frame_ref(d->last, out) < 0)
        av_frame_unref(d->last);
      return 0;
    }
    // The filter works on pts; the decoder's best guess is what the host
    // would have been given.
    out->pts = out->best_effort_timestamp;
    // Without KEEP_REF the source takes the picture's references over.
    if (av_buffersrc_add_frame(d->source, out) < 0) {
      // Only when memory runs out: the picture is lost with what the filter
      // held, and the next interlaced picture starts a new one.
      end_graph(d);
    }
  }
}

bool znt_deinterlace_fields(const znt_deinterlace* d) { return d->fields; }

void znt_deinterlace_hurry(znt_deinterlace* d, bool hurry) { d->hurry = hurry; }

void znt_deinterlace_reset(znt_deinterlace* d) {
  end_graph(d);
  av_frame_unref(d->held);
  av_frame_unref(d->last);
  d->skip = 0;
  d->refused = 0;
}

void znt_deinterlace_free(znt_deinterlace** d) {
  if (!*d) return;
  avfilter_graph_free(&(*d)->graph);
  av_frame_free(&(*d)->held);
  av_frame_free(&(*d)->last);
  av_freep(d);
}
