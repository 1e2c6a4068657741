// Two builds of the library in one process, the same random calls on both, every output
// compared bit for bit.
//
//   kestav_differential REFERENCE.so CANDIDATE.so [--calls N] [--seed S] [--only K]
//                       [--routines eight|extended|all] [--verbose]
//
// Both shared objects are opened with RTLD_LOCAL | RTLD_DEEPBIND, so each one's routines call
// its own internals and neither sees the other's symbols. The driver is compiled against the
// reference's header (scripts/differential.sh passes its include directory): the option
// indices and array counts of the extended routines are the reference's, which the candidate
// must still accept. A call is drawn from the seed and its index alone, so `--only K` repeats
// call K of a run with the same seed and `--verbose` names every output that differs.
//
// Compared per call: every array the routine takes (inputs it may change in place, outputs
// prefilled with a marker so that what a routine leaves unwritten is compared too), every
// scalar, and with trace = 1 the progress lines the call prints. Exit status 1 when any call
// differs, 2 for a usage or loading error, 3 when a call does not return within 120 s.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kestav.h"

namespace {

// ---------------------------------------------------------------------------------------
// The two libraries.

struct Library {
  void* handle = nullptr;
  decltype(&chkvars_) chkvars = nullptr;
  decltype(&standardize_) standardize = nullptr;
  decltype(&normalize_) normalize = nullptr;
  decltype(&lmaxgram_) lmaxgram = nullptr;
  decltype(&qraenet_) qraenet = nullptr;
  decltype(&qraenetpath_) qraenetpath = nullptr;
  decltype(&qraenetv_) qraenetv = nullptr;
  decltype(&qraenetvpath_) qraenetvpath = nullptr;
  decltype(&kestav_path_) path = nullptr;
  decltype(&kestav_path_design_) path_design = nullptr;
  decltype(&kestav_codes_) codes = nullptr;
};

template <class F>
bool bind(void* handle, const char* name, F& f) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "symbol %s not found\n", name);
    return false;
  }
  f = reinterpret_cast<F>(symbol);
  return true;
}

bool load(const char* file, Library& lib) {
  lib.handle = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (lib.handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return false;
  }
  void* h = lib.handle;
  return bind(h, "chkvars_", lib.chkvars) && bind(h, "standardize_", lib.standardize) &&
         bind(h, "normalize_", lib.normalize) && bind(h, "lmaxgram_", lib.lmaxgram) &&
         bind(h, "qraenet_", lib.qraenet) && bind(h, "qraenetpath_", lib.qraenetpath) &&
         bind(h, "qraenetv_", lib.qraenetv) && bind(h, "qraenetvpath_", lib.qraenetvpath) &&
         bind(h, "kestav_path_", lib.path) && bind(h, "kestav_path_design_", lib.path_design) &&
         bind(h, "kestav_codes_", lib.codes);
}

// ---------------------------------------------------------------------------------------
// Random numbers: splitmix64, so that a call is the same on every platform and compiler.

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(double p) { return uniform() < p; }
  double normal() {  // Box-Muller, one value per pair
    const double u = 1.0 - uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
  template <class T, std::size_t N>
  T pick(const T (&values)[N]) {
    return values[below(static_cast<int>(N))];
  }

 private:
  std::uint64_t state_;
};

// ---------------------------------------------------------------------------------------
// One call: every argument any routine takes.

enum Routine {
  kChkvars,
  kStandardize,
  kNormalize,
  kLmaxgram,
  kQraenet,
  kQraenetpath,
  kQraenetv,
  kQraenetvpath,
  kPath,
  kPathDesign,
  kRoutineCount
};
const char* const kRoutineNames[kRoutineCount] = {
    "chkvars_",  "standardize_", "normalize_",   "lmaxgram_",    "qraenet_",
    "qraenetpath_", "qraenetv_", "qraenetvpath_", "kestav_path_", "kestav_path_design_"};

// Written into every output slot before a call: a NaN whose payload no computation yields.
const double kMarkReal = [] {
  const std::uint64_t bits = 0x7FF4DEADBEEF0001ull;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}();
constexpr int kMarkInt = -123456789;
// The extended routines' option and result arrays are this long, longer than any count the
// reference or a later build declares; the slots past the reference's counts keep their
// preset values (options) or markers (results), and are compared as well.
constexpr int kOptionSlots = 32;
constexpr int kThreadsSlot = 16;
static_assert(KESTAV_IOPT_COUNT >= kThreadsSlot, "the options of eb3c3c1 or later");

