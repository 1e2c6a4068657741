// The option and code tables for hosts that cannot read kestav.h (R, Python through
// ctypes): core/tables.h's rows, copied into the caller's arrays.
#include <cstring>

#include "core/tables.h"
#include "kestav.h"

#define KESTAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// name into its KESTAV_NAME_SIZE bytes, NUL-padded (every name is shorter).
void copy_name(const char* name, char* slot) {
  std::memset(slot, 0, KESTAV_NAME_SIZE);
  std::strncpy(slot, name, KESTAV_NAME_SIZE - 1);
}

// sizes[0]: the rows the caller's arrays hold, on entry; the rows of the table and the
// bytes per name, on return. True when the rows fit.
bool sized(int* sizes, int rows) {
  const bool fits = sizes[0] >= rows;
  sizes[0] = rows;
  sizes[1] = KESTAV_NAME_SIZE;
  return fits;
}

}  // namespace

KESTAV_EXPORT void kestav_options_(int* sizes, char* names, int* kind, int* index,
                                   double* lowest, double* highest, int* flags,
                                   double* defaults) {
  using kestav::kOptionTable;
  if (!sized(sizes, kestav::kOptionCount)) return;
  for (int r = 0; r < kestav::kOptionCount; ++r) {
    const kestav::OptionSpec& o = kOptionTable[r];
    copy_name(o.name, names + KESTAV_NAME_SIZE * r);
    kind[r] = o.kind;
    index[r] = o.index;
    lowest[r] = o.lowest;
    highest[r] = o.highest;
    flags[r] = o.flags;
    defaults[r] = o.default_value;
  }
}

KESTAV_EXPORT void kestav_code_table_(int* sizes, char* names, int* value, int* kind,
                                      int* keeps_fits) {
  if (!sized(sizes, kestav::kCodeCount)) return;
  for (int r = 0; r < kestav::kCodeCount; ++r) {
    const kestav::CodeSpec& c = kestav::kCodeTable[r];
    copy_name(c.name, names + KESTAV_NAME_SIZE * r);
    value[r] = c.value;
    kind[r] = c.kind;
    keeps_fits[r] = c.keeps_fits ? 1 : 0;
  }
}

KESTAV_EXPORT void kestav_codes_(int* codes) {
  for (int k = 0; k < KESTAV_CODE_COUNT; ++k) codes[k] = kestav::kCodeTable[k].value;
}
