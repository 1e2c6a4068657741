// A caller's design read in place and never written: dense column-major, or compressed
// sparse columns in the layout of R's dgCMatrix (column starts, row indices, values).
//
// Everything the engine needs of such a design reduces to a few operations on one column: a
// copy into a dense vector of nobs entries (the working set's buffer, and the preparation of
// a dense column, then apply the in-place rules to that copy, so that a dense design's
// prepared values are bit for bit those of a design prepared in place), its product with a
// vector, and for a sparse column its stored entries themselves (the screening and the
// preparation read only those, prepare/prepare.h).
#ifndef KESTAV_PREPARE_DESIGN_H
#define KESTAV_PREPARE_DESIGN_H

#include <cstdint>

namespace kestav {

struct ReadOnlyDesign {
  std::int64_t nobs = 0;
  int nvars = 0;
  const double* dense = nullptr;  // nobs × nvars column-major; null for the sparse form:
  const int* col_start = nullptr;  // nvars + 1 offsets, col_start[0] = 0
  const int* row = nullptr;        // 0-based row of each stored entry, increasing per column
  const double* value = nullptr;   // the stored entries

  bool sparse() const { return dense == nullptr; }

  // Writes column j into out (nobs entries).
  void scatter(int j, double* out) const;
  // Σ_i x_ij u_i.
  double dot(int j, const double* u) const;
  // Σ_i |x_ij| w_i, or Σ_i |x_ij| when w is null.
  double abs_sum(int j, const double* w) const;
};

// Whether the sparse layout is consistent (offsets from 0, nondecreasing, ending at the
// entry count; rows inside 0 … nobs − 1 and strictly increasing within a column) and every
// stored value is finite. A dense design is always accepted.
bool valid_design(const ReadOnlyDesign& design);

}  // namespace kestav

#endif
