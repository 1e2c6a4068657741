// Prepared columns in memory (path/design.h's Design): the nobs × nvars column-major
// design prepared in place, or a table of column pointers, as a working set keeps the
// prepared columns of its members in a buffer over a dense read-only design (a working set
// over a sparse one reads them in place: path/sparse_columns.h).
//
// Over a buffer each column has a slot (slot_count() of them, per-column arrays indexed by
// slot).
#ifndef KESTAV_PATH_DENSE_DESIGN_H
#define KESTAV_PATH_DENSE_DESIGN_H

#include <cstdint>

#include "path/design.h"

namespace kestav {

class DenseDesign : public Design {
 public:
  // Column j at x + j·max(nobs, 0).
  DenseDesign(std::int64_t nobs, int nvars, const double* x)
      : Design(nobs, nvars), x_(x) {}
  // Column j at columns[j], in slot slots[j] of slot_count.
  DenseDesign(std::int64_t nobs, int nvars, const double* const* columns, const int* slots,
              int slot_count)
      : Design(nobs, nvars), columns_(columns), slots_(slots), slot_count_(slot_count) {}

  // The prepared column j (nobs entries).
  const double* data(int j) const {
    return columns_ != nullptr ? columns_[j] : x_ + static_cast<std::int64_t>(j) * nobs();
  }

  double dot(int j, const double* u) const override;
  void products(const int* usable, const double* u, double* out,
                ThreadPool* pool) const override;
  void add_gathered_products(const int* usable, const int* rows, const double* v, int count,
                             double* out, ThreadPool* pool) const override;
  void gather_row(std::int64_t i, const int* usable, double* out,
                  std::int64_t stride) const override;
  double abs_dot(int j, const double* v) const override;
  double max_abs(int j) const override;
  void axpy(int j, double a, double* y, std::int64_t begin, std::int64_t end) const override;
  void combination(double shift, const int* columns, const double* coef, int count, int extra,
                   double extra_coef, double* out, ThreadPool* pool) const override;
  double entry(std::int64_t i, int j) const override { return data(j)[i]; }
  void column(int j, double* out) const override;
  bool holds_columns() const override { return true; }
  const double* column_data(int j) const override { return data(j); }
  DenseLayout dense_layout() const override { return {x_, columns_}; }
  // Σ_i v_i |x̃_ij|: a product of columns in memory rounds on them alone.
  double product_scale(int j, const double* weights, double /*total*/) const override {
    return abs_dot(j, weights);
  }
  bool sparse() const override { return false; }
  int slot(int j) const override { return slots_ != nullptr ? slots_[j] : j; }
  int slot_count() const override { return slot_count_; }

 private:
  const double* x_ = nullptr;
  const double* const* columns_ = nullptr;
  const int* slots_ = nullptr;
  int slot_count_ = 0;
};

}  // namespace kestav

#endif
