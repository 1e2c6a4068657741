#include "path/path_end.h"

#include <cmath>

#include "path/entry.h"

namespace kestav {

double nonzero_fraction(const double* x, const ReadOnlyDesign* design, std::int64_t nobs,
                        int nvars, const int* usable) {
  std::int64_t nonzero = 0, entries = 0;
  for (int j = 0; j < nvars; ++j) {
    if (usable[j] == 0) continue;
    entries += nobs;
    if (x != nullptr) {
      const double* col = x + static_cast<std::int64_t>(j) * nobs;
      for (std::int64_t i = 0; i < nobs; ++i) nonzero += (col[i] != 0.0);
    } else if (design->sparse()) {
      for (int k = design->col_start[j]; k < design->col_start[j + 1]; ++k) {
        nonzero += (design->value[k] != 0.0);
      }
    } else {
      const double* col = design->dense + static_cast<std::int64_t>(j) * nobs;
      for (std::int64_t i = 0; i < nobs; ++i) nonzero += (col[i] != 0.0);
    }
  }
  return entries > 0 ? static_cast<double>(nonzero) / static_cast<double>(entries) : 0.0;
}

int default_support_cap(std::int64_t nobs, int nvars, int usable_count, double density,
                        const PathSettings& path) {
  if (!path.ext.default_end || path.maxdf <= nvars || !(path.lminratio < 1.0)) return -1;
  const int p = usable_count;
  if (p < 3 || !(p > nobs || density <= kSparseDensity)) return -1;
  double cap = std::floor(static_cast<double>(nobs) / (2.0 * std::log(p)));
  if (cap < kSmallestSupportCap) cap = kSmallestSupportCap;
  return cap >= p ? -1 : static_cast<int>(cap);
}

int default_support_cap(const RawProblem& raw, const int* usable, int usable_count,
                        const PathSettings& path) {
  // Taken as sparse first: if even then no limit binds, the density does not matter.
  const int cap = default_support_cap(raw.nobs, raw.nvars, usable_count, 0.0, path);
  if (cap < 0 || usable_count > raw.nobs) return cap;
  const double density = nonzero_fraction(raw.x, raw.design, raw.nobs, raw.nvars, usable);
  return default_support_cap(raw.nobs, raw.nvars, usable_count, density, path);
}

}  // namespace kestav
