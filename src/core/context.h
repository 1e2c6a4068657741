// What the numerical code needs from its host, handed down explicitly: memory for work
// arrays, the console line of the path walk, and the largest eigenvalue of a symmetric
// matrix.
//
// host/ fills a Context for every exported call; tests build their own to refuse work
// arrays, capture the progress line or make the eigensolver fail. The numerical code knows
// nothing else about the host: it never sees LAPACK's calling conventions or R.
#ifndef KESTAV_CORE_CONTEXT_H
#define KESTAV_CORE_CONTEXT_H

#include "core/workspace.h"

namespace kestav {

// How a request for the largest eigenvalue ended.
enum class EigenStatus {
  ok,
  refused,     // a work array was refused (accounted in the Workspace's errflag)
  not_formed,  // the matrix fill declined: there is no matrix to decompose
  failed,      // the eigensolver reported a failure
};

// Writes the n × n symmetric matrix (column-major, both triangles or the lower one) into
// `a`; false when it cannot be formed (the caller's fill state says why).
using MatrixFill = bool (*)(void* state, double* a);

// The largest eigenvalue of the symmetric n × n matrix that `fill` writes. The solver
// obtains the matrix storage and its own work arrays through `ws`, in one group, and calls
// `fill` only once all of them were obtained; it obtains further work arrays as a second
// group. `value` is written only when the result is ok.
using LargestEigenvalue = EigenStatus (*)(const void* solver, int n, Workspace& ws,
                                          MatrixFill fill, void* fill_state, double* value);

// Prints the progress line for the lambda index `m`.
using ProgressSink = void (*)(void* state, int m);

struct Context {
  Allocator alloc;
  ProgressSink progress = nullptr;
  void* progress_state = nullptr;
  LargestEigenvalue largest_eigenvalue = nullptr;
  const void* eigen_solver = nullptr;  // the state largest_eigenvalue works with

  void print_progress(int m) {
    if (progress != nullptr) progress(progress_state, m);
  }
};

}  // namespace kestav

#endif
