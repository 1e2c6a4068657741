// The host side of the library: the console line and the LAPACK binding, packed into the
// Context every exported routine hands to the numerical code.
#ifndef KESTAV_HOST_HOST_H
#define KESTAV_HOST_HOST_H

#include "core/context.h"

namespace kestav {
namespace host {

// Prints "Number of lambdas completed: " and m on the host's console: through R's intpr_
// inside R, on standard output in a standalone process.
void progress_line(void* unused, int m);

// The system LAPACK's dsyevr, passing the hidden lengths of the character arguments.
void dsyevr(const char* jobz, const char* range, const char* uplo, const int* n, double* a,
            const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
            const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
            double* work, const int* lwork, int* iwork, const int* liwork, int* info);

inline Context context() {
  Context ctx;
  ctx.progress = progress_line;
  ctx.dsyevr = dsyevr;
  return ctx;
}

}  // namespace host
}  // namespace kestav

#endif
