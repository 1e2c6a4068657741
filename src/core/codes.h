// The errflag codes, for the numerical code. Their values are defined once, in the public
// header; these are the same numbers under C++ names.
#ifndef KESTAV_CORE_CODES_H
#define KESTAV_CORE_CODES_H

#include "kestav.h"

namespace kestav {

constexpr int kAllocFailure = KESTAV_ALLOC_FAILURE;  // added once per refused work array
constexpr int kNoUsablePredictor = KESTAV_NO_USABLE_PREDICTOR;
constexpr int kInvalidArgument = KESTAV_INVALID_ARGUMENT;  // a setting out of its range
constexpr int kNoPositiveFactor = KESTAV_NO_POSITIVE_FACTOR;
constexpr int kEigenFailure = KESTAV_EIGEN_FAILURE;
constexpr int kInterrupted = KESTAV_INTERRUPTED;  // the extended engine only
constexpr int kMaxvarsExceededBase = KESTAV_MAXVARS_EXCEEDED_BASE;  // −10000 − m
constexpr int kSetCapacityExceededBase = KESTAV_SET_CAPACITY_EXCEEDED_BASE;  // −20000 − m
constexpr int kFitNotFiniteBase = KESTAV_FIT_NOT_FINITE_BASE;  // −30000 − m

// The smallest accepted tolerance of the coordinate-descent loop: smaller values are
// rejected with kInvalidArgument. A squared coefficient change below 1e-30 is a change in
// the last digits of a coefficient of unit size, which rounding may never settle.
constexpr double kMinEpscd = KESTAV_MIN_EPSCD;

}  // namespace kestav

#endif
