// Presented-rate benchmark: what following the pictures' times costs a
// picture, against the least a look at each picture's time costs, side by
// side in one process:
//   tracker: znt_rate_picture for every picture of a stream of times, as
//            znt_video_receive calls it (with hurry and field flags off);
//   plain:   the same times read and their steps summed.
// The times are made up, one million pictures of each kind in turn: 23.976
// in milliseconds, 25 in 90 kHz ticks, a phone's jittered 30 with one
// picture in 23 missing, and 25p joining 50p every 10 s.
//
//   frame_rate [--cycles N]
//
// Each cycle runs one pass of each kind, starting with a different one each
// cycle; 2 warm-up cycles, then N (default 20). Prints nanoseconds a picture
// of each side (medians), and the ratio plain/tracker of speeds by the
// thread's CPU time and by the wall clock, medians of per-cycle ratios.
#include "video/frame_rate.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench_clock.h"

namespace {

struct Bench {
  std::vector<int64_t> times;
  volatile int64_t sink = 0;
  volatile double settled = 0;

  Bench() {
    const struct {
      double step;
      int round_us, drop;
      double jitter;
      int join;
    } kinds[] = {
        {1e6 * 1001 / 24000, 1000, 0, 0, 0}, {40000, 11, 0, 0, 0}, {1e6 / 30, 11, 23, 400, 0}, {40000, 11, 0, 0, 250}};
    double t = 0;
    for (const auto& k : kinds)
      for (int i = 0; i < 1000000; i++) {
        double step = k.join && (i / k.join) % 2 ? k.step / 2 : k.step;
        t += step;
        if (k.drop && i % k.drop == 0) continue;
        double exact = t + (i % 3 - 1) * k.jitter;
        times.push_back(llround(exact / k.round_us) * k.round_us);
      }
  }

  void tracker() {
    znt_rate_tracker r;
    znt_rate_init(&r, AVRational{25, 1});
    for (int64_t t : times) znt_rate_picture(&r, t, false);
    settled = r.settled;
  }

  void plain() {
    int64_t sum = 0, last = times[0];
    for (int64_t t : times) {
      sum += t - last;
      last = t;
    }
    sink = sum;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int cycles = 20;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
      cycles = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: frame_rate [--cycles N]\n");
      return 2;
    }
  }
  Bench b;
  PassKind<Bench> kinds[] = {{"tracker", &Bench::tracker, {}, {}}, {"plain", &Bench::plain, {}, {}}};
  run_cycles(b, kinds, 2, cycles, CLOCK_THREAD_CPUTIME_ID);
  const double n = static_cast<double>(b.times.size());
  for (auto& k : kinds)
    printf("%-8s %.2f ns a picture (CPU %.2f ns), %zu pictures, %d cycles\n", k.name, median(k.seconds) / n * 1e9,
           median(k.cpu) / n * 1e9, b.times.size(), cycles);
  printf("plain/tracker %.3f wall, %.3f cpu\n", median(ratios(kinds[1].seconds, kinds[0].seconds, cycles)),
         median(ratios(kinds[1].cpu, kinds[0].cpu, cycles)));
  return 0;
}
