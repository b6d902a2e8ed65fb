// Frame-rate matching on the bound window. The window is asked only while
// matching is on, only for a settled rate (frame_rate.cpp: a new rate counts
// once it held for a second of pictures) and at most once every five seconds
// of pictures: a TV that changes its display mode blanks the picture for one
// to two seconds while the HDMI link resyncs, and a second switch within a
// few seconds of the first would show as a broken picture rather than a
// smoother one. Clearing the request (rate 0) is never held back.
#include "match_rate.h"

#include <dlfcn.h>

#include "frame_rate.h"
#include "video_internal.h"

namespace {

// Asks the window for `fps` (0 clears) as the strategy says.
void ask(znt_video_codec* v, float fps) {
  znt_match_rate& m = v->match;
  if (m.calls.rate_strategy) {
    m.calls.rate_strategy(v->window, fps, ZNT_RATE_FIXED_SOURCE,
                          m.strategy == ZNT_MATCH_ALWAYS ? ZNT_RATE_CHANGE_ALWAYS : ZNT_RATE_CHANGE_SEAMLESS);
  } else {
    m.calls.rate(v->window, fps, ZNT_RATE_FIXED_SOURCE);
  }
  m.asked = fps;
  m.asked_at = v->rate.played;
}

void clear(znt_video_codec* v) {
  if (v->window && v->match.asked != 0 && v->match.calls.rate) ask(v, 0);
  v->match.asked = 0;
}

}  // namespace

znt_window_rate_calls znt_window_rate_lookup(void* scope) {
  znt_window_rate_calls c{};
  c.rate = reinterpret_cast<znt_window_rate_fn>(dlsym(scope, "ANativeWindow_setFrameRate"));
  c.rate_strategy =
      reinterpret_cast<znt_window_rate_strategy_fn>(dlsym(scope, "ANativeWindow_setFrameRateWithChangeStrategy"));
  // The later call is used only beside the earlier one.
  if (!c.rate) c.rate_strategy = nullptr;
  return c;
}

int znt_match_capability(const znt_window_rate_calls& calls) {
  if (!calls.rate) return 0;
  return calls.rate_strategy ? 2 : 1;
}

int znt_video_match_rate(znt_video_codec* v, int strategy) {
  // Looked up at each switch (a host call), never per picture.
  return znt_video_match_rate_with(v, strategy, znt_window_rate_lookup(RTLD_DEFAULT));
}

int znt_video_match_rate_with(znt_video_codec* v, int strategy, znt_window_rate_calls calls) {
  if (strategy < ZNT_MATCH_OFF || strategy > ZNT_MATCH_ALWAYS) return -1;
  if (strategy == ZNT_MATCH_OFF) clear(v);
  znt_match_rate& m = v->match;
  // A new strategy for a rate already asked: asked again with it.
  if (strategy != m.strategy && m.asked != 0) m.asked = -1;
  m.calls = calls;
  m.strategy = strategy;
  return znt_match_capability(calls);
}

float znt_video_presented_rate(const znt_video_codec* v) { return static_cast<float>(v->rate.settled); }

void znt_match_rate_render(znt_video_codec* v) {
  znt_match_rate& m = v->match;
  if (m.strategy == ZNT_MATCH_OFF || !m.calls.rate || v->rate.settled <= 0) return;
  const float fps = static_cast<float>(v->rate.settled);
  if (fps == m.asked) return;
  if (m.asked > 0 && v->rate.played - m.asked_at < ZNT_MATCH_INTERVAL_US) return;
  ask(v, fps);
}

void znt_match_rate_detach(znt_video_codec* v) { clear(v); }
