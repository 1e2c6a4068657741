// kestav_path_ and kestav_path_design_: the extended path routine, on a design prepared in
// place or read in place. Its settings arrive in two option arrays and
// what the path used comes back in an info array (layouts in kestav.h), so that the R
// interface calls one routine with one argument list for both solvers, and new settings
// extend the arrays rather than the signature.
#include <cmath>
#include <limits>

#include "core/tables.h"
#include "host/host.h"
#include "kestav.h"
#include "path/entry.h"
#include "solvers/solvers.h"

#define KESTAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace kestav {
namespace host {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Settings {
  RawProblem raw;
  PathSettings path;
  SolverSettings solver;
  int threads = 1;  // 0: every core the process may use
};

// The quadratic level the problem starts with: a schedule of levels sets its own at every
// lambda value, and the ratio's first is that of the first lambda, unknown yet.
double first_level(const int* iopt, const double* lam2) {
  switch (iopt[KESTAV_IOPT_LAM2_SCHEDULE]) {
    case 1:
      return iopt[KESTAV_IOPT_NLAMBDA] >= 1 ? lam2[0] : 0.0;
    case 2:
      return 0.0;
    default:
      return *lam2;
  }
}

// The penalty schedule of the options (kestav.h), as it is: path/entry.h's
// valid_extended_call checks its levels and its ratio with the other settings.
void read_schedule(const int* iopt, const double* pfl1, const double* lam2, PathSettings& p) {
  PenaltySchedule& s = p.ext.schedule;
  if (iopt[KESTAV_IOPT_PFL1_SCHEDULE] == 1) s.factors = pfl1;
  const int levels = iopt[KESTAV_IOPT_LAM2_SCHEDULE];
  if (levels == 1) {
    s.levels = lam2;
    for (int m = 0; m < p.nlambda; ++m) s.quadratic = s.quadratic || lam2[m] > 0.0;
  } else if (levels == 2) {
    s.level_ratio = *lam2;
    s.quadratic = *lam2 > 0.0;
  }
}

// The option arrays in the path layer's types, as they are: path/entry.h's
// valid_extended_call checks them, with every other setting, before anything runs.
void read_options(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
                  const double* weights, int* exclude, double* pfl1, double* pfl2,
                  const int* iopt, const double* ropt, double* lambdas, double* sigma,
                  Settings& s) {
  s.raw = {*nobs,
           *nvars,
           x,
           y,
           exclude,
           pfl1,
           pfl2,
           *tau,
           first_level(iopt, lam2),
           iopt[KESTAV_IOPT_STDFLAG] == 1,
           iopt[KESTAV_IOPT_INTFLAG] == 1};
  PathSettings& p = s.path;
  p.nlambda = iopt[KESTAV_IOPT_NLAMBDA];
  p.lminratio = ropt[KESTAV_ROPT_LMINRATIO];
  p.lambdas = lambdas;
  p.maxdf = iopt[KESTAV_IOPT_MAXDF];
  p.maxvars = iopt[KESTAV_IOPT_MAXVARS];
  p.maxiter = iopt[KESTAV_IOPT_MAXITER];
  p.eps_abs = ropt[KESTAV_ROPT_EPS_ABS];
  p.eps_rel = ropt[KESTAV_ROPT_EPS_REL];
  p.lambda_only = iopt[KESTAV_IOPT_LAMONLY] == 1;
  p.trace = iopt[KESTAV_IOPT_TRACE] == 1;
  SolverSettings& v = s.solver;
  v.kind = iopt[KESTAV_IOPT_SOLVER] == 0 ? SolverKind::coordinate_admm
                                         : SolverKind::linearized_admm;
  v.sigma = sigma;
  v.epscd = ropt[KESTAV_ROPT_EPSCD];
  v.gamma = ropt[KESTAV_ROPT_GAMMA];
  p.ext.crossover = iopt[KESTAV_IOPT_CROSSOVER] == 1;
  p.ext.max_pivots = iopt[KESTAV_IOPT_MAX_PIVOTS];
  p.ext.gap_tol = ropt[KESTAV_ROPT_GAP_TOL];
  if (iopt[KESTAV_IOPT_WEIGHTED] == 1) s.raw.weights = weights;
  p.ext.screen = iopt[KESTAV_IOPT_SCREEN] == 1;
  p.ext.early_stop = iopt[KESTAV_IOPT_EARLY_STOP] == 1;
  p.ext.extended = true;
  p.ext.default_end = true;
  s.threads = iopt[KESTAV_IOPT_THREADS];
  read_schedule(iopt, pfl1, lam2, p);
}

void write_info(const PathInfo& pi, const Context& ctx, int niter, double* info) {
  info[KESTAV_INFO_LAMBDA_MAX] = pi.lambda_max;
  info[KESTAV_INFO_LAMBDA_BOUND] = pi.lambda_bound;
  info[KESTAV_INFO_LMINRATIO] = pi.lminratio;
  info[KESTAV_INFO_EPS_ABS] = pi.eps_abs;
  info[KESTAV_INFO_EPS_REL] = pi.eps_rel;
  info[KESTAV_INFO_EIGMAX] = pi.eigmax_known ? pi.eigmax : kNaN;
  info[KESTAV_INFO_NITER] = niter;
  info[KESTAV_INFO_INNER_PASSES] = static_cast<double>(pi.inner_passes);
  info[KESTAV_INFO_REFUSED_BYTES] = static_cast<double>(ctx.alloc.largest_refused());
}

// The path of both routines once their options are read.
void run_extended(const Settings& s, const int* iopt, int* nfit, double* b0, double* beta,
                  int* betaidx, int* betacnt, double* lamout, double* fit_real, int* fit_int,
                  double* info, int* errflag) {
  Context ctx = host::context();
  ThreadPool pool(s.threads > 0 ? s.threads : available_cores());
  ctx.pool = &pool;
  // Only the extended routines may be stopped or report their progress; the eight never do.
  ctx.interrupt_check = host::interrupt_check();
  // A delayed display stays silent through a quick call, as a display shown by default
  // should.
  host::ProgressDisplay display(iopt[KESTAV_IOPT_PROGRESS] == 2 ? 2.0 : 0.0);
  if (iopt[KESTAV_IOPT_PROGRESS] != 0) display.attach(ctx);
  int niter = 0;
  PathOutput out{nfit, b0, beta, betaidx, betacnt, lamout, &niter};
  // The per-fit results, gathered into fit_int and fit_real (strides KESTAV_FIT_INT and
  // KESTAV_FIT_REAL) once the path has ended.
  const int nlambda = s.path.nlambda > 0 ? s.path.nlambda : 0;
  WorkArray<int> iterations, pivots, exact, working_set, kkt_rounds;
  WorkArray<double> gap, objective;
  {
    Workspace ws(ctx.alloc, *errflag);
    iterations = ws.get<int>(nlambda);
    pivots = ws.get<int>(nlambda);
    exact = ws.get<int>(nlambda);
    working_set = ws.get<int>(nlambda);
    kkt_rounds = ws.get<int>(nlambda);
    gap = ws.get<double>(nlambda);
    objective = ws.get<double>(nlambda);
    if (ws.failed()) return;
  }
  out.fit_iterations = iterations.data();
  out.fit_pivots = pivots.data();
  out.fit_exact = exact.data();
  out.fit_gap = gap.data();
  out.fit_objective = objective.data();
  out.fit_working_set = working_set.data();
  out.fit_kkt_rounds = kkt_rounds.data();
  PathInfo pi;
  fit_entry(s.raw, s.path, s.solver, out, pi, *errflag, ctx);
  display.finish();
  for (int m = 0; m < pi.stored; ++m) {
    int* fi = fit_int + KESTAV_FIT_INT * m;
    double* fr = fit_real + KESTAV_FIT_REAL * m;
    fi[KESTAV_FIT_ITERATIONS] = iterations[m];
    fi[KESTAV_FIT_PIVOTS] = pivots[m];
    fi[KESTAV_FIT_EXACT] = exact[m];
    fi[KESTAV_FIT_WORKING_SET] = working_set[m];
    fi[KESTAV_FIT_KKT_ROUNDS] = kkt_rounds[m];
    fr[KESTAV_FIT_GAP] = gap[m];
    fr[KESTAV_FIT_OBJECTIVE] = objective[m];
  }
  // Settings refused as invalid leave every output as it was, the info array included.
  if (*errflag != kInvalidArgument) host::write_info(pi, ctx, niter, info);
}

}  // namespace
}  // namespace host
}  // namespace kestav

