#include "path/certificate.h"

#include <array>
#include <cfloat>
#include <cmath>

#include "core/parallel.h"
#include "linalg/kernels.h"
#include "path/design.h"
#include "path/objective.h"

namespace kestav {

namespace {

// Moves the entries of u toward one side of their box so that their sum drops by `excess`
// (same sign as the distance from that side to u): u_i ← b_i + (u_i − b_i)(1 − f) with b_i
// the box's lower end (`upper` false) or upper end and f the excess over the total room,
// which stays in the box because f < 1 (a zero weight's u_i is 0 and stays so).
void remove_excess(const CheckLoss& loss, double* u, std::int64_t n, bool upper,
                   double excess) {
  const auto side = [&](std::int64_t i) { return upper ? loss.upper(i) : loss.lower(i); };
  double room = 0.0;
  for (std::int64_t i = 0; i < n; ++i) room += u[i] - side(i);
  if (room == 0.0) return;
  double f = excess / room;
  if (f > 1.0) f = 1.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double b = side(i);
    u[i] = b + (u[i] - b) * (1.0 - f);
  }
}

// A bound on the rounding of the computed x_jᵀu: n·ε·Σ_i |x_ij u_i|. A constraint violated by
// no more than this (a zero bound with λ w_j = 0, say) is taken as met, or rounding alone
// would scale u to 0.
double rounding_of_product(const Design& x, int j, const double* u) {
  return static_cast<double>(x.nobs()) * DBL_EPSILON * x.abs_dot(j, u);
}

}  // namespace

void residuals(const Problem& problem, const double* b, double* r) {
  const std::int64_t n = problem.nobs;
  const double b0 = problem.intercept ? b[0] : 0.0;
  // A range of rows per thread (starting at multiples of 64, a multiple of the kernels'
  // vector block, so that axpy computes every entry as in one call over all rows).
  parallel_blocks(problem.pool, n, 64, problem.nvars / 8 + 1,
                  [&](std::int64_t begin, std::int64_t end) {
                    for (std::int64_t i = begin; i < end; ++i) r[i] = problem.y[i] - b0;
                    for (int j = 0; j < problem.nvars; ++j) {
                      if (problem.usable[j] != 0 && b[j + 1] != 0.0) {
                        problem.matrix().axpy(j, -b[j + 1], r, begin, end);
                      }
                    }
                  });
}

void make_box_feasible(const Problem& problem, double* u) {
  const std::int64_t n = problem.nobs;
  const CheckLoss loss = problem.loss();
  for (std::int64_t i = 0; i < n; ++i) u[i] = loss.clip(i, u[i]);
  if (problem.intercept) {
    const double total = sum(u, n);
    if (total > 0.0) remove_excess(loss, u, n, /*upper=*/false, total);
    if (total < 0.0) remove_excess(loss, u, n, /*upper=*/true, total);
  }
}

namespace {

// The scaling step of make_dual_feasible for a box-feasible u: the largest factor in [0, 1]
// with |x_jᵀu| / L ≤ λ w_j for every hard constraint, where product(j) is x_jᵀu and
// rounding(j) the bound on its rounding, applied to u with a margin; returns the factor.
// `cost` is the work of one product in multiply-adds: the constraints are tested a range
// of columns per thread, and the smallest factor, which is the same in any order, taken.
template <class Product, class Rounding>
double scale_into_constraints(const Problem& problem, double lambda, double* u,
                              Product product, Rounding rounding, std::int64_t cost) {
  const ElasticNet penalty = problem.penalty();
  std::array<double, kMaxThreads> part_factor;
  part_factor.fill(1.0);
  const int parts = parallel_parts(problem.pool, problem.nvars, cost);
  run_parts(problem.pool, parts, problem.nvars,
            [&](int part, std::int64_t begin, std::int64_t end) {
              double f = 1.0;
              for (std::int64_t k = begin; k < end; ++k) {
                const int j = static_cast<int>(k);
                if (problem.usable[j] == 0 || !penalty.hard(j)) continue;
                const double bound = penalty.l1_weight(j, lambda) * problem.loss_scale();
                const double v = std::fabs(product(j));
                if (v > bound + rounding(j)) f = std::fmin(f, bound / v);
              }
              part_factor[part] = f;
            });
  double factor = 1.0;
  for (int part = 0; part < parts; ++part) factor = std::fmin(factor, part_factor[part]);
  // The margin keeps the scaled products within their bound despite the rounding of x_jᵀu.
  if (factor < 1.0) {
    factor *= 1.0 - 8.0 * DBL_EPSILON;
    for (std::int64_t i = 0; i < problem.nobs; ++i) u[i] *= factor;
  }
  return factor;
}

// D(u) for a feasible u with product(j) = x_jᵀu.
template <class Product>
double dual_value(const Problem& problem, double lambda, const double* u, Product product) {
  const std::int64_t n = problem.nobs;
  if (n <= 0) return 0.0;
  const double nn = problem.loss_scale();
  const ElasticNet penalty = problem.penalty();
  double value = dot(problem.y, u, n) / nn;
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || penalty.hard(j)) continue;
    const double excess = std::fabs(product(j)) / nn - penalty.l1_weight(j, lambda);
    if (excess > 0.0) value -= penalty.conjugate_excess(j, excess);
  }
  return value;
}

