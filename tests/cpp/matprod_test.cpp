// The matrix-product kernels: values against plain long-double loops, and the two builds
// (baseline and AVX2) against each other, bit for bit, since the library promises the same
// results on every x86-64 machine whichever build the processor selects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "linalg/kernels.h"
#include "linalg/kernel_builds.h"

namespace {

// Lengths around the block of eight and its tails, and one long vector.
const std::vector<int> kLengths = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 33, 1003};

// Five independent vectors of n usable entries each, reproducible from the seed within one build.
// A test needing a matrix asks for n * p entries and reads them column by column.
struct Data {
  explicit Data(int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    // One entry in front, so that the vectors start off the 16- and 32-byte boundaries.
    for (std::vector<double>* v : {&a, &b, &c, &d, &e}) {
      // The extra entry also keeps the vectors non-empty for n = 0, so at() then yields a valid
      // past-the-end pointer that must not be read.
      v->resize(static_cast<std::size_t>(n) + 1);
      // The exponential factor spreads the magnitudes over several orders, so a different order of
      // additions is likely to show in the last bits. The two draws may be evaluated in either
      // order, so no test may rely on particular values.
      for (double& x : *v) x = normal(gen) * std::exp(2.0 * normal(gen));
    }
  }
  // Pass only a vector of this same object; the pointer dies with it.
  const double* at(const std::vector<double>& v) const { return v.data() + 1; }
  std::vector<double> a, b, c, d, e;
};

// One factor is widened before multiplying, so the product is formed in long double and not
// rounded to double first.
long double reference_dot(const double* u, const double* v, int n) {
  long double s = 0;
  for (int i = 0; i < n; ++i) s += static_cast<long double>(u[i]) * v[i];
  return s;
}

// |computed − exact| within a few ulps of the sum of the absolute terms.
void expect_close(double got, long double want, long double magnitude, int n) {
  // The bound scales with the absolute terms and not with the result, because cancellation can
  // leave a tiny sum that still carries the rounding of large terms. For n = 8 it is 4 · 16 ·
  // 1.2e-16 = 7.68e-15 times the magnitude; for n = 0 only the 1e-300 remains.
  const long double tol = 4.0L * (n + 8) * 1.2e-16L * magnitude + 1e-300L;
  // A NaN result fails here, since its comparison with the tolerance is false.
  EXPECT_LE(std::fabs(static_cast<long double>(got) - want), tol) << "n = " << n;
}

TEST(Matprod, ReductionsAgreeWithPlainSums) {
  for (int n : kLengths) {
    const Data x(n, 1u + static_cast<unsigned>(n));
    const double *a = x.at(x.a), *t = x.at(x.b), *r = x.at(x.c), *z = x.at(x.d);
    const double sigma = 0.37;
    long double aug = 0, aug_abs = 0, sum_ref = 0, sum_abs = 0, dd = 0;
    long double max_ref = 0;
    for (int i = 0; i < n; ++i) {
      // The reference for dot_augmented sums a·(t + sigma·(r − z)); widening r first keeps the
      // subtraction from rounding to double.
      const long double g = t[i] + sigma * (static_cast<long double>(r[i]) - z[i]);
      aug += a[i] * g;
      aug_abs += std::fabs(a[i] * g);
      sum_ref += a[i];
      sum_abs += std::fabs(a[i]);
      dd += (static_cast<long double>(r[i]) - z[i]) * (static_cast<long double>(r[i]) - z[i]);
      max_ref = std::fmax(max_ref, std::fabs(static_cast<long double>(a[i])));
    }
    long double abs_dot = 0;
    for (int i = 0; i < n; ++i) abs_dot += std::fabs(static_cast<long double>(a[i]) * t[i]);
    expect_close(kestav::dot(a, t, n), reference_dot(a, t, n), abs_dot, n);
    expect_close(kestav::dot_augmented(a, t, r, z, sigma, n), aug, aug_abs, n);
    expect_close(kestav::sum(a, n), sum_ref, sum_abs, n);
    // Squares cannot cancel, so the norm serves as its own magnitude.
    expect_close(kestav::norm2_diff(r, z, n), std::sqrt(dd), std::sqrt(dd), n);
    // Equality is exact because the maximum is one of the inputs with its sign dropped, so
    // converting it back to double loses nothing. For n = 0 both sides must be 0.
    EXPECT_EQ(kestav::max_abs(a, n), static_cast<double>(max_ref));
  }
}

