#include "solvers/ssnal/ssnal.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstdint>

#include "core/parallel.h"
#include "linalg/kernels.h"
#include "path/design.h"
#include "path/sparse_columns.h"

namespace kestav {
namespace {

double check_loss(double r, double tau) { return r < 0.0 ? r * (tau - 1.0) : r * tau; }

// The prepared columns x̃_j of a problem through its design's operations; the squares of a
// column are formed over the stored entries of a sparse read-only design, whose zeros share
// one value per column.
class Columns {
 public:
  explicit Columns(const Problem& problem)
      : pb_(problem), d_(problem.matrix()), n_(problem.nobs > 0 ? problem.nobs : 0),
        implicit_(dynamic_cast<const ImplicitDesign*>(problem.design)) {}

  // x̃_jᵀu.
  double dot(int j, const double* u, double /*total*/) const { return d_.dot(j, u); }

  // out[j] = x̃_jᵀu for every usable j.
  void transpose(const double* u, double* out) const {
    d_.products(pb_.usable, u, out, pb_.pool);
  }

  // out += c x̃_j.
  void add(int j, double c, double* out) const { d_.axpy(j, c, out, 0, n_); }

  // out += c x̃_j² entry by entry; a sparse column returns the part every row shares
  // (c μ_j²/s_j², which the caller adds once for all columns) and corrects its stored rows.
  double add_squares(int j, double c, double* out) const {
    if (implicit_ == nullptr || !implicit_->raw().sparse()) {
      for (std::int64_t i = 0; i < n_; ++i) {
        const double v = d_.entry(i, j);
        out[i] += c * v * v;
      }
      return 0.0;
    }
    const ReadOnlyDesign& raw = implicit_->raw();
    const double mu = implicit_->centre(j), s = implicit_->scale(j);
    const double zero = mu / s;
    for (int e = raw.col_start[j]; e < raw.col_start[j + 1]; ++e) {
      const double v = (raw.value[e] - mu) / s;
      out[raw.row[e]] += c * (v * v - zero * zero);
    }
    return c * zero * zero;
  }

  // Σ_i |x̃_ij| v_i scaled for the rounding bound of x̃_jᵀu (path/design.h).
  double product_scale(int j) const {
    return d_.product_scale(j, pb_.weights, pb_.loss_scale());
  }

  bool holds_columns() const { return d_.holds_columns(); }

  // The weighted Gram matrix of the columns cols[0 .. m): g[k·m + l] = x̃_kᵀ diag(w) x̃_l
  // for l ≤ k (the lower triangle). A sparse read-only column's product runs over the
  // stored entries of both, its zeros entering through the centre: with x̃ = (x − μ)/s,
  // x̃_kᵀWx̃_l = (x_kᵀWx_l − μ_l x_kᵀw − μ_k wᵀx_l + μ_k μ_l Σw) / (s_k s_l).
  // `scratch` holds n entries, zero on entry and on return.
  void weighted_gram(const int* cols, int m, const double* w, double* scratch, double* wsum,
                     double* g) const {
    if (implicit_ == nullptr || !implicit_->raw().sparse()) {
      for (int k = 0; k < m; ++k) {
        d_.column(cols[k], scratch);
        for (std::int64_t i = 0; i < n_; ++i) scratch[i] *= w[i];
        for (int l = 0; l <= k; ++l)
          g[static_cast<std::int64_t>(k) * m + l] = d_.dot(cols[l], scratch);
      }
      for (std::int64_t i = 0; i < n_; ++i) scratch[i] = 0.0;
      return;
    }
    const ReadOnlyDesign& raw = implicit_->raw();
    double total = 0.0;
    for (std::int64_t i = 0; i < n_; ++i) total += w[i];
    for (int k = 0; k < m; ++k) {
      const int j = cols[k];
      double s = 0.0;
      for (int e = raw.col_start[j]; e < raw.col_start[j + 1]; ++e)
        s += w[raw.row[e]] * raw.value[e];
      wsum[k] = s;
    }
    for (int k = 0; k < m; ++k) {
      const int j = cols[k];
      for (int e = raw.col_start[j]; e < raw.col_start[j + 1]; ++e) {
        scratch[raw.row[e]] = w[raw.row[e]] * raw.value[e];
      }
      const double mk = implicit_->centre(j), sk = implicit_->scale(j);
      for (int l = 0; l <= k; ++l) {
        const int c = cols[l];
        double cross = 0.0;
        for (int e = raw.col_start[c]; e < raw.col_start[c + 1]; ++e) {
          cross += scratch[raw.row[e]] * raw.value[e];
        }
        const double ml = implicit_->centre(c), sl = implicit_->scale(c);
        g[static_cast<std::int64_t>(k) * m + l] =
            (cross - ml * wsum[k] - mk * wsum[l] + mk * ml * total) / (sk * sl);
      }
      for (int e = raw.col_start[j]; e < raw.col_start[j + 1]; ++e) scratch[raw.row[e]] = 0.0;
    }
  }

