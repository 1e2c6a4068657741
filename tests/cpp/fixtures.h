// Shared test helpers: deterministic data, output arrays that detect stray writes, the
// compressed result layout decoded, and an independent reference minimizer of the penalized
// check loss for tiny problems. Nothing here calls the library, so every reference value is
// computed without its code.
#ifndef KESTAV_TESTS_FIXTURES_H
#define KESTAV_TESTS_FIXTURES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/context.h"

namespace kestav_test {

// Reproducible across standard libraries: mt19937_64's output is fixed by the standard,
// while the library distributions are not.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : gen_(seed) {}
  double uniform() {  // in (0, 1)
    return (static_cast<double>(gen_() >> 11) + 0.5) * 0x1.0p-53;
  }
  double normal() {  // Box–Muller
    const double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::mt19937_64 gen_;
};

// A design and a response: x is nobs × nvars column-major.
struct Problem {
  int nobs = 0;
  int nvars = 0;
  std::vector<double> x, y;
  double& at(int i, int j) { return x[static_cast<std::size_t>(j) * nobs + i]; }
  double at(int i, int j) const { return x[static_cast<std::size_t>(j) * nobs + i]; }
};

// Columns j have mean `offset`·j and unit-scale noise; y = 1 + Σ_j truth_j·x_j + noise with
// heavy tails (so quantile and mean fits differ). truth defaults to (1, −0.5, 0, 0, …).
inline Problem random_problem(int nobs, int nvars, std::uint64_t seed, double offset = 0.5,
                              std::vector<double> truth = {}) {
  Rng rng(seed);
  Problem p;
  p.nobs = nobs;
  p.nvars = nvars;
  p.x.resize(static_cast<std::size_t>(nobs) * nvars);
  p.y.resize(nobs);
  if (truth.empty()) {
    truth.assign(nvars, 0.0);
    if (nvars > 0) truth[0] = 1.0;
    if (nvars > 1) truth[1] = -0.5;
  }
  for (int j = 0; j < nvars; ++j)
    for (int i = 0; i < nobs; ++i) p.at(i, j) = offset * j + rng.normal();
  for (int i = 0; i < nobs; ++i) {
    double f = 1.0;
    for (int j = 0; j < nvars; ++j) f += truth[j] * p.at(i, j);
    const double e = rng.normal();
    p.y[i] = f + e * (1.0 + std::fabs(e));
  }
  return p;
}

// An output array with canaries on both sides and every cell preset to a sentinel, so a test
// can tell cells that were written from cells that were not, and writes out of bounds.
template <class T>
class Guarded {
 public:
  static constexpr int kPad = 8;
  explicit Guarded(int n = 0, T sentinel = T(-777))
      : n_(n > 0 ? n : 0), sentinel_(sentinel), v_(n_ + 2 * kPad, sentinel) {}
  T* data() { return v_.data() + kPad; }
  const T* data() const { return v_.data() + kPad; }
  T& operator[](int i) { return v_[kPad + i]; }
  const T& operator[](int i) const { return v_[kPad + i]; }
  int size() const { return n_; }
  bool intact() const {  // no write outside [0, n)
    for (int k = 0; k < kPad; ++k)
      if (!same(v_[k]) || !same(v_[kPad + n_ + k])) return false;
    return true;
  }
  bool untouched() const {  // no write at all
    for (const T& e : v_)
      if (!same(e)) return false;
    return true;
  }
  bool untouched(int i) const { return same(v_[kPad + i]); }
  std::vector<T> values() const { return {data(), data() + n_}; }

