#include "solvers/ssnal/ssnal.h"

#include <cfloat>
#include <cmath>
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

 private:
  const Problem& pb_;
  const Design& d_;
  std::int64_t n_;
  const ImplicitDesign* implicit_;
};

class Ssnal {
 public:
  Ssnal(const Problem& problem, double lambda, const SsnalSettings& settings, Workspace& ws)
      : pb_(problem), cols_(problem), lambda_(lambda), set_(settings),
        n_(problem.nobs > 0 ? problem.nobs : 0), p_(problem.nvars),
        zc_(ws.get<double>(n_)), z_(ws.get<double>(n_)), ax_(ws.get<double>(n_)),
        g_(ws.get<double>(n_)), u_(ws.get<double>(n_)), trial_(ws.get<double>(n_)),
        d_(ws.get<double>(n_)), slope_(ws.get<double>(n_)), res_(ws.get<double>(n_)),
        dir_(ws.get<double>(n_)), hdir_(ws.get<double>(n_)), diag_(ws.get<double>(n_)),
        xc_(ws.get<double>(p_ + 1)), x_(ws.get<double>(p_ + 1)), atu_(ws.get<double>(p_)),
        dp_(ws.get<double>(p_)), active_(ws.get<int>(p_)) {}

  SsnalResult run(double* b, double* r, double* u, const double* dual_start);

 private:
  double evaluate(const double* u);
  void hessian_times(const double* d, double* out) const;
  void preconditioner();
  int conjugate_gradients(double tol);
  bool newton_step(double gnorm, SsnalResult& out);
  void fitted(const double* x, double* out) const;
  Certificate certify_at(double* b, double* r, double* u);
  double norm(const double* a) const { return std::sqrt(kestav::dot(a, a, n_)); }

  const Problem& pb_;
  Columns cols_;
  double lambda_;
  SsnalSettings set_;
  std::int64_t n_;
  int p_;
  double sigma_ = 1.0, reg_ = 0.0, psi_ = 0.0;
  int active_count_ = 0;
  // Observation vectors: the centre z^k, z(u), A x(u), ∇Ψ = z − Ax, the multiplier u, the
  // trial point of the line search, the Newton direction, the slopes of prox_{σf}, and the
  // conjugate-gradient vectors with the Jacobi diagonal.
  WorkArray<double> zc_, z_, ax_, g_, u_, trial_, d_, slope_, res_, dir_, hdir_, diag_;
  // Coefficient vectors (intercept first): the centre x^k and x(u); per predictor x̃_jᵀu, the
  // slope of its proximal map, and the list J of nonzero coefficients of x(u).
  WorkArray<double> xc_, x_, atu_, dp_;
  WorkArray<int> active_;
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

// out = (σ (D_f + A_J D_p A_Jᵀ) + reg) d.
void Ssnal::hessian_times(const double* d, double* out) const {
  const double s = sigma_, total = sum(d, n_);
  for (std::int64_t i = 0; i < n_; ++i) out[i] = (s * slope_[i] + reg_) * d[i];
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
  for (std::int64_t i = 0; i < n_; ++i) diag_[i] = s * slope_[i] + reg_;
  for (int k = 0; k < active_count_; ++k) {
    const int j = active_[k];
    shared += cols_.add_squares(j, s * dp_[j], diag_.data());
  }
  for (std::int64_t i = 0; i < n_; ++i) {
    diag_[i] += shared;
    if (!(diag_[i] > 0.0)) diag_[i] = 1.0;
  }
}

// Solves (H) d = −∇Ψ to the relative residual `tol` by preconditioned conjugate gradients.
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

// One Newton iteration from u (whose evaluation is current): the direction, then a search
// on Ψ. Where the slopes of the loss's map vanish and no column of J couples an
// observation, Ψ is linear in its multiplier until the next kink, and the regularized
// direction falls short of it: a full step that meets the Armijo condition is doubled
// while Ψ keeps decreasing at half the predicted rate. False when no decrease is found
// (the state is then that of u again).
bool Ssnal::newton_step(double gnorm, SsnalResult& out) {
  const double yscale = 1.0 + max_abs(pb_.y, n_);
  reg_ = sigma_ * std::fmax(1e-14, std::fmin(1e-6, 1e-3 * gnorm / yscale));
  out.cg += conjugate_gradients(std::fmin(0.1, std::fmax(1e-8, gnorm / yscale)));
  const double value = psi_, descent = kestav::dot(g_.data(), d_.data(), n_);
  if (!(descent < 0.0)) return false;
  const auto value_at = [&](double step) {
    for (std::int64_t i = 0; i < n_; ++i) trial_[i] = u_[i] + step * d_[i];
    return evaluate(trial_.data());
  };
  double accepted = 0.0, best = value;
  for (double step = 1.0; step > 1e-10; step *= 0.5) {
    const double v = value_at(step);
    if (v <= value + 1e-4 * step * descent) {
      accepted = step;
      best = v;
      break;
    }
  }
  if (accepted == 1.0) {
    for (double step = 2.0; step <= 1048576.0; step *= 2.0) {
      const double v = value_at(step);
      if (!(v <= value + 0.5 * step * descent && v < best)) break;
      accepted = step;
      best = v;
    }
  }
  if (accepted == 0.0) {
    psi_ = evaluate(u_.data());
    return false;
  }
  for (std::int64_t i = 0; i < n_; ++i) u_[i] += accepted * d_[i];
  psi_ = evaluate(u_.data());
  return true;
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
  const double sigma_max = sigma_ * 1e10;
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
