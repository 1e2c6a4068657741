// The extended routines' options and the errflag codes, each described once, as data: the
// option checks (valid_options), the rule of which codes keep their fits (keeps_fits) and
// the tables the library exports to its hosts (kestav_options_, kestav_code_table_) all
// read these rows, so that no host, test or decoder restates an index, a bound or a code.
#ifndef KESTAV_CORE_TABLES_H
#define KESTAV_CORE_TABLES_H

#include <climits>
#include <limits>

#include "kestav.h"

namespace kestav {

// One extended option: where it sits (iopt or ropt, and its index there), the values it
// accepts (never NaN; a bound is excluded where `flags` says so), who reads it, and the
// value of a call without a preference (NaN: the caller has to choose, as the counts that
// size the output arrays).
struct OptionSpec {
  const char* name;
  int kind;  // KESTAV_OPTION_INTEGER (iopt) or KESTAV_OPTION_REAL (ropt)
  int index;
  double lowest, highest;
  int flags;  // KESTAV_OPTION_OPEN_LOW, _OPEN_HIGH, _SOLVER0, _SOLVER1, _DESIGN_ONLY
  double default_value;
};

constexpr double kNoDefault = std::numeric_limits<double>::quiet_NaN();
constexpr double kAnyInt = static_cast<double>(INT_MAX);
constexpr double kLeastInt = static_cast<double>(INT_MIN);
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Switches are 0 or 1 (the eight routines' rule, on only for 1, applies to values callers
// never pass), the progress display 0, 1 or 2; counts and limits that the path itself
// bounds take any value. The integer options first, in index order, then the real ones.
inline constexpr OptionSpec kOptionTable[] = {
    {"solver", KESTAV_OPTION_INTEGER, KESTAV_IOPT_SOLVER, 0, 1, 0, 0},
    {"maxdf", KESTAV_OPTION_INTEGER, KESTAV_IOPT_MAXDF, kLeastInt, kAnyInt, 0, kAnyInt},
    {"maxvars", KESTAV_OPTION_INTEGER, KESTAV_IOPT_MAXVARS, kLeastInt, kAnyInt, 0, kNoDefault},
    {"nlambda", KESTAV_OPTION_INTEGER, KESTAV_IOPT_NLAMBDA, kLeastInt, kAnyInt, 0, kNoDefault},
    {"stdflag", KESTAV_OPTION_INTEGER, KESTAV_IOPT_STDFLAG, 0, 1, 0, 1},
    {"intflag", KESTAV_OPTION_INTEGER, KESTAV_IOPT_INTFLAG, 0, 1, 0, 1},
    {"maxiter", KESTAV_OPTION_INTEGER, KESTAV_IOPT_MAXITER, kLeastInt, kAnyInt, 0, 100000},
    {"lamonly", KESTAV_OPTION_INTEGER, KESTAV_IOPT_LAMONLY, 0, 1, 0, 0},
    {"trace", KESTAV_OPTION_INTEGER, KESTAV_IOPT_TRACE, 0, 1, 0, 0},
    {"crossover", KESTAV_OPTION_INTEGER, KESTAV_IOPT_CROSSOVER, 0, 1, 0, 1},
    {"max_pivots", KESTAV_OPTION_INTEGER, KESTAV_IOPT_MAX_PIVOTS, 0, kAnyInt, 0, 10000},
    {"progress", KESTAV_OPTION_INTEGER, KESTAV_IOPT_PROGRESS, 0, 2, 0, 0},
    {"screen", KESTAV_OPTION_INTEGER, KESTAV_IOPT_SCREEN, 0, 1, 0, 1},
    {"early_stop", KESTAV_OPTION_INTEGER, KESTAV_IOPT_EARLY_STOP, 0, 1, 0, 0},
    {"weighted", KESTAV_OPTION_INTEGER, KESTAV_IOPT_WEIGHTED, 0, 1, 0, 0},
    // Not even read by kestav_path_ (callers may pass an array without it).
    {"buffer_columns", KESTAV_OPTION_INTEGER, KESTAV_IOPT_BUFFER_COLUMNS, 0, kAnyInt,
     KESTAV_OPTION_DESIGN_ONLY, 0},
    {"threads", KESTAV_OPTION_INTEGER, KESTAV_IOPT_THREADS, 0, kAnyInt, 0, 0},
    {"pfl1_schedule", KESTAV_OPTION_INTEGER, KESTAV_IOPT_PFL1_SCHEDULE, 0, 1, 0, 0},
    {"lam2_schedule", KESTAV_OPTION_INTEGER, KESTAV_IOPT_LAM2_SCHEDULE, 0, 2, 0, 0},
    {"lminratio", KESTAV_OPTION_REAL, KESTAV_ROPT_LMINRATIO, -kInfinity, kInfinity, 0,
     kNoDefault},
    {"eps_abs", KESTAV_OPTION_REAL, KESTAV_ROPT_EPS_ABS, 0, kInfinity, 0, 3e-6},
    {"eps_rel", KESTAV_OPTION_REAL, KESTAV_ROPT_EPS_REL, 0, kInfinity, 0, 3e-6},
    {"epscd", KESTAV_OPTION_REAL, KESTAV_ROPT_EPSCD, KESTAV_MIN_EPSCD, kInfinity,
     KESTAV_OPTION_SOLVER0, 9e-14},
    {"gamma", KESTAV_OPTION_REAL, KESTAV_ROPT_GAMMA, 0, kInfinity,
     KESTAV_OPTION_OPEN_LOW | KESTAV_OPTION_OPEN_HIGH | KESTAV_OPTION_SOLVER1, 1},
    {"gap_tol", KESTAV_OPTION_REAL, KESTAV_ROPT_GAP_TOL, 0, kInfinity,
     KESTAV_OPTION_OPEN_LOW | KESTAV_OPTION_OPEN_HIGH, 1e-9},
};
constexpr int kOptionCount = KESTAV_OPTION_COUNT;
static_assert(sizeof kOptionTable / sizeof kOptionTable[0] == kOptionCount,
              "every option has its row");

// The rows in their places: the integer options at their iopt index, then the real ones
// at KESTAV_IOPT_COUNT + their ropt index.
constexpr bool rows_in_index_order() {
  for (int r = 0; r < kOptionCount; ++r) {
    const OptionSpec& o = kOptionTable[r];
    const int expected = o.kind == KESTAV_OPTION_INTEGER ? r : r - KESTAV_IOPT_COUNT;
    if (o.index != expected) return false;
    if ((o.kind == KESTAV_OPTION_INTEGER) != (r < KESTAV_IOPT_COUNT)) return false;
  }
  return true;
}
static_assert(rows_in_index_order(), "the option rows follow the header's indices");

// One errflag code: its value, how a returned errflag relates to it (KESTAV_CODE_VALUE,
// _ADDED or _BASE), and whether the fits stored before it stay valid.
struct CodeSpec {
  const char* name;
  int value;
  int kind;
  bool keeps_fits;
};

// The first KESTAV_CODE_COUNT rows are kestav_codes_'s, in its order; the iteration limit
// (base 0: -m) comes last, as it joined the table after the others.
inline constexpr CodeSpec kCodeTable[] = {
    {"alloc_failure", KESTAV_ALLOC_FAILURE, KESTAV_CODE_ADDED, false},
    {"no_usable_predictor", KESTAV_NO_USABLE_PREDICTOR, KESTAV_CODE_VALUE, false},
    {"invalid_argument", KESTAV_INVALID_ARGUMENT, KESTAV_CODE_VALUE, false},
    {"no_positive_factor", KESTAV_NO_POSITIVE_FACTOR, KESTAV_CODE_VALUE, false},
    {"eigen_failure", KESTAV_EIGEN_FAILURE, KESTAV_CODE_VALUE, false},
    {"maxvars_exceeded_base", KESTAV_MAXVARS_EXCEEDED_BASE, KESTAV_CODE_BASE, true},
    {"interrupted", KESTAV_INTERRUPTED, KESTAV_CODE_VALUE, true},
    {"set_capacity_exceeded_base", KESTAV_SET_CAPACITY_EXCEEDED_BASE, KESTAV_CODE_BASE, true},
    {"fit_not_finite_base", KESTAV_FIT_NOT_FINITE_BASE, KESTAV_CODE_BASE, true},
    {"iteration_limit_base", KESTAV_ITERATION_LIMIT_BASE, KESTAV_CODE_BASE, true},
};
constexpr int kCodeCount = KESTAV_CODE_TABLE_COUNT;
static_assert(sizeof kCodeTable / sizeof kCodeTable[0] == kCodeCount, "every code has its row");

// The header's rule, read off the table: 0, every negative code, and the positive codes
// whose row says so (the interrupt) keep the fits stored before them.
constexpr bool keeps_fits(int errflag) {
  if (errflag <= 0) return true;
  for (const CodeSpec& c : kCodeTable) {
    if (c.value == errflag) return c.keeps_fits;
  }
  return false;
}

// Every option of the arrays within its bounds, each checked only where it is read (its
// solver, the read-only design routine): the first step of path/entry.h's
// valid_extended_call, the one check of an extended call.
bool valid_options(const int* iopt, const double* ropt, bool read_only_design);

}  // namespace kestav

#endif
