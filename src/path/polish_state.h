// What both methods of polish (path/vertex.h) work on at one lambda value: the problem, the
// working point (b, r, u) in the caller's VertexWork, the zero residuals Z and the nonzero
// coefficients A with their assumed signs, the copy of Z's design rows, the box of every u_i
// and the penalty of every predictor, and the loops over columns and rows that share their
// work among the path's threads. The simplex (path/simplex.h) and the elastic-net
// active-set method (path/active_set.h) are written on it.
//
// Z and A are lists with 1-based positions (row_pos, col_pos; 0: not a member); the sides
// and signs are kept per observation and per predictor, so that a member that leaves and
// comes back keeps the sign it had.
#ifndef KESTAV_PATH_POLISH_STATE_H
#define KESTAV_PATH_POLISH_STATE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/parallel.h"
#include "path/design.h"
#include "path/problem.h"
#include "path/vertex.h"

namespace kestav {
namespace vertex_detail {

// Rows are shared among threads in multiples of this many, a multiple of the kernels'
// vector block (linalg/kernels.inc), so that axpy treats every entry as in one call.
constexpr std::int64_t kRowBlock = 64;
// The rows of one partial sum of an edge's slope (path/simplex.cpp's off_z_slope).
constexpr std::int64_t kSlopeBlock = 4096;

// Whether some usable predictor has a quadratic penalty: the optimum is then no vertex and
// polish solves the elastic-net optimality system instead.
bool has_quadratic_part(const Problem& problem);

inline int sign_of(double v, int previous) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : previous); }

// The state of one polish call; all memory is the caller's VertexWork.
class PolishState {
 public:
  // Copies the warm start b into the work, computes its residual and the column measures.
  PolishState(const Problem& problem, double lambda, const VertexSettings& settings,
              VertexWork& work, const double* b, const double* zero_hint);

  // Whether w_.b and w_.u hold a vertex or a system solution with its dual point.
  bool reached() const { return reached_; }

  // The order of the basis [1 X_{Z,A}] (or of the system's coefficient part): icpt + |A|.
  int size() const { return icpt_ + na_; }
  // Entry (k, c) of the basis from the copy of Z's rows: row k of Z, basis column c (the
  // intercept's column of ones first).
  double zentry(int k, int c) const { return c < icpt_ ? 1.0 : zcol(w_.active[c - icpt_])[k]; }
  // Basis column c over the copy of Z's rows (null for the intercept's column of ones).
  const double* zcolumn(int c) const { return c < icpt_ ? nullptr : zcol(w_.active[c - icpt_]); }
  // The path's threads (nullable), for the basis factors' work.
  ThreadPool* pool() const { return pr_.pool; }
  // The prepared design and the basis's leading columns of ones (1 with an intercept, else
  // 0), for factors that read the basis from the design's stored entries.
  const Design& design() const { return x_; }
  int intercept_columns() const { return icpt_; }

 protected:
  // The loss divisor: n, or W with weights. Every "n ×" of the dual equations is this.
  double nn() const { return pr_.loss_scale(); }
  double x(std::int64_t i, int j) const { return x_.entry(i, j); }
  double entry(std::int64_t i, int c) const { return c < icpt_ ? 1.0 : x(i, w_.active[c - icpt_]); }
  // Column j of the copy of Z's design rows (basis row order).
  double* zcol(int j) {
    return w_.zx.data() + static_cast<std::int64_t>(x_.slot(j)) * w_.zx_rows;
  }
  const double* zcol(int j) const {
    return w_.zx.data() + static_cast<std::int64_t>(x_.slot(j)) * w_.zx_rows;
  }
  double penalty(int j) const { return penalty_.l1_weight(j, lambda_); }
  double dual_scale(int j) const { return penalty(j) + w_.colsum[j]; }
  bool in_z(std::int64_t i) const { return w_.row_pos[i] != 0; }
  // The box of u_i (path/check_loss.h).
  double box_lo(std::int64_t i) const { return loss_.lower(i); }
  double box_hi(std::int64_t i) const { return loss_.upper(i); }
  double off_z_dual(std::int64_t i) const { return w_.side[i] > 0 ? box_hi(i) : box_lo(i); }
  // Whether observation i is in the loss (a zero weight takes no part: its u_i is 0 on
  // either side and its residual may have any sign).
  bool takes_part(std::int64_t i) const { return loss_.takes_part(i); }
  // How far u_i may leave its box: dual_tol times the size of one weight (so the test
  // does not depend on the weights' unit).
  double box_tol() const { return set_.dual_tol * mean_weight_; }
  // A box violation on the scale of the pricing's relative violations.
  double relative_box(double excess) const { return excess / mean_weight_; }