KESTAV_EXPORT void kestav_path_(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                                double* y, double* weights, int* exclude, double* pfl1,
                                double* pfl2, int* iopt, double* ropt, double* lambdas,
                                double* sigma, int* nfit, double* b0, double* beta,
                                int* betaidx, int* betacnt, double* lamout, double* fit_real,
                                int* fit_int, double* info, int* errflag) {
  using namespace kestav;
  // A nonzero errflag on entry leaves everything as it was, as in every other routine
  // (whose work-array requests fail at once), also when an option is out of range.
  if (*errflag != 0) return;
  host::Settings s;
  host::read_options(tau, lam2, nobs, nvars, x, y, weights, exclude, pfl1, pfl2, iopt, ropt,
                     lambdas, sigma, s);
  // A setting without meaning is refused before anything is written.
  if (!valid_extended_call(iopt, ropt, s.raw, s.path, s.solver)) {
    *errflag = kInvalidArgument;
    return;
  }
  host::run_extended(s, iopt, nfit, b0, beta, betaidx, betacnt, lamout, fit_real, fit_int,
                     info, errflag);
}

KESTAV_EXPORT void kestav_path_design_(double* tau, double* lam2, int* nobs, int* nvars,
                                       int* xtype, double* x, int* xstart, int* xrow,
                                       double* y, double* weights, int* exclude, double* pfl1,
                                       double* pfl2, int* iopt, double* ropt, double* lambdas,
                                       double* sigma, int* nfit, double* b0, double* beta,
                                       int* betaidx, int* betacnt, double* lamout,
                                       double* fit_real, int* fit_int, double* info,
                                       int* errflag) {
  using namespace kestav;
  if (*errflag != 0) return;
  host::Settings s;
  host::read_options(tau, lam2, nobs, nvars, nullptr, y, weights, exclude, pfl1, pfl2, iopt,
                     ropt, lambdas, sigma, s);
  if (*xtype != 0 && *xtype != 1) {
    *errflag = kInvalidArgument;
    return;
  }
  ReadOnlyDesign design;
  design.nobs = *nobs;
  design.nvars = *nvars;
  if (*xtype == 0) {
    design.dense = x;
  } else {
    design.col_start = xstart;
    design.row = xrow;
    design.value = x;
  }
  s.raw.design = &design;
  s.path.ext.buffer_columns = iopt[KESTAV_IOPT_BUFFER_COLUMNS];
  // The options and the layout with every other setting, before a row index or a value is
  // read.
  if (!valid_extended_call(iopt, ropt, s.raw, s.path, s.solver)) {
    *errflag = kInvalidArgument;
    return;
  }
  host::run_extended(s, iopt, nfit, b0, beta, betaidx, betacnt, lamout, fit_real, fit_int,
                     info, errflag);
}
