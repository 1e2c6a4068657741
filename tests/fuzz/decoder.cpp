#include "decoder.h"

#include <algorithm>
#include <functional>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

#include "kestav.h"

namespace kestav_fuzz {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kSubnormal = std::numeric_limits<double>::denorm_min();

// What the outputs hold before the call, so that a write is visible.
constexpr double kUnwritten = -12345.5;
constexpr int kUnwrittenInt = -31337;

// ---------------------------------------------------------------------------------------
// Reading the input.

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

  std::uint8_t u8() { return i_ < n_ ? p_[i_++] : 0; }

  // An integer in [lo, hi] (hi − lo < 256); an exhausted input gives lo.
  int range(int lo, int hi) { return lo + static_cast<int>(u8() % (static_cast<unsigned>(hi - lo) + 1u)); }

  // An entry of `table`; the first `common` entries (the ordinary settings) take 3/4 of the
  // byte values, so that random inputs mostly describe problems that can be fitted.
  template <class T, std::size_t N>
  T pick(const T (&table)[N], std::size_t common) {
    const unsigned b = u8();
    return b < 192u ? table[b % common] : table[b % N];
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t i_ = 0;
};

const double kSpecials[] = {kNaN, kInf,  -kInf, 1e300, -1e300, 1e-300,     kSubnormal,
                            0.0,  -0.0,  1e154, kMax,  1e-160, -kSubnormal};
const double kMagnitudes[] = {1.0, 1.0, 1.0, 1.0, 1e-3, 1e3, 1e8, 1e-8, 1e15, 1e-150, 1e150};

const double kTau[] = {0.5, 0.25, 0.75, 0.1, 0.9,  1e-12, 1.0 - 1e-12,
                       0.0, 1.0,  -0.5, 1.5, kNaN, kInf,  -kInf};
const double kLam2[] = {0.0, 0.1, 1.0, 0.01, 1e-300, 1e8, 1e300, -1.0, kNaN, kInf};
const double kFactor[] = {1.0, 1.0, 0.5, 2.0, 0.0, -1.0, 1e-300, 1e300, kNaN, kInf, -kInf};
const double kRatio[] = {0.01, 0.1, 0.5,      1e-4, 1.0,  1e-9,  0.0,
                         -1.0, 2.0, 0.999999, kNaN, kInf, -kInf, 1e-300};
const double kLambda[] = {1.0, 0.5, 0.1, 0.05, 0.01, 0.0, -1.0, 1e300, 1e-300, kNaN, kInf};
const double kEps[] = {1e-3, 1e-4, 1e-6, 1e-2, 1e-12, 1e-300, 0.0, -1.0, 1.0, 1e300, kNaN, kInf};
const double kSigma[] = {1.0,    0.5,   2.0, 0.1,  5.0,  1e-8, 1e8,
                         1e-300, 1e300, 0.0, -0.0, -1.0, kNaN, kInf};
const double kEpscd[] = {1e-7, 1e-5, 1e-10, 1e-3, 1e-30, 9.9e-31, 1e-31,
                         1e-300, 0.0, -1.0, 1.0,  1e300, kNaN,    kInf};
const double kGamma[] = {1.0, 1.6, 0.5, 1.9, 0.0, -1.0, 2.0, 10.0, 1e300, kNaN, kInf};
const double kEigmax[] = {1.0, 100.0, 40000.0, 1e6, 1e-300, 0.0, -1.0, kNaN, kInf};
const double kMaj[] = {1.0, 0.5, 0.0, -1.0, kNaN, kInf, 1e300, 1e-300};
const int kSwitch[] = {0, 1, 2, -1, 7, INT_MIN, INT_MAX};
const int kUsable[] = {1, 1, 1, 0, 2, -1, INT_MIN};
const int kEntryErrflag[] = {1, -1, KESTAV_ALLOC_FAILURE, 7777, -10001, INT_MAX, INT_MIN};

// Values of a data vector: multiples of 1/16 in [−8, 8) (so that ties, zero residuals and
// constant columns are common), times a magnitude chosen per vector, and, when `rate` > 0,
// a special value with probability rate/64.
struct ValueSource {
  int rate = 0;
  double scale = 1.0;

  double next(Bytes& in) const {
    const std::uint8_t b = in.u8();
    if (rate > 0 && (b & 63) < rate) return in.pick(kSpecials, sizeof kSpecials / sizeof(double));
    return static_cast<double>(static_cast<std::int8_t>(in.u8())) / 16.0 * scale;
  }
};

ValueSource value_source(Bytes& in) {
  ValueSource s;
  const std::uint8_t mode = in.u8();
  if (mode >= 160) s.rate = 1 + (mode & 15);
  s.scale = kMagnitudes[in.u8() % (sizeof kMagnitudes / sizeof(double))];
  return s;
}

// A count: mostly 1 … hi, sometimes −2 … 2.
int count(Bytes& in, int hi) {
  const int b = in.u8();
  if (b >= 236) return (b - 236) % 5 - 2;
  return 1 + (b + 3) % hi;
}

int entry_errflag(Bytes& in) {
  const std::uint8_t b = in.u8();
  return b < 232 ? 0 : kEntryErrflag[b % (sizeof kEntryErrflag / sizeof(int))];
}

// ---------------------------------------------------------------------------------------
// The caller's arrays: each a heap block of exactly its declared size (a zero size is a
// block of zero bytes, so even reading its first element is an overrun).

template <class T>
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::int64_t n) { reset(n); }

  void reset(std::int64_t n) {
    n_ = n > 0 ? n : 0;
    p_.reset(new T[static_cast<std::size_t>(n_)]);
  }
  void fill(T v) { std::fill(p_.get(), p_.get() + n_, v); }

  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  T& operator[](std::int64_t i) { return p_[i]; }
  const T& operator[](std::int64_t i) const { return p_[i]; }
  std::int64_t size() const { return n_; }

  std::vector<T> copy() const { return std::vector<T>(p_.get(), p_.get() + n_); }
  // Bitwise, so that a NaN equals itself and −0 differs from 0.
  bool same(const std::vector<T>& v) const {
    return n_ == static_cast<std::int64_t>(v.size()) &&
           (n_ == 0 || std::memcmp(p_.get(), v.data(), sizeof(T) * n_) == 0);
  }

 private:
  std::int64_t n_ = 0;
  std::unique_ptr<T[]> p_{new T[0]};
};

template <class T>
Buffer<T> scalar(T v) {
  Buffer<T> b(1);
  b[0] = v;
  return b;
}

