#include "solvers/coordinate_admm/entry.h"

#include "path/entry.h"
#include "solvers/coordinate_admm/path.h"
#include "prepare/prepare.h"

namespace kestav {

void qraenet(const PathArgs& a, const int* exclude, int stdflag, const double* sigma,
             double epscd, Context& ctx) {
  Workspace ws(ctx.alloc, *a.errflag);
  EntryArrays e(ws, a.nvars);
  WorkArray<double> maj = ws.get<double>(a.nvars);
  if (ws.failed()) return;
  if (!screen_predictors(a.nobs, a.nvars, a.x, exclude, a.pfl1, a.pfl2, e.usable.data(),
                         a.errflag)) {
    return;
  }
  standardize(a.nobs, a.nvars, a.x, e.usable.data(), stdflag, a.intflag, e.xmean.data(),
              e.xnorm.data(), maj.data());
  const int stored = qraenetpath(e.prepared(a), sigma, maj.data(), epscd, ctx);
  finish_entry(a, stdflag, stored, e);
}

}  // namespace kestav
