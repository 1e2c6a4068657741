#include "linalg/gram.h"

#include <cmath>
#include <cstdint>

#include "core/codes.h"
#include "linalg/kernels.h"

namespace kestav {

void lmaxgram(int nobs, int ncol, const double* x, double* eigmax, int* errflag, Context& ctx) {
  const bool outer = nobs < ncol;
  const int n = outer ? nobs : ncol;
  const std::int64_t order = n > 0 ? n : 0;

  Workspace ws(ctx.alloc, *errflag);
  WorkArray<double> g = ws.get<double>(order * order);
  WorkArray<double> w = ws.get<double>(order);
  WorkArray<double> z = ws.get<double>(order);
  WorkArray<int> isuppz = ws.get<int>(2);
  if (ws.failed()) return;
  if (nobs <= 0 || ncol <= 0) {
    *errflag = kInvalidArgument;
    return;
  }

  gram(outer, nobs, ncol, x, g.data());
  // A Gram matrix with an entry that is not finite (data that are not, or products that
  // overflow) has no largest eigenvalue, and the reference dsyevr writes one eigenvalue
  // past its array W for an infinite entry before it reports INFO > 0: the driver is not
  // called, and the failure is the one it would have reported.
  for (std::int64_t i = 0; i < order * order; ++i) {
    if (!std::isfinite(g[i])) {
      *errflag = kEigenFailure;
      return;
    }
  }

  // Only the largest eigenvalue (index n of n), no eigenvectors, lower triangle.
  const double vl = 0.0, vu = 0.0, abstol = 0.0;
  int found = 0, info = 0;
  double work_query = 0.0;
  int iwork_query = 0;
  const int query = -1;
  ctx.dsyevr("N", "I", "L", &n, g.data(), &n, &vl, &vu, &n, &n, &abstol, &found, w.data(),
             z.data(), &n, isuppz.data(), &work_query, &query, &iwork_query, &query, &info);
  if (info > 0) {
    *errflag = kEigenFailure;
    return;
  }

  // The optimal size comes back as a double, truncated toward zero; a size beyond any
  // 32-bit count is refused like any other oversized request.
  const std::int64_t lwork64 =
      work_query < 4.0e9 ? static_cast<std::int64_t>(work_query > 0.0 ? work_query : 0.0)
                         : std::int64_t{1} << 40;
  WorkArray<double> work = ws.get<double>(lwork64);
  // One integer more, in front of the array the driver sees: when the reference dstebz
  // (LAPACK 3.11) fails with INFO = 2 it writes IBLOCK(M) with M = 0, the element before
  // IWORK (seen for Gram matrices that split into blocks, the largest eigenvalue alone in
  // its block, with exactly representable entries).
  WorkArray<int> iwork = ws.get<int>(static_cast<std::int64_t>(iwork_query) + 1);
  if (ws.failed()) return;
  const int lwork = static_cast<int>(lwork64);
  const int liwork = iwork_query;
  int* const iwork_data = iwork.data() == nullptr ? nullptr : iwork.data() + 1;

  ctx.dsyevr("N", "I", "L", &n, g.data(), &n, &vl, &vu, &n, &n, &abstol, &found, w.data(),
             z.data(), &n, isuppz.data(), work.data(), &lwork, iwork_data, &liwork, &info);
  if (info > 0) {
    *errflag = kEigenFailure;
    return;
  }
  *eigmax = w[0];
}

}  // namespace kestav
