#include "path/vertex.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/parallel.h"
#include "linalg/kernels.h"
#include "linalg/lu.h"
#include "path/sparse_columns.h"

namespace kestav {

namespace {

// A row joins the starting basis only when this fraction of its length is independent of
// the rows already taken: duplicated and nearly duplicated design rows are passed over.
constexpr double kIndependence = 1e-6;
// A step that moves no residual by more than this fraction of max |y| is degenerate.
constexpr double kDegenerateStep = 1e-12;
// Corrections of the elastic-net sets per call: each solves a system of up to 2·m_max + 1
// unknowns afresh, and from a start near the optimum a few suffice; a start that needs
// more is left to ADMM, whose later iterates are nearer.
constexpr int kMaxCorrections = 8;
// A basis update whose pivot is below this fraction of its vector's largest entry would
// make the factors ill-conditioned; the new basis is factored afresh instead.
constexpr double kUpdatePivot = 1e-6;
// The most rows and columns a factored basis may gain before it is factored again.
constexpr int kBasisSlack = 32;
// Residuals and coefficients below this fraction of the size of the fit are zero to rounding.
constexpr double kRounding = 1e-12;
// Rows are shared among threads in multiples of this many, a multiple of the kernels'
// vector block (linalg/kernels.inc), so that axpy treats every entry as in one call.
constexpr std::int64_t kRowBlock = 64;
// The rows of one partial sum of an edge's slope (see off_z_slope).
constexpr std::int64_t kSlopeBlock = 4096;

bool has_quadratic_part(const Problem& problem) {
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] != 0 && !problem.hard_dual(j)) return true;
  }
  return false;
}

int sign_of(double v, int previous) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : previous); }

// A dual constraint chosen by pricing: observation `index` leaves Z (row) or predictor
// `index` enters A (column); sigma is the sign of the move of its residual or coefficient.
struct Entering {
  enum Kind { none, row, column } kind = none;
  int index = -1;
  int sigma = 1;
};

// Where the line search stops: event id (an observation i < n, or n + basis column of a
// coefficient reaching zero) and the step length.
struct Stop {
  std::int64_t id = -1;
  double step = 0.0;
};

// The polishing of one call; all memory is the caller's VertexWork.
class Polisher {
 public:
  Polisher(const Problem& problem, double lambda, const VertexSettings& settings,
           VertexWork& work, const double* b, const double* zero_hint)
      : pr_(problem), lambda_(lambda), set_(settings), w_(work), n_(problem.nobs),
        icpt_(problem.intercept ? 1 : 0), hint_(zero_hint) {
    std::copy(b, b + problem.nvars + 1, w_.b.data());
    usable_ = problem.usable_count();
    residuals(pr_, w_.b.data(), w_.r.data());
    measure_columns();
    lu_.lu = w_.basis.data();
    lu_.perm = w_.perm.data();
    lu_.eta = w_.eta.data();
    lu_.eta_pos = w_.eta_pos.data();
    lu_.eta_kind = w_.eta_kind.data();
    lu_.capacity = w_.update_capacity;
  }

  VertexStatus run_vertex(int& pivots);
  VertexStatus run_elastic_net(int& corrections);
  // Whether w_.b and w_.u hold a vertex or a system solution with its dual point.
  bool reached() const { return reached_; }

 private:
  int size() const { return icpt_ + na_; }
  // The loss divisor: n, or W with weights. Every "n ×" of the dual equations is this.
  double nn() const { return pr_.loss_scale(); }
  double x(std::int64_t i, int j) const { return pr_.column(j)[i]; }
  double entry(std::int64_t i, int c) const { return c < icpt_ ? 1.0 : x(i, w_.active[c - icpt_]); }
  // Column j of the copy of Z's design rows (basis row order), and its entry of basis
  // column c.
  double* zcol(int j) {
    return w_.zx.data() + static_cast<std::int64_t>(pr_.column_slot(j)) * w_.basis_capacity;
  }
  const double* zcol(int j) const {
    return w_.zx.data() + static_cast<std::int64_t>(pr_.column_slot(j)) * w_.basis_capacity;
  }
  double zentry(int k, int c) const { return c < icpt_ ? 1.0 : zcol(w_.active[c - icpt_])[k]; }
  double penalty(int j) const { return lambda_ * pr_.pfl1[j]; }
  double dual_scale(int j) const { return penalty(j) + w_.colsum[j]; }
  bool in_z(std::int64_t i) const { return w_.row_pos[i] != 0; }
  // The box of u_i: [τ − 1, τ], or v_i [τ − 1, τ] with weights v.
  double box_lo(std::int64_t i) const {
    return pr_.weights != nullptr ? pr_.weights[i] * (pr_.tau - 1.0) : pr_.tau - 1.0;
  }
  double box_hi(std::int64_t i) const {
    return pr_.weights != nullptr ? pr_.weights[i] * pr_.tau : pr_.tau;
  }
  double off_z_dual(std::int64_t i) const { return w_.side[i] > 0 ? box_hi(i) : box_lo(i); }
  // Whether observation i is in the loss (a zero weight takes no part: its u_i is 0 on
  // either side and its residual may have any sign).
  bool takes_part(std::int64_t i) const {
    return pr_.weights == nullptr || pr_.weights[i] > 0.0;
  }
  // How far u_i may leave its box: dual_tol, times the mean weight W/n with weights (so
  // the test does not depend on the weights' unit).
  double box_tol() const {
    return pr_.weights != nullptr ? set_.dual_tol * mean_weight_ : set_.dual_tol;
  }
  // A box violation on the scale of the pricing's relative violations.
  double relative_box(double excess) const {
    return pr_.weights != nullptr ? excess / mean_weight_ : excess;
  }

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

  bool starting_basis();
  bool select_rows();
  void drop_smallest_coefficient();
  void load_row(int pos);
  bool refactor();
  bool refresh();
  void solve_coefficients();
  void coefficients_in_basis_order();
  void update_signs(bool record);
  void compute_dual();
  void products_with_dual();
  void update_dual();
  Entering price(bool smallest_index) const;
  double edge(const Entering& e);
  double off_z_slope();
  Stop line_search(double slope);
  double jump(std::int64_t id) const;
  void advance(const Entering& e, const Stop& s);
  bool pivot(const Entering& e, const Stop& s);
  // The factors hold B ⊕ I of order padded_ ≥ size() (linalg/lu.h): solves take vectors of
  // that length whose entries beyond size() are 0, and leave them 0.
  void solve(double* v) {
    std::fill(v + size(), v + padded_, 0.0);
    lu_.solve(v);
  }
  void solve_transposed(double* v) {
    std::fill(v + size(), v + padded_, 0.0);
    lu_.solve_transposed(v);
  }
  bool grow_factors();
  bool shrink_factors(int pos, int column);

