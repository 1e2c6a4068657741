// The kernels for processors with AVX2: vectors of four doubles. The target pragma applies
// to this file only; the library chooses this build at run time (kernel_builds.h). AVX2
// does not include fused multiply-adds, so every operation rounds as in the baseline build.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "linalg/kernel_builds.h"

#if KESTAV_HAVE_AVX2_KERNELS
#pragma GCC target("avx2")

namespace kestav {
namespace {

typedef double Vec __attribute__((vector_size(32)));

#include "linalg/kernels.inc"

constexpr MatprodKernels kTable = KESTAV_MATPROD_TABLE;

}  // namespace

const MatprodKernels& avx2_kernels() { return kTable; }

}  // namespace kestav

#endif
