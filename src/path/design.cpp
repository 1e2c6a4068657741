#include "path/design.h"

#include <cmath>

#include "core/parallel.h"
#include "linalg/kernels.h"
#include "prepare/prepare.h"

namespace kestav {

void ImplicitDesign::column(int j, double* out) const {
  prepared_column(raw_, j, stdflag_, intflag_, xmean_, xnorm_, out);
}

void ImplicitDesign::products(const int* usable, const double* u, double* out,
                              ThreadPool* pool) const {
  const double total = intflag_ != 0 ? sum(u, raw_.nobs) : 0.0;
  // A sparse column costs its nonzeros, on average nnz / p of them.
  const std::int64_t cost =
      raw_.sparse() ? raw_.col_start[raw_.nvars] / (raw_.nvars > 0 ? raw_.nvars : 1) + 1
                    : raw_.nobs;
  parallel_for(pool, raw_.nvars, cost, [&](std::int64_t j) {
    if (usable[j] == 0) return;
    const int c = static_cast<int>(j);
    // x̃_jᵀu = (x_jᵀu − μ_j Σu) / s_j.
    out[j] = (raw_.dot(c, u) - centre(c) * total) / scale(c);
  });
}

double ImplicitDesign::product_scale(int j, const double* weights, double total) const {
  return (raw_.abs_sum(j, weights) + std::fabs(centre(j)) * total) / scale(j);
}

}  // namespace kestav
