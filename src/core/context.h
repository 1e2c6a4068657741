// What the numerical code needs from its host, handed down explicitly: memory for work
// arrays, the console line of the path walk, the largest eigenvalue of a symmetric
// matrix, and (for the extended engine) whether the user asked the call to stop and where
// to report how far the path has come.
//
// host/ fills a Context for every exported call; tests build their own to refuse work
// arrays, capture the progress line or make the eigensolver fail. The numerical code knows
// nothing else about the host: it never sees LAPACK's calling conventions or R.
#ifndef KESTAV_CORE_CONTEXT_H
#define KESTAV_CORE_CONTEXT_H

#include <chrono>

#include "core/parallel.h"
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

// True when the host's user asked the running call to stop (R: a pending interrupt).
using InterruptCheck = bool (*)(void* state);

// Lambda value `done` of `total` is finished (done = 0: the walk starts).
using PathProgress = void (*)(void* state, int done, int total);

struct Context {
  Allocator alloc;
  ProgressSink progress = nullptr;
  void* progress_state = nullptr;
  LargestEigenvalue largest_eigenvalue = nullptr;
  const void* eigen_solver = nullptr;  // the state largest_eigenvalue works with
  // Both null for the eight routines, which neither stop early nor report progress.
  InterruptCheck interrupt_check = nullptr;
  void* interrupt_state = nullptr;
  PathProgress path_progress = nullptr;
  void* path_progress_state = nullptr;
  // The threads of the extended routines' independent loops (core/parallel.h); null for
  // the eight routines, which run on the calling thread alone.
  ThreadPool* pool = nullptr;

  void print_progress(int m) {
    if (progress != nullptr) progress(progress_state, m);
  }
  void report_progress(int done, int total) {
    if (path_progress != nullptr) path_progress(path_progress_state, done, total);
  }

  // Whether anyone can ask this call to stop.
  bool watched() const { return interrupt_check != nullptr; }

  // Whether the user asked to stop. Cheap enough to ask after every iteration: the host is
  // asked at most every kPollInterval, and a stop once seen stays seen.
  bool interrupted() {
    if (interrupt_check == nullptr || stop_seen_) return stop_seen_;
    const auto now = std::chrono::steady_clock::now();
    if (polled_ && now - last_poll_ < kPollInterval) return false;
    polled_ = true;
    last_poll_ = now;
    stop_seen_ = interrupt_check(interrupt_state);
    return stop_seen_;
  }

 private:
  static constexpr std::chrono::milliseconds kPollInterval{50};
  std::chrono::steady_clock::time_point last_poll_{};
  bool polled_ = false;
  bool stop_seen_ = false;
};

}  // namespace kestav

#endif