bool bits_equal(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first broken property of a call.
class Checker {
 public:
  void require(bool ok, const std::string& what) {
    if (!ok && message_.empty()) message_ = what;
  }
  template <class T>
  void unchanged(const Buffer<T>& b, const std::vector<T>& before, const char* name) {
    require(b.same(before), std::string(name) + " was changed");
  }
  bool ok() const { return message_.empty(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

std::int64_t size_of(int rows, int cols) {
  return static_cast<std::int64_t>(std::max(rows, 0)) * std::max(cols, 0);
}

// A design of nobs × ncol; a column is constant with probability about 1/10.
Buffer<double> design(Bytes& in, int nobs, int ncol) {
  const ValueSource vs = value_source(in);
  Buffer<double> x(size_of(nobs, ncol));
  for (int j = 0; j < std::max(ncol, 0); ++j) {
    double* col = x.data() + static_cast<std::int64_t>(j) * std::max(nobs, 0);
    if (in.u8() < 24) {
      std::fill(col, col + std::max(nobs, 0), vs.next(in));
    } else {
      for (int i = 0; i < nobs; ++i) col[i] = vs.next(in);
    }
  }
  return x;
}

Buffer<double> vector_of(Bytes& in, int n) {
  const ValueSource vs = value_source(in);
  Buffer<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = vs.next(in);
  return v;
}

// Entries finite and at most `bound` in magnitude.
bool tame(const double* v, std::int64_t n, double bound) {
  for (std::int64_t i = 0; i < n; ++i) {
    if (!(std::fabs(v[i]) <= bound)) return false;
  }
  return true;
}

// λmax(A'A) of a matrix with tame entries lies between the largest squared column norm
// (the Rayleigh quotient of a unit vector) and the trace ‖A‖_F².
void check_eigen_bounds(Checker& ck, const std::vector<const double*>& cols, std::int64_t n,
                        double eigmax) {
  double largest = 0.0, trace = 0.0;
  for (const double* c : cols) {
    if (!tame(c, n, 1e100)) return;
    double s = 0.0;
    for (std::int64_t i = 0; i < n; ++i) s += c[i] * c[i];
    largest = std::max(largest, s);
    trace += s;
  }
  const double slack = 1e-9 * trace + 1e-300;
  std::ostringstream what;
  what << "eigmax " << eigmax << " outside [" << largest << ", " << trace << "]";
  ck.require(eigmax >= largest - slack && eigmax <= trace + slack, what.str());
}

// ---------------------------------------------------------------------------------------
// chkvars_, standardize_, normalize_, lmaxgram_.

std::string run_chkvars(Bytes& in) {
  Buffer<int> nobs = scalar(count(in, 14)), nvars = scalar(count(in, 10));
  Buffer<double> x = design(in, nobs[0], nvars[0]);
  Buffer<int> usable(nvars[0]);
  usable.fill(kUnwrittenInt);
  const std::vector<double> x0 = x.copy();

  chkvars_(nobs.data(), nvars.data(), x.data(), usable.data());

  Checker ck;
  ck.unchanged(x, x0, "x");
  const int n = nobs[0];
  for (int j = 0; j < nvars[0]; ++j) {
    // Brute force: two entries of the column do not compare equal.
    bool varies = false;
    for (int i = 0; i < n && !varies; ++i) {
      for (int k = i + 1; k < n && !varies; ++k) varies = !(x0[j * n + i] == x0[j * n + k]);
    }
    ck.require(usable[j] == (varies ? 1 : 0), "usable flag " + std::to_string(j + 1));
  }
  return ck.message();
}

struct Prepared {
  Buffer<int> nobs, nvars, stdflag, intflag, usable;
  Buffer<double> x, xmean, xnorm;
  std::vector<double> x0;
};

Prepared prepared_problem(Bytes& in) {
  Prepared p;
  p.nobs = scalar(count(in, 14));
  p.nvars = scalar(count(in, 10));
  p.x = design(in, p.nobs[0], p.nvars[0]);
  p.usable.reset(p.nvars[0]);
  for (int j = 0; j < p.nvars[0]; ++j) p.usable[j] = in.pick(kUsable, 4);
  p.stdflag = scalar(in.pick(kSwitch, 2));
  p.intflag = scalar(in.pick(kSwitch, 2));
  p.xmean.reset(p.nvars[0]);
  p.xmean.fill(kUnwritten);
  p.xnorm.reset(p.nvars[0]);
  p.xnorm.fill(kUnwritten);
  p.x0 = p.x.copy();
  return p;
}

// The rules standardize_ and normalize_ share: only usable(j) = 1 columns and their xmean,
// xnorm entries change, xnorm only with stdflag = 1, xmean = 0 without an intercept, and a
// column that varies by at least 1e-300 gets a positive, finite scale and finite values.
void check_preparation(Checker& ck, Prepared& p, bool written) {
  const int n = p.nobs[0];
  for (int j = 0; j < p.nvars[0]; ++j) {
    const double* before = p.x0.data() + static_cast<std::int64_t>(j) * std::max(n, 0);
    const double* after = p.x.data() + static_cast<std::int64_t>(j) * std::max(n, 0);
    const bool touched = written && n >= 1 && p.usable[j] == 1;
    const std::string col = " of predictor " + std::to_string(j + 1);
    if (!touched) {
      ck.require(n <= 0 || std::memcmp(before, after, sizeof(double) * n) == 0, "x column" + col);
      ck.require(bits_equal(p.xmean[j], kUnwritten), "xmean" + col);
      ck.require(bits_equal(p.xnorm[j], kUnwritten), "xnorm" + col);
      continue;
    }
    if (p.stdflag[0] != 1) ck.require(bits_equal(p.xnorm[j], kUnwritten), "xnorm" + col);
    if (p.intflag[0] == 0) ck.require(p.xmean[j] == 0.0, "xmean without intercept" + col);
    if (p.stdflag[0] == 1 && tame(before, n, 1e150)) {
      const auto mm = std::minmax_element(before, before + n);
      if (*mm.second - *mm.first >= 1e-300) {
        ck.require(p.xnorm[j] > 0.0 && std::isfinite(p.xnorm[j]), "scale" + col);
        ck.require(tame(after, n, kMax), "prepared column not finite" + col);
      }
    }
  }
}

std::string run_standardize(Bytes& in) {
  Prepared p = prepared_problem(in);
  Buffer<double> maj(p.nvars[0]);
  maj.fill(kUnwritten);

  standardize_(p.nobs.data(), p.nvars.data(), p.x.data(), p.usable.data(), p.stdflag.data(),
               p.intflag.data(), p.xmean.data(), p.xnorm.data(), maj.data());

  Checker ck;
  check_preparation(ck, p, true);
  for (int j = 0; j < p.nvars[0]; ++j) {
    const bool touched = p.nobs[0] >= 1 && p.usable[j] == 1;
    ck.require(touched != bits_equal(maj[j], kUnwritten), "maj of predictor " + std::to_string(j + 1));
  }
  return ck.message();
}

std::string run_normalize(Bytes& in, int& errflag_out) {
  Prepared p = prepared_problem(in);
  Buffer<double> eigmax = scalar(kUnwritten);
  Buffer<int> errflag = scalar(entry_errflag(in));
  const int errflag_in = errflag[0];

  normalize_(p.nobs.data(), p.nvars.data(), p.x.data(), p.usable.data(), p.stdflag.data(),
             p.intflag.data(), p.xmean.data(), p.xnorm.data(), eigmax.data(), errflag.data());

  const int e = errflag_out = errflag[0];
  Checker ck;
  if (errflag_in != 0) {
    ck.require(e == errflag_in, "errflag nonzero on entry was changed");
    check_preparation(ck, p, false);
    ck.require(bits_equal(eigmax[0], kUnwritten), "eigmax written");
    return ck.message();
  }
  int ncol = p.intflag[0] != 0 ? 1 : 0;
  for (int j = 0; j < p.nvars[0]; ++j) ncol += p.usable[j] == 1;
  ck.require(e == 0 || e == KESTAV_INVALID_ARGUMENT || e == KESTAV_EIGEN_FAILURE,
             "undocumented errflag");
  ck.require((p.nobs[0] <= 0 || ncol <= 0) == (e == KESTAV_INVALID_ARGUMENT),
             "9999 exactly when there is no observation or no column");
  check_preparation(ck, p, e != KESTAV_INVALID_ARGUMENT);
  if (e != 0) {
    ck.require(bits_equal(eigmax[0], kUnwritten), "eigmax written on failure");
    return ck.message();
  }
  std::vector<const double*> cols;
  std::vector<double> ones(static_cast<std::size_t>(p.nobs[0]), 1.0);
  if (p.intflag[0] != 0) cols.push_back(ones.data());
  for (int j = 0; j < p.nvars[0]; ++j) {
    if (p.usable[j] == 1) cols.push_back(p.x.data() + static_cast<std::int64_t>(j) * p.nobs[0]);
  }
  check_eigen_bounds(ck, cols, p.nobs[0], eigmax[0]);
  return ck.message();
}

std::string run_lmaxgram(Bytes& in, int& errflag_out) {
  Buffer<int> nobs = scalar(count(in, 14)), ncol = scalar(count(in, 12));
  Buffer<double> x = design(in, nobs[0], ncol[0]);
  Buffer<double> eigmax = scalar(kUnwritten);
  Buffer<int> errflag = scalar(entry_errflag(in));
  const int errflag_in = errflag[0];
  const std::vector<double> x0 = x.copy();

  lmaxgram_(nobs.data(), ncol.data(), x.data(), eigmax.data(), errflag.data());

  const int e = errflag_out = errflag[0];
  Checker ck;
  ck.unchanged(x, x0, "x");
  if (errflag_in != 0) {
    ck.require(e == errflag_in, "errflag nonzero on entry was changed");
    ck.require(bits_equal(eigmax[0], kUnwritten), "eigmax written");
    return ck.message();
  }
  ck.require(e == 0 || e == KESTAV_INVALID_ARGUMENT || e == KESTAV_EIGEN_FAILURE,
             "undocumented errflag");
  ck.require((nobs[0] <= 0 || ncol[0] <= 0) == (e == KESTAV_INVALID_ARGUMENT),
             "9999 exactly when nobs or ncol is not positive");
  if (e != 0) {
    ck.require(bits_equal(eigmax[0], kUnwritten), "eigmax written on failure");
    return ck.message();
  }
  std::vector<const double*> cols;
  for (int j = 0; j < ncol[0]; ++j) cols.push_back(x.data() + static_cast<std::int64_t>(j) * nobs[0]);
  check_eigen_bounds(ck, cols, nobs[0], eigmax[0]);
  return ck.message();
}

// ---------------------------------------------------------------------------------------
// The four path routines.

struct PathCall {
  Routine routine = Routine::qraenet;
  bool entry = false;   // qraenet_ / qraenetv_: raw design, exclusion list, conversion
  bool second = false;  // qraenetv_ / qraenetvpath_

  Buffer<double> tau, lam2, lminratio, epscd, gamma, eigmax;
  Buffer<int> nobs, nvars, maxdf, maxvars, nlambda, stdflag, intflag, maxiter, lamonly, trace;
  Buffer<double> x, y, pfl1, pfl2, lambdas, eps, sigma, maj;
  Buffer<int> exclude, usable;
  // Outputs.
  Buffer<int> nfit, betaidx, betacnt, niter, errflag;
  Buffer<double> b0, beta, lamout;
};

// Everything the call may read or write, as it was before.
struct Before {
  std::vector<double> x, y, pfl1, pfl2, lambdas, eps, sigma, maj, b0, beta, lamout, lminratio,
      eigmax;
  std::vector<int> exclude, usable, nfit, betaidx, betacnt, niter;
  int errflag = 0;
};

// The largest eigenvalue of the design a path engine sees, or 1 when there is none.
double design_eigmax(PathCall& c) {
  const int n = c.nobs[0];
  if (n <= 0) return 1.0;
  std::vector<double> a;
  if (c.intflag[0] == 1) a.assign(static_cast<std::size_t>(std::max(n, 0)), 1.0);
  int cols = c.intflag[0] == 1 ? 1 : 0;
  for (int j = 0; j < c.nvars[0]; ++j) {
    if (c.usable[j] == 0) continue;
    a.insert(a.end(), c.x.data() + static_cast<std::int64_t>(j) * n,
             c.x.data() + static_cast<std::int64_t>(j + 1) * n);
    ++cols;
  }
  int nobs = n, errflag = 0;
  double eigmax = 1.0;
  if (cols > 0) lmaxgram_(&nobs, &cols, a.data(), &eigmax, &errflag);
  return errflag == 0 ? eigmax : 1.0;
}

PathCall decode_path(Bytes& in, Routine r) {
  PathCall c;
  c.routine = r;
  c.entry = r == Routine::qraenet || r == Routine::qraenetv;
  c.second = r == Routine::qraenetv || r == Routine::qraenetvpath;

  c.nobs = scalar(count(in, 14));
  c.nvars = scalar(count(in, 10));
  const int nv = std::max(c.nvars[0], 0);
  c.x = design(in, c.nobs[0], c.nvars[0]);
  c.y = vector_of(in, c.nobs[0]);
  if (c.entry) {
    // Counts and indices run 3 beyond both ends; the list always has count + 1 entries.
    const std::uint8_t b = in.u8();
    const int k = b < 160 ? 0 : static_cast<int>(b % (nv + 7)) - 3;
    c.exclude.reset(std::max(k, 0) + 1);
    c.exclude[0] = k;
    for (int i = 1; i <= k; ++i) {
      const std::uint8_t v = in.u8();
      c.exclude[i] = v >= 250 ? (v & 1 ? INT_MAX : INT_MIN) : static_cast<int>(v % (nv + 7)) - 3;
    }
  } else {
    c.usable.reset(nv);
    for (int j = 0; j < nv; ++j) c.usable[j] = in.pick(kUsable, 4);
  }
  c.pfl1.reset(nv);
  c.pfl2.reset(nv);
  for (int j = 0; j < nv; ++j) c.pfl1[j] = in.pick(kFactor, 5);
  for (int j = 0; j < nv; ++j) c.pfl2[j] = in.pick(kFactor, 5);

  c.tau = scalar(in.pick(kTau, 5));
  c.lam2 = scalar(in.pick(kLam2, 4));
  c.maxdf = scalar(nv + 2 - in.range(0, nv + 3));
  c.maxvars = scalar(nv + 2 - in.range(0, nv + 4));
  c.nlambda = scalar(8 - in.range(0, 9));
  const int nl = c.nlambda[0];
  c.lminratio = scalar(in.pick(kRatio, 5));
  c.lambdas.reset(nl);
  for (int m = 0; m < nl; ++m) c.lambdas[m] = in.pick(kLambda, 6);
  if (in.u8() < 128) std::sort(c.lambdas.data(), c.lambdas.data() + c.lambdas.size(), std::greater<double>());
  c.eps.reset(2);
  c.eps[0] = in.pick(kEps, 4);
  c.eps[1] = in.pick(kEps, 4);
  c.stdflag = scalar(in.pick(kSwitch, 2));
  c.intflag = scalar(in.pick(kSwitch, 2));
  {
    const std::uint8_t b = in.u8();
    const int rare[] = {-1, -100, INT_MIN};
    c.maxiter = scalar(b < 240 ? 40 - b % 41 : rare[b % 3]);
  }
  c.sigma.reset(nl);
  if (in.u8() < 128) {
    c.sigma.fill(in.pick(kSigma, 5));
  } else {
    for (int m = 0; m < nl; ++m) c.sigma[m] = in.pick(kSigma, 5);
  }
  c.lamonly = scalar(in.pick(kSwitch, 2));
  c.trace = scalar(in.pick(kSwitch, 2));
  c.epscd = scalar(in.pick(kEpscd, 4));
  c.gamma = scalar(in.pick(kGamma, 4));
  c.eigmax = scalar(kUnwritten);
  if (r == Routine::qraenetvpath) c.eigmax[0] = in.u8() < 160 ? design_eigmax(c) : in.pick(kEigmax, 4);
  c.maj.reset(nv);
  if (in.u8() < 160) {
    const int n = c.nobs[0];
    for (int j = 0; j < nv; ++j) {
      double s = 0.0;
      for (int i = 0; i < n; ++i) s += c.x[j * n + i] * c.x[j * n + i];
      c.maj[j] = n > 0 ? s / n : 1.0;
    }
  } else {
    for (int j = 0; j < nv; ++j) c.maj[j] = in.pick(kMaj, 2);
  }
  c.errflag = scalar(entry_errflag(in));

  const int mv = std::max(c.maxvars[0], 0);
  c.nfit = scalar(kUnwrittenInt);
  c.niter = scalar(kUnwrittenInt);
  c.b0.reset(nl);
  c.b0.fill(kUnwritten);
  c.lamout.reset(nl);
  c.lamout.fill(kUnwritten);
  c.betacnt.reset(nl);
  c.betacnt.fill(kUnwrittenInt);
  c.betaidx.reset(mv);
  c.betaidx.fill(kUnwrittenInt);
  c.beta.reset(size_of(mv, nl));
  c.beta.fill(kUnwritten);
  return c;
}

Before snapshot(const PathCall& c) {
  Before s;
  s.x = c.x.copy();
  s.y = c.y.copy();
  s.pfl1 = c.pfl1.copy();
  s.pfl2 = c.pfl2.copy();
  s.lambdas = c.lambdas.copy();
  s.eps = c.eps.copy();
  s.sigma = c.sigma.copy();
  s.maj = c.maj.copy();
  s.b0 = c.b0.copy();
  s.beta = c.beta.copy();
  s.lamout = c.lamout.copy();
  s.lminratio = c.lminratio.copy();
  s.eigmax = c.eigmax.copy();
  s.exclude = c.exclude.copy();
  s.usable = c.usable.copy();
  s.nfit = c.nfit.copy();
  s.betaidx = c.betaidx.copy();
  s.betacnt = c.betacnt.copy();
  s.niter = c.niter.copy();
  s.errflag = c.errflag[0];
  return s;
}

void call(PathCall& c) {
  switch (c.routine) {
    case Routine::qraenet:
      qraenet_(c.tau.data(), c.lam2.data(), c.nobs.data(), c.nvars.data(), c.x.data(),
               c.y.data(), c.exclude.data(), c.pfl1.data(), c.pfl2.data(), c.maxdf.data(),
               c.maxvars.data(), c.nlambda.data(), c.lminratio.data(), c.lambdas.data(),
               c.eps.data(), c.stdflag.data(), c.intflag.data(), c.maxiter.data(),
               c.nfit.data(), c.b0.data(), c.beta.data(), c.betaidx.data(), c.betacnt.data(),
               c.lamout.data(), c.niter.data(), c.errflag.data(), c.sigma.data(),
               c.lamonly.data(), c.epscd.data(), c.trace.data());
      break;
    case Routine::qraenetpath:
      qraenetpath_(c.tau.data(), c.lam2.data(), c.nobs.data(), c.nvars.data(), c.x.data(),
                   c.y.data(), c.usable.data(), c.pfl1.data(), c.pfl2.data(), c.maxdf.data(),
                   c.maxvars.data(), c.nlambda.data(), c.lminratio.data(), c.lambdas.data(),
                   c.eps.data(), c.maxiter.data(), c.nfit.data(), c.b0.data(), c.beta.data(),
                   c.betaidx.data(), c.betacnt.data(), c.lamout.data(), c.niter.data(),
                   c.errflag.data(), c.intflag.data(), c.sigma.data(), c.lamonly.data(),
                   c.maj.data(), c.epscd.data(), c.trace.data());
      break;
    case Routine::qraenetv:
      qraenetv_(c.tau.data(), c.lam2.data(), c.nobs.data(), c.nvars.data(), c.x.data(),
                c.y.data(), c.exclude.data(), c.pfl1.data(), c.pfl2.data(), c.maxdf.data(),
                c.maxvars.data(), c.nlambda.data(), c.lminratio.data(), c.lambdas.data(),
                c.eps.data(), c.stdflag.data(), c.intflag.data(), c.maxiter.data(),
                c.nfit.data(), c.b0.data(), c.beta.data(), c.betaidx.data(), c.betacnt.data(),
                c.lamout.data(), c.niter.data(), c.errflag.data(), c.sigma.data(),
                c.gamma.data(), c.lamonly.data(), c.eigmax.data(), c.trace.data());
      break;
    default:
      qraenetvpath_(c.tau.data(), c.lam2.data(), c.nobs.data(), c.nvars.data(), c.x.data(),
                    c.y.data(), c.usable.data(), c.pfl1.data(), c.pfl2.data(), c.maxdf.data(),
                    c.maxvars.data(), c.nlambda.data(), c.lminratio.data(), c.lambdas.data(),
                    c.eps.data(), c.maxiter.data(), c.nfit.data(), c.b0.data(), c.beta.data(),
                    c.betaidx.data(), c.betacnt.data(), c.lamout.data(), c.niter.data(),
                    c.errflag.data(), c.intflag.data(), c.eigmax.data(), c.sigma.data(),
                    c.gamma.data(), c.lamonly.data(), c.trace.data());
      break;
  }
}

bool documented_path_code(const PathCall& c, int e) {
  const int nl = c.nlambda[0];
  if (e == 0 || e == KESTAV_INVALID_ARGUMENT) return true;
  if (e > 0 && e % KESTAV_ALLOC_FAILURE == 0) return true;
  if (c.entry && (e == KESTAV_NO_USABLE_PREDICTOR || e == KESTAV_NO_POSITIVE_FACTOR)) return true;
  if (c.entry && c.second && e == KESTAV_EIGEN_FAILURE) return true;
  if (e < 0 && e >= -nl) return true;
  return e <= KESTAV_MAXVARS_EXCEEDED_BASE - 1 && e >= KESTAV_MAXVARS_EXCEEDED_BASE - nl;
}

void require_no_path_output(Checker& ck, const PathCall& c, const Before& s) {
  ck.unchanged(c.nfit, s.nfit, "nfit");
  ck.unchanged(c.b0, s.b0, "b0");
  ck.unchanged(c.beta, s.beta, "beta");
  ck.unchanged(c.betaidx, s.betaidx, "betaidx");
  ck.unchanged(c.betacnt, s.betacnt, "betacnt");
  ck.unchanged(c.lamout, s.lamout, "lamout");
  ck.unchanged(c.niter, s.niter, "niter");
  ck.unchanged(c.lminratio, s.lminratio, "lminratio");
  ck.unchanged(c.sigma, s.sigma, "sigma");
  ck.unchanged(c.eps, s.eps, "eps");
}

int nonzero_in_fit(const PathCall& c, int m) {
  const std::int64_t ld = std::max(c.maxvars[0], 0);
  int count = 0;
  for (int k = 0; k < c.betacnt[m]; ++k) count += std::fabs(c.beta[m * ld + k]) > 0.0;
  return count;
}

// Checks both path routine families share, over the members their calls have in common.

// An entry point's screening: predictors on the exclusion list may not enter, and the
// factors come back clamped at 0. Returns which predictors may enter.
template <class Call, class Prior>
std::vector<char> check_screening(Checker& ck, const Call& c, const Prior& s, int nv) {
  std::vector<char> allowed(static_cast<std::size_t>(std::max(nv, 0)), 1);
  for (int i = 1; i <= c.exclude[0]; ++i) {
    const int j = c.exclude[i];
    if (j >= 1 && j <= nv) allowed[j - 1] = 0;
  }
  for (int j = 0; j < nv; ++j) {
    const double f1 = std::fmax(s.pfl1[j], 0.0), f2 = std::fmax(s.pfl2[j], 0.0);
    ck.require(c.pfl1[j] == f1 && c.pfl2[j] == f2, "factors not clamped at 0");
  }
  return allowed;
}

// The entered list: distinct predictors that may enter, then zeros. Returns its length.
template <class Call>
int check_entered(Checker& ck, const Call& c, const std::vector<char>& allowed, int mv, int nv) {
  int entered = 0;
  while (entered < mv && c.betaidx[entered] != 0) ++entered;
  std::vector<char> seen(allowed.size(), 0);
  for (int k = 0; k < std::max(mv, 0); ++k) {
    const int j = c.betaidx[k];
    if (k >= entered) {
      ck.require(j == 0, "betaidx " + std::to_string(k + 1) + " after the entered list");
      continue;
    }
    const bool valid = j >= 1 && j <= nv;
    ck.require(valid, "betaidx " + std::to_string(k + 1) + " = " + std::to_string(j));
    if (!valid) continue;
    ck.require(allowed[j - 1], "predictor " + std::to_string(j) + " entered but may not");
    ck.require(!seen[j - 1], "predictor " + std::to_string(j) + " entered twice");
    seen[j - 1] = 1;
  }
  return entered;
}

// The lambda value at which a negative code ended the path.
int ended_at(int e, int nl) {
  if (e >= -nl) return -e;
  for (const int base : {KESTAV_FIT_NOT_FINITE_BASE, KESTAV_SET_CAPACITY_EXCEEDED_BASE}) {
    if (e <= base - 1) return base - e;
  }
  return KESTAV_MAXVARS_EXCEEDED_BASE - e;
}

// How many fits the path stored, from errflag and nfit, checked against the way it ended. A
// computed path ends on maxdf from fit min(6, nlambda) on, and where its fits stop changing
// (early_stop) from fit 3 on. An extended computed path without a maxdf of the caller's on
// wide or sparse data also ends after the first fit from fit 2 on whose nonzeros exceed
// its support limit (at least 50, and at least n / (2 ln p) for the p usable predictors):
// `support_floor` is the least such limit the call can have (−1 where that end does not
// apply), and `nonzeros(m)` counts those of fit m (0-based). The eight routines leave nfit
// as it was when they store no fit; the extended ones (`extended`) write 0.
template <class Call>
int check_stored(Checker& ck, const Call& c, int e, int nl, bool lamonly_mode, bool computed,
                 bool early_stop = false, bool extended = false, int support_floor = -1,
                 const std::function<int(int)>& nonzeros = {}) {
  const bool nfit_written = c.nfit[0] != kUnwrittenInt;
  const auto none_stored = [&] { return extended ? c.nfit[0] == 0 : !nfit_written; };
  if (e < 0) {
    const int m = ended_at(e, nl);
    ck.require(m == 1 ? none_stored() : c.nfit[0] == m - 1, "nfit after a path ended early");
    ck.require(!(lamonly_mode && m > 1), "lambda-only mode fitted a second lambda");
    return m - 1;
  }
  if (nl <= 0) {
    ck.require(none_stored(), "nfit without lambda values");
    return 0;
  }
  if (lamonly_mode) {
    ck.require(c.nfit[0] == nl, "nfit in lambda-only mode");
    return 1;
  }
  if (computed) {
    const int m = c.nfit[0];
    const bool at_support_limit =
        support_floor >= 0 && m >= 2 && m <= nl && nonzeros(m - 1) > support_floor;
    ck.require(nfit_written && (m >= std::min(early_stop ? 3 : 6, nl) || at_support_limit) &&
                   m <= nl,
               "nfit of a computed path");
    return m;
  }
  ck.require(c.nfit[0] == nl, "nfit of the caller's lambdas");
  return nl;
}

// Column m of a stored fit: betacnt never decreases and stays within the entered list, rows
// beyond it are not written, and lamout is the sequence's. False when betacnt is out of
// range (the column can then not be read).
template <class Call, class Prior>
bool check_column(Checker& ck, const Call& c, const Prior& s, int m, int& previous, int entered,
                  int mv, bool lamonly_mode, bool computed) {
  const std::int64_t ld = std::max(mv, 0);
  const int cnt = c.betacnt[m];
  const std::string fit = " of fit " + std::to_string(m + 1);
  ck.require(cnt >= previous && cnt <= mv && cnt <= entered, "betacnt" + fit);
  if (!ck.ok()) return false;
  previous = cnt;
  for (std::int64_t k = cnt; k < ld; ++k) {
    ck.require(bits_equal(c.beta[m * ld + k], kUnwritten), "beta row beyond betacnt" + fit);
  }
  if (!lamonly_mode) {
    if (computed && m == 0) ck.require(c.lamout[0] == 9.9e30, "first computed lambda");
    if (!computed) ck.require(bits_equal(c.lamout[m], s.lambdas[m]), "lamout" + fit);
  }
  return true;
}

std::string check_path(PathCall& c, const Before& s) {
  Checker ck;
  const int e = c.errflag[0];
  const int nl = c.nlambda[0], mv = c.maxvars[0], nv = c.nvars[0];

  // Inputs a path engine only reads, and those an entry point changes only in place.
  ck.unchanged(c.y, s.y, "y");
  ck.unchanged(c.lambdas, s.lambdas, "lambdas");
  ck.unchanged(c.exclude, s.exclude, "exclude");
  ck.unchanged(c.usable, s.usable, "usable");
  if (!c.entry) {
    ck.unchanged(c.x, s.x, "x");
    ck.unchanged(c.pfl1, s.pfl1, "pfl1");
    ck.unchanged(c.pfl2, s.pfl2, "pfl2");
  }

  if (s.errflag != 0) {
    ck.require(e == s.errflag, "errflag nonzero on entry was changed");
    require_no_path_output(ck, c, s);
    ck.unchanged(c.x, s.x, "x");
    ck.unchanged(c.pfl1, s.pfl1, "pfl1");
    ck.unchanged(c.pfl2, s.pfl2, "pfl2");
    ck.unchanged(c.maj, s.maj, "maj");
    ck.unchanged(c.eigmax, s.eigmax, "eigmax");
    return ck.message();
  }
  ck.require(documented_path_code(c, e), "undocumented errflag");
  if (!ck.ok()) return ck.message();

  if (e > 0) {
    // No usable result: no output of the path, and before the path nothing in place either.
    require_no_path_output(ck, c, s);
    if (!c.second) ck.unchanged(c.maj, s.maj, "maj");
    if (e == KESTAV_NO_USABLE_PREDICTOR || e == KESTAV_NO_POSITIVE_FACTOR) {
      ck.unchanged(c.x, s.x, "x");
      ck.unchanged(c.pfl1, s.pfl1, "pfl1");
      ck.unchanged(c.pfl2, s.pfl2, "pfl2");
      ck.unchanged(c.eigmax, s.eigmax, "eigmax");
    }
    if (e == KESTAV_EIGEN_FAILURE) ck.unchanged(c.eigmax, s.eigmax, "eigmax");
    return ck.message();
  }

  // The path ran. Predictors that may enter: usable ones, or for an entry point those not
  // on the exclusion list.
  std::vector<char> allowed(static_cast<std::size_t>(std::max(nv, 0)), 1);
  if (c.entry) {
    allowed = check_screening(ck, c, s, nv);
  } else {
    for (int j = 0; j < nv; ++j) allowed[j] = c.usable[j] != 0;
  }

  const std::int64_t per_lambda = std::max(c.maxiter[0], 0) + std::int64_t{1};
  ck.require(c.niter[0] >= 0 && c.niter[0] <= std::max(nl, 0) * per_lambda,
             "niter " + std::to_string(c.niter[0]) + " beyond the iteration limits");

  const int entered = check_entered(ck, c, allowed, mv, nv);

  const double ratio = s.lminratio[0];
  const bool computed = ratio < 1.0;
  const bool lamonly_mode = c.lamonly[0] == 1 && computed && nl >= 2;
  ck.require(bits_equal(c.lminratio[0], computed ? std::max(ratio, 1e-6) : ratio), "lminratio");
  const int stored = check_stored(ck, c, e, nl, lamonly_mode, computed);
  if (!ck.ok()) return ck.message();

  int previous = 0;
  for (int m = 0; m < stored; ++m) {
    if (!check_column(ck, c, s, m, previous, entered, mv, lamonly_mode, computed)) {
      return ck.message();
    }
    if (!c.entry && c.intflag[0] != 1) {
      ck.require(c.b0[m] == 0.0, "intercept without intflag = 1 of fit " + std::to_string(m + 1));
    }
  }

  // The early end on maxdf, seen on the path engines' unconverted coefficients.
  if (!c.entry && e == 0 && computed && !lamonly_mode && nl >= 1) {
    for (int m = std::min(6, nl) - 1; m < stored - 1; ++m) {
      ck.require(nonzero_in_fit(c, m) <= c.maxdf[0], "path went on beyond maxdf");
    }
    if (stored < nl) ck.require(nonzero_in_fit(c, stored - 1) > c.maxdf[0], "path ended early");
  }

  if (c.second) {
    const double eigmax = c.eigmax[0];
    if (c.entry) ck.require(!bits_equal(eigmax, kUnwritten), "eigmax not written");
    for (int m = 0; m < nl; ++m) {
      const double expect = m < stored ? s.sigma[m] / eigmax : s.sigma[m];
      ck.require(bits_equal(c.sigma[m], expect) || (std::isnan(expect) && std::isnan(c.sigma[m])),
                 "sigma " + std::to_string(m + 1));
    }
    if (!(eigmax > 10000.0)) ck.unchanged(c.eps, s.eps, "eps");
  } else {
    ck.unchanged(c.sigma, s.sigma, "sigma");
    ck.unchanged(c.eps, s.eps, "eps");
  }
  return ck.message();
}

template <class T>
void print_array(std::ostream& out, const char* name, const Buffer<T>& b) {
  out << "  " << name << " =";
  for (std::int64_t i = 0; i < b.size(); ++i) out << ' ' << b[i];
  out << '\n';
}

// The decoded arguments, for reproducing a finding by hand (KESTAV_FUZZ_DESCRIBE set).
void describe(const PathCall& c) {
  std::ostringstream out;
  out.precision(17);
  out << routine_name(c.routine) << ": nobs " << c.nobs[0] << " nvars " << c.nvars[0]
      << " tau " << c.tau[0] << " lam2 " << c.lam2[0] << " maxdf " << c.maxdf[0]
      << " maxvars " << c.maxvars[0] << " nlambda " << c.nlambda[0] << " lminratio "
      << c.lminratio[0] << " stdflag " << c.stdflag[0] << " intflag " << c.intflag[0]
      << " maxiter " << c.maxiter[0] << " lamonly " << c.lamonly[0] << " trace "
      << c.trace[0] << " epscd " << c.epscd[0] << " gamma " << c.gamma[0] << " eigmax "
      << c.eigmax[0] << " errflag " << c.errflag[0] << '\n';
  print_array(out, "x", c.x);
  print_array(out, "y", c.y);
  print_array(out, c.entry ? "exclude" : "usable", c.entry ? c.exclude : c.usable);
  print_array(out, "pfl1", c.pfl1);
  print_array(out, "pfl2", c.pfl2);
  print_array(out, "lambdas", c.lambdas);
  print_array(out, "eps", c.eps);
  print_array(out, "sigma", c.sigma);
  if (!c.entry && !c.second) print_array(out, "maj", c.maj);
  std::fputs(out.str().c_str(), stderr);
}

std::string run_path(Bytes& in, Routine r, int& errflag_out) {
  PathCall c = decode_path(in, r);
  if (std::getenv("KESTAV_FUZZ_DESCRIBE") != nullptr) describe(c);
  const Before s = snapshot(c);
  call(c);
  errflag_out = c.errflag[0];
  return check_path(c, s);
}

// ---------------------------------------------------------------------------------------
// The extended path routine kestav_path_.
//
// Its crossover works on the vertices of the problem, so the decoder aims at what makes
// them degenerate or large: designs up to 40 × 60 (tall and wide), duplicated rows and
// columns, ties, constant columns, columns of very different magnitudes, responses that
// some predictor fits exactly, and NaN or infinities in the data. A design that large does
// not fit in a fuzz input, so beyond the byte-driven small ones its values come from a
// generator seeded by the input, and the degeneracies are edits described by the bytes.

// splitmix64: a full-period generator, so that every seed gives a different design.
class Stream {
 public:
  explicit Stream(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t s_;
};

// Values on a coarse grid (steps of 1/16 in [−8, 8), or whole numbers in [−3, 3] for ties
// everywhere), times `scale`.
double grid_value(Stream& g, bool coarse, double scale) {
  const std::uint64_t v = g.next();
  if (coarse) return static_cast<double>(static_cast<int>(v % 7) - 3) * scale;
  return static_cast<double>(static_cast<std::int8_t>(v & 255)) / 16.0 * scale;
}

const double kGapTol[] = {1e-9, 1e-6, 1e-3, 1e-12, 0.1, 1e-300, 1.0, 1e300,
                          0.0,  -1e-9, kNaN, kInf, -kInf};
const double kExtLam2[] = {0.0, 0.0, 0.1, 1.0, 0.01, 1e-8, 1e-300, 1e8, -1.0, kNaN, kInf};
// No cap beyond 20000: polish may cycle among degenerate vertices until its cap ends it (4.3
// million pivots of a 15 × 49 design with INT_MAX), which no fuzz timeout allows.
const int kPivotCaps[] = {500, 20, 0, 1, 2, 3, 5, 10, 30, -1, INT_MIN, 20000};
const int kSolver[] = {0, 1, 2, -1, INT_MAX};

// A compressed-sparse-column design as kestav_path_design_ reads it: start[nvars + 1], and
// row and value of start[nvars] entries each (0 when that is negative).
struct Layout {
  Buffer<int> start, row;
  Buffer<double> value;
};

struct ExtCall {
  // kestav_path_design_ (read_only): x is the dense design (xtype 0) or the dense form of
  // the layout (xtype 1), and the call reads `layout` in its place.
  bool read_only = false;
  int xtype = 0;
  Layout layout;
  Buffer<double> tau, lam2, x, y, weights, pfl1, pfl2, ropt, lambdas, sigma;
  Buffer<int> nobs, nvars, exclude, iopt;
  // Outputs.
  Buffer<int> nfit, betaidx, betacnt, fit_int, errflag;
  Buffer<double> b0, beta, lamout, fit_real, info;
  bool finite_data = false;  // x and y finite and of moderate size
  bool weights_invalid = false;  // weighted, with a negative or non-finite weight or sum 0
  int positive_weights = 0;      // weighted: how many weights are positive
};

struct ExtBefore {
  std::vector<double> x, y, weights, pfl1, pfl2, ropt, lambdas, sigma, b0, beta, lamout,
      fit_real, info, value;
  std::vector<int> exclude, iopt, nfit, betaidx, betacnt, fit_int, start, row;
  int errflag = 0;
};

// Shapes: the byte-driven small problems of the other path routines, tall (up to 40 × 10)
// and wide (up to 20 × 60) ones.
void ext_shape(Bytes& in, int& nobs, int& nvars) {
  const std::uint8_t b = in.u8();
  if (b < 96) {
    nobs = count(in, 14);
    nvars = count(in, 10);
  } else if (b < 176) {
    nobs = in.range(10, 40);
    nvars = in.range(1, 10);
  } else if (b < 248) {
    nobs = in.range(2, 20);
    nvars = in.range(10, 60);
  } else {
    nobs = in.range(20, 40);
    nvars = in.range(20, 60);
  }
}

// Edits that make the design degenerate; every index is reduced into range.
void degenerate(Bytes& in, int n, int p, Buffer<double>& x, Buffer<double>& y) {
  if (n <= 0 || p <= 0) return;
  const std::uint8_t edits = in.u8();
  const int count_of = edits < 128 ? 0 : 1 + edits % 6;
  for (int k = 0; k < count_of; ++k) {
    const int kind = in.u8() % 6;
    const int a = in.u8(), b = in.u8();
    switch (kind) {
      case 0: {  // a duplicated row, response included or not
        const int from = a % n, to = b % n;
        for (int j = 0; j < p; ++j) x[static_cast<std::int64_t>(j) * n + to] = x[static_cast<std::int64_t>(j) * n + from];
        if (b & 128) y[to] = y[from];
        break;
      }
      case 1: {  // a duplicated column, or its negative
        const int from = a % p, to = b % p;
        for (int i = 0; i < n; ++i) {
          const double v = x[static_cast<std::int64_t>(from) * n + i];
          x[static_cast<std::int64_t>(to) * n + i] = (a & 128) ? -v : v;
        }
        break;
      }
      case 2: {  // a constant column
        const int j = a % p;
        for (int i = 0; i < n; ++i) x[static_cast<std::int64_t>(j) * n + i] = (b % 5) - 2.0;
        break;
      }
      case 3: {  // a column of another magnitude
        const int j = a % p;
        const double s = kMagnitudes[b % (sizeof kMagnitudes / sizeof(double))];
        for (int i = 0; i < n; ++i) x[static_cast<std::int64_t>(j) * n + i] *= s;
        break;
      }
      case 4: {  // a response that a predictor fits exactly (zero residuals everywhere)
        const int j = a % p;
        for (int i = 0; i < n; ++i) y[i] = x[static_cast<std::int64_t>(j) * n + i] * ((b % 3) + 1) + (b & 128 ? 0.5 : 0.0);
        break;
      }
      default: {  // a special value in x or y
        const double v = kSpecials[b % (sizeof kSpecials / sizeof(double))];
        if (a & 1) {
          y[(a >> 1) % n] = v;
        } else {
          x[(static_cast<std::int64_t>(a >> 1) * 131 + b) % (static_cast<std::int64_t>(n) * p)] = v;
        }
        break;
      }
    }
  }
}

const double kWeightValues[] = {1.0, 2.0, 0.5, 0.0, 3.0, 1e-3, 1e3, 0.25, 1e-300, 1e300};

// Observation weights, decoded last so that inputs without these bytes decode as before
// (an exhausted input gives no weights): integer counts (as replicated rows), reals of
// several magnitudes, many zeros, a single positive weight, and the invalid ones (all
// zero, a negative, NaN or an infinity, a sum that overflows). Without weights the array
// is NaN throughout, which the routine must not read; an option other than 0 or 1 is
// refused.
void decode_weights(Bytes& in, ExtCall& c) {
  const int n = std::max(c.nobs[0], 0);
  c.weights.reset(n);
  c.weights.fill(kNaN);
  const std::uint8_t b = in.u8();
  if (b < 128) {
    c.iopt[KESTAV_IOPT_WEIGHTED] = b < 124 ? 0 : in.pick(kSwitch, 2) == 1 ? 2 : -1;
    return;
  }
  c.iopt[KESTAV_IOPT_WEIGHTED] = 1;
  const int kind = b % 8;
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case 0:
        c.weights[i] = in.u8() % 4;
        break;  // counts 0 … 3
      case 1:
        c.weights[i] = in.pick(kWeightValues, 8);
        break;  // reals, some 0
      case 2:
        c.weights[i] = i % 3 == 0 ? 0.0 : 1.0;
        break;  // every third left out
      case 3:
        c.weights[i] = i == 0 ? 2.0 : 0.0;
        break;  // one observation only
      case 4:
        c.weights[i] = 1.0;
        break;  // unit weights
      default:
        c.weights[i] = 1.0 + (in.u8() % 16) / 8.0;
        break;
    }
  }
  // The invalid ones, now and then: every weight 0, or one weight broken.
  const std::uint8_t bad = in.u8();
  if (bad >= 224 && n > 0) {
    const double broken[] = {0.0, -1.0, -kSubnormal, kNaN, kInf, -kInf, kMax, -0.0};
    if (bad % 8 == 0) {
      c.weights.fill(0.0);
    } else {
      c.weights[in.u8() % n] = broken[bad % 8];
      if (bad % 8 == 6) c.weights[(in.u8() + 1) % n] = kMax;  // the sum overflows
    }
  }
  double total = 0.0;
  bool bounded = true;
  for (int i = 0; i < n; ++i) {
    const double w = c.weights[i];
    bounded = bounded && w >= 0.0 && std::isfinite(w);
    total += w;
    c.positive_weights += w > 0.0;
  }
  c.weights_invalid = !(bounded && total > 0.0 && std::isfinite(total));
}

// The switches of the extensions without an effect on the fits' contract: screening and
// the early end of a computed path, and now and then a value out of range (the progress
// display stays off: it would print on every input; 2, its delayed setting, is a valid
// value for it, so its invalid ones start at 3).
void decode_switches(Bytes& in, ExtCall& c) {
  const std::uint8_t b = in.u8();
  if (b < 160) return;
  c.iopt[KESTAV_IOPT_SCREEN] = b & 1;
  c.iopt[KESTAV_IOPT_EARLY_STOP] = (b >> 1) & 1;
  const int not_a_switch[] = {2, -1, 7, INT_MIN, INT_MAX};
  const int not_a_progress[] = {3, -1, 7, INT_MIN, INT_MAX};
  if (b >= 248) {
    if (b & 4) {
      c.iopt[KESTAV_IOPT_SCREEN] = in.pick(not_a_switch, 5);
    } else {
      c.iopt[KESTAV_IOPT_PROGRESS] = in.pick(not_a_progress, 5);
    }
  }
}

ExtCall decode_ext(Bytes& in) {
  ExtCall c;
  int n = 0, p = 0;
  ext_shape(in, n, p);
  c.nobs = scalar(n);
  c.nvars = scalar(p);
  const int nv = std::max(p, 0);
  if (in.u8() < 64) {
    c.x = design(in, n, p);
    c.y = vector_of(in, n);
  } else {
    std::uint64_t seed = 0;
    for (int k = 0; k < 4; ++k) seed = seed << 8 | in.u8();
    Stream g(seed);
    const std::uint8_t mode = in.u8();
    const bool coarse = mode & 1;
    const double scale = kMagnitudes[(mode >> 1) % (sizeof kMagnitudes / sizeof(double))];
    c.x.reset(size_of(n, p));
    for (std::int64_t i = 0; i < c.x.size(); ++i) c.x[i] = grid_value(g, coarse, scale);
    c.y.reset(n);
    const double yscale = kMagnitudes[in.u8() % (sizeof kMagnitudes / sizeof(double))];
    for (int i = 0; i < n; ++i) c.y[i] = grid_value(g, coarse && (mode & 64), yscale);
  }
  degenerate(in, n, p, c.x, c.y);

  {
    const std::uint8_t b = in.u8();
    const int k = b < 160 ? 0 : static_cast<int>(b % (nv + 7)) - 3;
    c.exclude.reset(std::max(k, 0) + 1);
    c.exclude[0] = k;
    for (int i = 1; i <= k; ++i) {
      const std::uint8_t v = in.u8();
      c.exclude[i] = v >= 250 ? (v & 1 ? INT_MAX : INT_MIN) : static_cast<int>(v % (nv + 7)) - 3;
    }
  }
  c.pfl1.reset(nv);
  c.pfl2.reset(nv);
  // Per-predictor factors, or the same for all (an exhausted input gives 1).
  if (in.u8() < 128) {
    c.pfl1.fill(1.0);
    c.pfl2.fill(1.0);
  } else {
    for (int j = 0; j < nv; ++j) c.pfl1[j] = in.pick(kFactor, 5);
    for (int j = 0; j < nv; ++j) c.pfl2[j] = in.pick(kFactor, 5);
  }

  c.tau = scalar(in.pick(kTau, 5));
  c.lam2 = scalar(in.pick(kExtLam2, 6));
  c.iopt.reset(KESTAV_IOPT_COUNT);
  c.iopt.fill(0);  // the switches decoded last (decode_switches) stay off without their bytes
  c.iopt[KESTAV_IOPT_SOLVER] = in.pick(kSolver, 2);
  c.iopt[KESTAV_IOPT_MAXDF] = nv + 2 - in.range(0, std::min(nv + 3, 255));
  c.iopt[KESTAV_IOPT_MAXVARS] = nv + 2 - in.range(0, std::min(nv + 4, 255));
  c.iopt[KESTAV_IOPT_NLAMBDA] = 8 - in.range(0, 9);
  c.iopt[KESTAV_IOPT_STDFLAG] = in.pick(kSwitch, 2);
  c.iopt[KESTAV_IOPT_INTFLAG] = in.pick(kSwitch, 2);
  {
    // Enough iterations for the crossover's retries to matter, sometimes.
    const std::uint8_t b = in.u8();
    const int rare[] = {-1, -100, INT_MIN, 400, 2000};
    c.iopt[KESTAV_IOPT_MAXITER] = b < 200 ? 200 - b : rare[b % 5];
  }
  c.iopt[KESTAV_IOPT_LAMONLY] = in.pick(kSwitch, 2);
  c.iopt[KESTAV_IOPT_TRACE] = in.u8() < 240 ? 0 : 1;
  c.iopt[KESTAV_IOPT_CROSSOVER] = in.u8() < 240 ? 1 - (in.u8() & 1) * (in.u8() & 1) : in.pick(kSwitch, 2);
  c.iopt[KESTAV_IOPT_MAX_PIVOTS] = in.pick(kPivotCaps, 9);

  const int nl = c.iopt[KESTAV_IOPT_NLAMBDA];
  c.ropt.reset(KESTAV_ROPT_COUNT);
  c.ropt[KESTAV_ROPT_LMINRATIO] = in.pick(kRatio, 5);
  c.ropt[KESTAV_ROPT_EPS_ABS] = in.pick(kEps, 4);
  c.ropt[KESTAV_ROPT_EPS_REL] = in.pick(kEps, 4);
  c.ropt[KESTAV_ROPT_EPSCD] = in.pick(kEpscd, 4);
  c.ropt[KESTAV_ROPT_GAMMA] = in.pick(kGamma, 4);
  c.ropt[KESTAV_ROPT_GAP_TOL] = in.pick(kGapTol, 6);
  c.lambdas.reset(nl);
  for (int m = 0; m < nl; ++m) c.lambdas[m] = in.pick(kLambda, 6);
  if (in.u8() < 128) std::sort(c.lambdas.data(), c.lambdas.data() + c.lambdas.size(), std::greater<double>());
  c.sigma.reset(nl);
  if (in.u8() < 128) {
    c.sigma.fill(in.pick(kSigma, 5));
  } else {
    for (int m = 0; m < nl; ++m) c.sigma[m] = in.pick(kSigma, 5);
  }
  c.errflag = scalar(entry_errflag(in));
  decode_weights(in, c);
  decode_switches(in, c);
  // The penalty weights count too: an infinite weight makes the objective of a nonzero
  // coefficient infinite, and λ = ∞ or lam2 = ∞ times a zero coefficient is NaN. Factors
  // that are not numbers are set to 0 and do not count.
  const auto finite_factors = [](const Buffer<double>& f) {
    for (std::int64_t j = 0; j < f.size(); ++j) {
      if (std::isinf(f[j]) && f[j] > 0.0) return false;
    }
    return true;
  };
  c.finite_data = tame(c.x.data(), c.x.size(), 1e100) && tame(c.y.data(), c.y.size(), 1e100) &&
                  std::isfinite(c.lam2[0]) && finite_factors(c.pfl1) && finite_factors(c.pfl2) &&
                  (c.ropt[KESTAV_ROPT_LMINRATIO] < 1.0 || tame(c.lambdas.data(), nl, kMax));

  const int mv = std::max(c.iopt[KESTAV_IOPT_MAXVARS], 0);
  c.nfit = scalar(kUnwrittenInt);
  c.b0.reset(nl);
  c.b0.fill(kUnwritten);
  c.lamout.reset(nl);
  c.lamout.fill(kUnwritten);
  c.betacnt.reset(nl);
  c.betacnt.fill(kUnwrittenInt);
  c.betaidx.reset(mv);
  c.betaidx.fill(kUnwrittenInt);
  c.beta.reset(size_of(mv, nl));
  c.beta.fill(kUnwritten);
  c.fit_real.reset(static_cast<std::int64_t>(KESTAV_FIT_REAL) * std::max(nl, 0));
  c.fit_real.fill(kUnwritten);
  c.fit_int.reset(static_cast<std::int64_t>(KESTAV_FIT_INT) * std::max(nl, 0));
  c.fit_int.fill(kUnwrittenInt);
  c.info.reset(KESTAV_INFO_COUNT);
  c.info.fill(kUnwritten);
  return c;
}

ExtBefore snapshot_ext(const ExtCall& c) {
  ExtBefore s;
  s.x = c.x.copy();
  s.y = c.y.copy();
  s.weights = c.weights.copy();
  s.pfl1 = c.pfl1.copy();
  s.pfl2 = c.pfl2.copy();
  s.ropt = c.ropt.copy();
  s.lambdas = c.lambdas.copy();
  s.sigma = c.sigma.copy();
  s.b0 = c.b0.copy();
  s.beta = c.beta.copy();
  s.lamout = c.lamout.copy();
  s.fit_real = c.fit_real.copy();
  s.info = c.info.copy();
  s.exclude = c.exclude.copy();
  s.iopt = c.iopt.copy();
  s.nfit = c.nfit.copy();
  s.betaidx = c.betaidx.copy();
  s.betacnt = c.betacnt.copy();
  s.fit_int = c.fit_int.copy();
  s.start = c.layout.start.copy();
  s.row = c.layout.row.copy();
  s.value = c.layout.value.copy();
  s.errflag = c.errflag[0];
  return s;
}

// Whether a compressed-column layout is the one kestav.h describes: starts from 0,
// nondecreasing, rows inside 0 … nobs − 1 and increasing within a column, values finite.
bool layout_valid(const Layout& d, int nobs, int nvars) {
  if (d.start.size() != static_cast<std::int64_t>(nvars) + 1 || d.start[0] != 0) return false;
  for (int j = 0; j < nvars; ++j) {
    if (d.start[j + 1] < d.start[j]) return false;
  }
  for (int j = 0; j < nvars; ++j) {
    for (int k = d.start[j]; k < d.start[j + 1]; ++k) {
      const int i = d.row[k];
      if (i < 0 || i >= nobs || (k > d.start[j] && i <= d.row[k - 1])) return false;
      if (!std::isfinite(d.value[k])) return false;
    }
  }
  return true;
}

// One row of the library's option table (kestav_options_).
struct OptionRow {
  int kind, index, flags;
  double lowest, highest;
};

// The option table as the library exports it, read once.
const std::vector<OptionRow>& option_rows() {
  static const std::vector<OptionRow> rows = [] {
    int sizes[2] = {0, 0};
    kestav_options_(sizes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::size_t n = static_cast<std::size_t>(sizes[0]);
    std::vector<char> names(n * static_cast<std::size_t>(sizes[1]));
    std::vector<int> kind(n), index(n), flags(n);
    std::vector<double> lowest(n), highest(n), defaults(n);
    kestav_options_(sizes, names.data(), kind.data(), index.data(), lowest.data(),
                    highest.data(), flags.data(), defaults.data());
    std::vector<OptionRow> out;
    for (std::size_t r = 0; r < n; ++r)
      out.push_back({kind[r], index[r], flags[r], lowest[r], highest[r]});
    return out;
  }();
  return rows;
}

// An option outside its table row's bounds, where the row says it is read.
bool option_out_of_bounds(const int* io, const double* ro, bool read_only) {
  const int solver = io[KESTAV_IOPT_SOLVER];
  if (solver != 0 && solver != 1) return true;
  for (const OptionRow& o : option_rows()) {
    if ((o.flags & KESTAV_OPTION_DESIGN_ONLY) && !read_only) continue;
    if ((o.flags & KESTAV_OPTION_SOLVER0) && solver != 0) continue;
    if ((o.flags & KESTAV_OPTION_SOLVER1) && solver != 1) continue;
    const double v = o.kind == KESTAV_OPTION_INTEGER ? io[o.index] : ro[o.index];
    const bool above = (o.flags & KESTAV_OPTION_OPEN_LOW) ? v > o.lowest : v >= o.lowest;
    const bool below = (o.flags & KESTAV_OPTION_OPEN_HIGH) ? v < o.highest : v <= o.highest;
    if (!(above && below)) return true;
  }
  return false;
}

// Settings that the extended routines refuse before they read anything else or write
// anything (kestav.h): the options by the library's table, the rest as the header states.
bool ext_option_invalid(const ExtCall& c) {
  const int* io = c.iopt.data();
  const double* ro = c.ropt.data();
  if (option_out_of_bounds(io, ro, c.read_only)) return true;
  const int solver = io[KESTAV_IOPT_SOLVER], nl = io[KESTAV_IOPT_NLAMBDA];
  if (io[KESTAV_IOPT_WEIGHTED] == 1 && c.weights_invalid) return true;
  if (!(c.tau[0] > 0.0 && c.tau[0] < 1.0)) return true;
  if (!(c.lam2[0] >= 0.0 && std::isfinite(c.lam2[0]))) return true;
  const double ratio = ro[KESTAV_ROPT_LMINRATIO];
  for (int m = 0; m < nl; ++m) {
    if (!(c.sigma[m] > 0.0)) return true;
    if (!(ratio < 1.0) && !(c.lambdas[m] >= 0.0)) return true;
  }
  if (!c.read_only) return false;
  // The read-only design: its own requirements and its layout.
  if (c.xtype != 0 && c.xtype != 1) return true;
  if (c.nobs[0] < 1 || c.nvars[0] < 1) return true;
  if (solver != 0 || io[KESTAV_IOPT_CROSSOVER] != 1 || io[KESTAV_IOPT_SCREEN] != 1) return true;
  return c.xtype == 1 && !layout_valid(c.layout, c.nobs[0], c.nvars[0]);
}

// The standard deviation of predictor j about its mean (weighted as the loss is), the scale
// whose standardized coefficient β_j s_j the penalty of a standardized fit acts on; NaN
// when the data do not resolve it (below 1e-6 of the largest deviation, as with weights
// from 1e-3 to 1e300, where the mean's rounding makes most of it).
double spread_of(const ExtCall& c, const ExtBefore& s, int j) {
  const int n = c.nobs[0];
  const bool weighted = c.iopt[KESTAV_IOPT_WEIGHTED] == 1;
  const double* col = s.x.data() + static_cast<std::int64_t>(j) * n;
  double total = 0.0, mean = 0.0, square = 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = weighted ? s.weights[i] : 1.0;
    total += w;
    mean += w * col[i];
  }
  mean /= total;
  // Deviations relative to the largest, whose squares cannot underflow (columns of 1e-308).
  double big = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!weighted || s.weights[i] > 0.0) big = std::fmax(big, std::fabs(col[i] - mean));
  }
  if (!(big > 0.0)) return 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = weighted ? s.weights[i] : 1.0;
    const double d = (col[i] - mean) / big;
    square += w * d * d;
  }
  const double spread = std::sqrt(square / total);
  return spread >= 1e-6 ? big * spread : std::numeric_limits<double>::quiet_NaN();
}

