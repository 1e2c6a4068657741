// Fits a median-regression lasso path with both solvers on a CSV dataset (first column the
// response, the others the predictors; a header line) and prints, per stored fit, lambda,
// the number of nonzero coefficients and the intercept, side by side.
//
//   kestav_example [data.csv] [tau]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kestav.h"

namespace {

// The table split into response and predictors. After a successful read_csv, y holds nobs values
// and x holds nobs * nvars, with predictor j of row i at x[i + j * nobs], the layout the solvers
// expect.
struct Data {
  int nobs = 0, nvars = 0;
  std::vector<double> x, y;  // x column-major
};

// Takes a fresh Data, because y is appended to rather than replaced. The width check runs while d
// is being filled, so after a false result d may hold part of the table and must not be used.
bool read_csv(const std::string& path, Data& d) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) row.push_back(std::strtod(cell.c_str(), nullptr));
    // A blank line yields no cells and is skipped, so a trailing one does not fail the width check
    // below.
    if (!row.empty()) rows.push_back(row);
  }
  if (rows.empty() || rows[0].size() < 2) return false;
  d.nobs = static_cast<int>(rows.size());
  d.nvars = static_cast<int>(rows[0].size()) - 1;
  d.x.assign(static_cast<size_t>(d.nobs) * d.nvars, 0.0);
  for (int i = 0; i < d.nobs; ++i) {
    if (rows[i].size() != rows[0].size()) return false;
    d.y.push_back(rows[i][0]);
    // Turns rows into columns: with 32 rows, cell rows[5][3] is predictor 2 and goes to x[5 + 2 *
    // 32] = x[69]. The cast keeps the index product out of int.
    for (int j = 0; j < d.nvars; ++j) d.x[i + static_cast<size_t>(j) * d.nobs] = rows[i][j + 1];
  }
  return true;
}

// What one solver call returns. The arrays are sized for every requested lambda, but only the
// first nfit fits are to be read. betaidx is a single list shared by all fits, while beta has one
// column per fit.
struct Path {
  int nfit = 0, niter = 0, errflag = 0;
  std::vector<double> b0, beta, lamout;
  std::vector<int> betaidx, betacnt;
  double eigmax = 0.0;

  // Takes a 0-based m below nfit, and the maxvars that beta was sized with in fit. Slots are
  // tested by value, so three slots in use holding 0.4, 0 and -1.2 count as 2.
  int nonzero(int m, int maxvars) const {
    int count = 0;
    for (int k = 0; k < betacnt[m]; ++k) count += beta[k + static_cast<size_t>(m) * maxvars] != 0.0;
    return count;
  }
};

// Settings shared by both calls; the routines change x, the factors and lminratio in
// place, so each call gets its own copies.
struct Settings {
  // lminratio has to stay below 1 here: that asks for a computed lambda sequence, and fit passes
  // only zeros in lambdas.
  double tau = 0.5, lam2 = 0.0, lminratio = 0.01;
  int nlambda = 30, maxiter = 20000;
};

// The routines take pointers to writable ints and doubles, so each setting is first copied into a
// local variable. errflag must be 0 on entry, which the initializers of Path ensure.
Path fit(const Data& d, const Settings& s, bool linearized) {
  Path p;
  std::vector<double> x = d.x, y = d.y;
  std::vector<double> pfl1(d.nvars, 1.0), pfl2(d.nvars, 1.0);
  std::vector<int> exclude{0};
  // With maxvars equal to nvars, each predictor has a slot in beta, and d.nvars is the column
  // stride that main passes to nonzero.
  int maxdf = d.nvars, maxvars = d.nvars, nlambda = s.nlambda, stdflag = 1, intflag = 1;
  int maxiter = s.maxiter, lamonly = 0, trace = 0;
  double tau = s.tau, lam2 = s.lam2, lminratio = s.lminratio;
  std::vector<double> lambdas(nlambda, 0.0), eps{1e-4, 1e-4};
  p.b0.resize(nlambda);
  p.beta.resize(static_cast<size_t>(maxvars) * nlambda);
  p.lamout.resize(nlambda);
  p.betaidx.resize(maxvars);
  p.betacnt.resize(nlambda);
  int nobs = d.nobs, nvars = d.nvars;
  if (!linearized) {
    std::vector<double> sigma(nlambda, 0.01);
    double epscd = 1e-10;
    qraenet_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(), pfl1.data(),
             pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(), eps.data(),
             &stdflag, &intflag, &maxiter, &p.nfit, p.b0.data(), p.beta.data(),
             p.betaidx.data(), p.betacnt.data(), p.lamout.data(), &p.niter, &p.errflag,
             sigma.data(), &lamonly, &epscd, &trace);
  } else {
    // Here the penalty grows with the number of observations, e.g. 0.96 for 32 of them, whereas
    // the other branch uses a fixed 0.01.
    std::vector<double> sigma(nlambda, 0.03 * d.nobs);
    double gamma = 1.0;
    qraenetv_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(), pfl1.data(),
              pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(), eps.data(),
              &stdflag, &intflag, &maxiter, &p.nfit, p.b0.data(), p.beta.data(),
              p.betaidx.data(), p.betacnt.data(), p.lamout.data(), &p.niter, &p.errflag,
              sigma.data(), &gamma, &lamonly, &p.eigmax, &trace);
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "inst/extdata/mtcars.csv";
  Data d;
  if (!read_csv(path, d)) {
    std::fprintf(stderr, "cannot read a numeric CSV with a header from %s\n", path.c_str());
    return 1;
  }
  Settings s;
  if (argc > 2) s.tau = std::strtod(argv[2], nullptr);

  const Path cd = fit(d, s, false);
  const Path lin = fit(d, s, true);
  std::printf("%s: %d observations, %d predictors, tau = %g\n", path.c_str(), d.nobs, d.nvars,
              s.tau);
  std::printf("coordinate-descent ADMM: %d fits, %d iterations, errflag %d\n", cd.nfit,
              cd.niter, cd.errflag);
  std::printf("linearized ADMM:         %d fits, %d iterations, errflag %d, eigmax %.6g\n",
              lin.nfit, lin.niter, lin.errflag, lin.eigmax);
  std::printf("\n%4s  %12s %4s %12s   %12s %4s %12s\n", "fit", "lambda", "df", "intercept",
              "lambda", "df", "intercept");
  // The two paths can end after different numbers of fits, so the table runs to the longer one and
  // the shorter one gets blanks of the same widths.
  const int rows = cd.nfit > lin.nfit ? cd.nfit : lin.nfit;
  for (int m = 0; m < rows; ++m) {
    std::printf("%4d", m + 1);
    for (const Path* p : {&cd, &lin}) {
      if (m < p->nfit) {
        std::printf("  %12.6g %4d %12.6g ", p->lamout[m], p->nonzero(m, d.nvars), p->b0[m]);
      } else {
        std::printf("  %12s %4s %12s ", "", "", "");
      }
    }
    std::printf("\n");
  }
  // Negative codes mean a path that ended early with valid fits, so they do not fail the program:
  // -10003 exits with 0, 7777 with 1.
  return cd.errflag > 0 || lin.errflag > 0 ? 1 : 0;
}
