// kestav_path_'s option arrays as the library's own option table (kestav_options_) gives
// them, so that a test states only the settings it is about: every option at the table's
// default, and the three without one (maxvars, nlambda, lminratio) given.
#ifndef KESTAV_TESTS_OPTIONS_H
#define KESTAV_TESTS_OPTIONS_H

#include <cmath>
#include <string>
#include <vector>

#include "kestav.h"

namespace kestav_test {

// One row of the exported option table.
struct OptionRow {
  std::string name;
  int kind = 0, index = 0, flags = 0;
  double lowest = 0.0, highest = 0.0, default_value = 0.0;
};

inline std::vector<OptionRow> option_table() {
  int sizes[2] = {0, 0};
  kestav_options_(sizes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  const std::size_t n = static_cast<std::size_t>(sizes[0]);
  std::vector<char> names(n * static_cast<std::size_t>(sizes[1]));
  std::vector<int> kind(n), index(n), flags(n);
  std::vector<double> lowest(n), highest(n), defaults(n);
  kestav_options_(sizes, names.data(), kind.data(), index.data(), lowest.data(),
                  highest.data(), flags.data(), defaults.data());
  std::vector<OptionRow> rows(n);
  for (std::size_t r = 0; r < n; ++r) {
    rows[r] = {std::string(names.data() + r * static_cast<std::size_t>(sizes[1])),
               kind[r], index[r], flags[r], lowest[r], highest[r], defaults[r]};
  }
  return rows;
}

struct OptionArrays {
  std::vector<int> iopt;
  std::vector<double> ropt;
};

inline OptionArrays default_options(int maxvars, int nlambda, double lminratio) {
  const std::vector<OptionRow> rows = option_table();
  std::size_t integers = 0;
  for (const OptionRow& row : rows) integers += row.kind == KESTAV_OPTION_INTEGER ? 1 : 0;
  OptionArrays o{std::vector<int>(integers, 0), std::vector<double>(rows.size() - integers, 0.0)};
  for (const OptionRow& row : rows) {
    if (std::isnan(row.default_value)) continue;
    if (row.kind == KESTAV_OPTION_INTEGER) {
      o.iopt[row.index] = static_cast<int>(row.default_value);
    } else {
      o.ropt[row.index] = row.default_value;
    }
  }
  o.iopt[KESTAV_IOPT_MAXVARS] = maxvars;
  o.iopt[KESTAV_IOPT_NLAMBDA] = nlambda;
  o.ropt[KESTAV_ROPT_LMINRATIO] = lminratio;
  return o;
}

}  // namespace kestav_test

#endif