// The objective of stored fit m recomputed from the returned intercept and coefficients on
// the caller's data (the factors as clamped, the penalty on the standardized coefficients
// when stdflag = 1), against the one the routine reports: not above it, and, with a
// certified gap, not below it less the gap (the gap's dual bound is below every objective),
// within the rounding of sums of that many terms of the sizes involved. (The routine's own
// value comes from residuals updated along the iterations, which may keep rounding of far
// larger iterates: above the fit's objective, never below its dual bound.)
void check_objective(Checker& ck, const ExtCall& c, const ExtBefore& s, int m, double reported,
                     double gap, const std::string& fit) {
  const int n = c.nobs[0];
  const std::int64_t ld = std::max(c.iopt[KESTAV_IOPT_MAXVARS], 0);
  const bool weighted = c.iopt[KESTAV_IOPT_WEIGHTED] == 1;
  const double tau = c.tau[0], lambda = c.lamout[m];
  double loss = 0.0, size = 0.0, total = 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = weighted ? s.weights[i] : 1.0;
    if (!(w > 0.0)) continue;
    double r = s.y[i] - c.b0[m], magnitude = std::fabs(s.y[i]) + std::fabs(c.b0[m]);
    for (int k = 0; k < c.betacnt[m]; ++k) {
      const double xb = s.x[static_cast<std::int64_t>(c.betaidx[k] - 1) * n + i] * c.beta[m * ld + k];
      r -= xb;
      magnitude += std::fabs(xb);
    }
    loss += w * (r < 0.0 ? (tau - 1.0) * r : tau * r);
    size += w * magnitude;
    total += w;
  }
  double penalty = 0.0;
  for (int k = 0; k < c.betacnt[m]; ++k) {
    const double b = c.beta[m * ld + k];
    if (b == 0.0) continue;
    const int j = c.betaidx[k] - 1;
    const double bs = c.iopt[KESTAV_IOPT_STDFLAG] == 1 ? b * spread_of(c, s, j) : b;
    if (std::isnan(bs)) return;  // a scale the data do not resolve
    penalty += lambda * c.pfl1[j] * std::fabs(bs) + 0.5 * c.lam2[0] * c.pfl2[j] * bs * bs;
  }
  if (!(total > 0.0) || !std::isfinite(loss) || !std::isfinite(size + penalty)) return;
  // Only where the response is of moderate size: below 1e-100 the routine's absolute
  // tolerances (eps, the 1e-32 of a zero residual) dwarf the data, and the residuals its
  // crossover keeps can part from those of the coefficients by more than rounding.
  double response = 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = weighted ? s.weights[i] : 1.0;
    if (w > 0.0) response += w * std::fabs(s.y[i]);
  }
  if (!(response / total >= 1e-100)) return;
  // And only for weights within a factor 1e12 of each other: weights from 1 to 1e300 leave
  // the light observations' part of the loss and of the weighted spreads below the rounding
  // of the heavy ones', in the routine as here.
  if (weighted) {
    double lightest = kInf, heaviest = 0.0;
    for (int i = 0; i < n; ++i) {
      if (!(s.weights[i] > 0.0)) continue;
      lightest = std::fmin(lightest, s.weights[i]);
      heaviest = std::fmax(heaviest, s.weights[i]);
    }
    if (!(heaviest <= 1e12 * lightest)) return;
  }
  const double mine = loss / total + penalty;
  // The floor: residuals within 1e-32 of 0 count as 0 throughout the routine.
  const double slack = 1e-6 * (size / total + penalty) + 1e-30;
  std::ostringstream what;
  what.precision(17);
  what << "objective " << reported << " but the returned coefficients give " << mine << fit;
  if (std::getenv("KESTAV_FUZZ_DESCRIBE") != nullptr) {
    what << " b0 " << c.b0[m] << " beta";
    for (int k = 0; k < c.betacnt[m]; ++k) what << ' ' << c.betaidx[k] << ':' << c.beta[m * ld + k];
  }
  ck.require(mine <= reported + slack && !(mine < reported - gap - slack), what.str());
}

