// The prepared design as the engine sees it: the operations on its columns that the
// solvers, working sets, polish and certificates need, whatever holds the data.
//
// Every operation is on the prepared columns x̃_j = (x_j − μ_j)/s_j (μ_j = 0 without
// centring, s_j = 1 without scaling): an implementation that keeps the raw data applies the
// centring and the scaling inside. Implementations:
//
//   DenseDesign     (path/dense_design.h) prepared columns in memory: the design prepared
//                   in place, or a working set's buffer of prepared columns over a dense
//                   read-only design;
//   ImplicitDesign  (below) a caller's design read in place, dense or in compressed
//                   sparse columns, never prepared as a whole;
//   SparseSetDesign (path/sparse_columns.h) a working set's members over a sparse
//                   ImplicitDesign, read in place.
//
// Row ranges (axpy's begin and end) and products that are sums over the rows leave room for
// a row block of a design partitioned by observations, whose products would be summed over
// the blocks.
#ifndef KESTAV_PATH_DESIGN_H
#define KESTAV_PATH_DESIGN_H

#include <cstdint>

#include "prepare/design.h"

namespace kestav {

class ThreadPool;

// Prepared columns in memory as the fused kernels of the ADMM iterations read them
// (linalg/kernels.h): nobs × nvars column-major at x, or, when the table is set, column j
// at columns[j].
struct DenseLayout {
  const double* x = nullptr;
  const double* const* columns = nullptr;
};

// A prepared column from a sparse design: x̃_j = (x_j − centre) / scale, x_j zero but for
// its `count` stored entries value[k] at the increasing rows row[k].
struct SparseColumn {
  const int* row = nullptr;
  const double* value = nullptr;
  int count = 0;
  double centre = 0.0;
  double scale = 1.0;
};

class Design {
 public:
  Design(std::int64_t nobs, int nvars) : nobs_(nobs > 0 ? nobs : 0), nvars_(nvars) {}
  virtual ~Design() = default;

  std::int64_t nobs() const { return nobs_; }
  int nvars() const { return nvars_; }

  // x̃_jᵀu (u: nobs entries).
  virtual double dot(int j, const double* u) const = 0;
  // out[j] = x̃_jᵀu for every j with usable[j] ≠ 0, a column per thread of `pool` (null:
  // the calling thread); the same bits for any pool.
  virtual void products(const int* usable, const double* u, double* out,
                        ThreadPool* pool) const = 0;
  // out[j] += Σ_k x̃_{rows[k], j} v_k (the sum in increasing k, then added) for every j with
  // usable[j] ≠ 0, a range of columns per thread of `pool`.
  virtual void add_gathered_products(const int* usable, const int* rows, const double* v,
                                     int count, double* out, ThreadPool* pool) const = 0;
  // Row i gathered for a basis: out[slot(j)·stride] = x̃_ij for every j with usable[j] ≠ 0.
  virtual void gather_row(std::int64_t i, const int* usable, double* out,
                          std::int64_t stride) const = 0;
  // Σ_i |x̃_ij v_i| (v null: Σ_i |x̃_ij|), in increasing i.
  virtual double abs_dot(int j, const double* v) const = 0;
  // max_i |x̃_ij|.
  virtual double max_abs(int j) const = 0;
  // y_i += a x̃_ij for begin ≤ i < end.
  virtual void axpy(int j, double a, double* y, std::int64_t begin, std::int64_t end) const = 0;
  // out = shift − Σ_k coef_k x̃_{columns[k]} + extra_coef x̃_extra (no extra column when
  // extra < 0), every row; ranges of rows per thread of `pool` where the design shares them.
  virtual void combination(double shift, const int* columns, const double* coef, int count,
                           int extra, double extra_coef, double* out,
                           ThreadPool* pool) const = 0;
  // x̃_ij.
  virtual double entry(std::int64_t i, int j) const = 0;
  // out = x̃_j (nobs entries).
  virtual void column(int j, double* out) const = 0;
  // Whether the prepared columns exist in memory: column_data is then x̃_j itself.
  virtual bool holds_columns() const = 0;
  virtual const double* column_data(int /*j*/) const { return nullptr; }
  // The layout of the columns in memory (all null when the design holds none).
  virtual DenseLayout dense_layout() const { return {}; }
  // x̃_j in contiguous memory: the design's own, or formed in `scratch` (nobs entries;
  // only read when the design does not hold its columns).
  const double* column_view(int j, double* scratch) const {
    if (holds_columns()) return column_data(j);
    column(j, scratch);
    return scratch;
  }
  // A bound on Σ_i v_i |x̃_ij| (v = weights, 1 when null; total = Σ_i v_i) that also covers
  // the cancellation in this design's own products (the rounding of x̃_jᵀu for u in a box
  // is at most n·ε times it, per unit of the box).
  virtual double product_scale(int j, const double* weights, double total) const = 0;
  // Σ_i v_i |x̃_ij| with the loss weights v of the problem (1 when null): from abs_dot, or
  // as the design's preparation measured it.
  virtual double loss_abs_sum(int j, const double* weights) const { return abs_dot(j, weights); }
  // Whether a product costs the nonzeros of a column rather than nobs: all products anew
  // then cost less than updating them through dense copies of a few rows.
  virtual bool sparse() const = 0;
  // The stored entries of column j with its centre and scale, for sums that cost the
  // nonzeros (false: the design keeps no such column).
  virtual bool sparse_column(int /*j*/, SparseColumn& /*out*/) const { return false; }
  // A working set's design holds at most slot_count() columns at a time, column j in slot
  // slot(j); per-column arrays of that size are indexed by slot (slot_count() = 0: no
  // slots, slot j is column j).
  virtual int slot(int j) const { return j; }
  virtual int slot_count() const { return 0; }

