#include "path/working_set.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "linalg/kernels.h"

namespace kestav {

WorkingSet::WorkingSet(const Problem& full, Workspace& ws)
    : full_(full),
      restricted_(full),
      in_set_(ws.get<int>(full.nvars > 0 ? full.nvars : 0)),
      score_(ws.get<double>(full.nvars > 0 ? full.nvars : 0)),
      margin_(ws.get<double>(full.nvars > 0 ? full.nvars : 0)) {
  if (ws.failed()) return;
  restricted_.usable = in_set_.data();
  const std::int64_t n = full.nobs > 0 ? full.nobs : 0;
  const double scale = full.loss_scale();
  const double box = std::fmax(full.tau, 1.0 - full.tau);
  for (int j = 0; j < full.nvars; ++j) {
    in_set_[j] = 0;
    score_[j] = 0.0;
    margin_[j] = 0.0;
    if (full.usable[j] == 0) continue;
    const double* x = full.column(j);
    double l1 = 0.0;
    for (std::int64_t i = 0; i < n; ++i) l1 += full.weight(i) * std::fabs(x[i]);
    margin_[j] = static_cast<double>(n) * DBL_EPSILON * box * l1 / scale;
  }
}

void WorkingSet::add(int j) {
  if (in_set_[j] != 0) return;
  in_set_[j] = 1;
  ++size_;
}

void WorkingSet::start(const double* b, double lambda, double lambda_prev) {
  const double threshold = 2.0 * lambda - lambda_prev;
  for (int j = 0; j < full_.nvars; ++j) {
    in_set_[j] = 0;
  }
  size_ = 0;
  for (int j = 0; j < full_.nvars; ++j) {
    if (full_.usable[j] == 0) continue;
    const double w = full_.pfl1[j];
    const bool kept = b[j + 1] != 0.0 || !(w > 0.0) ||
                      (scored_ && std::fabs(score_[j]) >= threshold * w);
    if (kept) add(j);
  }
}

int WorkingSet::check(const double* u, double lambda, bool& borderline) {
  const std::int64_t n = full_.nobs > 0 ? full_.nobs : 0;
  const double scale = full_.loss_scale();
  borderline = false;
  int added = 0;
  for (int j = 0; j < full_.nvars; ++j) {
    if (full_.usable[j] == 0) continue;
    score_[j] = dot(full_.column(j), u, n) / scale;
    if (in_set_[j] != 0) continue;
    const double excess = std::fabs(score_[j]) - lambda * full_.pfl1[j];
    if (!(excess > 0.0)) continue;
    if (excess <= margin_[j]) {
      borderline = true;
    } else {
      add(j);
      ++added;
    }
  }
  scored_ = true;
  return added;
}

}  // namespace kestav
