// The .Call entry of the R package's path fits (compiled only in the R package, never by
// CMake): R's vectors are read in place, none is written, and the results come back in
// vectors allocated here.
//
// .C copies every argument on the way in and again on the way out, and kestav_path_
// overwrites its design with the prepared one, so a fit through .C held the design about
// three times over. Here a design in R's memory, a double matrix or the slots of a
// dgCMatrix, goes to kestav_path_design_ as it is whenever that routine can fit the call
// (the coordinate-descent solver with the crossover and working sets on: R's defaults).
// Any other call runs kestav_path_ on one dense copy made here, of a dense or a sparse x.
//
// Every length is checked before anything is allocated or called: an inconsistent argument
// is an R error naming it, raised while nothing but R's own objects exists, so R's jump
// crosses no C++ frame that owns anything.
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kestav.h"

namespace {

void need(bool ok, const char* message) {
  if (!ok) Rf_error("%s", message);
}

bool is_real(SEXP v) { return TYPEOF(v) == REALSXP; }
bool is_int(SEXP v) { return TYPEOF(v) == INTSXP; }

// The element names of the list this entry returns.
const char* const kNames[] = {"nfit",   "b0",      "beta",     "betaidx", "betacnt",
                              "lamout", "fit_real", "fit_int", "info",    "errflag"};

}  // namespace

