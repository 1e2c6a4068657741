// The library's matrix-product kernels, compiled once more with a call counter in front of
// the first solver's two augmented inner products. Only kestav_bench_counts links this
// file; the library and kestav_bench use the uncounted kernels.
#include <cstdint>

namespace bench {
std::int64_t augmented_dots = 0;  // one per coordinate step of the first solver
std::int64_t augmented_sums = 0;  // one per intercept step, i.e. per complete sweep
}  // namespace bench

#define dot_augmented dot_augmented_uncounted
#define sum_augmented sum_augmented_uncounted
#include "utilities/matprod.cpp"
#undef dot_augmented
#undef sum_augmented

namespace kestav {

double dot_augmented(const double* a, const double* theta, const double* r, const double* z,
                     double sigma, std::int64_t n) {
  ++bench::augmented_dots;
  return dot_augmented_uncounted(a, theta, r, z, sigma, n);
}

double sum_augmented(const double* theta, const double* r, const double* z, double sigma,
                     std::int64_t n) {
  ++bench::augmented_sums;
  return sum_augmented_uncounted(theta, r, z, sigma, n);
}

}  // namespace kestav
