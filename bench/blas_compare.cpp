// The library's own kernels against the BLAS routines that could replace them, on the
// designs of the benchmark problems (the BLAS the build links: Debian's reference BLAS by
// default, or whichever BLAS is installed as the system's libblas.so.3).
//
//   kestav_bench_blas [--problems small,tall,wide,large]
//
// Per problem it times, as the least of several batches:
// - X'w over every column: the library's dot per column (the linearized step, the Gram
//   eigenvalue's products) against ddot per column and against one dgemv('T');
// - y ← y + s·x_j over every column: the library's axpy (the coordinate step's residual
//   update) against daxpy;
// - the two products of a stopping test, ‖X'(u − v)‖ and ‖X'w‖: the library's fused
//   column_product_norms (one read of X) against dgemm('T') on the two vectors (also one
//   read of X, after forming u − v);
// - the Gram matrix X'X of the narrower side (tall and small only, where it is p × p):
//   the library's gram against dsyrk.
// Ratio = BLAS time / own time: above 1 means the library's loop is faster.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "problems.h"
#include "timing.h"
#include "linalg/kernels.h"

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy, std::size_t);
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b,
            const int* ldb, const double* beta, double* c, const int* ldc, std::size_t,
            std::size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* beta,
            double* c, const int* ldc, std::size_t, std::size_t);
}

namespace {

using bench::g_sink;
using bench::least_time;

void row(const char* problem, const char* kernel, double own, double blas, const char* what) {
  std::printf("| %s | %s | %.4f | %.4f (%s) | %.2f |\n", problem, kernel, own * 1e3,
              blas * 1e3, what, blas / own);
}

}  // namespace

int main(int argc, char** argv) {
  std::string list = "small,tall,wide,large";
  if (argc == 3 && std::string(argv[1]) == "--problems") list = argv[2];
  std::printf("| problem | kernel | own ms | BLAS ms | BLAS / own |\n|---|---|---:|---:|---:|\n");
  for (const bench::ProblemRecipe& recipe : bench::problem_recipes()) {
    if (("," + list + ",").find("," + std::string(recipe.name) + ",") == std::string::npos) {
      continue;
    }
    const bench::Problem pr = bench::make_problem(recipe);
    const int n = pr.nobs, p = pr.nvars, one = 1, two = 2;
    const double* x = pr.x.data();
    bench::Rng rng(5);
    std::vector<double> u(n), v(n), w(n), y(n, 0.0), out(2 * static_cast<std::size_t>(p));
    for (int i = 0; i < n; ++i) {
      u[i] = rng.normal();
      v[i] = rng.normal();
      w[i] = rng.normal();
    }
    const double zero = 0.0, unit = 1.0, tiny = 1e-12;

    const double own_dot = least_time([&] {
      double s = 0;
      for (int j = 0; j < p; ++j) s += kestav::dot(w.data(), x + std::size_t(j) * n, n);
      g_sink = s;
    });
    const double blas_dot = least_time([&] {
      double s = 0;
      for (int j = 0; j < p; ++j) s += ddot_(&n, w.data(), &one, x + std::size_t(j) * n, &one);
      g_sink = s;
    });
    const double blas_gemv = least_time([&] {
      dgemv_("T", &n, &p, &unit, x, &n, w.data(), &one, &zero, out.data(), &one, 1);
      g_sink = out[0];
    });
    row(recipe.name, "X'w", own_dot, blas_dot, "ddot");
    row(recipe.name, "X'w", own_dot, blas_gemv, "dgemv");

    const double own_axpy = least_time([&] {
      for (int j = 0; j < p; ++j) kestav::axpy(tiny, x + std::size_t(j) * n, y.data(), n);
      g_sink = y[0];
    });
    const double blas_axpy = least_time([&] {
      for (int j = 0; j < p; ++j) daxpy_(&n, &tiny, x + std::size_t(j) * n, &one, y.data(), &one);
      g_sink = y[0];
    });
    row(recipe.name, "axpy per column", own_axpy, blas_axpy, "daxpy");

    const std::vector<int> usable(p, 1);
    std::vector<double> rhs(2 * static_cast<std::size_t>(n));
    const double own_test = least_time([&] {
      g_sink = kestav::column_product_norms(x, n, p, usable.data(), false, u.data(), v.data(),
                                            w.data()).diff;
    });
    const double blas_test = least_time([&] {
      for (int i = 0; i < n; ++i) {
        rhs[i] = u[i] - v[i];
        rhs[n + i] = w[i];
      }
      dgemm_("T", "N", &p, &two, &n, &unit, x, &n, rhs.data(), &n, &zero, out.data(), &p, 1, 1);
      double sd = 0, sw = 0;
      for (int j = 0; j < p; ++j) {
        sd += out[j] * out[j];
        sw += out[p + j] * out[p + j];
      }
      g_sink = std::sqrt(sd) + std::sqrt(sw);
    });
    row(recipe.name, "stopping-test products", own_test, blas_test, "dgemm");

    if (p <= n) {
      std::vector<double> g(static_cast<std::size_t>(p) * p);
      const double own_gram = least_time([&] {
        kestav::gram(false, n, p, x, g.data());
        g_sink = g[0];
      });
      const double blas_gram = least_time([&] {
        dsyrk_("L", "T", &p, &n, &unit, x, &n, &zero, g.data(), &p, 1, 1);
        g_sink = g[0];
      });
      row(recipe.name, "Gram X'X", own_gram, blas_gram, "dsyrk");
    }
  }
  return 0;
}
