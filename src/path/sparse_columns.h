// Sums of many prepared columns read from a sparse design instead of the buffer of its
// dense prepared columns. Polish forms the residual rates of an edge as
//
//   δ = shift − Σ_a d_a x̃_a,   x̃_a = (x_a − μ_a) / s_a,
//
// which over dense prepared columns costs n operations per active predictor: on a
// 20000 × 15000 design of density 5e-4 with 2000 active predictors, half of a path's time.
// Over the raw sparse columns the centring folds into one constant,
//
//   δ_i = shift + Σ_a d_a μ_a / s_a − Σ_a (d_a / s_a) x_ia,
//
// and the sum costs n plus the nonzeros of the active columns.
//
// A working set over a sparse design reads its members' columns the same way, in place
// (SparseSetDesign): the solver's coordinate steps, polish, the certificates and the check
// need no dense copy of any column, only the vectors of n entries they work on.
#ifndef KESTAV_PATH_SPARSE_COLUMNS_H
#define KESTAV_PATH_SPARSE_COLUMNS_H

#include <cstdint>

#include "linalg/kernels.h"
#include "path/design.h"

namespace kestav {

// The design of a working set over a sparse design (an ImplicitDesign over compressed
// sparse columns, or any design whose sparse_column gives them): the source's own columns,
// member j in slot slots[j] of slot_count (the per-column arrays of polish are per slot).
// Every operation but the gathering of a row (which writes by slot) is the source's, so
// the set forms no column and its members cost only their stored entries.
class SparseSetDesign : public Design {
 public:
  SparseSetDesign(const Design& source, const int* slots, int slot_count)
      : Design(source.nobs(), source.nvars()), source_(source), slots_(slots),
        slot_count_(slot_count) {}

  double dot(int j, const double* u) const override { return source_.dot(j, u); }
  void products(const int* usable, const double* u, double* out,
                ThreadPool* pool) const override {
    source_.products(usable, u, out, pool);
  }
  void add_gathered_products(const int* usable, const int* rows, const double* v, int count,
                             double* out, ThreadPool* pool) const override {
    source_.add_gathered_products(usable, rows, v, count, out, pool);
  }
  void gather_row(std::int64_t i, const int* usable, double* out,
                  std::int64_t stride) const override;
  double abs_dot(int j, const double* v) const override { return source_.abs_dot(j, v); }
  double max_abs(int j) const override { return source_.max_abs(j); }
  void axpy(int j, double a, double* y, std::int64_t begin, std::int64_t end) const override {
    source_.axpy(j, a, y, begin, end);
  }
  void combination(double shift, const int* columns, const double* coef, int count, int extra,
                   double extra_coef, double* out, ThreadPool* pool) const override {
    source_.combination(shift, columns, coef, count, extra, extra_coef, out, pool);
  }
  double entry(std::int64_t i, int j) const override { return source_.entry(i, j); }
  void column(int j, double* out) const override { source_.column(j, out); }
  bool holds_columns() const override { return false; }
  double product_scale(int j, const double* weights, double total) const override {
    return source_.product_scale(j, weights, total);
  }
  double loss_abs_sum(int j, const double* weights) const override {
    return source_.loss_abs_sum(j, weights);
  }
  bool sparse() const override { return true; }
  bool sparse_column(int j, SparseColumn& out) const override {
    return source_.sparse_column(j, out);
  }
  int slot(int j) const override { return slots_[j]; }
  int slot_count() const override { return slot_count_; }

 private:
  const Design& source_;
  const int* slots_;
  int slot_count_;
};

// x̃_jᵀu over a column's stored entries, with Σ_i u_i given (`total`):
// (Σ_k value_k u_{row_k} − centre·total) / scale.
inline double sparse_dot(const SparseColumn& c, const double* u, double total) {
  double s = 0.0;
  for (int k = 0; k < c.count; ++k) s += c.value[k] * u[c.row[k]];
  return (s - c.centre * total) / c.scale;
}

// ‖M(u − v)‖ and ‖M w‖ for M the usable prepared columns of `design` as rows (with a row
// of ones first when `ones_row`): linalg's column_product_norms for a design that does not
// hold its columns, each product over a column's stored entries where the design has them.
ProductNorms design_product_norms(const Design& design, const int* usable, bool ones_row,
                                  const double* u, const double* v, const double* w);

// out[i] = shift − Σ_k d_k x̃_{j_k, i} for i < nobs, over the `count` prepared columns
// j_k = columns[k] of a sparse design (design.raw().sparse()), d_k = coef[k].
void subtract_prepared_columns(const ImplicitDesign& design, double shift, const int* columns,
                               const double* coef, int count, double* out);

// out += c x̃_j for one prepared column of a sparse design.
void add_prepared_column(const ImplicitDesign& design, int j, double c, double* out);

}  // namespace kestav

#endif
