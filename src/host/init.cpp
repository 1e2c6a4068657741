// Registration of the routines with R (compiled only in the R package, never by CMake): the
// eight routines, the extended path routines and the option and code tables for .C and
// .Fortran, and the package's own path call (host/rcall.cpp) for .Call.
//
// Each routine is registered twice, with its argument count and types:
//   .C table:       the symbol name with the trailing underscore, .C("qraenet_", ...)
//   .Fortran table: the name without it,                          .Fortran("qraenet", ...)
// R looks a string name up in the table of the interface that is called, so both styles
// resolve here, with PACKAGE = "KESTAV" and without it (R then searches every loaded DLL).
// Dynamic lookup is switched off, so only the registered names resolve. Symbols are not
// forced: with R_forceSymbols(dll, TRUE) R would reject the string names above and accept
// only the native symbol objects that useDynLib(.registration = TRUE) binds in the namespace.
//
// The counts and types come from the prototypes in kestav.h themselves (int* is INTSXP,
// double* REALSXP), so they cannot drift from them. The registered types make R check every
// argument before the call: a double where an integer is declared (or the reverse) is an R
// error, not a misread array.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "kestav.h"

namespace {

template <class T>
struct RType;
template <>
struct RType<int*> {
  static constexpr R_NativePrimitiveArgType value = INTSXP;
};
template <>
struct RType<double*> {
  static constexpr R_NativePrimitiveArgType value = REALSXP;
};
// The tables' names: a raw vector of KESTAV_NAME_SIZE bytes per row.
template <>
struct RType<char*> {
  static constexpr R_NativePrimitiveArgType value = RAWSXP;
};

// The argument types of a routine, read off its prototype.
template <class... A>
struct Signature {
  static constexpr int count = sizeof...(A);
  static R_NativePrimitiveArgType* types() {
    static R_NativePrimitiveArgType t[] = {RType<A>::value...};
    return t;
  }
};
template <class... A>
Signature<A...> signature(void (*)(A...)) {
  return {};
}

// void (*)(void) converts to any function pointer type without a cast-function-type
// warning; R stores every routine as DL_FUNC and calls it with its registered arity.
template <class F>
DL_FUNC routine(F* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(f));
}

#define KESTAV_ROUTINE(name, symbol)                             \
  {                                                              \
    name, routine(&symbol), decltype(signature(&symbol))::count, \
        decltype(signature(&symbol))::types()                    \
  }
#define KESTAV_BOTH(list) list(chkvars) list(standardize) list(normalize) list(lmaxgram) \
    list(qraenet) list(qraenetpath) list(qraenetv) list(qraenetvpath) list(kestav_path) \
    list(kestav_codes) list(kestav_path_design) list(kestav_options) list(kestav_code_table)
#define KESTAV_C_ENTRY(base) KESTAV_ROUTINE(#base "_", base##_),
#define KESTAV_FORTRAN_ENTRY(base) KESTAV_ROUTINE(#base, base##_),

}  // namespace

// host/rcall.cpp: the package's own path call, registered for .Call.
extern "C" SEXP kestav_path_call(SEXP x, SEXP xp, SEXP xi, SEXP dims, SEXP y, SEXP weights,
                                 SEXP exclude, SEXP pfl1, SEXP pfl2, SEXP iopt, SEXP ropt,
                                 SEXP lambdas, SEXP sigma, SEXP tau, SEXP lam2);

extern "C" attribute_visible void R_init_KESTAV(DllInfo* dll) {
  static const R_CMethodDef c_methods[] = {KESTAV_BOTH(KESTAV_C_ENTRY){nullptr, nullptr, 0, nullptr}};
  static const R_FortranMethodDef fortran_methods[] = {
      KESTAV_BOTH(KESTAV_FORTRAN_ENTRY){nullptr, nullptr, 0, nullptr}};
  static const R_CallMethodDef call_methods[] = {
      {"kestav_path_call", reinterpret_cast<DL_FUNC>(&kestav_path_call), 15},
      {nullptr, nullptr, 0}};
  R_registerRoutines(dll, c_methods, call_methods, fortran_methods, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, FALSE);
}
