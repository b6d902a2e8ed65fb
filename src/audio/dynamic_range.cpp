// Night mode and full range: the AC-3 decoder's own compression words, or
// abuffer -> acompressor -> abuffersink before the resampler.
//
// FFmpeg's AC-3/E-AC-3 decoder reads its "heavy_compr" and "drc_scale"
// options from its private context at every audio block it decodes, and
// the codec context keeps no initialised state that would refuse them
// after avcodec_open2, so they are set on the open decoder and apply from
// the next packet on: no reopen. Full range scales the line-mode words to
// nothing (drc_scale 0); the default is the decoder's own (line mode at
// full scale). Night mode on AC-3 is the stream's heavy compression words
// (its "RF mode"); a stream without them keeps its line mode. FFmpeg 9.0's
// E-AC-3 path reads the heavy words from the header but never marks them
// present (compression_exists is set for AC-3 frames only), so it ignores
// heavy_compr: E-AC-3 at night keeps its line mode and goes through the
// compressor as the other codecs do.
// avcodec_flush_buffers clears the options (FFmpeg 9.0's ac3_decode_flush
// zeroes the private context from its frame state to its end, the options
// included, leaving line mode off): the flush puts back the values the
// decoder opened with (decoder_options.cpp), then, once the host has chosen
// a mode, sets the mode's.
//
// acompressor works on doubles: libavfilter converts the decoded samples
// for it (its automatic aresample, same rate), and the resampler then takes
// them from doubles as it takes any other format. Neither holds samples
// back, so every frame in gives its samples out before the next arrives.
#include "dynamic_range.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "audio_internal.h"

struct znt_compressor {
  AVFilterGraph* graph;  // the running compressor, or null
  AVFilterContext* source;
  AVFilterContext* sink;
  AVFrame* out;  // the sink's frames, one at a time
  // What the running compressor was built for, or what failed to build
  // (then `refused` is set and such frames pass as they are).
  uint8_t refused;
  int rate;
  int format;
  AVChannelLayout layout;
  int builds;
};

namespace {

// The AC-3 family's decoders: both options in their private class.
bool has_words(const AVCodecContext* c) {
  if (!c->codec || !c->codec->priv_class || !c->priv_data) return false;
  return av_opt_find(c->priv_data, "heavy_compr", nullptr, 0, 0) &&
         av_opt_find(c->priv_data, "drc_scale", nullptr, 0, 0);
}

// Whether the decoder applies the heavy words it has options for.
bool heavy_applied(const AVCodecContext* c) { return c->codec_id == AV_CODEC_ID_AC3; }

int set_words(AVCodecContext* c, int mode) {
  int r = av_opt_set_int(c->priv_data, "heavy_compr", mode == ZNT_RANGE_NIGHT && heavy_applied(c), 0);
  if (r >= 0) r = av_opt_set_double(c->priv_data, "drc_scale", mode == ZNT_RANGE_FULL ? 0.0 : 1.0, 0);
  return r;
}

void end_graph(znt_compressor* c) {
  avfilter_graph_free(&c->graph);
  c->source = c->sink = nullptr;
}

bool built_for(const znt_compressor* c, const AVFrame* f) {
  return c->rate == f->sample_rate && c->format == f->format &&
         av_channel_layout_compare(&c->layout, &f->ch_layout) == 0;
}

// A compressor for frames like `f`. On failure `refused` stays set and such
// frames pass uncompressed.
void build(znt_compressor* c, const AVFrame* f) {
  end_graph(c);
  c->refused = 1;
  c->rate = f->sample_rate;
  c->format = f->format;
  av_channel_layout_uninit(&c->layout);
  if (av_channel_layout_copy(&c->layout, &f->ch_layout) < 0) {
    // An empty layout never compares equal to a frame's: the next frame
    // tries again.
    av_channel_layout_uninit(&c->layout);
    return;
  }
  c->builds++;
  c->graph = avfilter_graph_alloc();
  if (!c->graph) return;
  // The graph runs on the calling thread like the rest of the decoder.
  c->graph->nb_threads = 1;
  AVFilterContext* compressor = nullptr;
  AVBufferSrcParameters* par = av_buffersrc_parameters_alloc();
  c->source = avfilter_graph_alloc_filter(c->graph, avfilter_get_by_name("abuffer"), "in");
  bool ok = par && c->source;
  if (ok) {
    par->format = f->format;
    par->sample_rate = f->sample_rate;
    par->time_base = AVRational{1, f->sample_rate};
    ok = av_channel_layout_copy(&par->ch_layout, &f->ch_layout) >= 0 &&
         av_buffersrc_parameters_set(c->source, par) >= 0 && avfilter_init_str(c->source, nullptr) >= 0;
  }
  if (par) av_channel_layout_uninit(&par->ch_layout);
  av_free(par);
  ok = ok &&
       avfilter_graph_create_filter(&compressor, avfilter_get_by_name("acompressor"), "night", ZNT_NIGHT_COMPRESSOR,
                                    nullptr, c->graph) >= 0 &&
       avfilter_graph_create_filter(&c->sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, c->graph) >=
           0 &&
       avfilter_link(c->source, 0, compressor, 0) >= 0 && avfilter_link(compressor, 0, c->sink, 0) >= 0 &&
       avfilter_graph_config(c->graph, nullptr) >= 0;
  if (!ok) {
    end_graph(c);
    return;
  }
  c->refused = 0;
}

}  // namespace