  bool assemble_system(int& size);
  bool system_solution_holds() const;
  void correct_sets();
  void fit_rows_to_support(int left_side);

  const Problem& pr_;
  double lambda_;
  const VertexSettings& set_;
  VertexWork& w_;
  std::int64_t n_;
  int icpt_;
  const double* hint_;  // nullable: observations with hint_[i] = 0 are believed on Z
  int usable_ = 0;  // usable predictors
  int na_ = 0;  // |A|
  int nz_ = 0;  // |Z|
  int padded_ = 0;  // order of the factored B ⊕ I
  double yscale_ = 1.0;
  double mean_weight_ = 1.0;  // W/n with weights
  UpdatedLu lu_;
  int nchanged_ = 0;  // observations in w_.changed whose u may differ from their side's
  bool reached_ = false;
};

void Polisher::measure_columns() {
  const double ymax = max_abs(pr_.y, n_);
  yscale_ = ymax > 0.0 ? ymax : 1.0;
  if (pr_.weights != nullptr) mean_weight_ = pr_.weight_sum / static_cast<double>(n_);
  for_columns(2 * n_, [&](std::int64_t j) {
    if (pr_.usable[j] == 0) return;
    const double* col = pr_.column(static_cast<int>(j));
    // ‖x_j‖₁ / n, weighted Σ v_i |x_ij| / W: the size of x_jᵀu / n for u in the box.
    double l1 = 0.0;
    if (pr_.weights != nullptr) {
      for (std::int64_t i = 0; i < n_; ++i) l1 += pr_.weights[i] * std::fabs(col[i]);
    } else {
      for (std::int64_t i = 0; i < n_; ++i) l1 += std::fabs(col[i]);
    }
    w_.colmax[j] = max_abs(col, n_);
    w_.colsum[j] = l1 / nn();
  });
}

void Polisher::clear_sets() {
  na_ = nz_ = 0;
  std::fill(w_.row_pos.data(), w_.row_pos.data() + n_, 0);
  std::fill(w_.col_pos.data(), w_.col_pos.data() + pr_.nvars, 0);
}

void Polisher::add_row(std::int64_t i) {
  w_.rows[nz_] = static_cast<int>(i);
  w_.row_pos[i] = ++nz_;
}

void Polisher::add_column(int j, int sign) {
  w_.active[na_] = j;
  w_.col_pos[j] = ++na_;
  w_.sign[j] = sign;
}

// Removes members[pos] of a set kept as a list with 1-based positions: the last member moves
// into the freed place (bases are rebuilt after every pivot, so order does not matter).
void remove_member(int* members, int* position, int& count, int pos) {
  position[members[pos]] = 0;
  const int last = members[--count];
  if (pos < count) {
    members[pos] = last;
    position[last] = pos + 1;
  }
}

void Polisher::remove_row_at(int pos) { remove_member(w_.rows.data(), w_.row_pos.data(), nz_, pos); }

void Polisher::remove_column_at(int pos) {
  remove_member(w_.active.data(), w_.col_pos.data(), na_, pos);
}

// A = the nonzero coefficients of the warm start, Z = the observations of smallest |r_i|
// whose basis rows are independent; coefficients are dropped (smallest first) until such
// a Z exists. Returns false when none does (no observations).
bool Polisher::starting_basis() {
  clear_sets();
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] != 0 && nonzero_coefficient(j)) add_column(j, sign_of(w_.b[j + 1], 1));
  }
  while (size() > w_.basis_capacity) drop_smallest_coefficient();
  while (!select_rows()) {
    if (na_ == 0) return false;
    drop_smallest_coefficient();
  }
  std::fill(w_.side.data(), w_.side.data() + n_, 1);
  return true;
}

void Polisher::drop_smallest_coefficient() {
  int worst = 0;
  double smallest = HUGE_VAL;
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    const double v = std::fabs(w_.b[j + 1]) * w_.colmax[j];
    if (v < smallest) {
      smallest = v;
      worst = a;
    }
  }
  remove_column_at(worst);
}

// Greedy: the observations in the loss (positive weight) first, among them the hinted
// ones first, then in increasing |r_i| (ties by index), each
// taken when its basis row is independent of those taken, until there are size() of them.
bool Polisher::select_rows() {
  const int m = size();
  std::fill(w_.row_pos.data(), w_.row_pos.data() + n_, 0);
  nz_ = 0;
  if (m == 0) return true;
  int* order = w_.event_id.data();
  for (std::int64_t i = 0; i < n_; ++i) order[i] = static_cast<int>(i);
  const double* r = w_.r.data();
  const auto before = [this, r](int a, int b) {
    const bool pa = takes_part(a), pb = takes_part(b);
    if (pa != pb) return pa;
    const bool ha = hinted(a), hb = hinted(b);
    if (ha != hb) return ha;
    const double ra = std::fabs(r[a]), rb = std::fabs(r[b]);
    return ra < rb || (ra == rb && a < b);
  };
  // The order is total (ties by index), so the head of a partial sort is that of the full
  // sort: only the candidates the basis is likely to need are sorted, the rest only when
  // the greedy test below passes beyond them (tall data: O(n) instead of O(n log n)).
  const std::int64_t head = std::min<std::int64_t>(n_, std::max<std::int64_t>(4 * m, m + 64));
  if (head < n_) std::nth_element(order, order + head, order + n_, before);
  std::sort(order, order + head, before);
  // The first m candidates alone, when their basis is regular: from the previous optimal
  // vertex (or a converging ADMM iterate) they are its zero residuals, and one factorization
  // tests them faster than the greedy test of one row after the other.
  if (m <= n_ && takes_part(order[m - 1])) {
    for (int k = 0; k < m; ++k) add_row(order[k]);
    for (int k = 0; k < m; ++k) load_row(k);
    if (refactor()) return true;
    for (int k = 0; k < m; ++k) w_.row_pos[order[k]] = 0;
    nz_ = 0;
  }
  RowBasis rb{w_.row_basis.data(), w_.row_scratch.data(), m, 0};
  double* row = w_.rhs.data();
  for (std::int64_t k = 0; k < n_ && nz_ < m; ++k) {
    if (k == head) std::sort(order + head, order + n_, before);
    for (int c = 0; c < m; ++c) row[c] = entry(order[k], c);
    if (rb.accept(row, kIndependence)) add_row(order[k]);
  }
  return nz_ == m;
}

