// The extended engine stopped by its host: a path whose Context says the user asked to
// stop ends with KESTAV_INTERRUPTED and keeps, converted to the caller's scale, exactly the
// fits it stored before (the same bits as a path over those lambda values alone); the
// outputs of the fits it did not reach are untouched. The sanitizer and valgrind builds run
// these tests too, which makes "releases every work array on the way out" part of them.
// And the progress display's line, as a standalone process shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host/host.h"
#include "path/entry.h"
#include "solvers/solvers.h"

namespace {

constexpr int kLambdas = 60;
constexpr double kMark = -7.25;  // what the outputs hold before the call

// The host's side of a watched call: the progress the walk reported, and the interrupt
// check, which answers yes from its `from_poll`-th poll on once `after_fits` fits are
// stored (the engine asks at most every 50 ms, so how many fits precede the stop depends
// on the machine; what they hold must not).
struct Host {
  int from_poll = 1;
  int after_fits = 0;
  int polls = 0;
  int stored = 0;
  int reports = 0;

  static bool check(void* self) {
    auto& h = *static_cast<Host*>(self);
    ++h.polls;
    return h.polls >= h.from_poll && h.stored >= h.after_fits;
  }
  static void progress(void* self, int done, int total) {
    auto& h = *static_cast<Host*>(self);
    EXPECT_EQ(total, kLambdas);
    EXPECT_EQ(done, h.reports == 0 ? 0 : h.stored + 1) << "progress out of order";
    h.stored = done;
    ++h.reports;
  }
};

// One entry call of either solver on a design whose path is long (small tolerance, lambda
// values down to 1e-4 of the largest), with the caller's lambdas, so that its first m fits
// are those of a path over its first m lambda values.
struct PathRun {
  int solver = 0;
  bool crossover = false;
  int nlambda = kLambdas;
  kestav_test::Problem data = kestav_test::random_problem(300, 40, 99);
  std::vector<double> x, pfl1, pfl2, lambdas, sigma, b0, beta, lamout, gap, objective;
  std::vector<int> exclude{0}, betaidx, betacnt, iterations, pivots, exact;
  int nfit = -7, niter = 0, errflag = 0;
  kestav::PathInfo info;

  void operator()(kestav::Context& ctx) {
    const int p = data.nvars;
    x = data.x;
    pfl1.assign(p, 1.0);
    pfl2.assign(p, 1.0);
    lambdas.resize(nlambda);
    for (int m = 0; m < nlambda; ++m) lambdas[m] = 0.3 * std::pow(1e-4, m / (kLambdas - 1.0));
    sigma.assign(nlambda, solver == 0 ? 0.05 : 0.05 * data.nobs);
    b0.assign(nlambda, kMark);
    beta.assign(static_cast<std::size_t>(p) * nlambda, kMark);
    lamout.assign(nlambda, kMark);
    gap.assign(nlambda, kMark);
    objective.assign(nlambda, kMark);
    betaidx.assign(p, -7);
    betacnt.assign(nlambda, -7);
    iterations.assign(nlambda, -7);
    pivots.assign(nlambda, -7);
    exact.assign(nlambda, -7);

    kestav::RawProblem raw{data.nobs,   p,           x.data(), data.y.data(), exclude.data(),
                           pfl1.data(), pfl2.data(), 0.4,      0.0,           true,
                           true};
    kestav::PathSettings path;
    path.nlambda = nlambda;
    path.lminratio = 1.0;
    path.lambdas = lambdas.data();
    path.maxdf = path.maxvars = p;
    path.maxiter = 1000000;
    path.eps_abs = path.eps_rel = 1e-9;
    // The crossover with no pivots certifies nothing at once: ADMM iterates (and is asked
    // to stop between its slices) until its own rule ends each fit.
    path.ext.crossover = crossover;
    path.ext.max_pivots = 0;
    path.ext.gap_tol = 1e-300;
    kestav::SolverSettings settings;
    settings.kind =
        solver == 0 ? kestav::SolverKind::coordinate_admm : kestav::SolverKind::linearized_admm;
    settings.sigma = sigma.data();
    settings.epscd = 1e-14;
    kestav::PathOutput out{&nfit,          b0.data(),     beta.data(), betaidx.data(),
                           betacnt.data(), lamout.data(), &niter};
    out.fit_iterations = iterations.data();
    out.fit_pivots = pivots.data();
    out.fit_exact = exact.data();
    out.fit_gap = gap.data();
    out.fit_objective = objective.data();
    kestav::fit_entry(raw, path, settings, out, info, errflag, ctx);
  }
};

bool same_bits(const double* a, const double* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

bool untouched(const double* a, std::size_t n) {
  const double mark = kMark;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::memcmp(a + k, &mark, sizeof mark) != 0) return false;
  }
  return true;
}

