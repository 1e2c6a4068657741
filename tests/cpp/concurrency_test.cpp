// Calls on separate argument sets from several threads at once give bit-identical results
// to the same calls made one after another: the routines share no state. The sanitizer
// build with -DKESTAV_SANITIZE=thread (scripts/tsan.sh) runs this test to show it is free
// of data races as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kestav.h"

namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 50;
constexpr int kProblems = 16;

// One call of qraenet_ or qraenetv_ with everything it reads and writes.
struct Fit {
  bool second = false;
  int nobs = 0, nvars = 0;
  std::vector<double> x, y, pfl1, pfl2, lambdas, sigma, b0, beta, lamout;
  std::vector<int> exclude, betaidx, betacnt;
  double eps[2] = {1e-4, 1e-4};
  double lminratio = 0.05, eigmax = 0.0;
  int nfit = 0, niter = 0, errflag = 0;

  static constexpr int kLambdas = 10;

  // A problem of its own per index: sizes, data and settings all vary with it.
  Fit(int problem, bool use_second) : second(use_second) {
    std::uint64_t s = 0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(problem + 1);
    auto next = [&s] {  // splitmix64, mapped to [−1, 1)
      s += 0x9e3779b97f4a7c15ULL;
      std::uint64_t z = s;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      z ^= z >> 31;
      return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
    };
    nobs = 30 + 3 * (problem % 5);
    nvars = 4 + problem % 5;
    for (int k = 0; k < nobs * nvars; ++k) x.push_back(2.0 * next());
    for (int i = 0; i < nobs; ++i) {
      y.push_back(0.5 + x[i] - 2.0 * x[nobs + i] + 0.3 * next());
    }
    pfl1.assign(nvars, 1.0);
    pfl2.assign(nvars, 1.0);
    exclude = {problem % 3 == 0 ? 1 : 0, nvars};
    lambdas.assign(kLambdas, 0.0);
    sigma.assign(kLambdas, second ? 1.0 : 0.05 + 0.01 * (problem % 4));
    b0.assign(kLambdas, 0.0);
    beta.assign(static_cast<std::size_t>(nvars) * kLambdas, 0.0);
    lamout.assign(kLambdas, 0.0);
    betaidx.assign(nvars, 0);
    betacnt.assign(kLambdas, 0);
  }

  void run() {
    double tau = 0.3 + 0.05 * (nvars % 4), lam2 = 0.01, epscd = 1e-8, gamma = 1.0;
    int maxdf = nvars, maxvars = nvars, nlambda = kLambdas, stdflag = 1, intflag = 1;
    int maxiter = 2000, lamonly = 0, trace = 0;
    if (second) {
      qraenetv_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(), pfl1.data(),
                pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(), eps,
                &stdflag, &intflag, &maxiter, &nfit, b0.data(), beta.data(), betaidx.data(),
                betacnt.data(), lamout.data(), &niter, &errflag, sigma.data(), &gamma,
                &lamonly, &eigmax, &trace);
    } else {
      qraenet_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(), pfl1.data(),
               pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(), eps,
               &stdflag, &intflag, &maxiter, &nfit, b0.data(), beta.data(), betaidx.data(),
               betacnt.data(), lamout.data(), &niter, &errflag, sigma.data(), &lamonly,
               &epscd, &trace);
    }
  }
};

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Every output and every input the call changes in place, bit for bit.
bool same_result(const Fit& a, const Fit& b) {
  return same_bits(a.x, b.x) && same_bits(a.pfl1, b.pfl1) && same_bits(a.sigma, b.sigma) &&
         same_bits(a.b0, b.b0) && same_bits(a.beta, b.beta) && same_bits(a.lamout, b.lamout) &&
         same_bits(a.betaidx, b.betaidx) && same_bits(a.betacnt, b.betacnt) &&
         std::memcmp(a.eps, b.eps, sizeof a.eps) == 0 &&
         std::memcmp(&a.lminratio, &b.lminratio, sizeof(double)) == 0 &&
         std::memcmp(&a.eigmax, &b.eigmax, sizeof(double)) == 0 && a.nfit == b.nfit &&
         a.niter == b.niter && a.errflag == b.errflag;
}

// Call c of thread t: the problems and the two solvers interleave across threads, so that
// at any moment different threads run different problems and both solvers.
Fit call_of(int t, int c) {
  const int k = t * kCallsPerThread + c;
  return Fit(k % kProblems, (k / kProblems + t) % 2 == 1);
}

TEST(Concurrency, ThreadsGiveTheResultsOfSequentialCalls) {
  // Reference: every distinct call, one after another on this thread.
  std::vector<Fit> reference;
  for (int p = 0; p < kProblems; ++p) {
    for (bool second : {false, true}) {
      reference.emplace_back(p, second);
      reference.back().run();
      ASSERT_EQ(reference.back().errflag, 0) << "problem " << p << (second ? " (qraenetv_)" : "");
      ASSERT_EQ(reference.back().nfit, Fit::kLambdas);
    }
  }

  std::vector<std::vector<Fit>> results(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Fit> mine;
      for (int c = 0; c < kCallsPerThread; ++c) mine.push_back(call_of(t, c));
      // Start together, so that the calls overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (Fit& f : mine) f.run();
      results[t] = std::move(mine);
    });
  }
  for (auto& th : threads) th.join();

  int compared = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int c = 0; c < kCallsPerThread; ++c) {
      const Fit& got = results[t][c];
      const int k = t * kCallsPerThread + c;
      const Fit& want = reference[2 * (k % kProblems) + (got.second ? 1 : 0)];
      EXPECT_TRUE(same_result(got, want)) << "thread " << t << ", call " << c;
      ++compared;
    }
  }
  EXPECT_EQ(compared, kThreads * kCallsPerThread);
}

}  // namespace