// x: the dense design (nobs × nvars doubles) or the @x slot of a dgCMatrix; xp, xi: its @p
// and @i slots, or NULL for a dense x. pfl1 and pfl2 are copied (the routine clamps them).
extern "C" SEXP kestav_path_call(SEXP x, SEXP xp, SEXP xi, SEXP dims, SEXP y, SEXP weights,
                                 SEXP exclude, SEXP pfl1, SEXP pfl2, SEXP iopt, SEXP ropt,
                                 SEXP lambdas, SEXP sigma, SEXP tau, SEXP lam2) {
  need(is_int(dims) && XLENGTH(dims) == 2, "'dims' must hold nobs and nvars");
  const int nobs = INTEGER(dims)[0], nvars = INTEGER(dims)[1];
  need(nobs >= 1 && nvars >= 1, "'x' must have a row and a column");
  const bool sparse = !Rf_isNull(xp);
  need(is_real(x), "'x' must be stored as double");
  if (sparse) {
    need(is_int(xp) && XLENGTH(xp) == static_cast<R_xlen_t>(nvars) + 1,
         "'x': the column starts (@p) must hold ncol(x) + 1 integers");
    need(is_int(xi) && XLENGTH(xi) == XLENGTH(x),
         "'x': the row indices (@i) and the values (@x) must have one length");
    need(INTEGER(xp)[nvars] == XLENGTH(x), "'x': the last column start (@p) must be the entry count");
  } else {
    need(XLENGTH(x) == static_cast<R_xlen_t>(nobs) * nvars, "'x' must hold nobs * nvars values");
  }
  need(is_real(y) && XLENGTH(y) == nobs, "'y' must hold one double per row of 'x'");
  need(is_int(iopt) && XLENGTH(iopt) >= KESTAV_IOPT_COUNT, "'iopt' is too short");
  need(is_real(ropt) && XLENGTH(ropt) >= KESTAV_ROPT_COUNT, "'ropt' is too short");
  const int* io = INTEGER(iopt);
  const bool weighted = io[KESTAV_IOPT_WEIGHTED] == 1;
  need(is_real(weights) && (!weighted || XLENGTH(weights) == nobs),
       "'weights' must hold one double per row of 'x'");
  need(is_int(exclude) && XLENGTH(exclude) >= 1 && INTEGER(exclude)[0] >= 0 &&
           XLENGTH(exclude) > INTEGER(exclude)[0],
       "'exclude' must hold a count and that many indices");
  const int nlambda = io[KESTAV_IOPT_NLAMBDA] > 0 ? io[KESTAV_IOPT_NLAMBDA] : 0;
  // A schedule of factors holds a column per lambda value, one of levels a level per value.
  const R_xlen_t l1_columns = io[KESTAV_IOPT_PFL1_SCHEDULE] == 1 ? nlambda : 1;
  const R_xlen_t levels = io[KESTAV_IOPT_LAM2_SCHEDULE] == 1 ? nlambda : 1;
  need(is_real(pfl1) && XLENGTH(pfl1) == static_cast<R_xlen_t>(nvars) * l1_columns,
       "'penalty.factor' must hold ncol(x) doubles per column of its schedule");
  need(is_real(pfl2) && XLENGTH(pfl2) == nvars, "'pf2' must hold ncol(x) doubles");
  const int maxvars = io[KESTAV_IOPT_MAXVARS] > 0 ? io[KESTAV_IOPT_MAXVARS] : 0;
  need(is_real(lambdas) && XLENGTH(lambdas) >= nlambda, "'lambda' is too short");
  need(is_real(sigma) && XLENGTH(sigma) >= nlambda, "'sigma' is too short");
  need(is_real(tau) && XLENGTH(tau) == 1, "'tau' must be a number");
  need(is_real(lam2) && XLENGTH(lam2) == levels, "'lam2' must be a number, or one per lambda");
  need(static_cast<double>(maxvars) * nlambda < 4e9, "'pmax' times 'nlambda' is too large");

  SEXP out = PROTECT(Rf_allocVector(VECSXP, 10));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 10));
  for (int k = 0; k < 10; ++k) SET_STRING_ELT(names, k, Rf_mkChar(kNames[k]));
  Rf_setAttrib(out, R_NamesSymbol, names);
  const auto real = [&](int k, R_xlen_t n) {
    SEXP v = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, k, v);
    std::fill(REAL(v), REAL(v) + n, 0.0);
    return REAL(v);
  };
  const auto integer = [&](int k, R_xlen_t n) {
    SEXP v = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(out, k, v);
    std::fill(INTEGER(v), INTEGER(v) + n, 0);
    return INTEGER(v);
  };
  int* nfit = integer(0, 1);
  double* b0 = real(1, nlambda);
  double* beta = real(2, static_cast<R_xlen_t>(maxvars) * nlambda);
  int* betaidx = integer(3, maxvars);
  int* betacnt = integer(4, nlambda);
  double* lamout = real(5, nlambda);
  double* fit_real = real(6, static_cast<R_xlen_t>(KESTAV_FIT_REAL) * nlambda);
  int* fit_int = integer(7, static_cast<R_xlen_t>(KESTAV_FIT_INT) * nlambda);
  double* info = real(8, KESTAV_INFO_COUNT);
  int* errflag = integer(9, 1);
  SEXP f1 = PROTECT(Rf_duplicate(pfl1));
  SEXP f2 = PROTECT(Rf_duplicate(pfl2));

  double t = REAL(tau)[0];
  double* l2 = REAL(lam2);  // read only
  int n = nobs, p = nvars;
  // The routines take every argument by reference without const; the inputs below are
  // read only (kestav.h), so R's vectors are passed as they are.
  int* iop = INTEGER(iopt);
  double* w = weighted ? REAL(weights) : nullptr;
  const bool read_only = io[KESTAV_IOPT_SOLVER] == 0 && io[KESTAV_IOPT_CROSSOVER] == 1 &&
                         io[KESTAV_IOPT_SCREEN] == 1;
  if (read_only) {
    int xtype = sparse ? 1 : 0;
    int unused = 0;
    kestav_path_design_(&t, l2, &n, &p, &xtype, REAL(x), sparse ? INTEGER(xp) : &unused,
                        sparse ? INTEGER(xi) : &unused, REAL(y), w, INTEGER(exclude), REAL(f1),
                        REAL(f2), iop, REAL(ropt), REAL(lambdas), REAL(sigma), nfit, b0, beta,
                        betaidx, betacnt, lamout, fit_real, fit_int, info, errflag);
  } else {
    // kestav_path_ prepares its design in place: it gets a copy, dense in any case.
    SEXP copy = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(nobs) * nvars));
    double* c = REAL(copy);
    if (sparse) {
      std::fill(c, c + XLENGTH(copy), 0.0);
      const int* start = INTEGER(xp);
      const int* row = INTEGER(xi);
      const double* v = REAL(x);
      for (int j = 0; j < nvars; ++j) {
        for (int k = start[j]; k < start[j + 1]; ++k) {
          // A layout the design routine would refuse is refused here too.
          if (k < 0 || k >= XLENGTH(x) || row[k] < 0 || row[k] >= nobs) {
            *errflag = KESTAV_INVALID_ARGUMENT;
            UNPROTECT(5);
            return out;
          }
          c[static_cast<std::int64_t>(j) * nobs + row[k]] = v[k];
        }
      }
    } else {
      std::memcpy(c, REAL(x), sizeof(double) * XLENGTH(copy));
    }
    kestav_path_(&t, l2, &n, &p, c, REAL(y), w, INTEGER(exclude), REAL(f1), REAL(f2), iop,
                 REAL(ropt), REAL(lambdas), REAL(sigma), nfit, b0, beta, betaidx, betacnt,
                 lamout, fit_real, fit_int, info, errflag);
    UNPROTECT(1);
  }
  UNPROTECT(4);
  return out;
}
