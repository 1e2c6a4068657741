// The two builds of the kernels.h kernels and the choice between them. Both form every
// sum in the same order (kernels.inc), so they return the same bits; the AVX2 one
// does it with four doubles per vector register instead of two. x86-64 is built for its
// baseline (SSE2), so the wider registers are used only where the processor reports AVX2,
// at run time, without flags that would change the code for every machine.
#ifndef KESTAV_LINALG_KERNEL_BUILDS_H
#define KESTAV_LINALG_KERNEL_BUILDS_H

#include "linalg/kernels.h"

// GCC on x86-64 compiles one file of kernels for AVX2 (a target pragma) and reports the
// processor's features (__builtin_cpu_supports); elsewhere only the baseline build exists.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KESTAV_HAVE_AVX2_KERNELS 1
#else
#define KESTAV_HAVE_AVX2_KERNELS 0
#endif

namespace kestav {

// One build of the kernels, member for member the functions of kernels.h.
struct MatprodKernels {
  decltype(&kestav::dot) dot;
  decltype(&kestav::dot_replaced) dot_replaced;
  decltype(&kestav::dot_triple) dot_triple;
  decltype(&kestav::dot_diff) dot_diff;
  decltype(&kestav::dot_augmented) dot_augmented;
  decltype(&kestav::sum_augmented) sum_augmented;
  decltype(&kestav::axpy) axpy;
  decltype(&kestav::axpy4) axpy4;
  decltype(&kestav::sum) sum;
  decltype(&kestav::max_abs) max_abs;
  decltype(&kestav::prox_check) prox_check;
  decltype(&kestav::dual_step) dual_step;
  decltype(&kestav::augmented_residual) augmented_residual;
  decltype(&kestav::subtract_scalar) subtract_scalar;
  decltype(&kestav::norm2) norm2;
  decltype(&kestav::norm2_diff) norm2_diff;
  decltype(&kestav::gram) gram;
  decltype(&kestav::column_product_norms) column_product_norms;
  decltype(&kestav::subtract_column_changes) subtract_column_changes;
  decltype(&kestav::rank_update) rank_update;
};

// The table of a build, filled in the file that includes kernels.inc.
#define KESTAV_MATPROD_TABLE                                                              \
  {                                                                                       \
    &dot, &dot_replaced, &dot_triple, &dot_diff, &dot_augmented, &sum_augmented, &axpy,   \
        &axpy4, &sum, &max_abs, &prox_check, &dual_step, &augmented_residual,             \
        &subtract_scalar, &norm2, &norm2_diff, &gram, &column_product_norms,              \
        &subtract_column_changes, &rank_update                                            \
  }

const MatprodKernels& baseline_kernels();
#if KESTAV_HAVE_AVX2_KERNELS
const MatprodKernels& avx2_kernels();
#endif

// The build for this processor.
inline const MatprodKernels& kernels() {
#if KESTAV_HAVE_AVX2_KERNELS
  if (__builtin_cpu_supports("avx2")) return avx2_kernels();
#endif
  return baseline_kernels();
}

}  // namespace kestav

#endif
