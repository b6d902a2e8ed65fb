// Numbers are kept as numbers (av_opt_get prints doubles with six decimals,
// which would not give a float option its own value back); the other types
// as av_opt_get's text, which av_opt_set reads back.
#include "decoder_options.h"

#include <string.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

enum kind : uint8_t { KIND_INT, KIND_DOUBLE, KIND_RATIONAL, KIND_TEXT };

struct kept_option {
  const AVOption* option;  // in the codec's static class
  kind how;
  int64_t i;
  double d;
  AVRational q;
  uint8_t* text;  // from av_opt_get
};

kind kind_of(const AVOption* o) {
  if (o->type & AV_OPT_TYPE_FLAG_ARRAY) return KIND_TEXT;
  switch (o->type) {
    case AV_OPT_TYPE_INT:
    case AV_OPT_TYPE_INT64:
    case AV_OPT_TYPE_UINT:
    case AV_OPT_TYPE_BOOL:
    case AV_OPT_TYPE_FLAGS:
    case AV_OPT_TYPE_DURATION:
    case AV_OPT_TYPE_PIXEL_FMT:
    case AV_OPT_TYPE_SAMPLE_FMT:
      return KIND_INT;
    case AV_OPT_TYPE_FLOAT:
    case AV_OPT_TYPE_DOUBLE:
      return KIND_DOUBLE;
    case AV_OPT_TYPE_RATIONAL:
    case AV_OPT_TYPE_VIDEO_RATE:
      return KIND_RATIONAL;
    default:
      return KIND_TEXT;
  }
}

// Options a host could set: not the named constants of another option, not
// the ones the decoder only reports.
bool settable(const AVOption* o) { return o->type != AV_OPT_TYPE_CONST && !(o->flags & AV_OPT_FLAG_READONLY); }

// Reads the option's value into v (its text newly allocated); negative when
// it cannot be read.
int read_value(void* priv, kept_option* v) {
  const char* name = v->option->name;
  switch (v->how) {
    case KIND_INT:
      return av_opt_get_int(priv, name, 0, &v->i);
    case KIND_DOUBLE:
      return av_opt_get_double(priv, name, 0, &v->d);
    case KIND_RATIONAL:
      return av_opt_get_q(priv, name, 0, &v->q);
    case KIND_TEXT:
      return av_opt_get(priv, name, 0, &v->text);
  }
  return -1;
}

bool same(const kept_option& a, const kept_option& b) {
  switch (a.how) {
    case KIND_INT:
      return a.i == b.i;
    case KIND_DOUBLE:
      return memcmp(&a.d, &b.d, sizeof a.d) == 0;
    case KIND_RATIONAL:
      return av_cmp_q(a.q, b.q) == 0 && a.q.den == b.q.den;
    case KIND_TEXT:
      return !a.text == !b.text &&
             (!a.text || strcmp(reinterpret_cast<const char*>(a.text), reinterpret_cast<const char*>(b.text)) == 0);
  }
  return false;
}

void write_value(void* priv, const kept_option& v) {
  const char* name = v.option->name;
  switch (v.how) {
    case KIND_INT:
      av_opt_set_int(priv, name, v.i, 0);
      break;
    case KIND_DOUBLE:
      av_opt_set_double(priv, name, v.d, 0);
      break;
    case KIND_RATIONAL:
      av_opt_set_q(priv, name, v.q, 0);
      break;
    case KIND_TEXT:
      av_opt_set(priv, name, v.text ? reinterpret_cast<const char*>(v.text) : "", 0);
      break;
  }
}

}  // namespace

struct znt_decoder_options {
  int count;
  kept_option* kept;
};

int znt_decoder_options_keep(const AVCodecContext* c, znt_decoder_options** out) {
  *out = nullptr;
  void* priv = c->priv_data;
  if (!priv || !c->codec || !c->codec->priv_class) return 0;
  int count = 0;
  for (const AVOption* o = nullptr; (o = av_opt_next(priv, o));) count += settable(o);
  if (count == 0) return 0;
  znt_decoder_options* k = static_cast<znt_decoder_options*>(av_mallocz(sizeof(znt_decoder_options)));
  if (!k) return AVERROR(ENOMEM);
  k->kept = static_cast<kept_option*>(av_calloc(static_cast<size_t>(count), sizeof(kept_option)));
  if (!k->kept) {
    znt_decoder_options_free(&k);
    return AVERROR(ENOMEM);
  }
  for (const AVOption* o = nullptr; (o = av_opt_next(priv, o));) {
    if (!settable(o)) continue;
    kept_option* v = &k->kept[k->count];
    v->option = o;
    v->how = kind_of(o);
    // One that cannot be read (a type av_opt_get does not print) is left
    // out: it could not be compared after a flush either.
    if (read_value(priv, v) >= 0) {
      k->count++;
    } else if (v->how == KIND_TEXT) {
      av_freep(&v->text);
    }
  }
  *out = k;
  return 0;
}

void znt_decoder_options_restore(const znt_decoder_options* k, AVCodecContext* c) {
  if (!k || !c->priv_data) return;
  for (int n = 0; n < k->count; n++) {
    const kept_option& want = k->kept[n];
    kept_option now = want;
    now.text = nullptr;
    if (read_value(c->priv_data, &now) < 0 || !same(now, want)) write_value(c->priv_data, want);
    av_free(now.text);
  }
}

void znt_decoder_options_free(znt_decoder_options** k) {
  if (!*k) return;
  for (int n = 0; n < (*k)->count; n++) av_free((*k)->kept[n].text);
  av_free((*k)->kept);
  av_freep(k);
}