struct Call {
  Routine routine = kQraenet;
  double tau = 0.5, lam2 = 0.0, lminratio = 0.1, eigmax = 0.0, gamma = 1.0, epscd = 1e-10;
  int nobs = 0, nvars = 0, ncol = 0, maxdf = 0, maxvars = 0, nlambda = 0, stdflag = 1,
      intflag = 1, maxiter = 300, nfit = 0, niter = 0, errflag = 0, lamonly = 0, trace = 0,
      xtype = 0;
  std::vector<double> x, y, weights, pfl1, pfl2, lambdas, eps, b0, beta, lamout, sigma, xmean,
      xnorm, maj, ropt, fit_real, info;
  std::vector<int> exclude, usable, betaidx, betacnt, iopt, fit_int, xstart, xrow;
  std::string printed;  // the progress lines, with trace = 1

  // The fields by name, for the comparison.
  std::map<std::string, const std::vector<double>*> reals() const {
    return {{"x", &x},         {"y", &y},         {"weights", &weights}, {"pfl1", &pfl1},
            {"pfl2", &pfl2},   {"lambdas", &lambdas}, {"eps", &eps},     {"b0", &b0},
            {"beta", &beta},   {"lamout", &lamout}, {"sigma", &sigma},   {"xmean", &xmean},
            {"xnorm", &xnorm}, {"maj", &maj},     {"ropt", &ropt},       {"fit_real", &fit_real},
            {"info", &info}};
  }
  std::map<std::string, const std::vector<int>*> ints() const {
    return {{"exclude", &exclude}, {"usable", &usable}, {"betaidx", &betaidx},
            {"betacnt", &betacnt}, {"iopt", &iopt},     {"fit_int", &fit_int},
            {"xstart", &xstart},   {"xrow", &xrow}};
  }
  std::map<std::string, double> real_scalars() const {
    return {{"tau", tau}, {"lam2", lam2}, {"lminratio", lminratio}, {"eigmax", eigmax},
            {"gamma", gamma}, {"epscd", epscd}};
  }
  std::map<std::string, int> int_scalars() const {
    return {{"nobs", nobs},       {"nvars", nvars},     {"ncol", ncol},     {"maxdf", maxdf},
            {"maxvars", maxvars}, {"nlambda", nlambda}, {"stdflag", stdflag},
            {"intflag", intflag}, {"maxiter", maxiter}, {"nfit", nfit},     {"niter", niter},
            {"errflag", errflag}, {"lamonly", lamonly}, {"trace", trace},   {"xtype", xtype}};
  }
};

// A pointer to a vector's first element, or null for an empty one (a routine must not read
// an array it has no entries of).
template <class T>
T* data(std::vector<T>& v) {
  return v.empty() ? nullptr : v.data();
}

// ---------------------------------------------------------------------------------------
// Drawing a call.

// A design with the columns that matter to screening and conversion: ordinary, constant,
// a copy of an earlier one, integer-valued, with a far larger or smaller scale, and sparse.
void draw_design(Random& r, int n, int p, std::vector<double>& x) {
  x.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(p, 0)), 0.0);
  for (int j = 0; j < p; ++j) {
    double* col = x.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(n);
    const int kind = r.below(12);
    for (int i = 0; i < n; ++i) {
      switch (kind) {
        case 0: col[i] = 2.5; break;                                   // constant
        case 1: col[i] = j > 0 ? col[i - n] : r.normal(); break;       // copy of column j - 1
        case 2: col[i] = static_cast<double>(r.below(4)); break;       // few integer levels
        case 3: col[i] = 1e3 * r.normal() + 50.0; break;               // large scale, offset
        case 4: col[i] = 1e-3 * r.normal(); break;                     // small scale
        case 5: col[i] = r.chance(0.7) ? 0.0 : r.normal(); break;      // mostly zeros
        case 6: col[i] = i == n - 1 ? 1.0 : 0.0; break;                // one nonzero
        default: col[i] = r.normal(); break;
      }
    }
  }
}

void draw_response(Random& r, int n, int p, const std::vector<double>& x,
                   std::vector<double>& y) {
  y.assign(static_cast<std::size_t>(n), 0.0);
  const int active = p > 0 ? 1 + r.below(std::min(p, 4)) : 0;
  for (int i = 0; i < n; ++i) {
    double v = 1.0 + (r.chance(0.3) ? 3.0 * r.normal() * r.normal() : r.normal());
    for (int k = 0; k < active; ++k)
      v += (k % 2 ? -0.7 : 1.3) * x[static_cast<std::size_t>(k) * static_cast<std::size_t>(n) +
                                    static_cast<std::size_t>(i)];
    y[static_cast<std::size_t>(i)] = r.chance(0.05) ? 0.0 : v;
  }
  if (n > 0 && r.chance(0.03)) std::fill(y.begin(), y.end(), 1.5);  // constant response
}

