// Test support for the largest Gram eigenvalue: an eigenvalue computed without LAPACK, a
// preparation of design columns written from the definitions, and a substitute eigenvalue
// driver that records its calls and can report a failure.
#ifndef KESTAV_TESTS_EIGEN_REFERENCE_H
#define KESTAV_TESTS_EIGEN_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/host.h"

namespace kestav_test {

// Largest eigenvalue of A'A for the nobs × ncol column-major A. A'A is always formed as
// ncol × ncol, whatever the shape, and diagonalized by cyclic Jacobi rotations.
inline double largest_gram_eigenvalue(int nobs, int ncol, const std::vector<double>& a) {
  const int n = ncol;
  std::vector<double> g(static_cast<std::size_t>(n) * n, 0.0);
  auto G = [&](int r, int c) -> double& { return g[static_cast<std::size_t>(c) * n + r]; };
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < nobs; ++i)
        G(j, k) += a[static_cast<std::size_t>(j) * nobs + i] * a[static_cast<std::size_t>(k) * nobs + i];
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int p = 0; p < n; ++p) {
      diag += G(p, p) * G(p, p);
      for (int q = p + 1; q < n; ++q) off += G(p, q) * G(p, q);
    }
    if (off <= 1e-32 * diag) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (G(p, q) == 0.0) continue;
        // Rotation in the (p, q) plane that zeroes G(p, q).
        const double th = (G(q, q) - G(p, p)) / (2.0 * G(p, q));
        const double t = (th >= 0 ? 1.0 : -1.0) / (std::fabs(th) + std::sqrt(th * th + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {  // G ← G J
          const double gp = G(k, p), gq = G(k, q);
          G(k, p) = c * gp - s * gq;
          G(k, q) = s * gp + c * gq;
        }
        for (int k = 0; k < n; ++k) {  // G ← Jᵀ G
          const double gp = G(p, k), gq = G(q, k);
          G(p, k) = c * gp - s * gq;
          G(q, k) = s * gp + c * gq;
        }
      }
    }
  }
  double best = -HUGE_VAL;
  for (int p = 0; p < n; ++p) best = std::max(best, G(p, p));
  return best;
}

// One design column prepared from the definitions: centred when `centre`, divided by its
// population standard deviation when `scale` (the uncentred column keeps its mean).
struct PreparedColumn {
  std::vector<double> values;
  double mean = 0.0, sd = 0.0;
};
inline PreparedColumn prepare_reference(std::vector<double> col, bool centre, bool scale) {
  PreparedColumn out;
  const double n = static_cast<double>(col.size());
  double m = 0.0;
  for (double v : col) m += v;
  m /= n;
  double ss = 0.0;
  for (double v : col) ss += (v - m) * (v - m);
  out.sd = std::sqrt(ss / n);
  out.mean = centre ? m : 0.0;
  for (double& v : col) {
    if (centre) v -= m;
    if (scale) v /= out.sd;
  }
  out.values = std::move(col);
  return out;
}

// A substitute for dsyevr: records every call, reports INFO = 1 on the call numbered
// `fail_on` (1 = workspace query, 2 = computation), and otherwise either delegates to the
// real driver or, with `fixed` set, answers with fixed workspace sizes and eigenvalue.
struct DriverLog {
  int calls = 0;
  int fail_on = 0;
  bool fixed = false;
  double fixed_lwork = 0.0, fixed_eigenvalue = 0.0;
  int fixed_liwork = 0;
  std::vector<int> n, il, iu, lwork, liwork;
  std::string letters;  // JOBZ, RANGE, UPLO of every call
};

inline DriverLog& driver_log() {
  static DriverLog log;
  return log;
}

inline void recording_dsyevr(const char* jobz, const char* range, const char* uplo,
                             const int* n, double* a, const int* lda, const double* vl,
                             const double* vu, const int* il, const int* iu,
                             const double* abstol, int* m, double* w, double* z,
                             const int* ldz, int* isuppz, double* work, const int* lwork,
                             int* iwork, const int* liwork, int* info) {
  DriverLog& log = driver_log();
  ++log.calls;
  log.n.push_back(*n);
  log.il.push_back(*il);
  log.iu.push_back(*iu);
  log.lwork.push_back(*lwork);
  log.liwork.push_back(*liwork);
  log.letters += std::string(1, *jobz) + *range + *uplo;
  if (log.calls == log.fail_on) {
    *info = 1;
    return;
  }
  if (log.fixed) {
    *info = 0;
    if (*lwork == -1) {
      work[0] = log.fixed_lwork;
      iwork[0] = log.fixed_liwork;
    } else {
      *m = 1;
      w[0] = log.fixed_eigenvalue;
    }
    return;
  }
  kestav::host::system_dsyevr(jobz, range, uplo, n, a, lda, vl, vu, il, iu, abstol, m, w, z, ldz,
                              isuppz, work, lwork, iwork, liwork, info);
}

// A Context whose eigenvalue driver is the recording substitute, with a fresh log.
inline kestav::Context recording_context(unsigned long long refuse_mask = 0) {
  driver_log() = DriverLog{};
  static const kestav::host::Lapack recording{recording_dsyevr};
  kestav::Context ctx = kestav::host::context(recording);
  ctx.progress = nullptr;
  ctx.alloc = kestav::Allocator(refuse_mask);
  return ctx;
}

}  // namespace kestav_test

#endif