// Copies the design row of Z's member `pos` into the copy of Z's rows.
void Polisher::load_row(int pos) {
  const std::int64_t i = w_.rows[pos];
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] != 0) zcol(j)[pos] = x(i, j);
  }
}

// Factors B ⊕ I with room for kBasisSlack more rows and columns (fewer for small bases), so
// that the pivots that change the size of the basis are updates too. The LU of B ⊕ I is
// that of B followed by the identity, so B's conditioning is read off its leading pivots.
bool Polisher::refactor() {
  const int m = size();
  const int slack = std::min(kBasisSlack, std::max(8, m / 4));
  padded_ = std::min(w_.basis_capacity, m + slack);
  const int order = padded_;
  double* basis = w_.basis.data();
  for (int c = 0; c < order; ++c) {
    double* column = basis + static_cast<std::int64_t>(c) * order;
    for (int k = 0; k < order; ++k) {
      column[k] = c < m && k < m ? zentry(k, c) : (c == k ? 1.0 : 0.0);
    }
  }
  if (!lu_.factor(order)) return false;
  double smallest = HUGE_VAL, largest = 0.0;
  for (int k = 0; k < m; ++k) {
    const double v = std::fabs(basis[static_cast<std::int64_t>(k) * order + k]);
    smallest = std::fmin(smallest, v);
    largest = std::fmax(largest, v);
  }
  const double ratio = m == 0 ? 1.0 : largest > 0.0 ? smallest / largest : 0.0;
  return ratio >= set_.min_pivot_ratio;
}

// The new last row and column (add_row, add_column done): the identity's row and column
// there are replaced, the row first, as [r, 1] keeps the matrix as regular as B.
bool Polisher::grow_factors() {
  const int last = size() - 1;
  if (last >= padded_) return false;
  double* v = w_.row_scratch.data();
  std::fill(v, v + padded_, 0.0);
  for (int c = 0; c < last; ++c) v[c] = zentry(last, c);
  v[last] = 1.0;
  if (!lu_.replace_row(last, v, kUpdatePivot)) return false;
  std::fill(v, v + padded_, 0.0);
  for (int k = 0; k <= last; ++k) v[k] = zentry(k, last);
  return lu_.replace_column(last, v, kUpdatePivot);
}

// Before row `pos` and basis column `column` leave (remove_row_at, remove_column_at, which
// move the last row and column into their places): both are exchanged with the last and
// replaced by the identity's.
bool Polisher::shrink_factors(int pos, int column) {
  const int last = size() - 1;
  double* v = w_.row_scratch.data();
  std::fill(v, v + padded_, 0.0);
  v[last] = 1.0;
  return lu_.swap_rows(pos, last) && lu_.swap_columns(column, last) &&
         lu_.replace_row(last, v, kUpdatePivot) && lu_.replace_column(last, v, kUpdatePivot);
}

// Everything the pivots update, formed afresh from the sets and signs: the factors, the
// vertex, its residual and the dual point with its products. Optimality and the absence of
// a descent edge are only believed right after this.
bool Polisher::refresh() {
  if (!refactor()) return false;
  solve_coefficients();
  residuals(pr_, w_.b.data(), w_.r.data());
  update_signs(false);
  compute_dual();
  reached_ = true;
  return true;
}

// (b0, β_A) = B⁻¹ y_Z and the other usable coefficients 0.
void Polisher::solve_coefficients() {
  const int m = size();
  double* coef = w_.coef.data();
  for (int k = 0; k < m; ++k) coef[k] = pr_.y[w_.rows[k]];
  solve(coef);
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] != 0) w_.b[j + 1] = 0.0;
  }
  if (icpt_ != 0) w_.b[0] = coef[0];
  for (int a = 0; a < na_; ++a) w_.b[w_.active[a] + 1] = coef[icpt_ + a];
}

// The assumed signs follow the point, except where a residual or coefficient is zero to
// rounding: there the sign set by the last pivot stays. (Identical rows give identical
// residuals, and their rounding must not undo a degenerate pivot between them, or the
// simplex cycles.)
// With `record`, every observation whose side changes is noted for update_dual.
void Polisher::update_signs(bool record) {
  double fit = icpt_ != 0 ? std::fabs(w_.coef[0]) : 0.0;
  for (int a = 0; a < na_; ++a) fit += std::fabs(w_.coef[icpt_ + a]) * w_.colmax[w_.active[a]];
  const double noise = kRounding * (yscale_ + fit);
  // The changed sides go after those noted already (the array has room for nobs + 1).
  int* changed = w_.changed.data() + nchanged_;
  const auto flips = [&](std::int64_t i) {
    if (in_z(i) || !(std::fabs(w_.r[i]) > noise)) return false;
    const int s = sign_of(w_.r[i], w_.side[i]);
    const bool flipped = s != w_.side[i];
    w_.side[i] = s;
    return flipped;
  };
  if (nchanged_ <= 1) {
    const int count = compact_rows(changed, 2, flips);
    if (record) nchanged_ += count;
  } else {
    for (std::int64_t i = 0; i < n_; ++i) {
      if (flips(i) && record) w_.changed[nchanged_++] = static_cast<int>(i);
    }
  }
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    const double c = w_.coef[icpt_ + a];
    if (std::fabs(c) * w_.colmax[j] > noise) w_.sign[j] = sign_of(c, w_.sign[j]);
  }
}

