// What the numerical code needs from its host, handed down explicitly: memory for work
// arrays, the console line of the path engines, and the symmetric eigenvalue driver.
//
// host/ fills a Context for every exported call; tests build their own to refuse work
// arrays, capture the progress line or make the eigenvalue driver fail. The numerical code
// knows nothing else about the host.
#ifndef KESTAV_UTILITIES_CONTEXT_H
#define KESTAV_UTILITIES_CONTEXT_H

#include "core/workspace.h"

namespace kestav {

// The LAPACK driver dsyevr, eigenvalues only, with its standard arguments by reference.
using EigenDriver = void (*)(const char* jobz, const char* range, const char* uplo, const int* n,
                             double* a, const int* lda, const double* vl, const double* vu,
                             const int* il, const int* iu, const double* abstol, int* m,
                             double* w, double* z, const int* ldz, int* isuppz, double* work,
                             const int* lwork, int* iwork, const int* liwork, int* info);

// Prints the progress line for the lambda index `m`.
using ProgressSink = void (*)(void* state, int m);

struct Context {
  Allocator alloc;
  ProgressSink progress = nullptr;
  void* progress_state = nullptr;
  EigenDriver dsyevr = nullptr;

  void print_progress(int m) {
    if (progress != nullptr) progress(progress_state, m);
  }
};

}  // namespace kestav

#endif
