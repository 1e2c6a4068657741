#include "path/design.h"

#include <cmath>

#include "linalg/kernels.h"
#include "prepare/prepare.h"

namespace kestav {

void ImplicitDesign::column(int j, double* out) const {
  prepared_column(raw_, j, stdflag_, intflag_, xmean_, xnorm_, out);
}

void ImplicitDesign::products(const int* usable, const double* u, double* out) const {
  const double total = intflag_ != 0 ? sum(u, raw_.nobs) : 0.0;
  for (int j = 0; j < raw_.nvars; ++j) {
    if (usable[j] == 0) continue;
    // x̃_jᵀu = (x_jᵀu − μ_j Σu) / s_j.
    out[j] = (raw_.dot(j, u) - centre(j) * total) / scale(j);
  }
}

double ImplicitDesign::product_scale(int j, const double* weights, double total) const {
  return (raw_.abs_sum(j, weights) + std::fabs(centre(j)) * total) / scale(j);
}

}  // namespace kestav
