// The factors of polish's basis B = [1 X̃_{Z,A}] over a sparse design, from the design's
// stored entries. The prepared columns x̃_j = (x_j − μ_j)/s_j are dense where μ_j ≠ 0, but
// the centring is a triangular factor on the right:
//
//   B = M·T,   M = [1 X_{Z,A} S⁻¹],   T = [[1, −cᵀ], [0, I]],   c = μ_A / s_A,
//
// so that M is as sparse as Z's design rows and B⁻¹ = T⁻¹M⁻¹, B⁻ᵀ = M⁻ᵀT⁻ᵀ with T⁻¹ =
// [[1, cᵀ], [0, I]]: two O(|A|) passes beside the sparse solves with M (linalg/
// sparse_lu.h). Without an intercept nothing is centred, and T = I.
//
// As BasisFactors' dense factors, the basis is held padded, B ⊕ I of an order a little
// above B's, and the replacements of rows and columns since the factorization are kept as
// elementary factors (product form, the same algebra as linalg/lu.h's UpdatedLu), each
// stored by its nonzero entries: a solve costs the nonzeros of M's factors and of the
// updates, not the square of the order.
#ifndef KESTAV_PATH_SPARSE_BASIS_H
#define KESTAV_PATH_SPARSE_BASIS_H

#include "core/workspace.h"
#include "linalg/sparse_lu.h"
#include "path/polish_state.h"
#include "path/vertex.h"

namespace kestav {
namespace vertex_detail {

class SparseBasis {
 public:
  enum class Outcome {
    factored,
    singular,    // or its pivot ratio is below the caller's least
    not_sparse,  // M or its factors are denser than the caller's bound, a column's stored
                 // entries are not at hand or memory ran out: the dense factors serve instead
  };

  // Factors B ⊕ I of order `order` ≥ B's for the basis of `basis` (Z and A in `work`),
  // unless M or its factors have more than max_density·m² entries (m = B's order).
  Outcome factor(const PolishState& basis, const VertexWork& work, int order,
                 double max_density, double min_pivot_ratio);
  // Replaces row k (`row`) or column k of B by v (order() entries), as UpdatedLu's
  // replace_row and replace_column: refused, B unchanged, when `capacity` updates are
  // held, memory runs out or the update's pivot is below min_pivot times its vector's
  // largest entry.
  bool replace(int k, const double* v, bool row, double min_pivot, int capacity);
  // Exchanges rows (`rows`) or columns i and k of B; false when `capacity` updates are held.
  bool swap(int i, int k, bool rows, int capacity);
  // v ← B⁻¹v and v ← B⁻ᵀv for the current B (order() entries).
  void solve(double* v) const;
  void solve_transposed(double* v) const;

  int order() const { return order_; }
  int updates() const { return count_; }
  // Stored entries of M and of its factors at the last factorization.
  long matrix_entries() const { return matrix_entries_; }
  long factor_entries() const { return lu_.factor_nonzeros(); }

 private:
  // One elementary factor: the identity with row (kind row_eta) or column pos replaced by
  // g, whose entry at pos is `pivot` and whose other nonzeros are index/value[start, end);
  // or the exchange of pos and other.
  struct Eta {
    int kind;
    int pos;
    int other;
    int start;
    int end;
    double pivot;
  };
  bool gather(const PolishState& basis, const VertexWork& work, double max_density);
  void solve_initial(double* v) const;
  void solve_initial_transposed(double* v) const;
  void apply(double* v, int first_side, bool transposed) const;
  void apply_inverse(const Eta& e, double* v) const;
  void apply_inverse_transposed(const Eta& e, double* v) const;

  SparseLu lu_;
  int order_ = 0;
  int m_ = 0;
  int icpt_ = 0;
  long matrix_entries_ = 0;
  // M in compressed sparse columns, and c.
  WorkArray<int> col_start_;
  WorkArray<int> row_;
  WorkArray<double> value_;
  WorkArray<double> centre_;
  // The elementary factors since the factorization and their entries.
  WorkArray<Eta> eta_;
  WorkArray<int> eta_index_;
  WorkArray<double> eta_value_;
  WorkArray<double> scratch_;
  int count_ = 0;
  int used_ = 0;  // entries of eta_index_ and eta_value_ in use
};

// The greedy choice of Z's rows for a basis of the columns A (path/simplex.cpp's
// select_rows) over a sparse design: B_Z = M_Z·T with T regular, so rows of B are
// independent exactly where those of M = [1 X_{·,A} S⁻¹] are, and M's rows are as sparse as
// the design's. The rows taken are kept reduced to echelon form (each with a pivot column
// where the rows taken after it are zero), and a candidate is reduced against them in the
// order taken, with a cost of its nonzeros and theirs instead of the m² of a dense
// orthogonal basis (linalg/lu.h's RowBasis). A row's pivot is its entry in the column of
// fewest stored entries among those within a factor kPivotChoice of its largest, so that
// the intercept's column of ones, in every row, is the pivot of none but the last rows.
class SparseRowSelection {
 public:
  // M's rows for the basis columns of `basis` (A in `work`). False where a column's stored
  // entries are not at hand, M has more than max_density·n·m entries or memory runs out.
  bool start(const PolishState& basis, const VertexWork& work, double max_density);
  // Takes observation i's row when what is left of it after the reduction has an entry
  // above `tolerance` times its own largest; returns whether it was taken. A zero row, a
  // row with an entry that is not finite, or a full selection is refused.
  bool accept(std::int64_t i, double tolerance);
  // Whether basis column c is the pivot of a row taken. Once every row was offered, the
  // rows taken span M's rows, and a column that is no pivot is a combination of the pivot
  // columns on every row.
  bool pivot_column(int c) const { return is_pivot_[c] != 0; }

 private:
  int m_ = 0;
  int taken_ = 0;
  // M's rows: the entries of row i are column/value[row_start[i], row_start[i + 1]).
  WorkArray<std::int64_t> row_start_;
  WorkArray<int> column_;
  WorkArray<double> value_;
  // M's stored entries per column: the pivots go to the sparsest columns.
  WorkArray<std::int64_t> column_count_;
  // The rows taken, reduced: entries [start[k], start[k + 1]), pivot column pivot[k].
  WorkArray<std::int64_t> taken_start_;
  WorkArray<int> pivot_;
  WorkArray<unsigned char> is_pivot_;
  WorkArray<int> taken_column_;
  WorkArray<double> taken_value_;
  // The candidate scattered over m entries, the columns where it is nonzero and whether a
  // column is listed there.
  WorkArray<double> work_;
  WorkArray<int> pattern_;
  WorkArray<unsigned char> listed_;
};

}  // namespace vertex_detail
}  // namespace kestav

#endif