// Penalty factors: mostly 1, some 0 (unpenalized), negative (set to 0 in place) or large;
// now and then none positive (code 10000).
void draw_factors(Random& r, int p, std::vector<double>& f) {
  f.assign(static_cast<std::size_t>(std::max(p, 0)), 1.0);
  for (double& v : f) {
    const int kind = r.below(10);
    if (kind == 0) v = 0.0;
    else if (kind == 1) v = -0.5;
    else if (kind == 2) v = 0.2 + 3.0 * r.uniform();
  }
  if (r.chance(0.04)) std::fill(f.begin(), f.end(), 0.0);
}

// The exclusion list: a count and that many 1-based indices in range.
void draw_exclude(Random& r, int p, std::vector<int>& exclude) {
  const int k = p > 0 && r.chance(0.4) ? r.below(std::min(p, 3) + 1) : 0;
  exclude.assign(static_cast<std::size_t>(k) + 1, 0);
  exclude[0] = r.chance(0.03) ? -1 : k;
  for (int i = 1; i <= k; ++i) exclude[static_cast<std::size_t>(i)] = 1 + r.below(p);
}

// The lambda settings: a computed sequence (lminratio < 1, also below the 1e-6 floor) or the
// caller's decreasing values (lminratio >= 1), lambda-only mode, and the per-lambda sigma.
void draw_path_settings(Random& r, Call& c) {
  c.nlambda = r.chance(0.03) ? 1 : 2 + r.below(r.chance(0.8) ? 12 : 40);
  const double ratios[] = {0.5, 0.1, 0.05, 0.01, 1e-4, 1e-8, 1.0, 1.0, 2.0};
  c.lminratio = r.pick(ratios);
  c.lambdas.assign(static_cast<std::size_t>(c.nlambda), 0.0);
  double lambda = 0.05 + r.uniform();
  for (double& v : c.lambdas) {
    v = lambda;
    lambda *= 0.4 + 0.5 * r.uniform();
  }
  if (r.chance(0.05)) c.lambdas.back() = 0.0;
  c.lamonly = r.chance(0.15) ? 1 : 0;
  const double sigmas[] = {0.05, 0.5, 1.0, 1.0, 2.0, 8.0};
  const double sigma = r.pick(sigmas);
  c.sigma.assign(static_cast<std::size_t>(c.nlambda), sigma);
  if (r.chance(0.2))
    for (double& v : c.sigma) v = 0.1 + 4.0 * r.uniform();
  const int maxiters[] = {0, 5, 300, 2000, 2000, 2000, 2000, 2000};
  c.maxiter = r.pick(maxiters);
  const double tolerances[] = {1e-2, 1e-3, 1e-4, 1e-5, 1e-7};
  c.eps = {r.pick(tolerances), r.pick(tolerances)};
  const double epscds[] = {1e-4, 1e-7, 1e-10};
  c.epscd = r.pick(epscds);
  const double gammas[] = {0.5, 1.0, 2.0};
  c.gamma = r.pick(gammas);
  const double taus[] = {0.1, 0.25, 0.5, 0.5, 0.75, 0.9};
  c.tau = r.pick(taus);
  const double lam2s[] = {0.0, 0.0, 0.01, 0.5};
  c.lam2 = r.pick(lam2s);
  c.stdflag = r.chance(0.75) ? 1 : 0;
  c.intflag = r.chance(0.8) ? 1 : 0;
  c.trace = r.chance(0.03) ? 1 : 0;
  // maxvars: often more than enough, sometimes too few (code -10000 - m), 0 or negative.
  const int extra = r.below(4);
  c.maxvars = r.chance(0.75) ? c.nvars + extra : r.below(std::max(c.nvars, 1) + 1) - 1;
  c.maxdf = r.chance(0.7) ? c.nvars + 1 : r.below(std::max(c.nvars, 1) + 1);
}

void size_path_outputs(Call& c) {
  const std::size_t lam = static_cast<std::size_t>(std::max(c.nlambda, 1));
  const std::size_t vars = static_cast<std::size_t>(std::max(c.maxvars, 0));
  c.b0.assign(lam, kMarkReal);
  c.lamout.assign(lam, kMarkReal);
  c.beta.assign(std::max<std::size_t>(vars * lam, 1), kMarkReal);
  c.betaidx.assign(std::max<std::size_t>(vars, 1), kMarkInt);
  c.betacnt.assign(lam, kMarkInt);
  c.nfit = 0;
  c.niter = kMarkInt;
  c.errflag = 0;
}

