#include "qraenetv/qraenetv.h"

#include "qraenet/entry.h"
#include "qraenetv/qraenetvpath.h"
#include "utilities/prepare.h"

namespace kestav {

void qraenetv(const PathArgs& a, const int* exclude, int stdflag, double* sigma, double gamma,
              double* eigmax, Context& ctx) {
  Workspace ws(ctx.alloc, *a.errflag);
  WorkArray<int> usable = ws.get<int>(a.nvars);
  WorkArray<double> xmean = ws.get<double>(a.nvars);
  WorkArray<double> xnorm = ws.get<double>(a.nvars);
  if (ws.failed()) return;

  if (!screen_predictors(a.nobs, a.nvars, a.x, exclude, a.pfl1, a.pfl2, usable.data(),
                         a.errflag)) {
    return;
  }
  normalize(a.nobs, a.nvars, a.x, usable.data(), stdflag, a.intflag, xmean.data(),
            xnorm.data(), eigmax, a.errflag, ctx);
  if (*a.errflag > 0) return;

  PathArgs prepared = a;
  prepared.usable = usable.data();
  const int stored = qraenetvpath(prepared, *eigmax, sigma, gamma, ctx);
  if (*a.errflag > 0 || a.lamonly == 1) return;
  to_caller_scale(stored, stdflag, a.maxvars, a.betaidx, a.betacnt, xmean.data(), xnorm.data(),
                  a.b0, a.beta);
}

}  // namespace kestav
