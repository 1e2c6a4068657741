// libFuzzer entry: one input is one call of an exported routine (see decoder.h); a broken
// property aborts with its description, so libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kestav_fuzz::Outcome out = kestav_fuzz::run_input(data, size);
  if (!out.violation.empty()) {
    std::fprintf(stderr, "kestav_fuzz: %s\n", out.violation.c_str());
    std::abort();
  }
  return 0;
}