// The stopping-test products over the usable columns, with and without the row of ones.
TEST(Matprod, ColumnProductNormsSkipUnusableColumns) {
  const int n = 13, p = 5;
  const Data x(n * p, 3);
  const Data vec(n, 4);
  const double *u = vec.at(vec.a), *v = vec.at(vec.b), *w = vec.at(vec.c);
  const std::vector<int> usable = {1, 0, 2, 0, -1};  // every nonzero flag counts
  for (bool ones : {false, true}) {
    long double sd = 0, sw = 0;
    auto add = [&](const double* col) {
      long double pd = 0, pw = 0;
      for (int i = 0; i < n; ++i) {
        const long double ci = col == nullptr ? 1.0L : col[i];
        pd += ci * (static_cast<long double>(u[i]) - v[i]);
        pw += ci * w[i];
      }
      sd += pd * pd;
      sw += pw * pw;
    };
    if (ones) add(nullptr);
    for (int j = 0; j < p; ++j) {
      if (usable[j] != 0) add(x.at(x.a) + j * n);
    }
    const kestav::ProductNorms got =
        kestav::column_product_norms(x.at(x.a), n, p, usable.data(), ones, u, v, w);
    const double want_diff = static_cast<double>(std::sqrt(sd));
    const double want_w = static_cast<double>(std::sqrt(sw));
    EXPECT_NEAR(got.diff, want_diff, 1e-12 * want_diff);
    EXPECT_NEAR(got.w, want_w, 1e-12 * want_w);
  }
}

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// dot_replaced is dot over the vector with one entry replaced, to the bit (the simplex relies
// on it to price with a basis row that has been overwritten since): every position of every
// length, in the first and last block, the tail, and none (pos −1 or n), in each build.
TEST(Matprod, DotReplacedIsTheDotOfThePatchedVector) {
  std::vector<const kestav::MatprodKernels*> builds = {&kestav::baseline_kernels()};
#if KESTAV_HAVE_AVX2_KERNELS
  if (__builtin_cpu_supports("avx2")) builds.push_back(&kestav::avx2_kernels());
#endif
  for (int n : kLengths) {
    const Data x(n, 300u + static_cast<unsigned>(n));
    const double *a = x.at(x.a), *b = x.at(x.b);
    for (int pos = -1; pos <= n; ++pos) {
      if (n > 40 && pos > 17 && pos < n - 17) continue;
      std::vector<double> patched(a, a + n);
      const double value = -2.75e3;
      if (pos >= 0 && pos < n) patched[static_cast<std::size_t>(pos)] = value;
      for (const kestav::MatprodKernels* k : builds) {
        EXPECT_TRUE(
            same_bits(k->dot_replaced(a, pos, value, b, n), k->dot(patched.data(), b, n)))
            << "n = " << n << ", pos = " << pos;
        // dot_triple: the unpatched product and two patched ones, in one pass.
        const double *u = x.at(x.c), *c = x.at(x.d);
        const kestav::DotTriple t = k->dot_triple(a, u, pos, value, b, c, n);
        EXPECT_TRUE(same_bits(t.au, k->dot(a, u, n)) &&
                    same_bits(t.ab, k->dot(patched.data(), b, n)) &&
                    same_bits(t.ac, k->dot(patched.data(), c, n)))
            << "n = " << n << ", pos = " << pos;
      }
    }
  }
}

