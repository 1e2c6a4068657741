// Error codes of `errflag` shared by every routine (the public header repeats them for C).
#ifndef KESTAV_UTILITIES_CODES_H
#define KESTAV_UTILITIES_CODES_H

#include "core/workspace.h"

namespace kestav {

constexpr int kNoUsablePredictor = 7777;
constexpr int kInvalidArgument = 9999;  // a setting that would hang or divide by zero
constexpr int kNoPositiveFactor = 10000;
constexpr int kEigenFailure = 88888;
constexpr int kMaxvarsExceededBase = -10000;  // −10000 − m

// The smallest accepted tolerance of the coordinate-descent loop: smaller values are
// rejected with kInvalidArgument. A squared coefficient change below 1e-30 is a change in
// the last digits of a coefficient of unit size, which rounding may never settle.
constexpr double kMinEpscd = 1e-30;

}  // namespace kestav

#endif
