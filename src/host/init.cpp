// Registration of the eight routines with R (compiled only in the R package, never by CMake).
//
// Each routine is registered twice, with its argument count and types:
//   .C table:       the symbol name with the trailing underscore, .C("qraenet_", ...)
//   .Fortran table: the name without it,                          .Fortran("qraenet", ...)
// R looks a string name up in the table of the interface that is called, so both styles
// resolve here, with PACKAGE = "KESTAV" and without it (R then searches every loaded DLL).
// Dynamic lookup is switched off, so only these sixteen names resolve. Symbols are not
// forced: with R_forceSymbols(dll, TRUE) R would reject the string names above and accept
// only the native symbol objects that useDynLib(.registration = TRUE) binds in the namespace.
//
// The registered types make R check every argument before the call: a double where an
// integer is declared (or the reverse) is an R error, not a misread array.
#include <cstddef>

#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "kestav.h"

namespace {

// void (*)(void) converts to any function pointer type without a cast-function-type
// warning; R stores every routine as DL_FUNC and calls it with its registered arity.
template <class F>
DL_FUNC routine(F* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(f));
}

constexpr R_NativePrimitiveArgType I = INTSXP;
constexpr R_NativePrimitiveArgType D = REALSXP;

R_NativePrimitiveArgType chkvars_types[] = {I, I, D, I};
R_NativePrimitiveArgType standardize_types[] = {I, I, D, I, I, I, D, D, D};
R_NativePrimitiveArgType normalize_types[] = {I, I, D, I, I, I, D, D, D, I};
R_NativePrimitiveArgType lmaxgram_types[] = {I, I, D, D, I};

// tau lam2 nobs nvars x y exclude pfl1 pfl2 maxdf maxvars nlambda lminratio lambdas eps
// stdflag intflag maxiter nfit b0 beta betaidx betacnt lamout niter errflag sigma lamonly
// epscd trace
R_NativePrimitiveArgType qraenet_types[] = {D, D, I, I, D, D, I, D, D, I, I, I, D, D, D,
                                            I, I, I, I, D, D, I, I, D, I, I, D, I, D, I};

// tau lam2 nobs nvars x y usable pfl1 pfl2 maxdf maxvars nlambda lminratio lambdas eps
// maxiter nfit b0 beta betaidx betacnt lamout niter errflag intflag sigma lamonly maj
// epscd trace
R_NativePrimitiveArgType qraenetpath_types[] = {D, D, I, I, D, D, I, D, D, I, I, I, D, D, D,
                                                I, I, D, D, I, I, D, I, I, I, D, I, D, D, I};

// as qraenet_ up to errflag, then sigma gamma lamonly eigmax trace
R_NativePrimitiveArgType qraenetv_types[] = {D, D, I, I, D, D, I, D, D, I, I, I, D, D, D, I,
                                             I, I, I, D, D, I, I, D, I, I, D, D, I, D, I};

// as qraenetpath_ up to errflag, then intflag eigmax sigma gamma lamonly trace
R_NativePrimitiveArgType qraenetvpath_types[] = {D, D, I, I, D, D, I, D, D, I, I, I, D, D, D,
                                                 I, I, D, D, I, I, D, I, I, I, D, D, D, I, I};

template <std::size_t N>
constexpr int count(const R_NativePrimitiveArgType (&)[N]) {
  return static_cast<int>(N);
}

#define KESTAV_ROUTINE(prefix, name) \
  { prefix, routine(&name##_), count(name##_types), name##_types }

const R_CMethodDef c_methods[] = {
    KESTAV_ROUTINE("chkvars_", chkvars),
    KESTAV_ROUTINE("standardize_", standardize),
    KESTAV_ROUTINE("normalize_", normalize),
    KESTAV_ROUTINE("lmaxgram_", lmaxgram),
    KESTAV_ROUTINE("qraenet_", qraenet),
    KESTAV_ROUTINE("qraenetpath_", qraenetpath),
    KESTAV_ROUTINE("qraenetv_", qraenetv),
    KESTAV_ROUTINE("qraenetvpath_", qraenetvpath),
    {nullptr, nullptr, 0, nullptr}};

const R_FortranMethodDef fortran_methods[] = {
    KESTAV_ROUTINE("chkvars", chkvars),
    KESTAV_ROUTINE("standardize", standardize),
    KESTAV_ROUTINE("normalize", normalize),
    KESTAV_ROUTINE("lmaxgram", lmaxgram),
    KESTAV_ROUTINE("qraenet", qraenet),
    KESTAV_ROUTINE("qraenetpath", qraenetpath),
    KESTAV_ROUTINE("qraenetv", qraenetv),
    KESTAV_ROUTINE("qraenetvpath", qraenetvpath),
    {nullptr, nullptr, 0, nullptr}};

#undef KESTAV_ROUTINE

static_assert(sizeof qraenet_types / sizeof qraenet_types[0] == 30, "qraenet_ has 30 arguments");
static_assert(sizeof qraenetpath_types / sizeof qraenetpath_types[0] == 30,
              "qraenetpath_ has 30 arguments");
static_assert(sizeof qraenetv_types / sizeof qraenetv_types[0] == 31,
              "qraenetv_ has 31 arguments");
static_assert(sizeof qraenetvpath_types / sizeof qraenetvpath_types[0] == 30,
              "qraenetvpath_ has 30 arguments");

}  // namespace

extern "C" attribute_visible void R_init_KESTAV(DllInfo* dll) {
  R_registerRoutines(dll, c_methods, nullptr, fortran_methods, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, FALSE);
}