 private:
  const Problem& pb_;
  const Design& d_;
  std::int64_t n_;
  const ImplicitDesign* implicit_;
};

// A point where Ψ' changes slope along a search ray: at step t by `change`.
struct Breakpoint {
  double t, change;
};

class Ssnal {
 public:
  Ssnal(const Problem& problem, double lambda, const SsnalSettings& settings, Workspace& ws)
      : pb_(problem), cols_(problem), lambda_(lambda), set_(settings), ws_(ws),
        n_(problem.nobs > 0 ? problem.nobs : 0), p_(problem.nvars),
        zc_(ws.get<double>(n_)), z_(ws.get<double>(n_)), ax_(ws.get<double>(n_)),
        g_(ws.get<double>(n_)), u_(ws.get<double>(n_)), trial_(ws.get<double>(n_)),
        d_(ws.get<double>(n_)), slope_(ws.get<double>(n_)), res_(ws.get<double>(n_)),
        dir_(ws.get<double>(n_)), hdir_(ws.get<double>(n_)), diag_(ws.get<double>(n_)),
        curv_(ws.get<double>(n_)), xc_(ws.get<double>(p_ + 1)), x_(ws.get<double>(p_ + 1)),
        atu_(ws.get<double>(p_)), atd_(ws.get<double>(p_)), dp_(ws.get<double>(p_)),
        active_(ws.get<int>(p_)), breaks_(ws.get<Breakpoint>(2 * (n_ + p_))) {}

  SsnalResult run(double* b, double* r, double* u, const double* dual_start);

 private:
  double evaluate(const double* u);
  void curvatures(double gnorm);
  void hessian_times(const double* d, double* out) const;
  void preconditioner();
  int conjugate_gradients(double tol);
  bool direct_direction();
  double exact_step(double descent);
  bool newton_step(double gnorm, SsnalResult& out);
  void fitted(const double* x, double* out) const;
  Certificate certify_at(double* b, double* r, double* u);
  double norm(const double* a) const { return std::sqrt(kestav::dot(a, a, n_)); }