// axpy4 is four axpys made one after the other, to the bit, at every length, in each build.
TEST(Matprod, Axpy4IsFourAxpysInTurn) {
  std::vector<const kestav::MatprodKernels*> builds = {&kestav::baseline_kernels()};
#if KESTAV_HAVE_AVX2_KERNELS
  if (__builtin_cpu_supports("avx2")) builds.push_back(&kestav::avx2_kernels());
#endif
  for (int n : kLengths) {
    const Data x(n, 700u + static_cast<unsigned>(n));
    const double s[4] = {-0.7, 1.3e5, -2.5e-4, 3.0};
    const double* a[4] = {x.at(x.a), x.at(x.b), x.at(x.c), x.at(x.d)};
    for (const kestav::MatprodKernels* k : builds) {
      std::vector<double> want(x.e.begin() + 1, x.e.end()), got = want;
      for (int c = 0; c < 4; ++c) k->axpy(s[c], a[c], want.data(), n);
      k->axpy4(s, a, got.data(), n);
      EXPECT_TRUE(want.empty() ||
                  std::memcmp(got.data(), want.data(), want.size() * sizeof(double)) == 0)
          << "n = " << n;
    }
  }
}

// rank_update is `inner` rank-one updates made one after the other, to the bit: every entry
// subtracts its products in increasing l. Sizes around its tiles (4 columns by two vectors
// of rows) and their remainders, with leading dimensions above the sizes, in each build.
TEST(Matprod, RankUpdateIsTheRankOneUpdatesInTurn) {
  std::vector<const kestav::MatprodKernels*> builds = {&kestav::baseline_kernels()};
#if KESTAV_HAVE_AVX2_KERNELS
  if (__builtin_cpu_supports("avx2")) builds.push_back(&kestav::avx2_kernels());
#endif
  for (int rows : {0, 1, 3, 4, 5, 8, 9, 13, 16, 19}) {
    for (int cols : {1, 3, 4, 5, 9}) {
      for (int inner : {0, 1, 2, 5}) {
        const int ldc = rows + 3, lda = rows + 1, ldb = inner + 2;
        const Data x(ldc * cols + lda * inner + ldb * cols, 500u + rows * 31u + cols * 7u + inner);
        const double* a = x.at(x.a);
        const double* b = x.at(x.b);
        std::vector<double> want(x.c.begin() + 1, x.c.begin() + 1 + ldc * cols);
        for (int l = 0; l < inner; ++l) {
          for (int j = 0; j < cols; ++j) {
            for (int i = 0; i < rows; ++i) want[j * ldc + i] -= a[l * lda + i] * b[j * ldb + l];
          }
        }
        for (const kestav::MatprodKernels* k : builds) {
          std::vector<double> got(x.c.begin() + 1, x.c.begin() + 1 + ldc * cols);
          k->rank_update(got.data(), ldc, rows, cols, a, lda, b, ldb, inner);
          EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(double)), 0)
              << rows << " x " << cols << ", inner " << inner;
        }
      }
    }
  }
}

#if KESTAV_HAVE_AVX2_KERNELS
bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

