// Timing helpers shared by the benchmark programs.
#ifndef KESTAV_BENCH_TIMING_H
#define KESTAV_BENCH_TIMING_H

#include <algorithm>
#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Timed results are stored here, so that the compiler cannot drop the work.
inline volatile double g_sink = 0.0;

// Least time of one call of `fn` over `batches` batches of repeated calls, each batch
// lasting at least `batch_seconds`.
template <class Fn>
double least_time(Fn&& fn, double batch_seconds = 0.05, int batches = 7) {
  fn();  // warm caches and pages
  int reps = 1;
  for (;;) {
    const auto t0 = Clock::now();
    for (int k = 0; k < reps; ++k) fn();
    if (seconds_since(t0) >= batch_seconds || reps >= (1 << 24)) break;
    reps *= 2;
  }
  double best = 1e300;
  for (int b = 0; b < batches; ++b) {
    const auto t0 = Clock::now();
    for (int k = 0; k < reps; ++k) fn();
    best = std::min(best, seconds_since(t0) / reps);
  }
  return best;
}

}  // namespace bench

#endif
