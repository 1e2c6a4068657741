#include "qraenet/qraenet.h"

#include "qraenet/entry.h"
#include "qraenet/qraenetpath.h"
#include "utilities/prepare.h"

namespace kestav {

void qraenet(const PathArgs& a, const int* exclude, int stdflag, const double* sigma,
             double epscd, Context& ctx) {
  Workspace ws(ctx.alloc, *a.errflag);
  WorkArray<int> usable = ws.get<int>(a.nvars);
  WorkArray<double> xmean = ws.get<double>(a.nvars);
  WorkArray<double> xnorm = ws.get<double>(a.nvars);
  WorkArray<double> maj = ws.get<double>(a.nvars);
  if (ws.failed()) return;

  if (!screen_predictors(a.nobs, a.nvars, a.x, exclude, a.pfl1, a.pfl2, usable.data(),
                         a.errflag)) {
    return;
  }
  standardize(a.nobs, a.nvars, a.x, usable.data(), stdflag, a.intflag, xmean.data(),
              xnorm.data(), maj.data());

  PathArgs prepared = a;
  prepared.usable = usable.data();
  const int stored = qraenetpath(prepared, sigma, maj.data(), epscd, ctx);
  if (*a.errflag > 0 || a.lamonly == 1) return;
  to_caller_scale(stored, stdflag, a.maxvars, a.betaidx, a.betacnt, xmean.data(), xnorm.data(),
                  a.b0, a.beta);
}

}  // namespace kestav
