// What the native benchmarks share: CPU clocks, the timing of passes run in
// rotating order, and the median of their cycles.
#pragma once

#include <stddef.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

inline double cpu_seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline double thread_cpu_seconds() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }
inline double process_cpu_seconds() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Wall seconds and CPU seconds (by `cpu`: CLOCK_THREAD_CPUTIME_ID or
// CLOCK_PROCESS_CPUTIME_ID) of one call of `pass`.
template <typename Pass>
std::pair<double, double> time_of(clockid_t cpu, Pass&& pass) {
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpu_seconds(cpu);
  pass();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds(cpu) - c0};
}

// One kind of pass of a benchmark `B` (a member function), and its times,
// cycle by cycle.
template <typename B>
struct PassKind {
  const char* name;
  void (B::*pass)();
  std::vector<double> seconds, cpu;
};

// `warm` untimed cycles, then `cycles` timed ones; each cycle runs every
// kind's pass once, starting with a different kind each cycle.
template <typename B, size_t N>
void run_cycles(B& b, PassKind<B> (&kinds)[N], int warm, int cycles, clockid_t cpu) {
  const int n = static_cast<int>(N);
  for (int c = -warm; c < cycles; c++) {
    std::pair<double, double> t[N];
    for (int j = 0; j < n; j++) {
      int k = (c + warm + j) % n;
      t[k] = time_of(cpu, [&] { (b.*kinds[k].pass)(); });
    }
    if (c < 0) continue;
    for (int k = 0; k < n; k++) {
      kinds[k].seconds.push_back(t[k].first);
      kinds[k].cpu.push_back(t[k].second);
    }
  }
}

// The per-cycle ratios a[i] / b[i] of the first `cycles` cycles.
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b, int cycles) {
  std::vector<double> r;
  for (int i = 0; i < cycles; i++) r.push_back(a[i] / b[i]);
  return r;
}
