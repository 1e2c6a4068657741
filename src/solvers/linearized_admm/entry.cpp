/*
 * Screens the predictors, normalizes the design in place and fits the path, each step reading what
 * the one before wrote, then passes the stored fits to finish_entry.
 */
#include "solvers/linearized_admm/entry.h"

#include "path/entry.h"
#include "solvers/linearized_admm/path.h"
#include "prepare/prepare.h"

namespace kestav {

void qraenetv(const PathArgs& a, const int* exclude, int stdflag, double* sigma, double gamma,
              double* eigmax, Context& ctx) {
  Workspace ws(ctx.alloc, *a.errflag);
  EntryArrays e(ws, a.nvars);
  if (ws.failed()) return;
  if (!screen_predictors(a.nobs, a.nvars, a.x, exclude, a.pfl1, a.pfl2, e.usable.data(),
                         a.errflag)) {
    return;
  }
  normalize(a.nobs, a.nvars, a.x, e.usable.data(), stdflag, a.intflag, e.xmean.data(),
            e.xnorm.data(), eigmax, a.errflag, ctx);
  if (*a.errflag > 0) return;
  const int stored = qraenetvpath(e.prepared(a), *eigmax, sigma, gamma, ctx);
  // Reached even when the path stopped with a negative code, so fits stored before the stop are
  // finished too.
  finish_entry(a, stdflag, stored, e);
}

}  // namespace kestav