// The usable flags and mean squares a path engine is handed, as an entry point would make
// them (and now and then a flag of 0 for a column that varies).
void draw_prepared(Random& r, Call& c) {
  const std::size_t n = static_cast<std::size_t>(c.nobs);
  c.usable.assign(static_cast<std::size_t>(c.nvars), 0);
  c.maj.assign(static_cast<std::size_t>(c.nvars), kMarkReal);
  for (int j = 0; j < c.nvars; ++j) {
    const double* col = c.x.data() + static_cast<std::size_t>(j) * n;
    double mean = 0.0, square = 0.0;
    for (std::size_t i = 0; i < n; ++i) mean += col[i];
    mean /= static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) square += (col[i] - mean) * (col[i] - mean);
    const bool varies = square > 1e-12;
    c.usable[static_cast<std::size_t>(j)] = varies && !r.chance(0.1) ? 1 : 0;
    if (!varies) continue;
    // Centre and scale the column, as the entry points do, unless the draw keeps it raw.
    if (c.intflag == 1 || r.chance(0.5)) {
      const double s = std::sqrt(square / static_cast<double>(n));
      for (std::size_t i = 0; i < n; ++i)
        c.x[static_cast<std::size_t>(j) * n + i] = (col[i] - mean) / s;
    }
    double ms = 0.0;
    for (std::size_t i = 0; i < n; ++i) ms += col[i] * col[i];
    c.maj[static_cast<std::size_t>(j)] = ms / static_cast<double>(n);
  }
}

void draw_extended(Random& r, Call& c, bool design) {
  // Options at the reference's indices. Slot 16 holds the thread count from the builds
  // after eb3c3c1 on (before, it is past the last option and not read): 1 or 2, so that a
  // run does not take every core.
  c.iopt.assign(kOptionSlots, 0);
  c.iopt[kThreadsSlot] = 1 + r.below(2);
  const bool solver1 = !design && r.chance(0.35);
  c.iopt[KESTAV_IOPT_SOLVER] = solver1 ? 1 : 0;
  c.iopt[KESTAV_IOPT_MAXDF] = c.maxdf;
  c.iopt[KESTAV_IOPT_MAXVARS] = c.maxvars;
  c.iopt[KESTAV_IOPT_NLAMBDA] = c.nlambda;
  c.iopt[KESTAV_IOPT_STDFLAG] = c.stdflag;
  c.iopt[KESTAV_IOPT_INTFLAG] = c.intflag;
  c.iopt[KESTAV_IOPT_MAXITER] = c.maxiter;
  c.iopt[KESTAV_IOPT_LAMONLY] = c.lamonly;
  c.iopt[KESTAV_IOPT_TRACE] = c.trace;
  const bool crossover = design || r.chance(0.6);
  c.iopt[KESTAV_IOPT_CROSSOVER] = crossover ? 1 : 0;
  const int pivots[] = {0, 3, 50, 1000};
  c.iopt[KESTAV_IOPT_MAX_PIVOTS] = r.pick(pivots);
  c.iopt[KESTAV_IOPT_PROGRESS] = 0;
  c.iopt[KESTAV_IOPT_SCREEN] = design || (crossover && r.chance(0.5)) ? 1 : 0;
  c.iopt[KESTAV_IOPT_EARLY_STOP] = r.chance(0.3) ? 1 : 0;
  const bool weighted = r.chance(0.4);
  c.iopt[KESTAV_IOPT_WEIGHTED] = weighted ? 1 : 0;
  const int buffers[] = {0, 0, 1, 2, 5};
  c.iopt[KESTAV_IOPT_BUFFER_COLUMNS] = r.pick(buffers);
  // Now and then one setting out of its range (code 9999 before anything is written);
  // never the counts that size the arrays (maxvars, nlambda), which take any value.
  const int bounded[] = {KESTAV_IOPT_SOLVER,     KESTAV_IOPT_STDFLAG,    KESTAV_IOPT_INTFLAG,
                         KESTAV_IOPT_LAMONLY,    KESTAV_IOPT_TRACE,      KESTAV_IOPT_CROSSOVER,
                         KESTAV_IOPT_MAX_PIVOTS, KESTAV_IOPT_SCREEN,     KESTAV_IOPT_EARLY_STOP,
                         KESTAV_IOPT_WEIGHTED,   KESTAV_IOPT_BUFFER_COLUMNS};
  if (r.chance(0.05)) {
    const int k = r.pick(bounded);
    c.iopt[k] = k == KESTAV_IOPT_MAX_PIVOTS || k == KESTAV_IOPT_BUFFER_COLUMNS || r.chance(0.5)
                    ? -1
                    : 2;
  }

  c.ropt.assign(kOptionSlots, 0.0);
  c.ropt[KESTAV_ROPT_LMINRATIO] = c.lminratio;
  c.ropt[KESTAV_ROPT_EPS_ABS] = c.eps[0];
  c.ropt[KESTAV_ROPT_EPS_REL] = c.eps[1];
  c.ropt[KESTAV_ROPT_EPSCD] = c.epscd;
  c.ropt[KESTAV_ROPT_GAMMA] = c.gamma;
  const double gaps[] = {1e-9, 1e-6, 1e-3};
  c.ropt[KESTAV_ROPT_GAP_TOL] = r.pick(gaps);
  if (r.chance(0.03)) c.ropt[r.below(KESTAV_ROPT_COUNT)] = -1.0;

  c.weights.clear();
  if (weighted || r.chance(0.1)) {  // also weights that an unweighted call must not read
    c.weights.assign(static_cast<std::size_t>(c.nobs), 1.0);
    for (double& w : c.weights) {
      const int kind = r.below(8);
      w = kind == 0 ? 0.0 : kind == 1 ? 3.0 : kind == 2 ? 0.25 + r.uniform() : 1.0;
    }
    if (r.chance(0.03) && !c.weights.empty()) c.weights[0] = -1.0;
  }

  const std::size_t lam = static_cast<std::size_t>(std::max(c.nlambda, 1));
  c.fit_real.assign(lam * kOptionSlots, kMarkReal);
  c.fit_int.assign(lam * kOptionSlots, kMarkInt);
  c.info.assign(kOptionSlots, kMarkReal);

  if (design) {
    c.xtype = r.chance(0.5) ? 1 : 0;
    c.xstart.clear();
    c.xrow.clear();
    if (c.xtype == 1) {  // the same values as compressed sparse columns
      std::vector<double> values;
      c.xstart.push_back(0);
      for (int j = 0; j < c.nvars; ++j) {
        for (int i = 0; i < c.nobs; ++i) {
          const double v = c.x[static_cast<std::size_t>(j) * static_cast<std::size_t>(c.nobs) +
                               static_cast<std::size_t>(i)];
          if (v != 0.0) {
            values.push_back(v);
            c.xrow.push_back(i);
          }
        }
        c.xstart.push_back(static_cast<int>(values.size()));
      }
      c.x = values;
    }
  }
}