void require_no_ext_output(Checker& ck, const ExtCall& c, const ExtBefore& s) {
  ck.unchanged(c.nfit, s.nfit, "nfit");
  ck.unchanged(c.b0, s.b0, "b0");
  ck.unchanged(c.beta, s.beta, "beta");
  ck.unchanged(c.betaidx, s.betaidx, "betaidx");
  ck.unchanged(c.betacnt, s.betacnt, "betacnt");
  ck.unchanged(c.lamout, s.lamout, "lamout");
  ck.unchanged(c.fit_real, s.fit_real, "fit_real");
  ck.unchanged(c.fit_int, s.fit_int, "fit_int");
}

bool documented_ext_code(const ExtCall& c, int e) {
  const int nl = c.iopt[KESTAV_IOPT_NLAMBDA];
  if (e == 0 || e == KESTAV_INVALID_ARGUMENT) return true;
  if (e > 0 && e % KESTAV_ALLOC_FAILURE == 0) return true;
  if (e == KESTAV_NO_USABLE_PREDICTOR || e == KESTAV_NO_POSITIVE_FACTOR) return true;
  if (c.iopt[KESTAV_IOPT_SOLVER] == 1 && e == KESTAV_EIGEN_FAILURE) return true;
  if (e < 0 && e >= -nl) return true;
  const auto in_range = [&](int base) { return e <= base - 1 && e >= base - nl; };
  if (c.read_only && in_range(KESTAV_SET_CAPACITY_EXCEEDED_BASE)) return true;
  return in_range(KESTAV_MAXVARS_EXCEEDED_BASE) || in_range(KESTAV_FIT_NOT_FINITE_BASE);
}