 private:
  std::int64_t nobs_;
  int nvars_;
};

// A caller's design read in place (prepare/design.h), prepared implicitly:
//
//   x̃_jᵀu = (x_jᵀu − μ_j Σ_i u_i) / s_j,
//
// x_jᵀu over the nonzeros of a sparse column, Σ u once for all columns of products(). Its
// entries and column() are bit for bit those of a preparation in place; the other
// operations agree with the prepared columns up to rounding.
class ImplicitDesign : public Design {
 public:
  // xmean, xnorm: the preparation's centres and scales, read where intflag ≠ 0 and
  // stdflag = 1; abs_sum[j] = Σ_i v_i |x̃_ij| (prepare.h's read-only standardize).
  ImplicitDesign(const ReadOnlyDesign& raw, int stdflag, int intflag, const double* xmean,
                 const double* xnorm, const double* abs_sum)
      : Design(raw.nobs, raw.nvars), raw_(raw), stdflag_(stdflag), intflag_(intflag),
        xmean_(xmean), xnorm_(xnorm), abs_sum_(abs_sum) {}

  const ReadOnlyDesign& raw() const { return raw_; }

  double dot(int j, const double* u) const override;
  void products(const int* usable, const double* u, double* out,
                ThreadPool* pool = nullptr) const override;
  void add_gathered_products(const int* usable, const int* rows, const double* v, int count,
                             double* out, ThreadPool* pool) const override;
  void gather_row(std::int64_t i, const int* usable, double* out,
                  std::int64_t stride) const override;
  double abs_dot(int j, const double* v) const override;
  double max_abs(int j) const override;
  void axpy(int j, double a, double* y, std::int64_t begin, std::int64_t end) const override;
  void combination(double shift, const int* columns, const double* coef, int count, int extra,
                   double extra_coef, double* out, ThreadPool* pool) const override;
  double entry(std::int64_t i, int j) const override;
  void column(int j, double* out) const override;
  bool holds_columns() const override { return false; }
  bool sparse() const override { return raw_.sparse(); }
  bool sparse_column(int j, SparseColumn& out) const override;

  // (Σ_i v_i |x_ij| + |μ_j| Σ_i v_i) / s_j: the implicit product also rounds on the raw
  // column and on μ_j Σu.
  double product_scale(int j, const double* weights, double total) const override;
  // The preparation's Σ_i v_i |x̃_ij| (its weights are the problem's).
  double loss_abs_sum(int j, const double* /*weights*/) const override { return abs_sum_[j]; }

  // μ_j and s_j of x̃_j = (x_j − μ_j) / s_j (0 and 1 where the preparation does not centre
  // or scale).
  double centre(int j) const { return intflag_ != 0 ? xmean_[j] : 0.0; }
  double scale(int j) const { return stdflag_ == 1 ? xnorm_[j] : 1.0; }

 private:
  // x̃_ij from the raw entry, as the preparation in place computes it.
  double prepared(double raw, int j) const {
    double v = raw;
    if (intflag_ != 0) v -= xmean_[j];
    if (stdflag_ == 1) v /= xnorm_[j];
    return v;
  }
  // Calls f(i, x̃_ij) for begin ≤ i < end in increasing i.
  template <class F>
  void for_entries(int j, std::int64_t begin, std::int64_t end, F f) const;

  const ReadOnlyDesign& raw_;
  int stdflag_, intflag_;
  const double* xmean_;
  const double* xnorm_;
  const double* abs_sum_;
};

}  // namespace kestav

#endif
