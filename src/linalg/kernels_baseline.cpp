// The kernels for the x86-64 baseline and every other machine: vectors of two doubles.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "linalg/kernel_builds.h"

namespace kestav {
namespace {

#if defined(__GNUC__)
typedef double Vec __attribute__((vector_size(16)));
#else
// Replaces the vector extension where it is missing, so it must offer each operator that
// kernels.inc applies to Vec, including those mixing in a scalar.
struct Vec {
  double v[2];
  double operator[](int k) const { return v[k]; }
};
inline Vec operator+(Vec a, Vec b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline Vec operator-(Vec a, Vec b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline Vec operator*(Vec a, Vec b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline Vec operator*(double s, Vec a) { return {{s * a.v[0], s * a.v[1]}}; }
inline Vec operator*(Vec a, double s) { return {{a.v[0] * s, a.v[1] * s}}; }
inline Vec operator-(Vec a, double s) { return {{a.v[0] - s, a.v[1] - s}}; }
inline Vec& operator+=(Vec& a, Vec b) { return a = a + b; }
#endif

#include "linalg/kernels.inc"

// The table has to sit inside this unnamed namespace, where &dot finds this build's function and
// not the forwarder kestav::dot declared in kernels.h.
constexpr MatprodKernels kTable = KESTAV_MATPROD_TABLE;

}  // namespace

const MatprodKernels& baseline_kernels() { return kTable; }

}  // namespace kestav
