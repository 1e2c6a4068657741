// The exported routines keep no state between calls and share none between threads: calls
// made from several threads at once, each on an argument set of its own, leave every
// argument bit for bit as the same calls made one after another on one thread do. The table
// covers every routine, ordinary fits and the calls that end with an error code alike.
// The ThreadSanitizer build (CMake preset tsan) runs this test to show that the calls are
// free of data races as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "kestav.h"
#include "options.h"
#include "routine_call.h"

namespace {

using kestav_test::default_options;
using kestav_test::OptionArrays;

using kestav_test::Routine;
using Call = kestav_test::RoutineCall;

// The bytes of every argument after a call, by name, so that two calls compare exactly
// (NaN and the sign of zero included) and a difference names the argument.
using Image = std::vector<std::pair<const char*, std::string>>;

template <class T>
std::string bytes(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
std::string bytes(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

Image image(const Call& c) {
#define KESTAV_ARG(name) {#name, bytes(c.name)}
  return {
      KESTAV_ARG(tau),     KESTAV_ARG(lam2),     KESTAV_ARG(lminratio), KESTAV_ARG(eigmax),
      KESTAV_ARG(gamma),   KESTAV_ARG(epscd),    KESTAV_ARG(nobs),      KESTAV_ARG(nvars),
      KESTAV_ARG(ncol),    KESTAV_ARG(maxdf),    KESTAV_ARG(maxvars),   KESTAV_ARG(nlambda),
      KESTAV_ARG(stdflag), KESTAV_ARG(intflag),  KESTAV_ARG(maxiter),   KESTAV_ARG(nfit),
      KESTAV_ARG(niter),   KESTAV_ARG(errflag),  KESTAV_ARG(lamonly),   KESTAV_ARG(trace),
      KESTAV_ARG(x),       KESTAV_ARG(y),        KESTAV_ARG(pfl1),      KESTAV_ARG(pfl2),
      KESTAV_ARG(lambdas), KESTAV_ARG(eps),      KESTAV_ARG(b0),        KESTAV_ARG(beta),
      KESTAV_ARG(lamout),  KESTAV_ARG(sigma),    KESTAV_ARG(xmean),     KESTAV_ARG(xnorm),
      KESTAV_ARG(maj),     KESTAV_ARG(exclude),  KESTAV_ARG(usable),    KESTAV_ARG(betaidx),
      KESTAV_ARG(betacnt), KESTAV_ARG(iopt),     KESTAV_ARG(fit_int),   KESTAV_ARG(codes),
      KESTAV_ARG(ropt),    KESTAV_ARG(fit_real), KESTAV_ARG(info),      KESTAV_ARG(weights)};
#undef KESTAV_ARG
}

// What the sequential call must end with, so that each case is known to take the branch it
// is named for before its threaded copies are compared with it.
enum class Outcome {
  kDone,           // errflag 0 (and, for the path routines, a full path)
  kIterationLimit, // errflag -m, 1 <= m <= nlambda
  kMaxvars,        // errflag -10000 - m
  kNoUsable,       // KESTAV_NO_USABLE_PREDICTOR
  kInvalid,        // KESTAV_INVALID_ARGUMENT
  kNoFactor,       // KESTAV_NO_POSITIVE_FACTOR
  kUntouched,      // errflag set on entry: the call returns at once
};

bool outcome_holds(Outcome want, const Call& c) {
  switch (want) {
    case Outcome::kDone:
      return c.errflag == KESTAV_OK;
    case Outcome::kIterationLimit:
      return c.errflag <= -1 && c.errflag >= -c.nlambda;
    case Outcome::kMaxvars:
      return c.errflag < KESTAV_MAXVARS_EXCEEDED_BASE;
    case Outcome::kNoUsable:
      return c.errflag == KESTAV_NO_USABLE_PREDICTOR;
    case Outcome::kInvalid:
      return c.errflag == KESTAV_INVALID_ARGUMENT;
    case Outcome::kNoFactor:
      return c.errflag == KESTAV_NO_POSITIVE_FACTOR;
    case Outcome::kUntouched:
      return c.errflag == 3;
  }
  return false;
}

constexpr int kLambdas = 8;

bool fits_path(Routine r) {
  return r == Routine::kQraenet || r == Routine::kQraenetpath || r == Routine::kQraenetv ||
         r == Routine::kQraenetvpath || r == Routine::kPath;
}

// The default call of a routine on problem `seed`: sizes and data vary with the seed, the
// settings are those of an ordinary fit.
Call base_call(Routine r, int seed) {
  const kestav_test::Problem p =
      kestav_test::random_problem(24 + 5 * (seed % 3), 4 + seed % 3, 1000u + seed);
  Call c;
  c.routine = r;
  c.nobs = p.nobs;
  c.nvars = p.nvars;
  c.x = p.x;
  c.tau = 0.25 + 0.25 * (seed % 3);
  c.usable.assign(p.nvars, 0);
  c.xmean.assign(p.nvars, -1.0);
  c.xnorm.assign(p.nvars, -1.0);
  c.maj.assign(p.nvars, -1.0);
  if (r == Routine::kLmaxgram) c.ncol = p.nvars;
  if (fits_path(r)) {
    c.y = p.y;
    c.pfl1.assign(p.nvars, 1.0);
    c.pfl2.assign(p.nvars, 1.0);
    c.maxdf = c.maxvars = p.nvars;
    c.nlambda = kLambdas;
    c.lambdas.assign(kLambdas, 0.0);
    c.b0.assign(kLambdas, 0.0);
    c.beta.assign(static_cast<std::size_t>(p.nvars) * kLambdas, 0.0);
    c.lamout.assign(kLambdas, 0.0);
    c.betaidx.assign(p.nvars, 0);
    c.betacnt.assign(kLambdas, 0);
    const bool linearized = r == Routine::kQraenetv || r == Routine::kQraenetvpath;
    c.sigma.assign(kLambdas, linearized ? 0.05 * p.nobs : 0.05);
  }
  if (r == Routine::kPath) {  // the settings above, in the option arrays
    OptionArrays o = default_options(c.maxvars, c.nlambda, c.lminratio);
    c.iopt = o.iopt;
    c.iopt[KESTAV_IOPT_MAXDF] = c.maxdf;
    c.iopt[KESTAV_IOPT_STDFLAG] = c.stdflag;
    c.iopt[KESTAV_IOPT_INTFLAG] = c.intflag;
    c.iopt[KESTAV_IOPT_MAXITER] = c.maxiter;
    // The plain path of qraenet_, with the threads of every core.
    c.iopt[KESTAV_IOPT_CROSSOVER] = 0;
    c.iopt[KESTAV_IOPT_MAX_PIVOTS] = 0;
    c.iopt[KESTAV_IOPT_SCREEN] = 0;
    c.ropt = o.ropt;
    c.ropt[KESTAV_ROPT_EPS_ABS] = c.eps[0];
    c.ropt[KESTAV_ROPT_EPS_REL] = c.eps[1];
    c.ropt[KESTAV_ROPT_EPSCD] = c.epscd;
    c.ropt[KESTAV_ROPT_GAMMA] = c.gamma;
    c.fit_real.assign(KESTAV_FIT_REAL * kLambdas, 0.0);
    c.fit_int.assign(KESTAV_FIT_INT * kLambdas, 0);
    c.info.assign(KESTAV_INFO_COUNT, 0.0);
  }
  if (r == Routine::kCodes) c.codes.assign(KESTAV_CODE_COUNT, 0);
  return c;
}

// The path engines take a design prepared by the preparation routines, as the entry points
// prepare it; done once, on this thread, while the argument sets are made.
void prepare_design(Call& c) {
  chkvars_(&c.nobs, &c.nvars, c.x.data(), c.usable.data());
  if (c.routine == Routine::kQraenetpath) {
    standardize_(&c.nobs, &c.nvars, c.x.data(), c.usable.data(), &c.stdflag, &c.intflag,
                 c.xmean.data(), c.xnorm.data(), c.maj.data());
  } else {
    int errflag = 0;
    normalize_(&c.nobs, &c.nvars, c.x.data(), c.usable.data(), &c.stdflag, &c.intflag,
               c.xmean.data(), c.xnorm.data(), &c.eigmax, &errflag);
    ASSERT_EQ(errflag, 0);
  }
}

struct Case {
  const char* name;
  Routine routine;
  Outcome want;
  void (*adjust)(Call&);  // the case's departure from the default call, before preparation
};

void no_change(Call&) {}

// kestav_path_ without the quadratic part, with the crossover to the optimal vertex.
void vertex_crossover(Call& c) {
  c.lam2 = 0.0;
  c.iopt[KESTAV_IOPT_CROSSOVER] = 1;
  c.iopt[KESTAV_IOPT_MAX_PIVOTS] = 50;
}

const Case kCases[] = {
    {"chkvars_ with a constant and a NaN column", Routine::kChkvars, Outcome::kDone,
     [](Call& c) {
       for (int i = 0; i < c.nobs; ++i) c.x[i] = 2.5;
       c.x[c.nobs] = std::numeric_limits<double>::quiet_NaN();
     }},
    {"standardize_ centred and scaled", Routine::kStandardize, Outcome::kDone,
     [](Call& c) { c.usable.assign(c.nvars, 1); }},
    {"standardize_ unscaled, no intercept, one unusable column", Routine::kStandardize,
     Outcome::kDone,
     [](Call& c) {
       c.usable.assign(c.nvars, 1);
       c.usable[1] = 0;
       c.stdflag = 0;
       c.intflag = 0;
     }},
    {"normalize_ centred and scaled", Routine::kNormalize, Outcome::kDone,
     [](Call& c) { c.usable.assign(c.nvars, 1); }},
    {"normalize_ refuses an errflag set on entry", Routine::kNormalize, Outcome::kUntouched,
     [](Call& c) {
       c.usable.assign(c.nvars, 1);
       c.errflag = 3;
     }},
    {"lmaxgram_ tall", Routine::kLmaxgram, Outcome::kDone, no_change},
    {"lmaxgram_ wide", Routine::kLmaxgram, Outcome::kDone,
     [](Call& c) {  // the same values read as an nvars × nobs matrix
       c.ncol = c.nobs;
       c.nobs = c.nvars;
     }},
    {"qraenet_ computed path, one predictor excluded", Routine::kQraenet, Outcome::kDone,
     [](Call& c) {
       c.exclude = {1, c.nvars};
     }},
    {"qraenet_ caller's lambdas, unscaled, no intercept", Routine::kQraenet, Outcome::kDone,
     [](Call& c) {
       c.lambdas = {0.4, 0.3, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005};
       c.lminratio = 1.0;
       c.stdflag = 0;
       c.intflag = 0;
     }},
    {"qraenet_ iteration limit", Routine::kQraenet, Outcome::kIterationLimit,
     [](Call& c) { c.maxiter = 2; }},
    {"qraenet_ maxvars passed", Routine::kQraenet, Outcome::kMaxvars,
     [](Call& c) {
       c.maxvars = 1;
       c.lminratio = 1e-3;
     }},
    {"qraenet_ every predictor excluded", Routine::kQraenet, Outcome::kNoUsable,
     [](Call& c) {
       c.exclude = {c.nvars};
       for (int j = 1; j <= c.nvars; ++j) c.exclude.push_back(j);
     }},
    {"qraenet_ epscd below its minimum", Routine::kQraenet, Outcome::kInvalid,
     [](Call& c) { c.epscd = KESTAV_MIN_EPSCD / 2; }},
    {"qraenet_ no positive l1 factor", Routine::kQraenet, Outcome::kNoFactor,
     [](Call& c) { c.pfl1.assign(c.nvars, 0.0); }},
    {"qraenetv_ computed path", Routine::kQraenetv, Outcome::kDone, no_change},
    {"qraenetv_ unscaled, lambdas only", Routine::kQraenetv, Outcome::kDone,
     [](Call& c) {
       c.stdflag = 0;
       c.lamonly = 1;
     }},
    {"qraenetv_ negative sigma", Routine::kQraenetv, Outcome::kInvalid,
     [](Call& c) { c.sigma.assign(c.nlambda, -1.0); }},
    {"qraenetpath_ on a standardized design", Routine::kQraenetpath, Outcome::kDone, no_change},
    {"qraenetvpath_ on a normalized design", Routine::kQraenetvpath, Outcome::kDone, no_change},
    {"kestav_path_ coordinate-descent solver, extensions off", Routine::kPath, Outcome::kDone,
     no_change},
    {"kestav_path_ linearized solver with the crossover", Routine::kPath, Outcome::kDone,
     [](Call& c) {
       c.iopt[KESTAV_IOPT_SOLVER] = 1;
       c.iopt[KESTAV_IOPT_CROSSOVER] = 1;
       c.iopt[KESTAV_IOPT_MAX_PIVOTS] = 50;
       c.sigma.assign(c.nlambda, 0.05 * c.nobs);
     }},
    {"kestav_path_ crossover on the first solver, without the quadratic part", Routine::kPath,
     Outcome::kDone, vertex_crossover},
    {"kestav_path_ refuses a gap tolerance of 0", Routine::kPath, Outcome::kInvalid,
     [](Call& c) { c.ropt[KESTAV_ROPT_GAP_TOL] = 0.0; }},
    {"kestav_path_ weighted, some weights 0, with the crossover", Routine::kPath,
     Outcome::kDone,
     [](Call& c) {
       vertex_crossover(c);
       c.iopt[KESTAV_IOPT_WEIGHTED] = 1;
       c.weights.assign(c.nobs, 1.0);
       for (int i = 0; i < c.nobs; ++i) c.weights[i] = i % 5 == 0 ? 0.0 : 0.5 + i % 3;
     }},
    {"kestav_codes_", Routine::kCodes, Outcome::kDone, no_change},
};

constexpr int kSeeds = 3;
constexpr int kThreads = 8;

struct Made {
  const Case* kind;
  int seed;
  Call args;  // before the call
};

std::vector<Made> argument_sets() {
  std::vector<Made> out;
  for (const Case& k : kCases) {
    for (int seed = 0; seed < kSeeds; ++seed) {
      Call c = base_call(k.routine, seed);
      k.adjust(c);
      if (k.routine == Routine::kQraenetpath || k.routine == Routine::kQraenetvpath) {
        prepare_design(c);
      }
      out.push_back({&k, seed, std::move(c)});
    }
  }
  return out;
}

TEST(Concurrency, ThreadsLeaveEveryArgumentAsSequentialCallsDo) {
  const std::vector<Made> sets = argument_sets();
  const int n = static_cast<int>(sets.size());

  // Reference: each argument set called once, one after another, on this thread.
  std::vector<Image> reference;
  for (const Made& m : sets) {
    Call c = m.args;
    c.run();
    ASSERT_TRUE(outcome_holds(m.kind->want, c))
        << m.kind->name << ", seed " << m.seed << ": errflag " << c.errflag;
    if (m.kind->want == Outcome::kDone && fits_path(m.kind->routine)) {
      ASSERT_EQ(c.nfit, kLambdas) << m.kind->name << ", seed " << m.seed;
    }
    reference.push_back(image(c));
  }

  // Every thread makes every call on copies of its own, starting at its own place in the
  // list, so that at any moment the threads run different routines on different data.
  std::vector<std::vector<Image>> got(kThreads, std::vector<Image>(n));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Call> mine;
      for (int k = 0; k < n; ++k) mine.push_back(sets[(k + t * n / kThreads) % n].args);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (Call& c : mine) c.run();
      for (int k = 0; k < n; ++k) got[t][(k + t * n / kThreads) % n] = image(mine[k]);
    });
  }
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(got[t][k].size(), reference[k].size());
      for (std::size_t a = 0; a < reference[k].size(); ++a) {
        EXPECT_TRUE(got[t][k][a].second == reference[k][a].second)
            << sets[k].kind->name << ", seed " << sets[k].seed << ", thread " << t
            << ": argument " << reference[k][a].first << " differs";
      }
    }
  }
}

}  // namespace