// Every kernel of the AVX2 build returns, and writes, exactly what the baseline build does.
TEST(Matprod, Avx2BuildGivesTheBaselineBits) {
  // This must come before any wide kernel runs, since an AVX2 instruction on a processor without
  // it ends the process.
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor has no AVX2";
  const kestav::MatprodKernels& base = kestav::baseline_kernels();
  const kestav::MatprodKernels& wide = kestav::avx2_kernels();
  for (int n : kLengths) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    const Data x(n, 100u + static_cast<unsigned>(n));
    const double *a = x.at(x.a), *t = x.at(x.b), *r = x.at(x.c), *z = x.at(x.d);
    // Floating-point addition is not associative, so the reductions agree only if both builds
    // group their partial sums alike, tails included: 15 entries are one block of eight and seven
    // left over.
    EXPECT_TRUE(same_bits(base.dot(a, t, n), wide.dot(a, t, n)));
    EXPECT_TRUE(same_bits(base.dot_diff(a, r, z, n), wide.dot_diff(a, r, z, n)));
    EXPECT_TRUE(same_bits(base.dot_augmented(a, t, r, z, 0.3, n),
                          wide.dot_augmented(a, t, r, z, 0.3, n)));
    EXPECT_TRUE(same_bits(base.sum_augmented(t, r, z, 0.3, n),
                          wide.sum_augmented(t, r, z, 0.3, n)));
    EXPECT_TRUE(same_bits(base.sum(a, n), wide.sum(a, n)));
    EXPECT_TRUE(same_bits(base.max_abs(a, n), wide.max_abs(a, n)));
    EXPECT_TRUE(same_bits(base.norm2(a, n), wide.norm2(a, n)));
    EXPECT_TRUE(same_bits(base.norm2_diff(r, z, n), wide.norm2_diff(r, z, n)));

    // The element-wise kernels, each on its own copy of the output.
    auto both = [&](auto&& step) {
      // Both copies start from the same n values of e, so a kernel that updates its output in
      // place, such as axpy, gets equal input in each build.
      std::vector<double> out1(x.e.begin() + 1, x.e.end()), out2 = out1;
      step(base, out1.data());
      step(wide, out2.data());
      EXPECT_TRUE(same_bits(out1, out2));
    };
    both([&](const kestav::MatprodKernels& k, double* y) { k.axpy(-0.7, a, y, n); });
    both([&](const kestav::MatprodKernels& k, double* y) {
      k.prox_check(r, t, 0.9, -0.4, 0.6, y, n);
    });
    both([&](const kestav::MatprodKernels& k, double* y) { k.dual_step(1.3, z, r, y, n); });
    both([&](const kestav::MatprodKernels& k, double* y) {
      k.augmented_residual(r, z, t, 0.8, y, n);
    });
    both([&](const kestav::MatprodKernels& k, double* y) { k.subtract_scalar(0.25, y, n); });
  }
  // The matrix kernels on a 37 × 11 design.
  const int n = 37, p = 11;
  const Data x(n * p, 7);
  const Data vec(n, 8);
  const double* m = x.at(x.a);
  for (bool outer : {false, true}) {
    // The result is square: 37 × 37 when outer is set, 11 × 11 otherwise.
    const int side = outer ? n : p;
    // Both results start at zero and are compared whole, so an entry written by just one build
    // shows up unless it is written as positive zero.
    std::vector<double> g1(static_cast<std::size_t>(side) * side), g2(g1.size());
    base.gram(outer, n, p, m, g1.data());
    wide.gram(outer, n, p, m, g2.data());
    EXPECT_TRUE(same_bits(g1, g2)) << "outer = " << outer;
  }
  // Skipping columns 2 and 6, counted from 0, leaves usable runs of 2, 3 and 4 columns.
  const std::vector<int> usable = {1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1};
  const kestav::ProductNorms p1 = base.column_product_norms(
      m, n, p, usable.data(), true, vec.at(vec.a), vec.at(vec.b), vec.at(vec.c), nullptr);
  const kestav::ProductNorms p2 = wide.column_product_norms(
      m, n, p, usable.data(), true, vec.at(vec.a), vec.at(vec.b), vec.at(vec.c), nullptr);
  EXPECT_TRUE(same_bits(p1.diff, p2.diff) && same_bits(p1.w, p2.w));
  // Columns count from 1 here: 11 is the last of the 11 columns, and the coefficient arrays hold
  // 12 entries, with slot 0 belonging to no column.
  const std::vector<int> idx = {2, 5, 11};
  const std::vector<double> now = {0, 1.5, -2.0, 0, 0, 3.0, 0, 0, 0, 0, 0, 0.5};
  // Against 0.25, the listed entries change by -2.25, 2.75 and 0.25.
  const std::vector<double> old(now.size(), 0.25);
  std::vector<double> y1(vec.d.begin() + 1, vec.d.end()), y2 = y1;
  base.subtract_column_changes(m, n, idx.data(), 3, now.data(), old.data(), y1.data(), nullptr);
  wide.subtract_column_changes(m, n, idx.data(), 3, now.data(), old.data(), y2.data(), nullptr);
  EXPECT_TRUE(same_bits(y1, y2));
}

#endif

}  // namespace