Certificate gap_of(const Problem& problem, double lambda, const double* b, const double* r,
                   double dual) {
  Certificate c;
  c.primal = objective(problem, b, r, lambda);
  c.dual = dual;
  c.gap = c.primal - c.dual;
  c.relative_gap = c.gap / std::fmax(std::fabs(c.primal), DBL_MIN);
  return c;
}

}  // namespace

void make_dual_feasible(const Problem& problem, double lambda, double* u) {
  const Design& x = problem.matrix();
  make_box_feasible(problem, u);
  scale_into_constraints(
      problem, lambda, u, [&](int j) { return x.dot(j, u); },
      [&](int j) { return rounding_of_product(x, j, u); }, 3 * x.nobs());
}

namespace {

// The dual value of s·((1 − t) u + t v) with s the largest scale in [0, 1] that meets the
// hard constraints, from the products of u and v (yu, yv: yᵀu/W and yᵀv/W, W the loss
// divisor).
double mixed_value(const Problem& problem, double lambda, double t, double yu, double yv,
                   const double* xtu, const double* xtv) {
  const double nn = problem.loss_scale();
  const ElasticNet penalty = problem.penalty();
  double scale = 1.0;
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || !penalty.hard(j)) continue;
    const double v = std::fabs((1.0 - t) * xtu[j] + t * xtv[j]) / nn;
    const double bound = penalty.l1_weight(j, lambda);
    if (v * scale > bound) scale = bound / v;
  }
  double value = scale * ((1.0 - t) * yu + t * yv);
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || penalty.hard(j)) continue;
    const double excess =
        scale * std::fabs((1.0 - t) * xtu[j] + t * xtv[j]) / nn - penalty.l1_weight(j, lambda);
    if (excess > 0.0) value -= penalty.conjugate_excess(j, excess);
  }
  return value;
}

}  // namespace

double mix_duals(const Problem& problem, double lambda, double* u, const double* v,
                 double* xtu, double* xtv) {
  const std::int64_t n = problem.nobs;
  if (n <= 0) return 0.0;
  const double nn = problem.loss_scale();
  parallel_for(problem.pool, problem.nvars, 2 * n, [&](std::int64_t j) {
    if (problem.usable[j] == 0) return;
    xtu[j] = problem.matrix().dot(static_cast<int>(j), u);
    xtv[j] = problem.matrix().dot(static_cast<int>(j), v);
  });
  const double yu = dot(problem.y, u, n) / nn, yv = dot(problem.y, v, n) / nn;
  const auto value = [&](double t) { return mixed_value(problem, lambda, t, yu, yv, xtu, xtv); };
  // Golden-section search; the ends are compared too, as the value may be flat or kinked.
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double a = 0.0, b = 1.0;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = value(c), fd = value(d);
  for (int k = 0; k < 60; ++k) {
    if (fc >= fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - g * (b - a);
      fc = value(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + g * (b - a);
      fd = value(d);
    }
  }
  double t = fc >= fd ? c : d, best = std::fmax(fc, fd);
  if (value(0.0) >= best) {
    t = 0.0;
    best = value(0.0);
  }
  if (value(1.0) > best) t = 1.0;
  for (std::int64_t i = 0; i < n; ++i) u[i] = (1.0 - t) * u[i] + t * v[i];
  return t;
}

double dual_objective(const Problem& problem, double lambda, const double* u) {
  const Design& x = problem.matrix();
  return dual_value(problem, lambda, u, [&](int j) { return x.dot(j, u); });
}

Certificate certify(const Problem& problem, double lambda, const double* b,
                    const double* r, double* u) {
  make_dual_feasible(problem, lambda, u);
  return gap_of(problem, lambda, b, r, dual_objective(problem, lambda, u));
}

Certificate certify_with_products(const Problem& problem, double lambda, const double* b,
                                  const double* r, double* u, const double* xtu,
                                  const double* rounding) {
  const double nn = problem.loss_scale();
  const double factor = scale_into_constraints(
      problem, lambda, u, [&](int j) { return nn * xtu[j]; },
      [&](int j) { return nn * rounding[j]; }, 1);
  return gap_of(problem, lambda, b, r,
                dual_value(problem, lambda, u, [&](int j) { return factor * nn * xtu[j]; }));
}

}  // namespace kestav
