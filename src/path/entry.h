// What both entry points do around their path engine: decide which predictors take part,
// validate and clamp the penalty factors, and convert the stored fits back to the scale of
// the caller's predictors.
#ifndef KESTAV_QRAENET_ENTRY_H
#define KESTAV_QRAENET_ENTRY_H

#include "path/walk.h"
#include "core/workspace.h"

namespace kestav {

// The per-predictor work arrays both entry points own, requested in this order.
struct EntryArrays {
  EntryArrays(Workspace& ws, int nvars)
      : usable(ws.get<int>(nvars)), xmean(ws.get<double>(nvars)), xnorm(ws.get<double>(nvars)) {}

  // The path engine's view of the call: the caller's arguments with these usable flags.
  PathArgs prepared(const PathArgs& a) const {
    PathArgs p = a;
    p.usable = usable.data();
    return p;
  }

  WorkArray<int> usable;
  WorkArray<double> xmean, xnorm;
};

// Marks the non-constant predictors in usable, clears those on the exclusion list
// (exclude(1) = count k, then k 1-based indices; indices outside 1 … nvars are ignored),
// and checks that some predictor is left (else errflag = 7777) and that pfl1, then pfl2,
// has a positive entry (else 10000). On success every negative factor (and every factor
// that is not a number) is set to 0 in place and true is returned.
bool screen_predictors(int nobs, int nvars, const double* x, const int* exclude, double* pfl1,
                       double* pfl2, int* usable, int* errflag);

// After the path: converts the `stored` fits of this call unless the path failed (errflag
// > 0) or only the lambda sequence was asked for.
void finish_entry(const PathArgs& a, int stdflag, int stored, const EntryArrays& e);

// Converts fits 1 … count from the prepared scale to the caller's: beta(k, l) divided by
// xnorm(betaidx(k)) when stdflag = 1, then b0(l) −= Σ_k beta(k, l) xmean(betaidx(k)).
void to_caller_scale(int count, int stdflag, int maxvars, const int* betaidx,
                     const int* betacnt, const double* xmean, const double* xnorm, double* b0,
                     double* beta);

}  // namespace kestav

#endif