// u off Z from the residual signs; u_Z from Bᵀ u_Z = (−Σ_{Zᶜ} u ; nλ w_A∘s_A − X_{Zᶜ,A}ᵀ u_{Zᶜ}).
void Polisher::compute_dual() {
  const int m = size();
  double* u = w_.u.data();
  for (std::int64_t i = 0; i < n_; ++i) u[i] = in_z(i) ? 0.0 : off_z_dual(i);
  double* rhs = w_.rhs.data();
  if (icpt_ != 0) rhs[0] = -sum(u, n_);
  parallel_for(pr_.pool, na_, n_, [&](std::int64_t a) {
    const int j = w_.active[a];
    rhs[icpt_ + a] = nn() * penalty(j) * w_.sign[j] - dot(pr_.column(j), u, n_);
  });
  solve_transposed(rhs);
  for (int k = 0; k < m; ++k) u[w_.rows[k]] = rhs[k];
  products_with_dual();
  nchanged_ = 0;
}

void Polisher::products_with_dual() {
  if (pr_.sparse_source != nullptr) {
    pr_.sparse_source->products(pr_.usable, w_.u.data(), w_.xtu.data(), pr_.pool);
    return;
  }
  const double* u = w_.u.data();
  for_columns(n_, [&](std::int64_t j) {
    if (pr_.usable[j] != 0) w_.xtu[j] = dot(pr_.column(static_cast<int>(j)), u, n_);
  });
}

// compute_dual after a pivot, touching only what moved: the u of the observations that left
// Z or changed side (their change enters every x_jᵀu through one entry of x_j), then u_Z
// from the same equations as compute_dual, whose right side takes X_{Zᶜ,A}ᵀu_{Zᶜ} as x_jᵀu
// less Z's part; the change of u_Z enters x_jᵀu through the copy of Z's rows. O(p·(|Z| +
// changes)) instead of O(n·p).
void Polisher::update_dual() {
  double* u = w_.u.data();
  int* changed = w_.changed.data();
  double* change = w_.change.data();
  int count = 0;
  for (int c = 0; c < nchanged_; ++c) {
    const int i = changed[c];
    if (in_z(i)) continue;
    const double d = off_z_dual(i) - u[i];
    if (d == 0.0) continue;
    u[i] += d;
    changed[count] = i;
    change[count++] = d;
  }
  nchanged_ = 0;
  if (count > 0) {
    for_columns(count, [&](std::int64_t j) {
      if (pr_.usable[j] == 0) return;
      const double* col = pr_.column(static_cast<int>(j));
      double s = 0.0;
      for (int c = 0; c < count; ++c) s += col[changed[c]] * change[c];
      w_.xtu[j] += s;
    });
  }
  const int m = size();
  double* rhs = w_.rhs.data();
  double* old = w_.delta.data();
  for (int k = 0; k < m; ++k) old[k] = u[w_.rows[k]];
  if (icpt_ != 0) {
    double off = 0.0;
    for (std::int64_t i = 0; i < n_; ++i) off += in_z(i) ? 0.0 : u[i];
    rhs[0] = -off;
  }
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    rhs[icpt_ + a] = nn() * penalty(j) * w_.sign[j] - (w_.xtu[j] - dot(zcol(j), old, m));
  }
  solve_transposed(rhs);
  for (int k = 0; k < m; ++k) {
    u[w_.rows[k]] = rhs[k];
    old[k] = rhs[k] - old[k];
  }
  // Over sparse columns all products anew cost less than the changes on Z's dense rows.
  if (pr_.sparse_source != nullptr) {
    products_with_dual();
    return;
  }
  for_columns(m, [&](std::int64_t j) {
    if (pr_.usable[j] != 0) w_.xtu[j] += dot(zcol(static_cast<int>(j)), old, m);
  });
}

// The most violated dual constraint (violations relative to their scale), or with
// `smallest_index` the violated one of smallest index (Bland's rule, against cycling
// through degenerate vertices): observations first, then predictors.
Entering Polisher::price(bool smallest_index) const {
  Entering best;
  double worst = 0.0;
  auto consider = [&](Entering::Kind kind, int index, int sigma, double violation) {
    if (!(violation > set_.dual_tol)) return;
    if (smallest_index && best.kind != Entering::none) return;
    if (!smallest_index && violation <= worst) return;
    worst = violation;
    best = Entering{kind, index, sigma};
  };
  if (smallest_index) {
    // Observations in index order: Z is not sorted, so scan every observation.
    for (std::int64_t i = 0; i < n_; ++i) {
      if (!in_z(i)) continue;
      const double ui = w_.u[i], lo = box_lo(i), hi = box_hi(i);
      consider(Entering::row, static_cast<int>(i), ui > hi ? 1 : -1,
               relative_box(ui > hi ? ui - hi : lo - ui));
    }
  } else {
    for (int k = 0; k < nz_; ++k) {
      const int i = w_.rows[k];
      const double ui = w_.u[i], lo = box_lo(i), hi = box_hi(i);
      consider(Entering::row, i, ui > hi ? 1 : -1, relative_box(ui > hi ? ui - hi : lo - ui));
    }
  }
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] == 0 || w_.col_pos[j] != 0 || !(dual_scale(j) > 0.0)) continue;
    const double v = w_.xtu[j] / nn();
    consider(Entering::column, j, v > 0.0 ? 1 : -1, (std::fabs(v) - penalty(j)) / dual_scale(j));
  }
  return best;
}

// The edge of `e`: residuals on Z other than a leaving one stay zero. Fills the direction of
// (b0, β_A) and the residual rates δ; returns n × the objective's slope at step 0+ under
// the assumed signs.
double Polisher::edge(const Entering& e) {
  const int m = size();
  double* d = w_.direction.data();
  const double* entering = e.kind == Entering::column ? zcol(e.index) : nullptr;
  for (int k = 0; k < m; ++k) d[k] = entering != nullptr ? -e.sigma * entering[k] : 0.0;
  if (e.kind == Entering::row) d[w_.row_pos[e.index] - 1] = -e.sigma;
  solve(d);

  double* rate = w_.rate.data();
  const double shift = icpt_ != 0 ? -d[0] : 0.0;
  if (pr_.sparse_source != nullptr) {
    subtract_prepared_columns(*pr_.sparse_source, shift, w_.active.data(), d + icpt_, na_, rate);
    if (e.kind == Entering::column) add_prepared_column(*pr_.sparse_source, e.index, -e.sigma, rate);
  } else {
    // δ = −X_A d_A − shift (− σ x_e), a range of rows per thread; every entry sums its
    // columns in the same order.
    for_rows(na_ + 1, [&](std::int64_t begin, std::int64_t end) {
      const std::int64_t len = end - begin;
      for (std::int64_t i = begin; i < end; ++i) rate[i] = shift;
      for (int a = 0; a < na_; ++a) {
        axpy(-d[icpt_ + a], pr_.column(w_.active[a]) + begin, rate + begin, len);
      }
      if (e.kind == Entering::column) axpy(-e.sigma, pr_.column(e.index) + begin, rate + begin, len);
    });
  }

  double slope = off_z_slope();
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    slope += nn() * penalty(j) * w_.sign[j] * d[icpt_ + a];
  }
  if (e.kind == Entering::row) {
    // The leaving residual's loss slope, times its weight.
    const double own = e.sigma > 0 ? pr_.tau : 1.0 - pr_.tau;
    slope += pr_.weights != nullptr ? pr_.weights[e.index] * own : own;
  }
  if (e.kind == Entering::column) slope += nn() * penalty(e.index);
  return slope;
}