// The routines a run draws from: the eight original ones, the extended ones, or all.
enum class RoutineSet { kEight, kExtended, kAll };

Call draw_call(std::uint64_t seed, long index, RoutineSet set) {
  Random r(seed ^ (0xD1B54A32D192ED03ull * static_cast<std::uint64_t>(index + 1)));
  Call c;
  const int first = set == RoutineSet::kExtended ? kPath : 0;
  const int count = set == RoutineSet::kEight ? kPath : kRoutineCount - first;
  c.routine = static_cast<Routine>(first + r.below(count));
  const int sizes[] = {0, 1, 2, 3, 5, 8, 12, 20, 30, 40, 60};
  c.nobs = r.chance(0.03) ? r.pick(sizes) : 4 + r.below(r.chance(0.8) ? 30 : 80);
  c.nvars = r.chance(0.03) ? r.below(3) : 1 + r.below(r.chance(0.8) ? 10 : 40);
  if (c.routine >= kQraenet && c.nobs < 2) c.nobs = 2 + r.below(3);
  draw_design(r, c.nobs, c.nvars, c.x);
  c.errflag = 0;
  switch (c.routine) {
    case kChkvars:
      c.usable.assign(static_cast<std::size_t>(c.nvars), kMarkInt);
      break;
    case kStandardize:
    case kNormalize: {
      c.usable.assign(static_cast<std::size_t>(c.nvars), 1);
      for (int& u : c.usable) u = r.chance(0.15) ? (r.chance(0.5) ? 0 : 2) : 1;
      const int flags[] = {0, 1, 1, 2};
      c.stdflag = r.pick(flags);
      c.intflag = r.pick(flags);
      c.xmean.assign(static_cast<std::size_t>(c.nvars), kMarkReal);
      c.xnorm.assign(static_cast<std::size_t>(c.nvars), kMarkReal);
      c.maj.assign(static_cast<std::size_t>(c.nvars), kMarkReal);
      c.eigmax = kMarkReal;
      if (c.nobs < 1) c.nobs = 1;
      draw_design(r, c.nobs, c.nvars, c.x);
      // A constant column is flagged 0, as chkvars_ would, so that its scale is not 0.
      for (int j = 0; j < c.nvars; ++j) {
        const double* col =
            c.x.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(c.nobs);
        bool varies = false;
        for (int i = 1; i < c.nobs; ++i) varies = varies || col[i] != col[0];
        if (!varies) c.usable[static_cast<std::size_t>(j)] = 0;
      }
      if (c.routine == kNormalize) {
        bool any = false;
        for (int u : c.usable) any = any || u == 1;
        if (!any && c.intflag == 0) c.intflag = 1;  // at least one column for the eigenvalue
        if (r.chance(0.05)) c.errflag = 5014;
      }
      break;
    }
    case kLmaxgram:
      c.nobs = std::max(c.nobs, 1);
      c.ncol = 1 + r.below(std::max(c.nvars, 1) + 1);
      draw_design(r, c.nobs, c.ncol, c.x);
      c.eigmax = kMarkReal;
      if (r.chance(0.05)) c.errflag = 5014;
      break;
    default: {
      draw_response(r, c.nobs, c.nvars, c.x, c.y);
      draw_factors(r, c.nvars, c.pfl1);
      draw_factors(r, c.nvars, c.pfl2);
      draw_exclude(r, c.nvars, c.exclude);
      draw_path_settings(r, c);
      size_path_outputs(c);
      if (c.routine == kQraenetpath || c.routine == kQraenetvpath) {
        draw_prepared(r, c);
        for (double& v : c.pfl1) v = std::max(v, 0.0);
        for (double& v : c.pfl2) v = std::max(v, 0.0);
        // qraenetvpath_'s eigmax: the entry point's value for the prepared design is of
        // the order of nobs times the largest column count that correlates.
        c.eigmax = static_cast<double>(c.nobs) * (1.0 + static_cast<double>(r.below(c.nvars + 1)));
      }
      if (c.routine == kQraenetv) c.eigmax = kMarkReal;
      if (c.routine == kPath || c.routine == kPathDesign) {
        draw_extended(r, c, c.routine == kPathDesign);
        c.eps.clear();
      }
      if (r.chance(0.02)) c.errflag = 5014;
      break;
    }
  }
  return c;
}