 private:
  bool same(const T& e) const { return e == sentinel_; }
  int n_;
  T sentinel_;
  std::vector<T> v_;
};

constexpr int kUnsetInt = -777;
constexpr double kUnsetReal = -7.77e77;

// Every output of a path call (qraenet_/qraenetpath_/qraenetv_/qraenetvpath_), sized exactly
// as the caller contract says: beta is max(maxvars, 0) × nlambda, betaidx max(maxvars, 0).
struct PathOutput {
  PathOutput(int maxvars_, int nlambda_)
      : maxvars(maxvars_),
        nlambda(nlambda_),
        b0(nlambda_, kUnsetReal),
        beta((maxvars_ > 0 ? maxvars_ : 0) * (nlambda_ > 0 ? nlambda_ : 0), kUnsetReal),
        betaidx(maxvars_, kUnsetInt),
        betacnt(nlambda_, kUnsetInt),
        lamout(nlambda_, kUnsetReal) {}

  int maxvars, nlambda;
  int nfit = kUnsetInt;
  int niter = kUnsetInt;
  int errflag = 0;
  Guarded<double> b0, beta;
  Guarded<int> betaidx, betacnt;
  Guarded<double> lamout;

  // Points the output members of a path argument block at these arrays.
  template <class Args>
  void bind(Args& a) {
    a.nfit = &nfit;
    a.b0 = b0.data();
    a.beta = beta.data();
    a.betaidx = betaidx.data();
    a.betacnt = betacnt.data();
    a.lamout = lamout.data();
    a.niter = &niter;
    a.errflag = &errflag;
  }

  bool arrays_intact() const {
    return b0.intact() && beta.intact() && betaidx.intact() && betacnt.intact() &&
           lamout.intact();
  }
  bool nothing_written() const {
    return nfit == kUnsetInt && niter == kUnsetInt && b0.untouched() && beta.untouched() &&
           betaidx.untouched() && betacnt.untouched() && lamout.untouched();
  }

  // Dense coefficients of fit m (1-based) over predictors 1 … nvars, decoded from the
  // compressed layout: row k of column m belongs to predictor betaidx(k), k ≤ betacnt(m).
  std::vector<double> coefficients(int m, int nvars) const {
    std::vector<double> b(nvars, 0.0);
    const int c = betacnt[m - 1];
    for (int k = 0; k < c; ++k) b[betaidx[k] - 1] = beta[(m - 1) * maxvars + k];
    return b;
  }
};

// ρ_τ(u): τu for u ≥ 0, (τ − 1)u below.
inline double check_loss(double tau, double u) { return u >= 0.0 ? tau * u : (tau - 1.0) * u; }

// One lambda value of the penalized quantile problem on a given design:
// (1/n) Σ_i ρ_τ(y_i − b0 − Σ_j x_ij b_j) + λ Σ_j pfl1_j |b_j| + (lam2/2) Σ_j pfl2_j b_j².
// Predictors with use[j] = false are held at 0.
struct Penalized {
  double tau = 0.5, lam2 = 0.0, lambda = 0.0;
  bool intercept = true;
  const Problem* data = nullptr;
  std::vector<double> pfl1, pfl2;
  std::vector<bool> use;  // empty: all predictors

  bool used(int j) const { return use.empty() || use[j]; }

  double loss(double b0, const std::vector<double>& b) const {
    const Problem& d = *data;
    double s = 0.0;
    for (int i = 0; i < d.nobs; ++i) {
      double f = b0;
      for (int j = 0; j < d.nvars; ++j) f += d.at(i, j) * b[j];
      s += check_loss(tau, d.y[i] - f);
    }
    return s / d.nobs;
  }
  double penalty(const std::vector<double>& b) const {
    double s = 0.0;
    for (int j = 0; j < data->nvars; ++j) {
      if (b[j] == 0.0) continue;  // keeps λ = 9.9e30 harmless for coefficients at 0
      s += lambda * pfl1[j] * std::fabs(b[j]) + 0.5 * lam2 * pfl2[j] * b[j] * b[j];
    }
    return s;
  }
  double objective(double b0, const std::vector<double>& b) const {
    return loss(b0, b) + penalty(b);
  }