// Σ_{i ∉ Z} u_i δ_i with u_i the bound of i's side: in blocks of kSlopeBlock rows, each
// summed with eight interleaved partial sums (the additions of one block independent of
// each other) by one thread, and the block sums added in block order, so that the value is
// the same for any number of threads.
double Polisher::off_z_slope() {
  const std::int64_t blocks = (n_ + kSlopeBlock - 1) / kSlopeBlock;
  double* block_sum = w_.block_sum.data();
  const double* rate = w_.rate.data();
  parallel_for(pr_.pool, blocks, kSlopeBlock, [&](std::int64_t k) {
    const std::int64_t begin = k * kSlopeBlock;
    const std::int64_t end = std::min(n_, begin + kSlopeBlock);
    double part[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (std::int64_t i = begin; i < end; ++i) {
      part[i & 7] += in_z(i) ? 0.0 : off_z_dual(i) * rate[i];
    }
    block_sum[k] = ((part[0] + part[1]) + (part[2] + part[3])) +
                   ((part[4] + part[5]) + (part[6] + part[7]));
  });
  double slope = 0.0;
  for (std::int64_t k = 0; k < blocks; ++k) slope += block_sum[k];
  return slope;
}

// n × the slope increase at breakpoint `id` (W × with weights): a residual crossing zero
// changes its loss slope by |δ_i| (v_i |δ_i|), a penalized coefficient crossing zero its
// penalty slope by 2nλw_j|d|.
double Polisher::jump(std::int64_t id) const {
  if (id < n_)
    return pr_.weights != nullptr ? pr_.weights[id] * std::fabs(w_.rate[id])
                                  : std::fabs(w_.rate[id]);
  const int c = static_cast<int>(id - n_);
  return 2.0 * nn() * penalty(w_.active[c - icpt_]) * std::fabs(w_.direction[c]);
}

// Exact line search: breakpoints in increasing step (ties by id), slope accumulated until it
// is no longer negative. Breakpoints: a residual off Z moving against its assumed sign, a
// penalized coefficient in A moving toward zero (an unpenalized one has no kink). Only the
// breakpoints up to the stop are needed in order, so they are drawn from a heap: O(count +
// k log count) for k passed instead of a full sort.
Stop Polisher::line_search(double slope) {
  int* ids = w_.event_id.data();
  const double* rate = w_.rate.data();
  const int* row_pos = w_.row_pos.data();
  const int* side = w_.side.data();
  // Observations first, compacted without branches (whether a residual moves against its
  // sign is a coin toss the branch predictor loses), then their steps.
  const int rows = compact_rows(ids, 2, [&](std::int64_t i) {
    const double di = rate[i];
    const bool against = side[i] > 0 ? di < 0.0 : di > 0.0;
    return against & (row_pos[i] == 0);
  });
  Breakpoint* ev = w_.events.data();
  const double* weights = pr_.weights;
  // A residual's kink is as large as its weight (a zero weight's is no kink at all).
  parallel_for(pr_.pool, rows, 4, [&](std::int64_t k) {
    const int i = ids[k];
    const double di = std::fabs(rate[i]);
    ev[k] = Breakpoint{std::fabs(w_.r[i]) / di, weights != nullptr ? weights[i] * di : di, i};
  });
  int count = rows;
  for (int c = icpt_; c < size(); ++c) {
    const double dc = w_.direction[c];
    const int j = w_.active[c - icpt_];
    if (dc == 0.0 || w_.sign[j] * dc > 0.0 || !(penalty(j) > 0.0)) continue;
    ev[count++] = Breakpoint{std::fabs(w_.coef[c]) / std::fabs(dc), jump(n_ + c), n_ + c};
  }
  const auto later = [](const Breakpoint& a, const Breakpoint& b) {
    return a.step > b.step || (a.step == b.step && a.id > b.id);
  };
  std::make_heap(ev, ev + count, later);
  for (int end = count; end > 0; --end) {
    std::pop_heap(ev, ev + end, later);
    const Breakpoint& next = ev[end - 1];
    slope += next.jump;
    if (slope >= 0.0) return Stop{next.id, next.step};
  }
  return Stop{};
}

// The point at the stop: every residual moves by its rate, except those held at zero on Z;
// the one that reached zero is set to it exactly.
void Polisher::advance(const Entering& e, const Stop& s) {
  const std::int64_t leaving = e.kind == Entering::row ? e.index : -1;
  double* r = w_.r.data();
  const double* rate = w_.rate.data();
  for_rows(1, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      if (!in_z(i) || i == leaving) r[i] += s.step * rate[i];
    }
  });
  if (s.id < n_) r[s.id] = 0.0;
  // The coefficients move along the edge as the residuals do: (b0, β_A) by step·d, an
  // entering predictor from 0 by step·σ; one that reached zero is set to it exactly.
  const double* d = w_.direction.data();
  if (icpt_ != 0) w_.b[0] += s.step * d[0];
  for (int a = 0; a < na_; ++a) w_.b[w_.active[a] + 1] += s.step * d[icpt_ + a];
  if (e.kind == Entering::column) w_.b[e.index + 1] = s.step * e.sigma;
  if (s.id >= n_) w_.b[w_.active[static_cast<int>(s.id - n_) - icpt_] + 1] = 0.0;
}

