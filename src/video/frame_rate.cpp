// The presented rate. Pictures come in runs whose steps agree with one
// typical step (the median of the run's first steps): a step that does not
// fit a whole number of typical steps, a time that goes back or jumps by
// more than a second, a change between field and frame pictures, or (out of
// hurry mode) a second without a single one-step picture ends a run, and the
// next begins at the picture before. A step of several typical steps is a
// picture the decoder dropped: it counts its steps and changes nothing. A
// run's rate is the stream's (or twice it, for field pictures and doubled
// rates) when its span agrees with the stream's step to within the times'
// rounding, else, once it spans two seconds, its steps over its span,
// snapped. The first rate settles at once; a different one replaces it when
// it holds for a second of pictures, at a picture one step after the last.
#include "frame_rate.h"

#include <math.h>

namespace {

// Broadcast and film rates, as the platform wants them: exactly 24000/1001,
// not 23.976.
constexpr double kRates[] = {24000.0 / 1001, 24, 25,  30000.0 / 1001,  30, 48000.0 / 1001, 48, 50,
                             60000.0 / 1001, 60, 100, 120000.0 / 1001, 120};
// A step longer than this is a jump (a seek the host did not flush for, a
// gap in the stream), not a picture's step.
constexpr int64_t kJumpUs = 1000000;
// The span of a run may differ from its steps at the stream's rate by the
// rounding of the times at both ends (Matroska's milliseconds).
constexpr double kAgreeUs = 1500;

bool standard(double fps) {
  for (double s : kRates)
    if (s == fps) return true;
  return false;
}

// Two estimates of one rate: the table's rates exactly, measured ones
// within 0.5 % (a longer span moves them a little).
bool same(double a, double b) {
  if (standard(a) && standard(b)) return a == b;
  return fabs(a - b) <= 0.005 * b;
}

int64_t steps_of(double step, double base) {
  int64_t k = llround(step / base);
  return k < 1 ? 1 : k;
}

void start_run(znt_rate_tracker* r, int64_t time, bool fields) {
  r->first = r->last = r->last_single = time;
  r->units = 0;
  r->steps = 0;
  r->base = 0;
  r->fields = fields;
}

// The run's typical step once its first steps are in: their median.
void find_base(znt_rate_tracker* r) {
  int32_t s[ZNT_RATE_FIRST_STEPS];
  for (int i = 0; i < ZNT_RATE_FIRST_STEPS; i++) {
    int32_t v = r->early[i];
    int j = i;
    for (; j > 0 && s[j - 1] > v; j--) s[j] = s[j - 1];
    s[j] = v;
  }
  r->base = (s[ZNT_RATE_FIRST_STEPS / 2 - 1] + s[ZNT_RATE_FIRST_STEPS / 2]) / 2.0;
  for (int32_t step : r->early) r->units += steps_of(step, r->base);
}

// The stream's rate (or twice it) when the run's steps agree with it; 0 else.
double stream_rate(const znt_rate_tracker* r) {
  if (r->stream <= 0) return 0;
  const double span = static_cast<double>(r->last - r->first);
  for (int times = 1; times <= 2; times++) {
    const double step = 1e6 / (r->stream * times);
    // The run's typical step is the stream's, or in hurry mode a whole
    // number of them (the decoder skips every B picture, say).
    const int64_t m = steps_of(r->base, step);
    if (fabs(r->base - m * step) > step / 8 || (m > 1 && !r->hurry)) continue;
    if (fabs(span - r->units * m * step) <= kAgreeUs) return znt_rate_snap(r->stream * times);
  }
  return 0;
}

double run_rate(const znt_rate_tracker* r) {
  if (r->base <= 0) return 0;
  if (double fps = stream_rate(r)) return fps;
  const int64_t span = r->last - r->first;
  if (span < ZNT_RATE_MEASURE_US) return 0;
  return znt_rate_snap(static_cast<double>(r->units) * 1e6 / static_cast<double>(span));
}

void decide(znt_rate_tracker* r, double fps) {
  if (fps <= 0) return;
  if (r->settled <= 0 || same(fps, r->settled)) {
    if (r->settled <= 0) r->settled = fps;
    r->candidate = 0;
    return;
  }
  if (r->candidate <= 0 || !same(fps, r->candidate)) {
    r->candidate = fps;
    r->candidate_since = r->last;
    return;
  }
  // Only while the pictures come a step apart: a run of only longer steps
  // may be a lower rate, which ends it (znt_rate_picture).
  if (r->last - r->candidate_since >= ZNT_RATE_HOLD_US && r->last_single == r->last) {
    r->settled = r->candidate;
    r->candidate = 0;
  }
}

}  // namespace

double znt_rate_snap(double fps) {
  // The nearest: 24 is exactly 0.1 % from 23.976.
  double best = kRates[0];
  for (double s : kRates)
    if (fabs(fps - s) < fabs(fps - best)) best = s;
  return fabs(fps - best) <= 0.001 * best ? best : fps;
}

void znt_rate_init(znt_rate_tracker* r, AVRational stream) {
  *r = znt_rate_tracker{};
  r->stream = stream.num > 0 && stream.den > 0 ? av_q2d(stream) : 0;
  r->first = r->last = AV_NOPTS_VALUE;
}

void znt_rate_restart(znt_rate_tracker* r) {
  r->first = r->last = AV_NOPTS_VALUE;
  r->candidate = 0;
}

void znt_rate_hurry(znt_rate_tracker* r, bool hurry) { r->hurry = hurry; }

void znt_rate_picture(znt_rate_tracker* r, int64_t time, bool fields) {
  if (time == AV_NOPTS_VALUE) return;
  if (r->first == AV_NOPTS_VALUE || fields != static_cast<bool>(r->fields)) {
    start_run(r, time, fields);
    return;
  }
  const int64_t step = time - r->last;
  if (step <= 0 || step > kJumpUs) {
    start_run(r, time, fields);
    return;
  }
  r->played += step;
  if (r->base > 0) {
    const int64_t k = steps_of(static_cast<double>(step), r->base);
    const bool fits = fabs(static_cast<double>(step) - k * r->base) <= r->base / 4;
    if (!fits || (!r->hurry && k > 1 && time - r->last_single >= ZNT_RATE_HOLD_US)) {
      // Another rate, or the same rate with every other picture gone for a
      // second: a new run from the picture before.
      start_run(r, r->last, fields);
    } else {
      r->units += k;
      r->steps++;
      r->last = time;
      if (k == 1) r->last_single = time;
      decide(r, run_rate(r));
      return;
    }
  }
  r->early[r->steps++] = static_cast<int32_t>(step);
  r->last = time;
  if (r->steps < ZNT_RATE_FIRST_STEPS) return;
  find_base(r);
  r->last_single = time;
  decide(r, run_rate(r));
}
