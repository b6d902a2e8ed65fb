// Frame-rate matching: the bound window is told the rate the pictures are
// presented at (frame_rate.h), so that the screen can follow the film. The
// platform's frame-rate calls are newer than the oldest Android the library
// runs on, so they are looked up by name when the host turns matching on.
// Presentation side: render, release and the host's switch only.
#pragma once

#include <android/native_window.h>
#include <stdint.h>

struct znt_video_codec;

#define ZNT_MATCH_OFF 0
#define ZNT_MATCH_SEAMLESS 1  // only where the screen can switch without a blank
#define ZNT_MATCH_ALWAYS 2

// Pictures' time between two rates asked of one window (see match_rate.cpp).
#define ZNT_MATCH_INTERVAL_US 5000000

// The platform's calls: a rate for the window with how the pictures relate
// to it (the value below: made at a fixed rate, to be shown at it), and in
// the later form also whether the screen may blank to switch (0 only when
// seamless, 1 always). 0, or a negative error.
typedef int32_t (*znt_window_rate_fn)(ANativeWindow* window, float fps, int8_t compatibility);
typedef int32_t (*znt_window_rate_strategy_fn)(ANativeWindow* window, float fps, int8_t compatibility, int8_t strategy);
#define ZNT_RATE_FIXED_SOURCE 1
#define ZNT_RATE_CHANGE_SEAMLESS 0
#define ZNT_RATE_CHANGE_ALWAYS 1

struct znt_window_rate_calls {
  znt_window_rate_fn rate;                    // null before Android 11
  znt_window_rate_strategy_fn rate_strategy;  // null before Android 12
};

struct znt_match_rate {
  znt_window_rate_calls calls;
  int strategy;      // ZNT_MATCH_*
  float asked;       // the rate the bound window was last asked for; 0: none
  int64_t asked_at;  // the pictures' time presented then
};

// The calls as `scope` (a dlopen handle, or RTLD_DEFAULT) has them.
znt_window_rate_calls znt_window_rate_lookup(void* scope);
// What matching can do with these calls: 2 each strategy, 1 the rate only
// (the screen switches only where seamless), 0 nothing.
int znt_match_capability(const znt_window_rate_calls& calls);
// Sets the strategy (ZNT_MATCH_*) with the platform's calls as the process
// has them: the capability, or -1 for an unknown strategy (nothing changes).
// Off after on clears the bound window's request at once.
int znt_video_match_rate(znt_video_codec* v, int strategy);
// The same with the calls given.
int znt_video_match_rate_with(znt_video_codec* v, int strategy, znt_window_rate_calls calls);
// The rate the engine has settled on, pictures a second; 0 while unknown.
float znt_video_presented_rate(const znt_video_codec* v);

// Presentation: before a picture is drawn, asks the window for the settled
// rate when it changed (no more often than ZNT_MATCH_INTERVAL_US); before the
// window is given up, clears what was asked.
void znt_match_rate_render(znt_video_codec* v);
void znt_match_rate_detach(znt_video_codec* v);
