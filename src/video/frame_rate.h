// The rate the pictures are presented at, from the times of the pictures the
// decoder hands out: the stream's own rate while the times agree with it,
// else the rate the time steps give, snapped to the broadcast and film rates.
// A small state machine with no allocation: one record inside the decoder's,
// fed one picture time at a time (decoding side; the presentation side reads
// what it settled on).
#pragma once

#include <stdint.h>

extern "C" {
#include <libavutil/avutil.h>
}

// Pictures' time a new rate must hold before it replaces the settled one.
#define ZNT_RATE_HOLD_US 1000000
// Pictures' time a rate measured from the steps alone needs: with times
// rounded to milliseconds (Matroska), 23.976 and 24 differ by 1 ms in 1 s.
#define ZNT_RATE_MEASURE_US 2000000
// Steps that tell the run's typical step, and the fewest for the stream's rate.
#define ZNT_RATE_FIRST_STEPS 8

struct znt_rate_tracker {
  double stream;   // the stream's own rate, 0: none
  double settled;  // pictures a second, 0 while unknown
  double candidate;
  int64_t candidate_since;  // time of the picture the candidate was first seen at
  // The run: pictures whose steps agree with one typical step.
  int64_t first;  // time of its first picture; AV_NOPTS_VALUE: no run
  int64_t last;
  int64_t last_single;  // time of its last one-step picture
  int64_t units;        // typical steps between first and last (a dropped picture counts its own)
  int32_t steps;
  int32_t early[ZNT_RATE_FIRST_STEPS];  // its first steps, in microseconds
  double base;                          // its typical step, 0 until the first steps are in
  uint8_t fields;                       // its pictures are fields of deinterlaced frames
  uint8_t hurry;                        // longer steps are the decoder's skipped pictures
  int64_t played;                       // pictures' time presented, in microseconds
};

// Starts from nothing known, with the stream's own rate (0/1: none).
void znt_rate_init(znt_rate_tracker* r, AVRational stream);
// One picture handed out at `time` (microseconds; AV_NOPTS_VALUE is passed
// over), `fields` when it is a field picture of field-rate deinterlacing.
void znt_rate_picture(znt_rate_tracker* r, int64_t time, bool fields);
// After a flush or a seek: the steps start again; what was settled stays.
void znt_rate_restart(znt_rate_tracker* r);
// Hurry mode: pictures the decoder skips leave longer steps, which are not
// a new rate.
void znt_rate_hurry(znt_rate_tracker* r, bool hurry);
// The broadcast or film rate within 0.1 % of `fps` (23.976, 24, 25, 29.97,
// 30, 47.952, 48, 50, 59.94, 60, 100, 119.88, 120), else `fps` itself.
double znt_rate_snap(double fps);