std::string check_ext(ExtCall& c, const ExtBefore& s, Outcome& out) {
  Checker ck;
  const int e = c.errflag[0];
  const int nl = c.iopt[KESTAV_IOPT_NLAMBDA], mv = c.iopt[KESTAV_IOPT_MAXVARS];
  const int nv = c.nvars[0];
  const std::int64_t ld = std::max(mv, 0);
  const bool crossover = c.iopt[KESTAV_IOPT_CROSSOVER] == 1;
  // The floor of the relative gap: 1e-6 times the mean |y_i|, weighted as the loss is.
  const bool weighted = c.iopt[KESTAV_IOPT_WEIGHTED] == 1 && !c.weights_invalid;
  double y_floor = 0.0, weight_sum = 0.0;
  for (int i = 0; i < c.nobs[0]; ++i) {
    const double w = weighted ? s.weights[i] : 1.0;
    y_floor += w * std::fabs(s.y[i]);
    weight_sum += w;
  }
  y_floor = weight_sum > 0.0 ? 1e-6 * y_floor / weight_sum : 0.0;

  // Read only, whatever happens.
  ck.unchanged(c.y, s.y, "y");
  ck.unchanged(c.weights, s.weights, "weights");
  ck.unchanged(c.lambdas, s.lambdas, "lambdas");
  ck.unchanged(c.exclude, s.exclude, "exclude");
  ck.unchanged(c.sigma, s.sigma, "sigma");
  ck.unchanged(c.iopt, s.iopt, "iopt");
  ck.unchanged(c.ropt, s.ropt, "ropt");
  if (c.read_only) {
    ck.unchanged(c.x, s.x, "x");
    ck.unchanged(c.layout.start, s.start, "xstart");
    ck.unchanged(c.layout.row, s.row, "xrow");
    ck.unchanged(c.layout.value, s.value, "the stored values");
  }

  if (s.errflag != 0) {
    ck.require(e == s.errflag, "errflag nonzero on entry was changed");
    require_no_ext_output(ck, c, s);
    ck.unchanged(c.info, s.info, "info");
    ck.unchanged(c.x, s.x, "x");
    ck.unchanged(c.pfl1, s.pfl1, "pfl1");
    ck.unchanged(c.pfl2, s.pfl2, "pfl2");
    return ck.message();
  }
  ck.require(documented_ext_code(c, e), "undocumented errflag");
  // Every setting is checked first: a refusal that no setting explains came too late.
  ck.require(e != KESTAV_INVALID_ARGUMENT || ext_option_invalid(c),
             "9999 without a setting out of range");
  if (ext_option_invalid(c)) {
    // Refused before anything is written, the caller's data included.
    ck.require(e == KESTAV_INVALID_ARGUMENT, "an option out of range was not refused");
    ck.unchanged(c.x, s.x, "x");
    ck.unchanged(c.pfl1, s.pfl1, "pfl1");
    ck.unchanged(c.pfl2, s.pfl2, "pfl2");
  }
  if (!ck.ok()) return ck.message();
  // With one observation in the loss no predictor varies where it counts.
  if (!ext_option_invalid(c) && weighted && c.positive_weights == 1) {
    ck.require(e == KESTAV_NO_USABLE_PREDICTOR, "a single positive weight was fitted");
  }

  if (e > 0) {
    require_no_ext_output(ck, c, s);
    if (e == KESTAV_INVALID_ARGUMENT) ck.unchanged(c.info, s.info, "info");
    if (e == KESTAV_NO_USABLE_PREDICTOR || e == KESTAV_NO_POSITIVE_FACTOR) {
      ck.unchanged(c.x, s.x, "x");
      ck.unchanged(c.pfl1, s.pfl1, "pfl1");
      ck.unchanged(c.pfl2, s.pfl2, "pfl2");
    }
    return ck.message();
  }

  // The path ran: factors clamped at 0, predictors not on the exclusion list may enter.
  const std::vector<char> allowed = check_screening(ck, c, s, nv);

  const double niter = c.info[KESTAV_INFO_NITER];
  const double per_lambda = std::max(c.iopt[KESTAV_IOPT_MAXITER], 0) + 1.0;
  ck.require(niter >= 0.0 && niter <= std::max(nl, 0) * per_lambda,
             "info niter " + std::to_string(niter) + " beyond the iteration limits");
  const double eigmax = c.info[KESTAV_INFO_EIGMAX];
  if (c.iopt[KESTAV_IOPT_SOLVER] == 0) {
    ck.require(std::isnan(eigmax), "info eigmax of the first solver is not NaN");
  } else {
    std::ostringstream what;
    what << "info eigmax " << eigmax;
    ck.require(eigmax > 0.0 && (std::isfinite(eigmax) || !c.finite_data), what.str());
  }

  const int entered = check_entered(ck, c, allowed, mv, nv);

  const double ratio = s.ropt[KESTAV_ROPT_LMINRATIO];
  const bool computed = ratio < 1.0;
  const bool lamonly_mode = c.iopt[KESTAV_IOPT_LAMONLY] == 1 && computed && nl >= 2;
  // Lambda-only mode on a computed sequence of one value gives its lambda_max as the value
  // and keeps the fit.
  const bool single_value = c.iopt[KESTAV_IOPT_LAMONLY] == 1 && computed && nl == 1;
  const bool early_stop = c.iopt[KESTAV_IOPT_EARLY_STOP] == 1;
  // The default end on wide or sparse data, where the caller's maxdf sets no limit; the
  // limit grows as the usable predictors (at most nvars) become fewer.
  const bool default_end = c.iopt[KESTAV_IOPT_MAXDF] > nv && nv >= 3;
  const int support_floor =
      default_end ? std::max(50, static_cast<int>(std::floor(c.nobs[0] / (2.0 * std::log(nv)))))
                  : -1;
  const auto nonzeros = [&](int m) {
    int count = 0;
    for (int k = 0; k < std::min(c.betacnt[m], std::max(mv, 0)); ++k) {
      count += std::fabs(c.beta[m * ld + k]) > 0.0;
    }
    return count;
  };
  const int stored = check_stored(ck, c, e, nl, lamonly_mode, computed, early_stop, true,
                                  support_floor, nonzeros);
  if (!ck.ok()) return ck.message();
  if (single_value && stored == 1) {
    ck.require(bits_equal(c.lamout[0], c.info[KESTAV_INFO_LAMBDA_MAX]), "the one computed lambda");
  }

  int previous = 0;
  for (int m = 0; m < std::max(nl, 0); ++m) {
    const std::string fit = " of fit " + std::to_string(m + 1);
    const int* fi = c.fit_int.data() + static_cast<std::int64_t>(KESTAV_FIT_INT) * m;
    const double* fr = c.fit_real.data() + static_cast<std::int64_t>(KESTAV_FIT_REAL) * m;
    if (m >= stored) {
      // Results of fits that were not stored stay as they were.
      for (int k = 0; k < KESTAV_FIT_INT; ++k) ck.require(fi[k] == kUnwrittenInt, "fit_int" + fit);
      for (int k = 0; k < KESTAV_FIT_REAL; ++k) {
        ck.require(bits_equal(fr[k], kUnwritten), "fit_real" + fit);
      }
      continue;
    }
    if (!check_column(ck, c, s, m, previous, entered, mv, lamonly_mode || single_value,
                      computed)) {
      return ck.message();
    }
    const int cnt = c.betacnt[m];

    const int exact = fi[KESTAV_FIT_EXACT], pivots = fi[KESTAV_FIT_PIVOTS];
    out.exact_fits += exact == 1;
    out.pivots += pivots;
    const double gap = fr[KESTAV_FIT_GAP], obj = fr[KESTAV_FIT_OBJECTIVE];
    ck.require(exact == 0 || exact == 1, "exact flag " + std::to_string(exact) + fit);
    ck.require(pivots >= 0, "pivots " + std::to_string(pivots) + fit);
    ck.require(fi[KESTAV_FIT_ITERATIONS] >= 0, "iterations" + fit);
    if (!crossover) ck.require(exact == 0 && pivots == 0, "a vertex without the crossover" + fit);
    if (exact == 1) {
      // Exact is a gap of 0 to rounding: relative to the objective, or, for an objective
      // near 0 (an interpolating fit), to the size of the data (1e-6 mean |y|, the floor
      // the library measures the gap against). NaN never passes.
      std::ostringstream what;
      what.precision(17);
      what << "exact fit with the certified gap " << gap << " at the objective " << obj << fit;
      ck.require(gap <= 1e-6 * std::fmax(std::fmax(1.0, std::fabs(obj)), y_floor), what.str());
    }
    // A stored fit is finite (one that is not ends the path before it); of finite data of
    // moderate size so is its objective, which the returned coefficients must reproduce on
    // the caller's scale.
    bool finite = std::isfinite(c.b0[m]);
    for (int k = 0; k < cnt; ++k) finite = finite && std::isfinite(c.beta[m * ld + k]);
    ck.require(finite, "stored fit not finite" + fit);
    if (c.finite_data) {
      ck.require(std::isfinite(obj), "objective not finite" + fit);
      if (!lamonly_mode && std::isfinite(obj)) check_objective(ck, c, s, m, obj, gap, fit);
    }
  }
  return ck.message();
}