  // For fixed b, the best intercept is a τ-quantile of the partial residuals, which is one
  // of them: try each (brute force over n candidates).
  double best_intercept(const std::vector<double>& b, double* value = nullptr) const {
    const Problem& d = *data;
    double best_b0 = 0.0, best = objective(0.0, b);
    if (intercept) {
      best = std::numeric_limits<double>::infinity();
      for (int i = 0; i < d.nobs; ++i) {
        double c = d.y[i];
        for (int j = 0; j < d.nvars; ++j) c -= d.at(i, j) * b[j];
        const double v = objective(c, b);
        if (v < best) best = v, best_b0 = c;
      }
    }
    if (value != nullptr) *value = best;
    return best_b0;
  }
};

struct ReferenceFit {
  double b0 = 0.0;
  std::vector<double> b;
  double value = 0.0;
};

// Minimizes a Penalized problem with at most two used predictors by nested ternary search
// over the coefficients (the objective is jointly convex, and so is its minimum over the
// inner coordinate and the intercept), with the exact best intercept inside. `bound` caps
// |b_j|; a reference that ends on the cap is not trustworthy (see on_bound).
inline ReferenceFit reference_minimum(const Penalized& pr, double bound = 1e3) {
  const int nv = pr.data->nvars;
  std::vector<int> free;
  for (int j = 0; j < nv; ++j)
    if (pr.used(j)) free.push_back(j);
  std::vector<double> b(nv, 0.0);
  auto value_at = [&](void) {
    double v = 0.0;
    pr.best_intercept(b, &v);
    return v;
  };
  // Ternary search of a convex function of one variable on [-bound, bound].
  auto search = [&](auto&& f) {
    double lo = -bound, hi = bound;
    for (int it = 0; it < 200 && hi - lo > 1e-13; ++it) {
      const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
      if (f(m1) <= f(m2)) hi = m2; else lo = m1;
    }
    return 0.5 * (lo + hi);
  };
  // argmin over t of f(t), which sets the coordinate itself; 0, the kink of the L1 part,
  // is tried explicitly because a ternary search only gets near it.
  auto argmin = [&](auto&& f) {
    const double t = search(f);
    const double ft = f(t);
    return f(0.0) <= ft ? 0.0 : t;
  };
  if (free.size() == 1) {
    const int j = free[0];
    b[j] = argmin([&](double t) { b[j] = t; return value_at(); });
  } else if (free.size() == 2) {
    const int j = free[0], k = free[1];
    auto inner = [&](double t) {
      b[j] = t;
      b[k] = argmin([&](double s) { b[k] = s; return value_at(); });
      return value_at();
    };
    inner(argmin(inner));  // leaves the inner optimum for the outer one in b
  }
  ReferenceFit out;
  if (free.size() > 2) {  // not supported: no reference value
    out.value = std::numeric_limits<double>::quiet_NaN();
    return out;
  }
  out.b0 = pr.best_intercept(b, &out.value);
  out.b = b;
  return out;
}

inline bool on_bound(const ReferenceFit& f, double bound = 1e3) {
  for (double v : f.b)
    if (std::fabs(v) > 0.999 * bound) return true;
  return false;
}

// Fitted values b0 + Σ_j x_ij b_j.
inline std::vector<double> predict(const Problem& d, double b0, const std::vector<double>& b) {
  std::vector<double> f(d.nobs, b0);
  for (int j = 0; j < d.nvars; ++j)
    for (int i = 0; i < d.nobs; ++i) f[i] += d.at(i, j) * b[j];
  return f;
}

// Records the progress lines a path engine prints through a kestav::Context.
struct ProgressLog {
  std::vector<int> lines;
  static void sink(void* self, int m) { static_cast<ProgressLog*>(self)->lines.push_back(m); }
  void attach(kestav::Context& ctx) {
    ctx.progress = &ProgressLog::sink;
    ctx.progress_state = this;
  }
};

inline std::vector<int> one_to(int m) {
  std::vector<int> v;
  for (int k = 1; k <= m; ++k) v.push_back(k);
  return v;
}

}  // namespace kestav_test

#endif
