// Refused work arrays: every routine that obtains work arrays is run once to count its
// requests, then with every single request refused and with every pair refused. A refusal
// adds exactly 5014 per refused request of the first group that has one (a routine tests
// errflag only after a group, and stops there, so later requests never happen), nothing is
// written beyond what the routine had done before that group, and (in the sanitizer build)
// nothing leaks. chkvars and standardize obtain no work arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/routines.h"
#include "linalg/gram.h"
#include "prepare/prepare.h"

namespace {

constexpr double kUnwritten = -4242.25;
constexpr int kUnwrittenInt = -4242;

// Every array a call can touch, by name, as raw bytes.
using Arrays = std::map<std::string, std::vector<unsigned char>>;

template <class T>
std::vector<unsigned char> bytes(const std::vector<T>& v) {
  std::vector<unsigned char> b(v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}

template <class T>
std::vector<unsigned char> bytes(const T& scalar) {
  std::vector<unsigned char> b(sizeof(T));
  std::memcpy(b.data(), &scalar, sizeof(T));
  return b;
}

// A small problem that every routine fits without error: 12 observations, 4 predictors
// (the last constant), one negative L1 factor, a computed path of 5 lambda values. The path
// engines get it standardized and with that factor clamped, as the entry points hand it on.
struct Call {
  static constexpr int kObs = 12, kVars = 4, kLambdas = 5;

  std::vector<double> x, y, pfl1{1.0, -0.5, 1.0, 1.0}, pfl2{1.0, 1.0, 1.0, 1.0};
  std::vector<double> lambdas = std::vector<double>(kLambdas, 0.0);
  std::vector<double> eps{1e-3, 1e-3}, sigma = std::vector<double>(kLambdas, 0.1);
  std::vector<double> b0 = std::vector<double>(kLambdas, kUnwritten);
  std::vector<double> beta = std::vector<double>(kVars * kLambdas, kUnwritten);
  std::vector<double> lamout = std::vector<double>(kLambdas, kUnwritten);
  std::vector<double> maj, xmean = std::vector<double>(kVars, kUnwritten);
  std::vector<double> xnorm = std::vector<double>(kVars, kUnwritten);
  std::vector<int> exclude{0}, usable{1, 1, 1, 0};
  std::vector<int> betaidx = std::vector<int>(kVars, kUnwrittenInt);
  std::vector<int> betacnt = std::vector<int>(kLambdas, kUnwrittenInt);
  int nfit = kUnwrittenInt, niter = kUnwrittenInt, errflag = 0;
  double lminratio = 0.1, eigmax = kUnwritten;

  explicit Call(bool standardized) {
    std::uint32_t s = 12345u;
    auto next = [&s] {  // a fixed LCG: the data must not depend on the standard library
      s = s * 1664525u + 1013904223u;
      return static_cast<double>(s >> 8) / 16777216.0 - 0.5;
    };
    for (int j = 0; j < kVars; ++j) {
      for (int i = 0; i < kObs; ++i) x.push_back(j == kVars - 1 ? 2.0 : 4.0 * next());
    }
    for (int i = 0; i < kObs; ++i) y.push_back(1.0 + 2.0 * x[i] - x[kObs + i] + next());
    for (int j = 0; j < kVars; ++j) {
      double s2 = 0.0;
      for (int i = 0; i < kObs; ++i) s2 += x[j * kObs + i] * x[j * kObs + i];
      maj.push_back(s2 / kObs);
    }
    if (standardized) {
      pfl1[1] = 0.0;  // as the entry points clamp it
      kestav::standardize(kObs, kVars, x.data(), usable.data(), 1, 1, xmean.data(),
                          xnorm.data(), maj.data());
    }
  }

  // The scalar arguments of the routines, by reference as the host passes them.
  int nobs = kObs, nvars = kVars, maxdf = kVars, maxvars = kVars, nlambda = kLambdas;
  int maxiter = 20000, intflag = 1, stdflag = 1, lamonly = 0, trace = 0;
  double tau = 0.5, lam2 = 0.1;

  void path(kestav::Context& ctx, double epscd) {
    kestav::host::qraenetpath(ctx, &tau, &lam2, &nobs, &nvars, x.data(), y.data(), usable.data(),
                              pfl1.data(), pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio,
                              lambdas.data(), eps.data(), &maxiter, &nfit, b0.data(),
                              beta.data(), betaidx.data(), betacnt.data(), lamout.data(), &niter,
                              &errflag, &intflag, sigma.data(), &lamonly, maj.data(), &epscd,
                              &trace);
  }
  void entry(kestav::Context& ctx, double epscd) {
    kestav::host::qraenet(ctx, &tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(),
                          pfl1.data(), pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio,
                          lambdas.data(), eps.data(), &stdflag, &intflag, &maxiter, &nfit,
                          b0.data(), beta.data(), betaidx.data(), betacnt.data(), lamout.data(),
                          &niter, &errflag, sigma.data(), &lamonly, &epscd, &trace);
  }
  void vpath(kestav::Context& ctx, double eigmax_in, double gamma) {
    kestav::host::qraenetvpath(ctx, &tau, &lam2, &nobs, &nvars, x.data(), y.data(),
                               usable.data(), pfl1.data(), pfl2.data(), &maxdf, &maxvars,
                               &nlambda, &lminratio, lambdas.data(), eps.data(), &maxiter, &nfit,
                               b0.data(), beta.data(), betaidx.data(), betacnt.data(),
                               lamout.data(), &niter, &errflag, &intflag, &eigmax_in,
                               sigma.data(), &gamma, &lamonly, &trace);
  }
  void ventry(kestav::Context& ctx, double gamma) {
    kestav::host::qraenetv(ctx, &tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(),
                           pfl1.data(), pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio,
                           lambdas.data(), eps.data(), &stdflag, &intflag, &maxiter, &nfit,
                           b0.data(), beta.data(), betaidx.data(), betacnt.data(), lamout.data(),
                           &niter, &errflag, sigma.data(), &gamma, &lamonly, &eigmax, &trace);
  }

  Arrays arrays() const {
    return {{"x", bytes(x)},           {"y", bytes(y)},           {"pfl1", bytes(pfl1)},
            {"pfl2", bytes(pfl2)},     {"lambdas", bytes(lambdas)}, {"eps", bytes(eps)},
            {"sigma", bytes(sigma)},   {"b0", bytes(b0)},         {"beta", bytes(beta)},
            {"lamout", bytes(lamout)}, {"maj", bytes(maj)},       {"xmean", bytes(xmean)},
            {"xnorm", bytes(xnorm)},   {"exclude", bytes(exclude)}, {"usable", bytes(usable)},
            {"betaidx", bytes(betaidx)}, {"betacnt", bytes(betacnt)}, {"nfit", bytes(nfit)},
            {"niter", bytes(niter)},   {"lminratio", bytes(lminratio)}, {"eigmax", bytes(eigmax)}};
  }
};

struct Routine {
  const char* name;
  bool standardized;  // runs on the standardized design
  // Sizes of the groups of requests, in order, as the routine documents them; after each
  // group it tests errflag. A path engine requests all of its iteration state as one group,
  // the last one: kRest stands for however many requests the successful call made after
  // the earlier groups.
  std::vector<int> groups;
  // For each group, the arrays the routine has legitimately changed before requesting it
  // (they then hold what a successful call leaves in them); all others must be untouched.
  std::vector<std::vector<std::string>> prepared_before;
  std::function<void(Call&, kestav::Context&)> run;
};

const std::vector<std::string> kNone;
constexpr int kRest = -1;

// The largest Gram eigenvalue of the design the second path engine sees: the usable columns
// after a column of ones, as its step weight requires.
double design_eigmax() {
  const Call c(true);
  std::vector<double> a(Call::kObs, 1.0);
  int cols = 1;
  for (int j = 0; j < Call::kVars; ++j) {
    if (c.usable[j] == 0) continue;
    a.insert(a.end(), c.x.begin() + j * Call::kObs, c.x.begin() + (j + 1) * Call::kObs);
    ++cols;
  }
  kestav::Context ctx = kestav::host::context();
  int errflag = 0;
  double eigmax = 0.0;
  kestav::lmaxgram(Call::kObs, cols, a.data(), &eigmax, &errflag, ctx);
  return eigmax;
}

std::vector<Routine> routines() {
  const double gamma = 1.0, epscd = 1e-7, eigmax = design_eigmax();
  return {
      {"lmaxgram", false, {4, 2}, {kNone, kNone},
       [](Call& c, kestav::Context& ctx) {
         kestav::lmaxgram(Call::kObs, Call::kVars, c.x.data(), &c.eigmax, &c.errflag, ctx);
       }},
      {"normalize", false, {1, 4, 2}, {kNone, {"x", "xmean", "xnorm"}, {"x", "xmean", "xnorm"}},
       [](Call& c, kestav::Context& ctx) {
         kestav::normalize(Call::kObs, Call::kVars, c.x.data(), c.usable.data(), 1, 1,
                           c.xmean.data(), c.xnorm.data(), &c.eigmax, &c.errflag, ctx);
       }},
      {"qraenetpath", true, {kRest}, {kNone},
       [=](Call& c, kestav::Context& ctx) {
         c.path(ctx, epscd);
       }},
      {"qraenet", false, {4, kRest}, {kNone, {"x", "pfl1"}},
       [=](Call& c, kestav::Context& ctx) {
         c.entry(ctx, epscd);
       }},
      {"qraenetvpath", true, {kRest}, {kNone},
       [=](Call& c, kestav::Context& ctx) {
         c.vpath(ctx, eigmax, gamma);
       }},
      // Its own three, normalize's matrix, then lmaxgram's two groups, then the path's.
      {"qraenetv", false,
       {3, 1, 4, 2, kRest},
       {kNone, {"pfl1"}, {"x", "pfl1"}, {"x", "pfl1"}, {"x", "pfl1", "eigmax"}},
       [=](Call& c, kestav::Context& ctx) {
         c.ventry(ctx, gamma);
       }},
  };
}

struct Result {
  Arrays arrays;
  int errflag = 0;
  int requests = 0;
};

Result run(const Routine& r, std::uint64_t refuse) {
  Call c(r.standardized);
  kestav::Context ctx = kestav::host::context();
  ctx.progress = nullptr;
  ctx.alloc = kestav::Allocator(refuse);
  r.run(c, ctx);
  return {c.arrays(), c.errflag, ctx.alloc.requests()};
}

// The refused requests (1-based ordinals in `refused`) that count: those of the first group
// with a refusal. Returns that group's index and its last ordinal.
struct Expected {
  int group = -1;
  int refusals = 0;
  int last = 0;
};

Expected expected(const Routine& r, const std::vector<int>& refused) {
  int first = 1;
  for (int g = 0; g < static_cast<int>(r.groups.size()); ++g) {
    const int last = first + r.groups[g] - 1;
    int k = 0;
    for (int q : refused) k += q >= first && q <= last;
    if (k > 0) return {g, k, last};
    first = last + 1;
  }
  return {};
}

void check(const Routine& r, const Result& full, const Arrays& initial,
           const std::vector<int>& refused) {
  std::string which;
  for (int q : refused) which += " " + std::to_string(q);
  SCOPED_TRACE(std::string(r.name) + ", refused request(s)" + which);

  std::uint64_t mask = 0;
  for (int q : refused) mask |= std::uint64_t{1} << (q - 1);
  const Result got = run(r, mask);
  const Expected e = expected(r, refused);
  ASSERT_GE(e.group, 0);
  EXPECT_EQ(got.errflag, kestav::kAllocFailure * e.refusals);
  EXPECT_EQ(got.requests, e.last) << "requests after a failed group";
  for (const auto& [name, before] : initial) {
    const auto& allowed = r.prepared_before[e.group];
    const bool prepared = std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    EXPECT_TRUE(got.arrays.at(name) == (prepared ? full.arrays.at(name) : before))
        << name << (prepared ? " differs from its prepared form" : " was written");
  }
}

TEST(AllocFailure, EverySingleAndEveryPairOfRefusals) {
  int cases = 0;
  for (Routine r : routines()) {
    const Arrays initial = Call(r.standardized).arrays();
    const Result full = run(r, 0);
    int total = 0;
    for (int& g : r.groups) {
      if (g == kRest) g = full.requests - total;
      ASSERT_GT(g, 0) << r.name << ": a group of requests is missing";
      total += g;
    }
    ASSERT_EQ(full.requests, total) << r.name << ": requests of a successful call";
    ASSERT_LE(total, 64) << r.name << ": more requests than the refusal mask covers";
    ASSERT_EQ(full.errflag, 0) << r.name;
    ASSERT_TRUE(full.arrays != initial) << r.name << ": a successful call writes its outputs";
    for (int q = 1; q <= total; ++q) {
      check(r, full, initial, {q});
      ++cases;
      for (int q2 = q + 1; q2 <= total; ++q2) {
        check(r, full, initial, {q, q2});
        ++cases;
      }
    }
  }
  RecordProperty("cases", cases);
}

// A work array whose byte size does not fit a signed 32-bit count is refused like a failed
// request, before anything is read: only the arrays small enough are obtained. The input
// arrays here are far smaller than the sizes claim, so a read would be an overrun.
TEST(AllocFailure, ByteSizesBeyond32BitsAreRefused) {
  kestav::Context ctx = kestav::host::context();
  std::vector<double> tiny(4, 1.0);

  // 20000 × 20000 Gram matrix: 3.2e9 bytes; the eigenvalue, z and isuppz arrays fit.
  int errflag = 0;
  double eigmax = kUnwritten;
  kestav::lmaxgram(20000, 20000, tiny.data(), &eigmax, &errflag, ctx);
  EXPECT_EQ(errflag, kestav::kAllocFailure);
  EXPECT_EQ(eigmax, kUnwritten);
  // The host is told the size asked for (what R words as "a work array of 2.98 GiB"), not
  // a size beyond any count.
  EXPECT_EQ(ctx.alloc.largest_refused(), std::int64_t{20000} * 20000 * 8);

  // 2^28 observations: each vector of nobs doubles is 2^31 bytes, one more than allowed.
  const int nobs = 1 << 28;
  for (bool second : {false, true}) {
    SCOPED_TRACE(second ? "qraenetvpath" : "qraenetpath");
    Call c(true);
    c.nobs = nobs;
    c.y = tiny;
    c.x = tiny;
    const Arrays before = c.arrays();
    if (second) {
      c.vpath(ctx, 3.0, 1.0);
    } else {
      c.path(ctx, 1e-7);
    }
    // Every vector of nobs doubles (theta, z, oldz, r, and the second solver's gradient
    // vector, or a transposed design if there is one) is refused: at least four, and
    // nothing else is written.
    EXPECT_GE(c.errflag, kestav::kAllocFailure * (second ? 5 : 4));
    EXPECT_EQ(c.errflag % kestav::kAllocFailure, 0);
    EXPECT_TRUE(c.arrays() == before) << "an array was written";
  }
}

}  // namespace