void describe_ext(const ExtCall& c) {
  std::ostringstream out;
  out.precision(17);
  out << (c.read_only ? "kestav_path_design_: xtype " + std::to_string(c.xtype) + " "
                       : std::string("kestav_path_: "))
      << "nobs " << c.nobs[0] << " nvars " << c.nvars[0] << " tau " << c.tau[0] << " lam2 "
      << c.lam2[0] << " errflag " << c.errflag[0] << '\n';
  if (c.xtype != 0) {
    print_array(out, "xstart", c.layout.start);
    print_array(out, "xrow", c.layout.row);
    print_array(out, "values", c.layout.value);
  }
  print_array(out, "iopt", c.iopt);
  print_array(out, "ropt", c.ropt);
  print_array(out, "x", c.x);
  print_array(out, "y", c.y);
  print_array(out, "weights", c.weights);
  print_array(out, "exclude", c.exclude);
  print_array(out, "pfl1", c.pfl1);
  print_array(out, "pfl2", c.pfl2);
  print_array(out, "lambdas", c.lambdas);
  print_array(out, "sigma", c.sigma);
  std::fputs(out.str().c_str(), stderr);
}

// ---------------------------------------------------------------------------------------
// kestav_path_design_: the call of kestav_path_ decoded as above, then, from the bytes that
// follow, how the design is passed. Dense mostly; otherwise compressed sparse columns of the
// nonzeros, now and then broken: starts that do not begin at 0, fall or run past the
// entries (the arrays then hold start[nvars] entries, as the layout says), rows out of range
// or not increasing, a stored value that is not finite; an xtype that is neither. The
// buffer of the working set is the default, or a few columns (which make it evict).