// ---------------------------------------------------------------------------------------
// Running a call, with the progress lines it prints read back from standard output.

class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = dup(fileno(stdout));
    dup2(fileno(file_), fileno(stdout));
  }
  std::string finish() {
    std::fflush(stdout);
    dup2(saved_, fileno(stdout));
    close(saved_);
    std::string text;
    std::rewind(file_);
    char buffer[512];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
    std::fclose(file_);
    return text;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

void run(const Library& lib, Call& c) {
  StdoutCapture* capture = c.trace == 1 ? new StdoutCapture : nullptr;
  switch (c.routine) {
    case kChkvars:
      lib.chkvars(&c.nobs, &c.nvars, data(c.x), data(c.usable));
      break;
    case kStandardize:
      lib.standardize(&c.nobs, &c.nvars, data(c.x), data(c.usable), &c.stdflag, &c.intflag,
                      data(c.xmean), data(c.xnorm), data(c.maj));
      break;
    case kNormalize:
      lib.normalize(&c.nobs, &c.nvars, data(c.x), data(c.usable), &c.stdflag, &c.intflag,
                    data(c.xmean), data(c.xnorm), &c.eigmax, &c.errflag);
      break;
    case kLmaxgram:
      lib.lmaxgram(&c.nobs, &c.ncol, data(c.x), &c.eigmax, &c.errflag);
      break;
    case kQraenet:
      lib.qraenet(&c.tau, &c.lam2, &c.nobs, &c.nvars, data(c.x), data(c.y), data(c.exclude),
                  data(c.pfl1), data(c.pfl2), &c.maxdf, &c.maxvars, &c.nlambda, &c.lminratio,
                  data(c.lambdas), data(c.eps), &c.stdflag, &c.intflag, &c.maxiter, &c.nfit,
                  data(c.b0), data(c.beta), data(c.betaidx), data(c.betacnt), data(c.lamout),
                  &c.niter, &c.errflag, data(c.sigma), &c.lamonly, &c.epscd, &c.trace);
      break;
    case kQraenetpath:
      lib.qraenetpath(&c.tau, &c.lam2, &c.nobs, &c.nvars, data(c.x), data(c.y),
                      data(c.usable), data(c.pfl1), data(c.pfl2), &c.maxdf, &c.maxvars,
                      &c.nlambda, &c.lminratio, data(c.lambdas), data(c.eps), &c.maxiter,
                      &c.nfit, data(c.b0), data(c.beta), data(c.betaidx), data(c.betacnt),
                      data(c.lamout), &c.niter, &c.errflag, &c.intflag, data(c.sigma),
                      &c.lamonly, data(c.maj), &c.epscd, &c.trace);
      break;
    case kQraenetv:
      lib.qraenetv(&c.tau, &c.lam2, &c.nobs, &c.nvars, data(c.x), data(c.y), data(c.exclude),
                   data(c.pfl1), data(c.pfl2), &c.maxdf, &c.maxvars, &c.nlambda, &c.lminratio,
                   data(c.lambdas), data(c.eps), &c.stdflag, &c.intflag, &c.maxiter, &c.nfit,
                   data(c.b0), data(c.beta), data(c.betaidx), data(c.betacnt), data(c.lamout),
                   &c.niter, &c.errflag, data(c.sigma), &c.gamma, &c.lamonly, &c.eigmax,
                   &c.trace);
      break;
    case kQraenetvpath:
      lib.qraenetvpath(&c.tau, &c.lam2, &c.nobs, &c.nvars, data(c.x), data(c.y),
                       data(c.usable), data(c.pfl1), data(c.pfl2), &c.maxdf, &c.maxvars,
                       &c.nlambda, &c.lminratio, data(c.lambdas), data(c.eps), &c.maxiter,
                       &c.nfit, data(c.b0), data(c.beta), data(c.betaidx), data(c.betacnt),
                       data(c.lamout), &c.niter, &c.errflag, &c.intflag, &c.eigmax,
                       data(c.sigma), &c.gamma, &c.lamonly, &c.trace);
      break;
    case kPath:
      lib.path(&c.tau, &c.lam2, &c.nobs, &c.nvars, data(c.x), data(c.y), data(c.weights),
               data(c.exclude), data(c.pfl1), data(c.pfl2), data(c.iopt), data(c.ropt),
               data(c.lambdas), data(c.sigma), &c.nfit, data(c.b0), data(c.beta),
               data(c.betaidx), data(c.betacnt), data(c.lamout), data(c.fit_real),
               data(c.fit_int), data(c.info), &c.errflag);
      break;
    case kPathDesign:
      lib.path_design(&c.tau, &c.lam2, &c.nobs, &c.nvars, &c.xtype, data(c.x), data(c.xstart),
                      data(c.xrow), data(c.y), data(c.weights), data(c.exclude), data(c.pfl1),
                      data(c.pfl2), data(c.iopt), data(c.ropt), data(c.lambdas),
                      data(c.sigma), &c.nfit, data(c.b0), data(c.beta), data(c.betaidx),
                      data(c.betacnt), data(c.lamout), data(c.fit_real), data(c.fit_int),
                      data(c.info), &c.errflag);
      break;
    case kRoutineCount:
      break;
  }
  if (capture != nullptr) {
    c.printed = capture->finish();
    delete capture;
  }
}

// ---------------------------------------------------------------------------------------
// Comparing two runs of a call.

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string describe(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The names of the fields that differ, each with its first differing entry.
std::vector<std::string> differences(const Call& a, const Call& b) {
  std::vector<std::string> found;
  const auto reals_a = a.reals(), reals_b = b.reals();
  for (const auto& [name, va] : reals_a) {
    const std::vector<double>& vb = *reals_b.at(name);
    if (va->size() != vb.size()) {
      found.push_back(name + ": sizes differ");
      continue;
    }
    for (std::size_t i = 0; i < va->size(); ++i)
      if (!same_bits((*va)[i], vb[i])) {
        found.push_back(name + "[" + std::to_string(i) + "]: " + describe((*va)[i]) + " vs " +
                        describe(vb[i]));
        break;
      }
  }
  const auto ints_a = a.ints(), ints_b = b.ints();
  for (const auto& [name, va] : ints_a) {
    const std::vector<int>& vb = *ints_b.at(name);
    if (va->size() != vb.size()) {
      found.push_back(name + ": sizes differ");
      continue;
    }
    for (std::size_t i = 0; i < va->size(); ++i)
      if ((*va)[i] != vb[i]) {
        found.push_back(name + "[" + std::to_string(i) + "]: " + std::to_string((*va)[i]) +
                        " vs " + std::to_string(vb[i]));
        break;
      }
  }
  for (const auto& [name, v] : a.real_scalars())
    if (!same_bits(v, b.real_scalars().at(name)))
      found.push_back(name + ": " + describe(v) + " vs " + describe(b.real_scalars().at(name)));
  for (const auto& [name, v] : a.int_scalars())
    if (v != b.int_scalars().at(name))
      found.push_back(name + ": " + std::to_string(v) + " vs " +
                      std::to_string(b.int_scalars().at(name)));
  if (a.printed != b.printed) found.push_back("printed progress lines");
  return found;
}

// kestav_codes_: the reference's codes must come back unchanged, in their places; a later
// build may append codes after them.
bool codes_agree(const Library& reference, const Library& candidate) {
  std::vector<int> a(64, kMarkInt), b(64, kMarkInt);
  reference.codes(a.data());
  candidate.codes(b.data());
  int written = 0;
  while (written < 64 && a[static_cast<std::size_t>(written)] != kMarkInt) ++written;
  for (int i = 0; i < written; ++i)
    if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) {
      std::printf("kestav_codes_: code %d is %d in the reference, %d in the candidate\n", i,
                  a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]);
      return false;
    }
  std::printf("kestav_codes_: the reference's %d codes agree\n", written);
  return true;
}

