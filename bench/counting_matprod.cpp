// Call counters for kestav_bench_counts: that build compiles the first solver's source
// with its two augmented inner products renamed to the counted versions below (see
// bench/CMakeLists.txt), which count and forward to the library's kernels. The library and
// kestav_bench call the kernels directly, without a counter.
#include <cstdint>

#include "linalg/kernels.h"

namespace bench {
std::int64_t augmented_dots = 0;  // one per coordinate step of the first solver
std::int64_t augmented_sums = 0;  // one per intercept step, i.e. per complete sweep
}  // namespace bench

namespace kestav {

double counted_dot_augmented(const double* a, const double* theta, const double* r,
                             const double* z, double sigma, std::int64_t n) {
  ++bench::augmented_dots;
  return dot_augmented(a, theta, r, z, sigma, n);
}

double counted_sum_augmented(const double* theta, const double* r, const double* z,
                             double sigma, std::int64_t n) {
  ++bench::augmented_sums;
  return sum_augmented(theta, r, z, sigma, n);
}

}  // namespace kestav
