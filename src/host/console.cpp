// What the library shows on the host's console and asks of it.
//
// The progress line. Inside R it goes through R's Fortran routine intpr(label, nchar, data,
// ndata): with nchar = -1 R takes the label's length from the hidden length argument that
// gfortran appends (size_t, R's FC_LEN_T), so the real length is passed there. A standalone
// build references intpr_ weakly: resolved when R has loaded the library, null otherwise,
// in which case the line goes to standard output.
//
// kestav_path_'s progress display and interrupt check (host.h). R's R_CheckUserInterrupt
// does not return when an interrupt is pending: it runs R's interrupt handling, which ends
// in a longjmp. That jump must not cross the engine's C++ frames (their destructors would
// not run and the work arrays would leak), so the check runs inside R_ToplevelExec, which
// catches the jump at its own boundary and reports it as a FALSE result; the interrupt is
// then consumed, and the R side signals it again once the call has returned (R/engine.R).
#include <cstddef>
#include <cstdio>

#include "host/host.h"

#ifdef KESTAV_R_HOST
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Print.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>
#endif

extern "C" void intpr_(const char* label, const int* nchar, const int* data, const int* ndata,
                       std::size_t label_len)
#ifndef KESTAV_R_HOST
    __attribute__((weak))
#endif
    ;

namespace kestav {
namespace host {

namespace {
constexpr char kLabel[] = "Number of lambdas completed: ";
constexpr std::size_t kLabelLength = sizeof kLabel - 1;
}  // namespace

void progress_line(void*, int m) {
  const int whole = -1, one = 1;
#ifndef KESTAV_R_HOST
  if (intpr_ == nullptr) {
    std::printf("%s%d\n", kLabel, m);
    std::fflush(stdout);
    return;
  }
#endif
  intpr_(kLabel, &whole, &m, &one, kLabelLength);
}

namespace {

// The console of the progress display: R's error stream (unbuffered, and where R prints
// its own messages), or standard error.
void show(const char* text) {
#ifdef KESTAV_R_HOST
  REprintf("%s", text);
#else
  std::fputs(text, stderr);
  std::fflush(stderr);
#endif
}

#ifdef KESTAV_R_HOST
void check_user_interrupt(void*) { R_CheckUserInterrupt(); }

// True when R's interrupt handling jumped out of the check, i.e. an interrupt was pending.
bool r_interrupted(void*) { return R_ToplevelExec(check_user_interrupt, nullptr) == FALSE; }
#endif

}  // namespace

InterruptCheck interrupt_check() {
#ifdef KESTAV_R_HOST
  return r_interrupted;
#else
  return nullptr;
#endif
}

ProgressDisplay::ProgressDisplay(double delay_seconds)
    : start_(std::chrono::steady_clock::now()), delay_seconds_(delay_seconds) {}

void ProgressDisplay::report(void* self, int done, int total) {
  auto& d = *static_cast<ProgressDisplay*>(self);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - d.start_;
  if (!d.shown_ && elapsed.count() < d.delay_seconds_) return;
  char line[96];
  // Trailing blanks cover what a longer earlier line left (the count never shrinks, but a
  // host may have written on the line meanwhile).
  std::snprintf(line, sizeof line, "\rlambda %d of %d, %.1f s   ", done, total,
                elapsed.count());
  show(line);
  d.shown_ = true;
}

void ProgressDisplay::finish() {
  if (!shown_) return;
  shown_ = false;
  show("\n");
}

}  // namespace host
}  // namespace kestav