void break_layout(Bytes& in, ExtCall& c) {
  Layout& d = c.layout;
  const int p = c.nvars[0];
  const int nnz = d.start[p];
  const std::uint8_t kind = in.u8() % 8, a = in.u8();
  switch (kind) {
    case 0:  // the first start
      d.start[0] = a & 1 ? 1 : -1;
      break;
    case 1:  // a start beyond the entries, which then fall (the storm's {0, 9, 4}), or
             // more entries at the end than the columns hold
      d.start[1 + a % p] = nnz + 1 + a % 9;
      break;
    case 2:  // a start below the one before
      if (p >= 2) d.start[1 + a % (p - 1)] = -1 - a % 3;
      break;
    case 3:  // a row outside 0 … nobs − 1
      if (nnz > 0) d.row[a % nnz] = a & 1 ? c.nobs[0] + a % 3 : -1 - a % 3;
      break;
    case 4:  // two rows of a column out of order, or the same row twice
      if (nnz > 1) {
        const int k = 1 + a % (nnz - 1);
        if (a & 1) std::swap(d.row[k - 1], d.row[k]); else d.row[k] = d.row[k - 1];
      }
      break;
    case 5:  // a stored value that is not finite
      if (nnz > 0) d.value[a % nnz] = a & 1 ? kNaN : -kInf;
      break;
    default:  // not a layout at all
      c.xtype = a & 1 ? 2 : -1;
      break;
  }
}