// The coefficients of the new basis in its order, from those advance moved (a solve with the
// new basis would give them again, up to rounding that the next refresh removes).
void Polisher::coefficients_in_basis_order() {
  if (icpt_ != 0) w_.coef[0] = w_.b[0];
  for (int a = 0; a < na_; ++a) w_.coef[icpt_ + a] = w_.b[w_.active[a] + 1];
}

// The basis change at the stop: a leaving observation is replaced by the observation that
// reached zero, or leaves with the coefficient that did; an entering predictor joins with
// the observation that reached zero, or replaces the coefficient that did. The copy of Z's
// rows and the factors follow by updates (grow_factors and shrink_factors where the size
// changes), or by a fresh factorization where an update is refused. False when the new
// basis is ill-conditioned.
bool Polisher::pivot(const Entering& e, const Stop& s) {
  const bool row_stop = s.id < n_;
  double* v = w_.row_scratch.data();
  bool updated = false;
  if (e.kind == Entering::row) {
    const int pos = w_.row_pos[e.index] - 1;
    w_.side[e.index] = e.sigma;
    w_.changed[nchanged_++] = e.index;
    if (row_stop) {
      w_.row_pos[e.index] = 0;
      w_.rows[pos] = static_cast<int>(s.id);
      w_.row_pos[s.id] = pos + 1;
      load_row(pos);
      std::fill(v, v + padded_, 0.0);
      for (int c = 0; c < size(); ++c) v[c] = zentry(pos, c);
      updated = lu_.replace_row(pos, v, kUpdatePivot);
    } else {
      const int column = static_cast<int>(s.id - n_);
      updated = shrink_factors(pos, column);
      remove_row_at(pos);
      if (pos < nz_) load_row(pos);
      remove_column_at(column - icpt_);
    }
  } else if (row_stop) {
    add_row(s.id);
    load_row(nz_ - 1);
    add_column(e.index, e.sigma);
    updated = grow_factors();
  } else {
    const int pos = static_cast<int>(s.id - n_) - icpt_;
    w_.col_pos[w_.active[pos]] = 0;
    w_.active[pos] = e.index;
    w_.col_pos[e.index] = pos + 1;
    w_.sign[e.index] = e.sigma;
    std::fill(v, v + padded_, 0.0);
    for (int k = 0; k < size(); ++k) v[k] = zcol(e.index)[k];
    updated = lu_.replace_column(icpt_ + pos, v, kUpdatePivot);
  }
  return updated || refactor();
}

// The simplex on the linear program. Objective P (lam2·q = 0), dual D of
// path/certificate.h. Invariants at the top of the loop: |Z| = |A| + icpt, B nonsingular,
// the point is the vertex B⁻¹ y_Z, and every pivot is taken along a descent edge (P does
// not increase; it stays equal only on degenerate steps, which switch on Bland's rule).
// Between refreshes the residual, u and x_jᵀu are updated from what each pivot moved;
// every refresh_every pivots, and before an optimal vertex or a failed descent is believed,
// they are formed afresh, so that updating costs no accuracy in what is reported.
VertexStatus Polisher::run_vertex(int& pivots) {
  if (!starting_basis()) return VertexStatus::no_basis;
  for (int k = 0; k < nz_; ++k) load_row(k);
  if (!refresh()) return VertexStatus::ill_conditioned;
  const int every = std::max(1, set_.refresh_every);
  bool degenerate = false;
  int stale = 0;  // pivots since the last refresh
  for (;;) {
    const Entering e = price(degenerate);
    Stop s;
    if (e.kind != Entering::none) {
      if (pivots >= set_.max_pivots) return VertexStatus::pivot_limit;
      const double slope = edge(e);
      if (slope < 0.0) s = line_search(slope);
    }
    if (e.kind == Entering::none || s.id < 0) {
      if (stale == 0) return e.kind == Entering::none ? VertexStatus::certified : VertexStatus::no_descent;
      if (!refresh()) return VertexStatus::ill_conditioned;
      stale = 0;
      continue;
    }
    degenerate = s.step * max_abs(w_.rate.data(), n_) <= kDegenerateStep * yscale_;
    advance(e, s);
    if (!pivot(e, s)) return VertexStatus::ill_conditioned;
    ++pivots;
    if (++stale >= every) {
      if (!refresh()) return VertexStatus::ill_conditioned;
      stale = 0;
      continue;
    }
    coefficients_in_basis_order();
    update_signs(true);
    update_dual();
  }
}

// The optimality system with a quadratic penalty, unknowns (b0, β_A, u_Z), rows
//   b0 + x_{i,A}β_A = y_i                                     (i ∈ Z),
//   x_{Z,j}ᵀu_Z − n lam2 q_j β_j = nλ w_j s_j − x_{Zᶜ,j}ᵀu_{Zᶜ}     (j ∈ A),
//   Σ_Z u_i = −Σ_{Zᶜ} u_i                                      (intercept),
// with u off Z fixed by the residual signs. Writes the factored system and its solution
// (in rhs); returns false when it does not fit or is ill-conditioned.
bool Polisher::assemble_system(int& size) {
  size = icpt_ + na_ + nz_;
  if (size > w_.system_capacity) return false;
  double* u = w_.u.data();
  for (std::int64_t i = 0; i < n_; ++i) u[i] = in_z(i) ? 0.0 : off_z_dual(i);
  double* s = w_.system.data();
  double* rhs = w_.rhs.data();
  std::fill(s, s + static_cast<std::int64_t>(size) * size, 0.0);
  auto at = [s, size](int row, int col) -> double& { return s[static_cast<std::int64_t>(col) * size + row]; };
  const int ucol = icpt_ + na_;
  for (int z = 0; z < nz_; ++z) {
    const int i = w_.rows[z];
    if (icpt_ != 0) at(z, 0) = 1.0;
    for (int a = 0; a < na_; ++a) at(z, icpt_ + a) = x(i, w_.active[a]);
    rhs[z] = pr_.y[i];
  }
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    at(nz_ + a, icpt_ + a) = -nn() * pr_.lam2 * pr_.pfl2[j];
    for (int z = 0; z < nz_; ++z) at(nz_ + a, ucol + z) = x(w_.rows[z], j);
    rhs[nz_ + a] = nn() * penalty(j) * w_.sign[j] - dot(pr_.column(j), u, n_);
  }
  if (icpt_ != 0) {
    for (int z = 0; z < nz_; ++z) at(nz_ + na_, ucol + z) = 1.0;
    rhs[nz_ + na_] = -sum(u, n_);
  }
  if (!lu_factor(s, size, w_.system_perm.data())) return false;
  if (lu_pivot_ratio(s, size) < set_.min_pivot_ratio) return false;
  lu_solve(s, w_.system_perm.data(), size, rhs);
  return true;
}

