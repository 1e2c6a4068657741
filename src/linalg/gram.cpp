#include "linalg/gram.h"

#include <cmath>
#include <cstdint>

#include "core/codes.h"
#include "linalg/kernels.h"

namespace kestav {
namespace {

// Forms the Gram matrix once the eigensolver holds its storage, and says why it declined.
struct GramFill {
  int nobs, ncol;
  bool outer;
  const double* x;
  bool empty = false;     // no observation or no column: nothing to decompose
  bool infinite = false;  // an entry that is not finite: no largest eigenvalue

  static bool fill(void* state, double* g) {
    GramFill& f = *static_cast<GramFill*>(state);
    if (f.nobs <= 0 || f.ncol <= 0) {
      f.empty = true;
      return false;
    }
    gram(f.outer, f.nobs, f.ncol, f.x, g);
    // Data that are not finite, or products that overflow: the reference eigensolver would
    // write past its eigenvalue array for an infinite entry before reporting a failure, so
    // it is not asked, and the failure is the one it would have reported.
    const std::int64_t order = f.outer ? f.nobs : f.ncol;
    for (std::int64_t i = 0; i < order * order; ++i) {
      if (!std::isfinite(g[i])) {
        f.infinite = true;
        return false;
      }
    }
    return true;
  }
};

}  // namespace

void lmaxgram(int nobs, int ncol, const double* x, double* eigmax, int* errflag, Context& ctx) {
  GramFill f{nobs, ncol, nobs < ncol, x};
  const int n = f.outer ? nobs : ncol;
  Workspace ws(ctx.alloc, *errflag);
  double value = 0.0;
  switch (ctx.largest_eigenvalue(ctx.eigen_solver, n, ws, &GramFill::fill, &f, &value)) {
    case EigenStatus::ok:
      *eigmax = value;
      return;
    case EigenStatus::refused:
      return;
    case EigenStatus::not_formed:
      *errflag = f.empty ? kInvalidArgument : kEigenFailure;
      return;
    case EigenStatus::failed:
      *errflag = kEigenFailure;
      return;
  }
}

}  // namespace kestav