  const Problem& pb_;
  Columns cols_;
  double lambda_;
  SsnalSettings set_;
  Workspace& ws_;
  std::int64_t n_;
  int p_;
  double sigma_ = 1.0, psi_ = 0.0;
  int active_count_ = 0;
  // Observation vectors: the centre z^k, z(u), A x(u), ∇Ψ = z − Ax, the multiplier u, the
  // trial point of the line search, the Newton direction, the slopes of prox_{σf}, the
  // conjugate-gradient vectors with the Jacobi diagonal, and the diagonal part of the
  // Newton matrix.
  WorkArray<double> zc_, z_, ax_, g_, u_, trial_, d_, slope_, res_, dir_, hdir_, diag_, curv_;
  // Coefficient vectors (intercept first): the centre x^k and x(u); per predictor x̃_jᵀu and
  // x̃_jᵀd, the slope of its proximal map, and the list J of nonzero coefficients of x(u).
  WorkArray<double> xc_, x_, atu_, atd_, dp_;
  WorkArray<int> active_;
  WorkArray<Breakpoint> breaks_;
};


void Ssnal::fitted(const double* x, double* out) const {
  const double b0 = pb_.intercept ? x[0] : 0.0;
  for (std::int64_t i = 0; i < n_; ++i) out[i] = b0;
  for (int j = 0; j < p_; ++j) {
    if (pb_.usable[j] != 0 && x[j + 1] != 0.0) cols_.add(j, x[j + 1], out);
  }
}

// Ψ(u), leaving z(u), x(u), A x(u), ∇Ψ(u), the slopes and J for that u.
double Ssnal::evaluate(const double* u) {
  const double s = sigma_, total = sum(u, n_), scale = pb_.loss_scale();
  cols_.transpose(u, atu_.data());
  // G*(w) at w = −Aᵀu: x(w) = prox_{σp}(x^k + σw), G* = ⟨w, x⟩ − p(x) − ‖x − x^k‖²/(2σ).
  double value = 0.0;
  active_count_ = 0;
  x_[0] = 0.0;
  if (pb_.intercept) {
    x_[0] = xc_[0] - s * total;
    const double step = x_[0] - xc_[0];
    value += -total * x_[0] - step * step / (2.0 * s);
  }
  for (int j = 0; j < p_; ++j) {
    x_[j + 1] = 0.0;
    dp_[j] = 0.0;
    if (pb_.usable[j] == 0) continue;
    const double a = xc_[j + 1] - s * atu_[j];
    const double cut = s * lambda_ * pb_.pfl1[j], mu = pb_.lam2 * pb_.pfl2[j];
    if (std::fabs(a) > cut) {
      x_[j + 1] = std::copysign(std::fabs(a) - cut, a) / (1.0 + s * mu);
      dp_[j] = 1.0 / (1.0 + s * mu);
      active_[active_count_++] = j;
    }
    const double bj = x_[j + 1], step = bj - xc_[j + 1];
    value += -atu_[j] * bj - (lambda_ * pb_.pfl1[j] * std::fabs(bj) + 0.5 * mu * bj * bj) -
             step * step / (2.0 * s);
  }
  fitted(x_.data(), ax_.data());
  // F*(u): z(u) = prox_{σf}(z^k + σu), F* = ⟨u, z⟩ − f(z) − ‖z − z^k‖²/(2σ). The loss of
  // observation i, c ρ_τ(y_i − z) with c = σ v_i / L, moves a = z^k_i + σu_i by cτ below
  // y_i, by −c(1 − τ) above it, and onto y_i in between (slope 0 there).
  const double tau = pb_.tau;
  double loss = 0.0;
  for (std::int64_t i = 0; i < n_; ++i) {
    const double a = zc_[i] + s * u[i], y = pb_.y[i];
    const double c = s * pb_.weight(i) / scale;
    double z = a, slope = 1.0;
    if (c > 0.0) {
      if (a + c * tau < y) {
        z = a + c * tau;
      } else if (a - c * (1.0 - tau) > y) {
        z = a - c * (1.0 - tau);
      } else {
        z = y;
        slope = 0.0;
      }
      loss += pb_.weight(i) * check_loss(y - z, tau);
    }
    z_[i] = z;
    slope_[i] = slope;
    g_[i] = z - ax_[i];
    const double step = z - zc_[i];
    value += u[i] * z - step * step / (2.0 * s);
  }
  return value - loss / scale;
}

// The diagonal part of the Newton matrix, curv_ = σ D_f + E + reg. An observation on the
// flat part of the loss's map has slope 0 there: Ψ is linear in its multiplier until the
// multiplier leaves the flat part, and the generalized Jacobian alone would send it to
// infinity along −g_i (the system is singular where no column of J couples such rows). E
// gives it the secant curvature of its own one-dimensional piece instead, |g_i| / (δ_i +
// |g_i|/σ) with δ_i the distance to the end of the flat part along −g_i, whose step is the
// exact minimizer of that piece; it vanishes as g_i does, so at the solution the matrix is
// the generalized Jacobian again. reg keeps the matrix positive definite.
void Ssnal::curvatures(double gnorm) {
  const double s = sigma_, yscale = 1.0 + max_abs(pb_.y, n_), tau = pb_.tau;
  const double reg = s * std::fmax(1e-12, std::fmin(1e-6, 1e-3 * gnorm / yscale));
  const double scale = pb_.loss_scale();
  for (std::int64_t i = 0; i < n_; ++i) {
    double h = s * slope_[i] + reg;
    const double c = s * pb_.weight(i) / scale;
    if (slope_[i] == 0.0 && c > 0.0) {
      // The flat part, in u: [(y − cτ − z^k)/σ, (y + c(1 − τ) − z^k)/σ].
      const double lo = (pb_.y[i] - c * tau - zc_[i]) / s;
      const double hi = (pb_.y[i] + c * (1.0 - tau) - zc_[i]) / s;
      const double gi = g_[i];
      const double room = std::fmax(0.0, gi > 0.0 ? u_[i] - lo : hi - u_[i]);
      h += std::fabs(gi) / (room + std::fabs(gi) / s);
    }
    curv_[i] = h;
  }
}

// out = (curv + σ (11ᵀ + A_J D_p A_Jᵀ)) d, the intercept's term only with an intercept.
void Ssnal::hessian_times(const double* d, double* out) const {
  const double s = sigma_, total = sum(d, n_);
  for (std::int64_t i = 0; i < n_; ++i) out[i] = curv_[i] * d[i];
  if (pb_.intercept) {
    for (std::int64_t i = 0; i < n_; ++i) out[i] += s * total;
  }
  for (int k = 0; k < active_count_; ++k) {
    const int j = active_[k];
    cols_.add(j, s * dp_[j] * cols_.dot(j, d, total), out);
  }
}

void Ssnal::preconditioner() {
  const double s = sigma_;
  double shared = pb_.intercept ? s : 0.0;
  for (std::int64_t i = 0; i < n_; ++i) diag_[i] = curv_[i];
  for (int k = 0; k < active_count_; ++k) {
    const int j = active_[k];
    shared += cols_.add_squares(j, s * dp_[j], diag_.data());
  }
  for (std::int64_t i = 0; i < n_; ++i) {
    diag_[i] += shared;
    if (!(diag_[i] > 0.0)) diag_[i] = 1.0;
  }
}

// Solves H d = −∇Ψ to the relative residual `tol` by preconditioned conjugate gradients.
int Ssnal::conjugate_gradients(double tol) {
  preconditioner();
  double* d = d_.data();
  double* res = res_.data();
  double* dir = dir_.data();
  double* hdir = hdir_.data();
  for (std::int64_t i = 0; i < n_; ++i) {
    d[i] = 0.0;
    res[i] = -g_[i];
    dir[i] = res[i] / diag_[i];
  }
  const double target = tol * norm(res);
  double rz = 0.0;
  for (std::int64_t i = 0; i < n_; ++i) rz += res[i] * dir[i];
  int it = 0;
  while (it < set_.max_cg && norm(res) > target) {
    ++it;
    hessian_times(dir, hdir);
    const double curvature = kestav::dot(dir, hdir, n_);
    if (!(curvature > 0.0)) break;
    const double alpha = rz / curvature;
    axpy(alpha, dir, d, n_);
    axpy(-alpha, hdir, res, n_);
    double rz_next = 0.0;
    for (std::int64_t i = 0; i < n_; ++i) rz_next += res[i] * res[i] / diag_[i];
    const double beta = rz_next / rz;
    rz = rz_next;
    for (std::int64_t i = 0; i < n_; ++i) dir[i] = res[i] / diag_[i] + beta * dir[i];
  }
  return it;
}

// Solves H d = −∇Ψ exactly in the space of J and the intercept: with C = diag(curv) and
// B = √σ [1, A_J D_p^{1/2}] (m columns), Woodbury's identity gives
//   H⁻¹ = C⁻¹ − C⁻¹B (I + BᵀC⁻¹B)⁻¹ BᵀC⁻¹,
// an m × m Cholesky factorization. False when m is too large or the factorization fails
// (the caller then iterates).
bool Ssnal::direct_direction() {
  const int ic = pb_.intercept ? 1 : 0;
  const int m = ic + active_count_;
  if (m > set_.max_direct || m >= n_) return false;
  const double s = sigma_;
  WorkArray<double> gram = ws_.get<double>(static_cast<std::int64_t>(m) * m);
  WorkArray<double> small = ws_.get<double>(2 * static_cast<std::int64_t>(m) + 1);
  if (ws_.failed()) return false;
  double* w = diag_.data();  // C⁻¹
  for (std::int64_t i = 0; i < n_; ++i) w[i] = 1.0 / curv_[i];
  double* a = gram.data();
  double* q = small.data();
  double* wsum = small.data() + m;
  // The columns' block of BᵀC⁻¹B; hdir_ serves as the zeroed scratch column.
  for (std::int64_t i = 0; i < n_; ++i) hdir_[i] = 0.0;
  if (active_count_ > 0) {
    WorkArray<double> block =
        ws_.get<double>(static_cast<std::int64_t>(active_count_) * active_count_);
    if (ws_.failed()) return false;
    cols_.weighted_gram(active_.data(), active_count_, w, hdir_.data(), wsum, block.data());
    for (int k = 0; k < active_count_; ++k) {
      const double fk = std::sqrt(s * dp_[active_[k]]);
      for (int l = 0; l <= k; ++l) {
        const double fl = std::sqrt(s * dp_[active_[l]]);
        a[static_cast<std::int64_t>(k + ic) * m + l + ic] =
            fk * fl * block[static_cast<std::int64_t>(k) * active_count_ + l];
      }
    }
  }
  if (ic == 1) {
    a[0] = s * sum(w, n_);
    for (int k = 0; k < active_count_; ++k) {
      const int j = active_[k];
      a[static_cast<std::int64_t>(k + 1) * m] =
          std::sqrt(s * dp_[j]) * std::sqrt(s) * cols_.dot(j, w, 0.0);
    }
  }
  for (int k = 0; k < m; ++k) a[static_cast<std::int64_t>(k) * m + k] += 1.0;
  // Cholesky, lower triangle in place.
  for (int k = 0; k < m; ++k) {
    double* rk = a + static_cast<std::int64_t>(k) * m;
    for (int l = 0; l < k; ++l) {
      const double* rl = a + static_cast<std::int64_t>(l) * m;
      double v = rk[l];
      v -= kestav::dot(rk, rl, l);
      rk[l] = v / rl[l];
    }
    double v = rk[k];
    v -= kestav::dot(rk, rk, k);
    if (!(v > 0.0)) return false;
    rk[k] = std::sqrt(v);
  }
  // wr = C⁻¹(−g); q = Bᵀ wr; solve; d = wr − C⁻¹ B q.
  double* d = d_.data();
  for (std::int64_t i = 0; i < n_; ++i) d[i] = -g_[i] * w[i];
  if (ic == 1) q[0] = std::sqrt(s) * sum(d, n_);
  for (int k = 0; k < active_count_; ++k) {
    const int j = active_[k];
    q[k + ic] = std::sqrt(s * dp_[j]) * cols_.dot(j, d, 0.0);
  }
  for (int k = 0; k < m; ++k) {
    const double* rk = a + static_cast<std::int64_t>(k) * m;
    double v = q[k];
    for (int t = 0; t < k; ++t) v -= rk[t] * q[t];
    q[k] = v / rk[k];
  }
  for (int k = m - 1; k >= 0; --k) {
    double v = q[k];
    for (int t = k + 1; t < m; ++t) v -= a[static_cast<std::int64_t>(t) * m + k] * q[t];
    q[k] = v / a[static_cast<std::int64_t>(k) * m + k];
  }
  double* bq = res_.data();
  const double shift = ic == 1 ? std::sqrt(s) * q[0] : 0.0;
  for (std::int64_t i = 0; i < n_; ++i) bq[i] = shift;
  for (int k = 0; k < active_count_; ++k) {
    const int j = active_[k];
    cols_.add(j, std::sqrt(s * dp_[j]) * q[k + ic], bq);
  }
  for (std::int64_t i = 0; i < n_; ++i) d[i] -= w[i] * bq[i];
  return true;
}

// The step t > 0 that minimizes Ψ(u + t d) (u's evaluation current, `descent` = Ψ'(0) < 0).
// Ψ is separable in the multipliers through F* and in the products Aᵀu through G*, each
// piece quadratic between two breakpoints, so Ψ' along the ray is piecewise linear and
// nondecreasing: an observation adds σ d_i² to its slope off the flat part of the loss's
// map, a coefficient σ (x̃_jᵀd)²/(1 + σμ_j) off its soft threshold's dead zone, the
// intercept σ (Σd)². The walk over the sorted breakpoints finds Ψ' = 0. Returns 0 when Ψ'
// stays negative with zero slope (no minimizer along the ray).
double Ssnal::exact_step(double descent) {
  const double s = sigma_, tau = pb_.tau, scale = pb_.loss_scale();
  const double* d = d_.data();
  std::int64_t count = 0;
  double slope = 0.0;
  // A piece with argument α0 + βt, dead on [lo, hi] and adding `out` to the slope of Ψ'
  // elsewhere.
  const auto piece = [&](double a0, double beta, double lo, double hi, double out) {
    if (beta == 0.0 || out == 0.0) return;
    const double ta = (lo - a0) / beta, tb = (hi - a0) / beta;
    const double t1 = std::fmin(ta, tb), t2 = std::fmax(ta, tb);
    if (t2 <= 0.0) {
      slope += out;
    } else if (t1 > 0.0) {
      slope += out;
      breaks_[count++] = {t1, -out};
      breaks_[count++] = {t2, out};
    } else {
      breaks_[count++] = {t2, out};
    }
  };
  for (std::int64_t i = 0; i < n_; ++i) {
    const double a0 = zc_[i] + s * u_[i], c = s * pb_.weight(i) / scale;
    const double out = s * d[i] * d[i];
    if (c > 0.0) {
      piece(a0, s * d[i], pb_.y[i] - c * tau, pb_.y[i] + c * (1.0 - tau), out);
    } else {
      slope += out;
    }
  }
  const double total = sum(d, n_);
  if (pb_.intercept) slope += s * total * total;
  cols_.transpose(d, atd_.data());
  for (int j = 0; j < p_; ++j) {
    if (pb_.usable[j] == 0) continue;
    const double e = atd_[j], mu = pb_.lam2 * pb_.pfl2[j];
    const double cut = s * lambda_ * pb_.pfl1[j];
    piece(xc_[j + 1] - s * atu_[j], -s * e, -cut, cut, s * e * e / (1.0 + s * mu));
  }
  std::sort(breaks_.data(), breaks_.data() + count,
            [](const Breakpoint& x, const Breakpoint& y) { return x.t < y.t; });
  double t = 0.0, value = descent;
  for (std::int64_t k = 0; k < count; ++k) {
    const double at = value + slope * (breaks_[k].t - t);
    if (at >= 0.0 && slope > 0.0) return t - value / slope;
    value = at;
    t = breaks_[k].t;
    slope += breaks_[k].change;
  }
  return slope > 0.0 ? t - value / slope : 0.0;
}

// One Newton iteration from u (whose evaluation is current): the direction, exactly in
// the small space where J is small and by conjugate gradients otherwise, then the exact
// minimizer of Ψ along it. Should rounding make that step fail to decrease Ψ, halving
// steps from it are tried. False when no decrease is found (the state is then u's again).
bool Ssnal::newton_step(double gnorm, SsnalResult& out) {
  const double yscale = 1.0 + max_abs(pb_.y, n_);
  curvatures(gnorm);
  if (direct_direction()) {
    ++out.direct;
  } else {
    out.cg += conjugate_gradients(std::fmin(0.1, std::fmax(1e-8, gnorm / yscale)));
  }
  const double value = psi_, descent = kestav::dot(g_.data(), d_.data(), n_);
  if (!(descent < 0.0)) return false;
  double step = exact_step(descent);
  if (!(step > 0.0) || !std::isfinite(step)) step = 1.0;
  for (int tries = 0; tries < 40; ++tries, step *= 0.5) {
    for (std::int64_t i = 0; i < n_; ++i) trial_[i] = u_[i] + step * d_[i];
    const double v = evaluate(trial_.data());
    if (v < value) {
      for (std::int64_t i = 0; i < n_; ++i) u_[i] = trial_[i];
      psi_ = v;
      return true;
    }
  }
  psi_ = evaluate(u_.data());
  return false;
}


// The certificate of (b, r) with the candidate u (the certificate's convention), which is
// made feasible in place.
Certificate Ssnal::certify_at(double* b, double* r, double* u) {
  if (cols_.holds_columns()) return certify(pb_, lambda_, b, r, u);
  make_box_feasible(pb_, u);
  const double scale = pb_.loss_scale();
  const double box = std::fmax(pb_.tau, 1.0 - pb_.tau);
  cols_.transpose(u, atu_.data());
  for (int j = 0; j < p_; ++j) {
    if (pb_.usable[j] == 0) continue;
    atu_[j] /= scale;
    dp_[j] = static_cast<double>(n_) * DBL_EPSILON * box * cols_.product_scale(j) / scale;
  }
  return certify_with_products(pb_, lambda_, b, r, u, atu_.data(), dp_.data());
}

SsnalResult Ssnal::run(double* b, double* r, double* u, const double* dual_start) {
  SsnalResult out;
  const double scale = pb_.loss_scale(), tau = pb_.tau;
  // The warm start is the first centre: x^0 = b, z^0 = A x^0.
  xc_[0] = pb_.intercept ? b[0] : 0.0;
  for (int j = 0; j < p_; ++j) xc_[j + 1] = pb_.usable[j] != 0 ? b[j + 1] : 0.0;
  fitted(xc_.data(), zc_.data());
  double spread = 0.0;
  for (std::int64_t i = 0; i < n_; ++i) {
    r[i] = pb_.y[i] - zc_[i];
    spread += std::fabs(r[i]);
    // The multiplier in the certificate's convention, then the method's u = −candidate / L.
    u[i] = dual_start != nullptr
               ? dual_start[i]
               : pb_.weight(i) * (r[i] > 0.0 ? tau : (r[i] < 0.0 ? tau - 1.0 : 0.0));
    u_[i] = -u[i] / scale;
  }
  out.certificate = certify_at(b, r, u);
  if (out.certificate.relative_gap <= set_.gap_tol) {
    out.certified = true;
    return out;
  }
  const double yscale = 1.0 + max_abs(pb_.y, n_);
  // σ sets the loss's proximal step σ v_i / L against the residuals' size.
  sigma_ = scale * std::fmax(spread / static_cast<double>(n_ > 0 ? n_ : 1), 1e-8 * yscale);
  // σ grows fivefold per step up to 10⁴ times its start: beyond that the steps' Newton
  // systems lose accuracy to rounding and the steps stall (2000 × 1500 at density 5e-3,
  // 10 lambdas to 0.3·λ_max: 10 of 10 certified, against 8 of 10 and 5× the time with
  // 10¹⁰); a larger start costs more Newton iterations (100×: twice as many).
  const double sigma_max = sigma_ * 1e4;
  psi_ = evaluate(u_.data());
  const double floor = 1e-14 * yscale * std::sqrt(static_cast<double>(n_) + 1.0);
  for (int step = 0; step < set_.max_steps; ++step) {
    ++out.steps;
    const double inner_tol = std::fmax(floor, 1e-2 * norm(g_.data()));
    for (int it = 0; it < set_.max_newton; ++it) {
      const double gnorm = norm(g_.data());
      if (gnorm <= inner_tol) break;
      ++out.newton;
      if (!newton_step(gnorm, out)) break;
    }
    // ξ = u − (z − z^k)/σ lies in ∂f(z): −Lξ is in the dual box.
    for (std::int64_t i = 0; i < n_; ++i) {
      u[i] = -scale * (u_[i] - (z_[i] - zc_[i]) / sigma_);
      r[i] = pb_.y[i] - ax_[i];
    }
    b[0] = pb_.intercept ? x_[0] : b[0];
    for (int j = 0; j < p_; ++j) {
      if (pb_.usable[j] != 0) b[j + 1] = x_[j + 1];
    }
    out.certificate = certify_at(b, r, u);
    if (out.certificate.relative_gap <= set_.gap_tol) {
      out.certified = true;
      return out;
    }
    for (int j = 0; j <= p_; ++j) xc_[j] = x_[j];
    for (std::int64_t i = 0; i < n_; ++i) zc_[i] = z_[i];
    sigma_ = std::fmin(sigma_ * 5.0, sigma_max);
    psi_ = evaluate(u_.data());
  }
  return out;
}

}  // namespace

SsnalResult ssnal_fit(const Problem& problem, double lambda, const SsnalSettings& settings,
                      double* b, double* r, double* u, const double* dual_start,
                      Workspace& ws) {
  Ssnal solver(problem, lambda, settings, ws);
  if (ws.failed()) return {};
  return solver.run(b, r, u, dual_start);
}

}  // namespace kestav
