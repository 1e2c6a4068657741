#include "linalg/sparse_lu.h"

#include <klu.h>

#include <new>

namespace kestav {

namespace {

// The pivot of a column is its largest entry unless the diagonal is at least this fraction
// of it. KLU's default, 0.001, keeps more of the ordering; the simplex reuses the factors
// for many solves and updates, and ten times the growth bound costs it more than the fill.
constexpr double kPivotThreshold = 0.1;

}  // namespace

static_assert(sizeof(klu_common) <= 512, "SparseLu::common_ holds a klu_common");

namespace {

// KLU's solves and its estimate take its settings writable, to record their statistics.
klu_common* common_of(const unsigned char* storage) {
  return const_cast<klu_common*>(reinterpret_cast<const klu_common*>(storage));
}

}  // namespace

SparseLu::SparseLu() {
  klu_common* common = new (common_) klu_common;
  klu_defaults(common);
  common->tol = kPivotThreshold;
  common->halt_if_singular = 1;
}

SparseLu::~SparseLu() { release(); }

void SparseLu::release() {
  klu_common* common = common_of(common_);
  if (numeric_ != nullptr) {
    klu_numeric* numeric = static_cast<klu_numeric*>(numeric_);
    klu_free_numeric(&numeric, common);
    numeric_ = nullptr;
  }
  if (symbolic_ != nullptr) {
    klu_symbolic* symbolic = static_cast<klu_symbolic*>(symbolic_);
    klu_free_symbolic(&symbolic, common);
    symbolic_ = nullptr;
  }
  n_ = 0;
}

// KLU takes its index arrays as writable but only reads them.
SparseLu::Result SparseLu::factor(int n, const int* col_start, const int* row,
                                  const double* value, double max_entries) {
  release();
  klu_common* common = common_of(common_);
  int* ap = const_cast<int*>(col_start);
  int* ai = const_cast<int*>(row);
  klu_symbolic* symbolic = klu_analyze(n, ap, ai, common);
  if (symbolic == nullptr) return Result::singular;
  symbolic_ = symbolic;
  // The ordering's estimate of L and U, without the row exchanges of pivoting.
  if (symbolic->lnz + symbolic->unz + static_cast<double>(symbolic->nzoff) > max_entries) {
    release();
    return Result::too_dense;
  }
  klu_numeric* numeric = klu_factor(ap, ai, const_cast<double*>(value), symbolic, common);
  if (numeric == nullptr || common->status != KLU_OK) {
    if (numeric != nullptr) klu_free_numeric(&numeric, common);
    release();
    return Result::singular;
  }
  numeric_ = numeric;
  n_ = n;
  if (static_cast<double>(factor_nonzeros()) > max_entries) {
    release();
    return Result::too_dense;
  }
  return Result::factored;
}

double SparseLu::pivot_ratio() const {
  if (n_ == 0) return 1.0;
  klu_common* common = common_of(common_);
  klu_rcond(static_cast<klu_symbolic*>(symbolic_), static_cast<klu_numeric*>(numeric_), common);
  return common->rcond;
}

void SparseLu::solve(double* rhs) const {
  if (n_ == 0) return;
  klu_common* common = common_of(common_);
  klu_solve(static_cast<klu_symbolic*>(symbolic_), static_cast<klu_numeric*>(numeric_), n_, 1,
            rhs, common);
}

void SparseLu::solve_transposed(double* rhs) const {
  if (n_ == 0) return;
  klu_common* common = common_of(common_);
  klu_tsolve(static_cast<klu_symbolic*>(symbolic_), static_cast<klu_numeric*>(numeric_), n_, 1,
             rhs, common);
}

long SparseLu::factor_nonzeros() const {
  if (n_ == 0) return 0;
  const klu_numeric* numeric = static_cast<const klu_numeric*>(numeric_);
  return static_cast<long>(numeric->lnz) + static_cast<long>(numeric->unz) +
         static_cast<long>(numeric->nzoff);
}

}  // namespace kestav