// Every assumption of the system holds at its solution: u_Z in the box, the signs of β_A,
// the dual constraints off A, and the residual signs off Z.
bool Polisher::system_solution_holds() const {
  const double tol = set_.dual_tol, btol = box_tol();
  for (int z = 0; z < nz_; ++z) {
    const int i = w_.rows[z];
    const double ui = w_.u[i];
    if (ui > box_hi(i) + btol || ui < box_lo(i) - btol) return false;
  }
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    if (!(w_.b[j + 1] * w_.sign[j] > 0.0)) return false;
  }
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] == 0 || w_.col_pos[j] != 0) continue;
    if (std::fabs(w_.xtu[j]) / nn() > penalty(j) + tol * dual_scale(j)) return false;
  }
  for (std::int64_t i = 0; i < n_; ++i) {
    if (!in_z(i) && takes_part(i) && w_.r[i] * w_.side[i] < 0.0) return false;
  }
  return true;
}

// One correction of the sets from the solution of the system, all violations at once (as a
// primal-dual active-set step): a Z member whose u_i left its box leaves Z on the side it
// pushes to, a coefficient of the wrong sign leaves A, a predictor whose dual constraint is
// violated enters A with the sign of x_jᵀu, and an observation whose residual crossed zero
// joins Z. From a nearby start (the previous lambda's optimum, a converging ADMM iterate)
// this settles in a few corrections; it is not a descent method, so the caller bounds them.
void Polisher::correct_sets() {
  const double tol = set_.dual_tol, btol = box_tol();
  for (int a = na_ - 1; a >= 0; --a) {
    const int j = w_.active[a];
    if (!(w_.b[j + 1] * w_.sign[j] > 0.0)) remove_column_at(a);
  }
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] == 0 || w_.col_pos[j] != 0 || na_ == w_.basis_capacity) continue;
    const double v = w_.xtu[j] / nn();
    if (std::fabs(v) > penalty(j) + tol * dual_scale(j)) add_column(j, v > 0.0 ? 1 : -1);
  }
  int left_side = 0;
  for (int z = nz_ - 1; z >= 0; --z) {
    const int i = w_.rows[z];
    const double ui = w_.u[i], hi = box_hi(i);
    if (ui > hi + btol || ui < box_lo(i) - btol) {
      w_.side[i] = left_side = ui > hi ? 1 : -1;
      remove_row_at(z);
    }
  }
  // Hinted observations join first, so that fit_rows_to_support, which drops the rows that
  // joined last, keeps them.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t i = 0; i < n_ && nz_ < w_.basis_capacity; ++i) {
      if (!in_z(i) && takes_part(i) && w_.r[i] * w_.side[i] < 0.0 && hinted(i) == (pass == 0)) {
        add_row(i);
      }
    }
  }
  fit_rows_to_support(left_side);
}

// A nonsingular system needs at most icpt + |A| zero residuals (independent rows of
// [1 X_{Z,A}]) and, with an intercept, at least one. Surplus rows leave Z, the rows joined
// last first. A missing one is the observation of smallest |r_i|, but after a row left Z
// toward side σ (left_side ≠ 0) one of side −σ: moving the intercept to put the leaving
// residual on side σ brings exactly those toward zero (the leaving row itself, at r = 0,
// would be taken straight back).
void Polisher::fit_rows_to_support(int left_side) {
  while (nz_ > icpt_ + na_) {
    const int i = w_.rows[nz_ - 1];
    const double middle =
        pr_.weights != nullptr ? pr_.weights[i] * (pr_.tau - 0.5) : pr_.tau - 0.5;
    w_.side[i] = sign_of(w_.r[i], w_.u[i] > middle ? 1 : -1);
    remove_row_at(nz_ - 1);
  }
  if (icpt_ == 0 || nz_ > 0) return;
  std::int64_t best = -1;
  for (int pass = 0; pass < 2 && best < 0; ++pass) {
    for (std::int64_t i = 0; i < n_; ++i) {
      if (pass == 0 && left_side != 0 && w_.side[i] != -left_side) continue;
      if (!takes_part(i)) continue;
      if (best < 0 || std::fabs(w_.r[i]) < std::fabs(w_.r[best])) best = i;
    }
  }
  add_row(best);
}

// The optimality system from the warm start's sets (Z: the hinted observations and the
// residuals within zero_tol), corrected until its solution holds or min(max_pivots,
// kMaxCorrections) corrections were made.
VertexStatus Polisher::run_elastic_net(int& corrections) {
  clear_sets();
  const double threshold = set_.zero_tol * yscale_;
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] == 0 || !nonzero_coefficient(j)) continue;
    if (na_ == w_.basis_capacity) return VertexStatus::too_large;
    add_column(j, sign_of(w_.b[j + 1], 1));
  }
  for (std::int64_t i = 0; i < n_; ++i) {
    if (!takes_part(i) || (!hinted(i) && std::fabs(w_.r[i]) > threshold)) {
      w_.side[i] = sign_of(w_.r[i], 1);
      continue;
    }
    if (nz_ == w_.basis_capacity) return VertexStatus::too_large;
    add_row(i);
  }
  fit_rows_to_support(0);
  for (;;) {
    int size = 0;
    if (!assemble_system(size)) {
      return size > w_.system_capacity ? VertexStatus::too_large : VertexStatus::ill_conditioned;
    }
    const double* solution = w_.rhs.data();
    for (int j = 0; j < pr_.nvars; ++j) {
      if (pr_.usable[j] != 0) w_.b[j + 1] = 0.0;
    }
    if (icpt_ != 0) w_.b[0] = solution[0];
    for (int a = 0; a < na_; ++a) w_.b[w_.active[a] + 1] = solution[icpt_ + a];
    for (int z = 0; z < nz_; ++z) w_.u[w_.rows[z]] = solution[icpt_ + na_ + z];
    residuals(pr_, w_.b.data(), w_.r.data());
    products_with_dual();
    reached_ = true;
    if (system_solution_holds()) return VertexStatus::certified;
    if (corrections >= std::min(set_.max_pivots, kMaxCorrections)) return VertexStatus::not_optimal;
    correct_sets();
    ++corrections;
  }
}