  // body(j) for j = 0 … nvars − 1, a range of columns per thread; `cost` is the work of one
  // usable column in multiply-adds (the others cost nothing).
  template <class Body>
  void for_columns(std::int64_t cost, Body&& body) const {
    const std::int64_t nv = pr_.nvars > 0 ? pr_.nvars : 1;
    parallel_for(pr_.pool, pr_.nvars, (cost * usable_ + nv - 1) / nv, body);
  }
  // body(begin, end) over ranges of the observations, one per thread, starting at
  // multiples of the kernels' vector block; `cost` per observation in multiply-adds.
  template <class Body>
  void for_rows(std::int64_t cost, Body&& body) const {
    parallel_blocks(pr_.pool, n_, kRowBlock, cost, body);
  }
  // Writes, in increasing order, every observation i with keep(i) into out (room for
  // nobs entries) and returns their count: a range of rows per thread, each compacted at its
  // own offset, then the ranges closed up in range order. keep(i) may update what belongs
  // to observation i alone.
  template <class Keep>
  int compact_rows(int* out, std::int64_t cost, Keep keep) {
    std::array<int, kMaxThreads> count;
    count.fill(0);
    const int parts = parallel_parts(pr_.pool, n_, cost);
    run_parts(pr_.pool, parts, n_, [&](int part, std::int64_t begin, std::int64_t end) {
      int c = 0;
      int* o = out + begin;
      // Branchless: whether a row is kept is a coin toss the branch predictor loses.
      for (std::int64_t i = begin; i < end; ++i) {
        o[c] = static_cast<int>(i);
        c += keep(i) ? 1 : 0;
      }
      count[part] = c;
    });
    int total = 0;
    for (int part = 0; part < parts; ++part) {
      const std::int64_t begin = n_ * part / parts;
      if (total != begin) {
        std::memmove(out + total, out + begin, static_cast<std::size_t>(count[part]) * sizeof(int));
      }
      total += count[part];
    }
    return total;
  }
  void measure_columns();
  void clear_sets();
  void add_row(std::int64_t i);
  void add_column(int j, int sign);
  void remove_row_at(int pos);
  void remove_column_at(int pos);
  bool hinted(std::int64_t i) const { return hint_ != nullptr && hint_[i] == 0.0; }
  bool nonzero_coefficient(int j) const {
    return std::fabs(w_.b[j + 1]) * w_.colmax[j] > set_.zero_tol * yscale_;
  }
  // Room in the copy of Z's rows for `count` members (at most basis_capacity), its rows
  // kept; false when memory runs out.
  bool reserve_rows(int count);
  // Copies the design row of Z's member `pos` (< the rows reserved) into the copy of Z's rows.
  void load_row(int pos);
  // load_row for every member of Z; over a sparse design column by column, each over its
  // stored entries instead of a search of every column for every row (the same bits).
  void load_rows();
  // x̃_{Z,j}ᵀv for v over Z's rows in basis order, `total` = Σ_k v_k: over a sparse design
  // (Σ_{stored on Z} x_ij v_pos(i) − μ_j·total) / s_j, O(stored entries of x_j) instead of
  // the m of the dot product with the copy of Z's rows, which serves the other designs and
  // the columns with more stored entries than m.
  double z_dot(int j, const double* v, double total) const;
  // x_jᵀu for every usable predictor, from the working u.
  void products_with_dual();

  const Problem& pr_;
  const Design& x_;  // the prepared design, pr_.matrix()
  const CheckLoss loss_;  // pr_.loss()
  const ElasticNet penalty_;  // pr_.penalty()
  double lambda_;
  const VertexSettings& set_;
  VertexWork& w_;
  std::int64_t n_;
  int icpt_;
  const double* hint_;  // nullable: observations with hint_[i] = 0 are believed on Z
  int usable_ = 0;  // usable predictors
  int na_ = 0;  // |A|
  int nz_ = 0;  // |Z|
  double yscale_ = 1.0;
  double mean_weight_ = 1.0;  // loss_.mean_weight()
  bool reached_ = false;
};

}  // namespace vertex_detail
}  // namespace kestav

#endif