int znt_audio_dynamic_range(znt_audio_codec* a, int mode) {
  if (mode < ZNT_RANGE_DEFAULT || mode > ZNT_RANGE_FULL) return -1;
  const bool words = has_words(a->codec);
  const bool compress = mode == ZNT_RANGE_NIGHT && !(words && heavy_applied(a->codec));
  if (compress && !a->compressor) {
    a->compressor = static_cast<znt_compressor*>(av_mallocz(sizeof(znt_compressor)));
    if (!a->compressor) return -1;
    a->compressor->out = av_frame_alloc();
    if (!a->compressor->out) {
      znt_compressor_free(&a->compressor);
      return -1;
    }
  }
  if (words) {
    if (set_words(a->codec, mode) < 0) {
      // Put back what the decoder had, so that nothing changed.
      set_words(a->codec, a->range);
      return -1;
    }
    a->range_words = 1;
  }
  // Leaving night mode: the decoder's own sound from the next frame on, and
  // a later night starts with a fresh envelope.
  if (!compress && a->compressor) znt_compressor_reset(a->compressor);
  a->range = static_cast<uint8_t>(mode);
  a->range_compress = compress;
  return 0;
}

bool znt_audio_compressing(const znt_audio_codec* a) { return a->range_compress && a->compressor; }

bool znt_audio_compress_frame(znt_audio_codec* a, AVFrame* frame, int* written, int32_t format[2], bool* format_set) {
  znt_compressor* c = a->compressor;
  if (frame->nb_samples < 1 || frame->sample_rate < 1) return true;
  if (!built_for(c, frame) || (!c->graph && !c->refused)) build(c, frame);
  if (!c->graph) return znt_audio_convert_frame(a, frame, written, format, format_set);
  // The conversion to doubles copies a frame's side data and metadata onto
  // its output, an allocation each; nothing after the decoder reads them.
  av_frame_side_data_free(&frame->side_data, &frame->nb_side_data);
  av_dict_free(&frame->metadata);
  // Without KEEP_REF the source takes the frame's references over.
  if (av_buffersrc_add_frame(c->source, frame) < 0) {
    // Only when memory runs out: the frame is lost with the envelope, and
    // the next frame starts a new compressor.
    av_frame_unref(frame);
    end_graph(c);
    c->refused = 0;
    return true;
  }
  bool room = true;
  while (room && av_buffersink_get_frame(c->sink, c->out) >= 0) {
    room = znt_audio_convert_frame(a, c->out, written, format, format_set);
    av_frame_unref(c->out);
  }
  return room;
}

void znt_audio_dynamic_range_flushed(znt_audio_codec* a) {
  if (a->range_words) set_words(a->codec, a->range);
  if (a->compressor) znt_compressor_reset(a->compressor);
}

void znt_compressor_reset(znt_compressor* c) {
  end_graph(c);
  c->refused = 0;
}

void znt_compressor_free(znt_compressor** c) {
  if (!*c) return;
  avfilter_graph_free(&(*c)->graph);
  av_frame_free(&(*c)->out);
  av_channel_layout_uninit(&(*c)->layout);
  av_freep(c);
}

int znt_compressor_builds(const znt_compressor* c) { return c ? c->builds : 0; }
