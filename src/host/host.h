// The host side of the library: the console line and LAPACK, packed into the Context that
// every exported routine hands to the numerical code, and for kestav_path_ alone the
// interrupt check and the progress display.
#ifndef KESTAV_HOST_HOST_H
#define KESTAV_HOST_HOST_H

#include <chrono>

#include "core/context.h"

namespace kestav {
namespace host {

// Prints "Number of lambdas completed: " and m on the host's console: through R's intpr_
// inside R, on standard output in a standalone process.
void progress_line(void* unused, int m);

// The check of the user's request to stop (Context::interrupt_check) for kestav_path_:
// inside R whether an interrupt (Ctrl-C) is pending, standalone null (nobody can ask).
InterruptCheck interrupt_check();

// The progress display of kestav_path_: one line "lambda k of N, 12.3 s" (k lambda values
// of N done, the seconds since the display was made), rewritten in place after every
// lambda value on R's console (standard error in a standalone process), and ended by a
// newline in finish() once anything was shown, however the path ended.
class ProgressDisplay {
 public:
  // Reports arriving before `delay_seconds` of the call have passed show nothing.
  explicit ProgressDisplay(double delay_seconds = 0.0);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;
  ~ProgressDisplay() { finish(); }

  // Context::path_progress, with `self` the display.
  static void report(void* self, int done, int total);
  void finish();

  // Makes ctx report to this display.
  void attach(Context& ctx) {
    ctx.path_progress = report;
    ctx.path_progress_state = this;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  double delay_seconds_;
  bool shown_ = false;
};

// LAPACK's symmetric eigenvalue driver dsyevr, with its standard arguments by reference.
using Dsyevr = void (*)(const char* jobz, const char* range, const char* uplo, const int* n,
                        double* a, const int* lda, const double* vl, const double* vu,
                        const int* il, const int* iu, const double* abstol, int* m, double* w,
                        double* z, const int* ldz, int* isuppz, double* work, const int* lwork,
                        int* iwork, const int* liwork, int* info);

// The system LAPACK's dsyevr, passing the hidden lengths of the character arguments.
void system_dsyevr(const char* jobz, const char* range, const char* uplo, const int* n,
                   double* a, const int* lda, const double* vl, const double* vu, const int* il,
                   const int* iu, const double* abstol, int* m, double* w, double* z,
                   const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork,
                   const int* liwork, int* info);

// The LAPACK routines the library uses; tests substitute their own.
struct Lapack {
  Dsyevr dsyevr = system_dsyevr;
};
const Lapack& system_lapack();

// The largest eigenvalue through dsyevr (the Context's LargestEigenvalue, with `solver` a
// Lapack): the matrix, the eigenvalue array, Z and ISUPPZ in one group; then the workspace
// query, WORK and IWORK as a second group, and the computation of eigenvalue n of n only.
EigenStatus lapack_largest_eigenvalue(const void* solver, int n, Workspace& ws, MatrixFill fill,
                                      void* fill_state, double* value);

inline Context context(const Lapack& lapack = system_lapack()) {
  Context ctx;
  ctx.progress = progress_line;
  ctx.largest_eigenvalue = lapack_largest_eigenvalue;
  ctx.eigen_solver = &lapack;
  return ctx;
}

}  // namespace host
}  // namespace kestav

#endif
