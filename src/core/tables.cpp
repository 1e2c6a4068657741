#include "core/tables.h"

namespace kestav {

bool valid_options(const int* iopt, const double* ropt, bool read_only_design) {
  // The solver first: the rows of one solver are checked only for it.
  const int solver = iopt[KESTAV_IOPT_SOLVER];
  if (solver != 0 && solver != 1) return false;
  for (const OptionSpec& o : kOptionTable) {
    if ((o.flags & KESTAV_OPTION_DESIGN_ONLY) != 0 && !read_only_design) continue;
    if ((o.flags & KESTAV_OPTION_SOLVER0) != 0 && solver != 0) continue;
    if ((o.flags & KESTAV_OPTION_SOLVER1) != 0 && solver != 1) continue;
    const double v = o.kind == KESTAV_OPTION_INTEGER ? static_cast<double>(iopt[o.index])
                                                     : ropt[o.index];
    const bool above = (o.flags & KESTAV_OPTION_OPEN_LOW) != 0 ? v > o.lowest : v >= o.lowest;
    const bool below =
        (o.flags & KESTAV_OPTION_OPEN_HIGH) != 0 ? v < o.highest : v <= o.highest;
    if (!(above && below)) return false;
  }
  return true;
}

}  // namespace kestav