TEST(Interrupt, StopsThePathAndKeepsWhatItStored) {
  struct Case {
    const char* what;
    int from_poll, after_fits;
  };
  const Case cases[] = {
      {"at the first poll, before any fit", 1, 0},
      {"from the third poll on, after three fits", 3, 3},
  };
  for (const Case& k : cases) {
    for (int solver : {0, 1}) {
      for (bool crossover : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << k.what << ", solver " << solver << ", crossover " << crossover);
        Host host;
        host.from_poll = k.from_poll;
        host.after_fits = k.after_fits;
        kestav::Context ctx = kestav::host::context();
        ctx.interrupt_check = Host::check;
        ctx.interrupt_state = &host;
        ctx.path_progress = Host::progress;
        ctx.path_progress_state = &host;
        PathRun stopped;
        stopped.solver = solver;
        stopped.crossover = crossover;
        stopped(ctx);
        ASSERT_EQ(stopped.errflag, KESTAV_INTERRUPTED);
        const int m = stopped.info.stored;
        EXPECT_EQ(m, host.stored);
        ASSERT_GE(m, k.after_fits);
        ASSERT_LT(m, kLambdas) << "the path ended before the stop was seen";
        EXPECT_EQ(m == 0 ? -7 : m, stopped.nfit);
        const std::size_t p = static_cast<std::size_t>(stopped.data.nvars);

        // The fits not reached were not written.
        EXPECT_TRUE(untouched(stopped.b0.data() + m, kLambdas - m));
        EXPECT_TRUE(untouched(stopped.lamout.data() + m, kLambdas - m));
        EXPECT_TRUE(untouched(stopped.beta.data() + m * p, (kLambdas - m) * p));
        if (m == 0) continue;

        // The stored ones are those of a path over their lambda values alone, converted.
        kestav::Context plain = kestav::host::context();
        PathRun whole;
        whole.solver = solver;
        whole.crossover = crossover;
        whole.nlambda = m;
        whole(plain);
        ASSERT_EQ(whole.errflag, 0);
        ASSERT_EQ(whole.nfit, m);
        EXPECT_TRUE(same_bits(stopped.b0.data(), whole.b0.data(), m));
        EXPECT_TRUE(same_bits(stopped.beta.data(), whole.beta.data(), m * p));
        EXPECT_TRUE(same_bits(stopped.objective.data(), whole.objective.data(), m));
        EXPECT_EQ(std::vector<int>(stopped.betacnt.begin(), stopped.betacnt.begin() + m),
                  std::vector<int>(whole.betacnt.begin(), whole.betacnt.end()));
        EXPECT_EQ(std::vector<int>(stopped.iterations.begin(), stopped.iterations.begin() + m),
                  std::vector<int>(whole.iterations.begin(), whole.iterations.end()));
        // The fit under way when the stop came may have entered more predictors.
        const int entered = whole.betacnt[m - 1];
        EXPECT_EQ(std::vector<int>(stopped.betaidx.begin(), stopped.betaidx.begin() + entered),
                  std::vector<int>(whole.betaidx.begin(), whole.betaidx.begin() + entered));
      }
    }
  }
}

// The eight routines are never watched: they run on whatever the host would answer.
TEST(Interrupt, TheEightRoutinesAreNeverAsked) {
  const kestav::Context ctx = kestav::host::context();
  EXPECT_EQ(ctx.interrupt_check, nullptr);
  EXPECT_EQ(ctx.path_progress, nullptr);
}

TEST(ProgressDisplay, RewritesOneLineAndEndsIt) {
  testing::internal::CaptureStderr();
  {
    kestav::host::ProgressDisplay display;
    kestav::Context ctx;
    display.attach(ctx);
    ctx.report_progress(0, 12);
    ctx.report_progress(1, 12);
    ctx.report_progress(12, 12);
    display.finish();
    display.finish();  // once only
  }
  {
    kestav::host::ProgressDisplay unused;  // nothing shown, nothing to end
  }
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  for (const char* part :
       {"\rlambda 0 of 12, 0.", "\rlambda 1 of 12, ", "\rlambda 12 of 12, "}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  EXPECT_NE(text.find(" s "), std::string::npos) << text;
}

// A delayed display (the default one of an interactive session) says nothing during a
// call quicker than its delay, and nothing is left to end.
TEST(ProgressDisplay, DelayedDisplayStaysSilentThroughAQuickCall) {
  testing::internal::CaptureStderr();
  {
    kestav::host::ProgressDisplay display(3600.0);
    kestav::Context ctx;
    display.attach(ctx);
    for (int m = 0; m <= 5; ++m) ctx.report_progress(m, 5);
    display.finish();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
