// Products of column-major matrices with vectors and with other matrices, shared by the
// Gram eigenvalue and both per-lambda solvers. Every sum is formed in one fixed order (eight
// interleaved partial sums, see kernels.inc), whatever the machine's vector width; it
// differs from a single running sum by rounding only.
#ifndef KESTAV_LINALG_KERNELS_H
#define KESTAV_LINALG_KERNELS_H

#include <cstdint>

namespace kestav {

// Σ_i a_i·b_i over i = 0 … n−1.
double dot(const double* a, const double* b, std::int64_t n);

// dot(a', b, n) for a' = a with entry pos replaced by value (pos < 0 or ≥ n: dot(a, b, n)),
// the same sum in the same order, without a copy of a.
double dot_replaced(const double* a, std::int64_t pos, double value, const double* b,
                    std::int64_t n);

// Three products over one pass of a: aᵀu, and a'ᵀb and a'ᵀc for a' = a with entry pos
// replaced by value (pos < 0 or ≥ n: a' = a), each the sum dot (dot_replaced) forms.
struct DotTriple {
  double au, ab, ac;
};
DotTriple dot_triple(const double* a, const double* u, std::int64_t pos, double value,
                     const double* b, const double* c, std::int64_t n);

// Σ_i a_i·(u_i − v_i), as if the difference u − v had been formed first.
double dot_diff(const double* a, const double* u, const double* v, std::int64_t n);

// Σ_i a_i·(θ_i + σ·(r_i − z_i)): the inner product of a column with the gradient of the
// augmented term of the first solver; sum_augmented is the same with a = 1 (the intercept).
double dot_augmented(const double* a, const double* theta, const double* r, const double* z,
                     double sigma, std::int64_t n);
double sum_augmented(const double* theta, const double* r, const double* z, double sigma,
                     std::int64_t n);

// y ← y + s·a over n entries; with s = −d it keeps a residual current after a change d.
void axpy(double s, const double* a, double* y, std::int64_t n);
// y ← y + s₀·a₀, then + s₁·a₁, + s₂·a₂, + s₃·a₃: the four axpys in one pass over y, with
// the same bits.
void axpy4(const double* s, const double* const* a, double* y, std::int64_t n);

// Σ_i a_i, and max_i |a_i| (0 for n = 0; entries that are not numbers are passed over).
double sum(const double* a, std::int64_t n);
double max_abs(const double* a, std::int64_t n);

// The element-wise steps of both ADMM iterations, entry by entry as written, so that their
// results do not depend on how the loops are vectorized:
// z_i ← u_i − t_i with u_i = r_i + θ_i/σ, t_i = min(u_i, hi), then t_i = max(t_i, lo) (the
// proximal map of the check loss whose subgradients span [lo, hi]);
void prox_check(const double* r, const double* theta, double sigma, double lo, double hi,
                double* z, std::int64_t n);
// θ_i ← θ_i − step·(z_i − r_i);
void dual_step(double step, const double* z, const double* r, double* theta, std::int64_t n);
// w_i ← (r_i − z_i)·c + θ_i;
void augmented_residual(const double* r, const double* z, const double* theta, double c,
                        double* w, std::int64_t n);
// y_i ← y_i − d.
void subtract_scalar(double d, double* y, std::int64_t n);

// Euclidean norm of a vector and of a difference of two vectors.
double norm2(const double* a, std::int64_t n);
double norm2_diff(const double* u, const double* v, std::int64_t n);

// Gram matrix of the nobs × ncol column-major matrix A: g = A'A (ncol × ncol) when
// `outer` is false, g = AA' (nobs × nobs) when true; g is column-major and fully written.
void gram(bool outer, std::int64_t nobs, std::int64_t ncol, const double* a, double* g);

// The two products of a dual stopping test, M·(u − v) and M·w, and their Euclidean norms,
// for the matrix M whose rows are the columns j of the nobs × nvars column-major x with
// usable(j) ≠ 0, in increasing j, preceded by a row of ones when `ones_row` is true: M is the
// transposed usable design, read in place and once. With a column table `columns` (or
// null), column j is columns[j] instead of x + j·nobs.
struct ProductNorms {
  double diff;  // ‖M (u − v)‖
  double w;     // ‖M w‖
};
ProductNorms column_product_norms(const double* x, std::int64_t nobs, int nvars,
                                  const int* usable, bool ones_row, const double* u,
                                  const double* v, const double* w,
                                  const double* const* columns = nullptr);

// y ← y − Σ_k δ_k · column idx_k of A, for the k with δ_k ≠ 0, where δ_k = b(idx_k) −
// old(idx_k) and A is nobs × (any) column-major with 1-based column numbers in `idx`.
// Applying the change column by column equals y − A_sub·δ up to rounding. With a column
// table `columns` (or null), column j (1-based) is columns[j − 1].
void subtract_column_changes(const double* a, std::int64_t nobs, const int* idx, int count,
                             const double* b, const double* old, double* y,
                             const double* const* columns = nullptr);

// C ← C − A·B for column-major C (rows × cols, leading dimension ldc), A (rows × inner,
// lda) and B (inner × cols, ldb): the trailing update of a blocked elimination. Every
// entry subtracts its products a_il·b_lj in increasing l, each rounded, so the result is
// that of `inner` rank-one updates made one after the other.
void rank_update(double* c, std::int64_t ldc, std::int64_t rows, int cols, const double* a,
                 std::int64_t lda, const double* b, std::int64_t ldb, int inner);

}  // namespace kestav

#endif