// A call that does not return within the limit ends the run with its index, so that a
// routine caught in a loop is named instead of holding the run forever.
volatile sig_atomic_t running_call = -1, running_build = 0;
constexpr unsigned kCallSeconds = 120;

void report_stuck_call(int) {
  char text[160];
  const int len = std::snprintf(text, sizeof text,
                                "call %ld did not return within %u s in the %s library\n",
                                static_cast<long>(running_call), kCallSeconds,
                                running_build == 0 ? "reference" : "candidate");
  if (len > 0) (void)!write(2, text, static_cast<std::size_t>(len));
  _exit(3);
}

int usage() {
  std::fprintf(stderr,
               "usage: kestav_differential REFERENCE.so CANDIDATE.so [--calls N] [--seed S] "
               "[--only K] [--routines eight|extended|all] [--verbose]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  long calls = 5000, only = -1;
  std::uint64_t seed = 20270102;
  bool verbose = false;
  RoutineSet set = RoutineSet::kAll;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--verbose") {
      verbose = true;
    } else if (i + 1 < argc && arg == "--calls") {
      calls = std::atol(argv[++i]);
    } else if (i + 1 < argc && arg == "--seed") {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (i + 1 < argc && arg == "--routines") {
      const std::string name = argv[++i];
      if (name == "eight") set = RoutineSet::kEight;
      else if (name == "extended") set = RoutineSet::kExtended;
      else if (name == "all") set = RoutineSet::kAll;
      else return usage();
    } else if (i + 1 < argc && arg == "--only") {
      only = std::atol(argv[++i]);
      verbose = true;
    } else {
      return usage();
    }
  }
  Library reference, candidate;
  if (!load(argv[1], reference) || !load(argv[2], candidate)) return 2;
  signal(SIGALRM, report_stuck_call);

  long differing = 0;
  long per_routine[kRoutineCount] = {}, differing_per_routine[kRoutineCount] = {};
  long outcomes[kRoutineCount][3] = {};  // errflag 0, negative, positive (reference's)
  const long first = only >= 0 ? only : 0, last = only >= 0 ? only + 1 : calls;
  for (long k = first; k < last; ++k) {
    Call a = draw_call(seed, k, set);
    Call b = a;
    running_call = static_cast<sig_atomic_t>(k);
    running_build = 0;
    alarm(kCallSeconds);
    run(reference, a);
    running_build = 1;
    alarm(kCallSeconds);
    run(candidate, b);
    alarm(0);
    ++per_routine[a.routine];
    ++outcomes[a.routine][a.errflag == 0 ? 0 : a.errflag < 0 ? 1 : 2];
    const std::vector<std::string> found = differences(a, b);
    if (found.empty()) continue;
    ++differing;
    ++differing_per_routine[a.routine];
    if (verbose || differing <= 10) {
      std::printf("call %ld (%s, nobs %d, nvars %d, errflag %d vs %d):", k,
                  kRoutineNames[a.routine], a.nobs, a.nvars, a.errflag, b.errflag);
      for (std::size_t i = 0; i < found.size() && (verbose || i < 4); ++i)
        std::printf(" %s;", found[i].c_str());
      std::printf("\n");
    }
  }
  const bool codes_ok = set == RoutineSet::kEight || codes_agree(reference, candidate);
  std::printf("%-20s %8s %10s   %s\n", "routine", "calls", "differing",
              "errflag 0 / < 0 / > 0");
  for (int r = 0; r < kRoutineCount; ++r)
    if (per_routine[r] > 0)
      std::printf("%-20s %8ld %10ld   %ld / %ld / %ld\n", kRoutineNames[r], per_routine[r],
                  differing_per_routine[r], outcomes[r][0], outcomes[r][1], outcomes[r][2]);
  std::printf("differing calls: %ld of %ld (seed %llu)\n", differing, last - first,
              static_cast<unsigned long long>(seed));
  return differing == 0 && codes_ok ? 0 : 1;
}