// 10⁻⁶ × mean |y_i|: the smallest objective the relative gap is measured against, so that
// a fit with P ≈ 0 (interpolation) is judged by a gap at the rounding level of the data.
double gap_floor(const Problem& problem) {
  double total = 0.0;
  if (problem.weights != nullptr) {
    for (std::int64_t i = 0; i < problem.nobs; ++i)
      total += problem.weights[i] * std::fabs(problem.y[i]);
  } else {
    for (std::int64_t i = 0; i < problem.nobs; ++i) total += std::fabs(problem.y[i]);
  }
  return std::fmax(1e-6 * total / problem.loss_scale(), DBL_MIN);
}

}  // namespace

VertexWork::VertexWork(Workspace& ws, const Problem& problem)
    : nobs(std::max<std::int64_t>(problem.nobs, 0)), nvars(std::max(problem.nvars, 0)) {
  const int icpt = problem.intercept ? 1 : 0;
  // A problem over a buffer of prepared columns has at most its slots usable, and Z's rows
  // are kept per slot.
  slot_count = std::max(problem.slot_count, 0);
  const int columns = slot_count > 0 ? slot_count : problem.usable_count();
  basis_capacity = static_cast<int>(std::min<std::int64_t>(nobs, columns + icpt));
  // Over a buffer any predictor may become usable later.
  bool quadratic = has_quadratic_part(problem);
  for (int j = 0; j < nvars && slot_count > 0 && !quadratic; ++j) quadratic = !problem.hard_dual(j);
  system_capacity = quadratic ? 2 * basis_capacity + 1 : 0;
  const std::int64_t m = basis_capacity;
  basis = ws.get<double>(m * m);
  perm = ws.get<int>(m);
  coef = ws.get<double>(m);
  direction = ws.get<double>(m);
  rhs = ws.get<double>(std::max<std::int64_t>(m, system_capacity));
  rows = ws.get<int>(m);
  // The starting basis may list every nonzero coefficient before it drops the smallest.
  active = ws.get<int>(std::max<std::int64_t>(m, nvars));
  row_pos = ws.get<int>(nobs);
  col_pos = ws.get<int>(nvars);
  side = ws.get<int>(nobs);
  sign = ws.get<int>(nvars);
  b = ws.get<double>(nvars + 1);
  r = ws.get<double>(nobs);
  u = ws.get<double>(nobs);
  rate = ws.get<double>(nobs);
  xtu = ws.get<double>(nvars);
  colmax = ws.get<double>(nvars);
  colsum = ws.get<double>(nvars);
  events = ws.get<Breakpoint>(nobs + m);
  event_id = ws.get<int>(nobs + m);
  block_sum = ws.get<double>(nobs / kSlopeBlock + 1);
  zx = ws.get<double>(m * (slot_count > 0 ? slot_count : nvars));
  // Up to four updates a pivot (a shrinking one: two exchanges, two replacements) between
  // the refreshes of every refresh_every = 96 pivots (vertex.h).
  update_capacity = 384;
  eta = ws.get<double>(update_capacity * m);
  eta_pos = ws.get<int>(update_capacity);
  eta_kind = ws.get<int>(update_capacity);
  changed = ws.get<int>(nobs + 1);
  change = ws.get<double>(nobs + 1);
  delta = ws.get<double>(m);
  row_basis = ws.get<double>(m * m);
  row_scratch = ws.get<double>(m);
  const std::int64_t s = system_capacity;
  system = ws.get<double>(s * s);
  system_perm = ws.get<int>(s);
  ready_ = !ws.failed();
}

bool VertexWork::fits(const Problem& problem) const {
  if (problem.nobs != nobs || problem.nvars != nvars) return false;
  if ((problem.slot_count > 0) != (slot_count > 0) || problem.slot_count > slot_count) return false;
  const int icpt = problem.intercept ? 1 : 0;
  const auto m = static_cast<int>(std::min<std::int64_t>(nobs, problem.usable_count() + icpt));
  // A working set's restricted view of the problem it was sized for needs no more.
  return m <= basis_capacity && (system_capacity > 0 || !has_quadratic_part(problem));
}

namespace {

// Copies the final point into `last`. Between refreshes the pivots update the residual, so
// it is formed afresh from b.
void report_point(const Problem& problem, const VertexWork& work, VertexPoint& last) {
  std::copy(work.b.data(), work.b.data() + problem.nvars + 1, last.b);
  residuals(problem, last.b, last.r);
  std::copy(work.u.data(), work.u.data() + problem.nobs, last.u);
  last.reached = true;
}

}  // namespace

VertexOutcome polish(const Problem& problem, double lambda, const VertexSettings& settings,
                     double* b, double* r, double* u, VertexWork& work, const double* zero_hint,
                     VertexPoint* last) {
  VertexOutcome out;
  if (last != nullptr) last->reached = false;
  if (!work.ready() || !work.fits(problem) || problem.nobs <= 0) return out;
  Polisher polisher(problem, lambda, settings, work, b, zero_hint);
  out.status = has_quadratic_part(problem) ? polisher.run_elastic_net(out.pivots)
                                           : polisher.run_vertex(out.pivots);
  if (last != nullptr && polisher.reached()) report_point(problem, work, *last);
  if (out.status != VertexStatus::certified) return out;
  const Certificate c = certify(problem, lambda, work.b.data(), work.r.data(), work.u.data());
  out.gap = c.gap;
  out.relative_gap = c.gap / std::fmax(std::fabs(c.primal), gap_floor(problem));
  out.primal = c.primal;
  out.dual = c.dual;
  if (!(out.relative_gap <= settings.gap_tol)) {
    out.status = VertexStatus::gap_too_large;
    return out;
  }
  out.certified = true;
  std::copy(work.b.data(), work.b.data() + problem.nvars + 1, b);
  std::copy(work.r.data(), work.r.data() + problem.nobs, r);
  std::copy(work.u.data(), work.u.data() + problem.nobs, u);
  return out;
}

}  // namespace kestav