// The nonzeros of c.x in compressed columns.
void compress(ExtCall& c) {
  const int n = c.nobs[0], p = c.nvars[0];
  std::vector<int> start(1, 0), row;
  std::vector<double> value;
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < n; ++i) {
      const double v = c.x[static_cast<std::int64_t>(j) * n + i];
      if (v == 0.0) continue;
      row.push_back(i);
      value.push_back(v);
    }
    start.push_back(static_cast<int>(row.size()));
  }
  c.layout.start.reset(p + 1);
  std::copy(start.begin(), start.end(), c.layout.start.data());
  c.layout.row.reset(static_cast<std::int64_t>(row.size()));
  std::copy(row.begin(), row.end(), c.layout.row.data());
  c.layout.value.reset(static_cast<std::int64_t>(value.size()));
  std::copy(value.begin(), value.end(), c.layout.value.data());
}

// A fault of the starts changes how many entries the layout says it stores: the arrays
// then hold that many (rows 0, values 1 beyond the real ones), so that any read past them
// is an overrun.
void resize_to_starts(Layout& d, int p) {
  const std::int64_t said = std::max(d.start[p], 0);
  if (said == d.row.size()) return;
  Layout r;
  r.row.reset(said);
  r.value.reset(said);
  for (std::int64_t k = 0; k < said; ++k) {
    r.row[k] = k < d.row.size() ? d.row[k] : 0;
    r.value[k] = k < d.value.size() ? d.value[k] : 1.0;
  }
  d.row = std::move(r.row);
  d.value = std::move(r.value);
}

const int kBufferColumns[] = {0, 0, 0, 1, 2, 3, 5, 10, 64, -1, INT_MIN};

ExtCall decode_design(Bytes& in) {
  ExtCall c = decode_ext(in);
  c.read_only = true;
  // Mostly the settings the routine runs with (the first solver, working sets on); the
  // decoded ones, which it may refuse, otherwise.
  if (in.u8() < 208) {
    c.iopt[KESTAV_IOPT_SOLVER] = 0;
    c.iopt[KESTAV_IOPT_SCREEN] = 1;
  }
  c.iopt[KESTAV_IOPT_BUFFER_COLUMNS] = in.pick(kBufferColumns, 3);
  const std::uint8_t form = in.u8();
  const int n = c.nobs[0], p = c.nvars[0];
  if (form < 96 || n < 1 || p < 1) return c;  // dense (and sizes the layout cannot hold)
  c.xtype = 1;
  compress(c);
  if (form >= 200) break_layout(in, c);
  resize_to_starts(c.layout, p);
  // What the call stands for: the dense form of the stored entries of a layout that is valid.
  if (c.xtype == 1 && layout_valid(c.layout, n, p)) {
    c.x.fill(0.0);
    for (int j = 0; j < p; ++j) {
      for (int k = c.layout.start[j]; k < c.layout.start[j + 1]; ++k) {
        c.x[static_cast<std::int64_t>(j) * n + c.layout.row[k]] = c.layout.value[k];
      }
    }
  }
  return c;
}

std::string run_ext(Bytes& in, Outcome& out, bool read_only) {
  ExtCall c = read_only ? decode_design(in) : decode_ext(in);
  if (std::getenv("KESTAV_FUZZ_DESCRIBE") != nullptr) describe_ext(c);
  const ExtBefore s = snapshot_ext(c);
  if (!read_only) {
    kestav_path_(c.tau.data(), c.lam2.data(), c.nobs.data(), c.nvars.data(), c.x.data(),
                 c.y.data(), c.weights.data(), c.exclude.data(), c.pfl1.data(), c.pfl2.data(),
                 c.iopt.data(), c.ropt.data(), c.lambdas.data(), c.sigma.data(), c.nfit.data(),
                 c.b0.data(), c.beta.data(), c.betaidx.data(), c.betacnt.data(),
                 c.lamout.data(), c.fit_real.data(), c.fit_int.data(), c.info.data(),
                 c.errflag.data());
  } else {
    Buffer<int> xtype = scalar(c.xtype);
    const bool sparse = c.xtype != 0;
    kestav_path_design_(c.tau.data(), c.lam2.data(), c.nobs.data(), c.nvars.data(),
                        xtype.data(), sparse ? c.layout.value.data() : c.x.data(),
                        c.layout.start.data(), c.layout.row.data(), c.y.data(),
                        c.weights.data(), c.exclude.data(), c.pfl1.data(), c.pfl2.data(),
                        c.iopt.data(), c.ropt.data(), c.lambdas.data(), c.sigma.data(),
                        c.nfit.data(), c.b0.data(), c.beta.data(), c.betaidx.data(),
                        c.betacnt.data(), c.lamout.data(), c.fit_real.data(),
                        c.fit_int.data(), c.info.data(), c.errflag.data());
  }
  out.errflag = c.errflag[0];
  return check_ext(c, s, out);
}

}  // namespace

Routine routine_of(std::uint8_t first) {
  const int r = first % 9;
  if (r == static_cast<int>(Routine::kestav_path) && first >= 128) {
    return Routine::kestav_path_design;
  }
  return static_cast<Routine>(r);
}

std::uint8_t routine_byte(Routine r) {
  return r == Routine::kestav_path_design ? 134 : static_cast<std::uint8_t>(r);
}

const char* routine_name(Routine r) {
  switch (r) {
    case Routine::chkvars: return "chkvars_";
    case Routine::standardize: return "standardize_";
    case Routine::normalize: return "normalize_";
    case Routine::lmaxgram: return "lmaxgram_";
    case Routine::qraenet: return "qraenet_";
    case Routine::qraenetpath: return "qraenetpath_";
    case Routine::qraenetv: return "qraenetv_";
    case Routine::qraenetvpath: return "qraenetvpath_";
    case Routine::kestav_path: return "kestav_path_";
    case Routine::kestav_path_design: return "kestav_path_design_";
  }
  return "?";
}

Outcome run_input(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  Outcome out;
  out.routine = routine_of(in.u8());
  switch (out.routine) {
    case Routine::chkvars: out.violation = run_chkvars(in); break;
    case Routine::standardize: out.violation = run_standardize(in); break;
    case Routine::normalize: out.violation = run_normalize(in, out.errflag); break;
    case Routine::lmaxgram: out.violation = run_lmaxgram(in, out.errflag); break;
    case Routine::kestav_path: out.violation = run_ext(in, out, false); break;
    case Routine::kestav_path_design: out.violation = run_ext(in, out, true); break;
    default: out.violation = run_path(in, out.routine, out.errflag); break;
  }
  if (!out.violation.empty()) {
    out.violation = std::string(routine_name(out.routine)) + " (errflag " +
                    std::to_string(out.errflag) + "): " + out.violation;
  }
  return out;
}

}  // namespace kestav_fuzz
