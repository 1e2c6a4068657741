// libFuzzer entry: one input is one call of an exported routine (see decoder.h); a broken
// property aborts with its description, so libFuzzer keeps the input as a crash.
//
// KESTAV_FUZZ_FOCUS=<routine name> (say kestav_path_design_) keeps the fuzzer on one
// routine: every mutated input gets that routine's first byte, so that the inputs it keeps
// replay as calls of the same routine anywhere. The calls of each routine are counted and
// printed at exit (see print_calls).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoder.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t max_size);

namespace {

long calls[kestav_fuzz::kRoutineCount] = {};

// To standard error, and appended to the file KESTAV_FUZZ_COUNTS names (if any), where
// the processes of a parallel run (-fork) add up their counts.
void print_calls() {
  const char* path = std::getenv("KESTAV_FUZZ_COUNTS");
  std::FILE* file = path != nullptr ? std::fopen(path, "a") : nullptr;
  for (int r = 0; r < kestav_fuzz::kRoutineCount; ++r) {
    if (calls[r] == 0) continue;
    const char* name = kestav_fuzz::routine_name(static_cast<kestav_fuzz::Routine>(r));
    std::fprintf(stderr, "kestav_fuzz: %ld calls of %s\n", calls[r], name);
    if (file != nullptr) std::fprintf(file, "%s %ld\n", name, calls[r]);
  }
  if (file != nullptr) std::fclose(file);
}

// The routine of KESTAV_FUZZ_FOCUS, or -1 without one.
int focus() {
  static const int routine = [] {
    const char* name = std::getenv("KESTAV_FUZZ_FOCUS");
    if (name != nullptr) {
      for (int r = 0; r < kestav_fuzz::kRoutineCount; ++r) {
        if (std::strcmp(name, kestav_fuzz::routine_name(static_cast<kestav_fuzz::Routine>(r))) == 0) {
          return r;
        }
      }
      std::fprintf(stderr, "kestav_fuzz: no routine named %s\n", name);
      std::exit(2);
    }
    return -1;
  }();
  return routine;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(print_calls);
  focus();
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (focus() >= 0 && size > 0) {
    data[0] = kestav_fuzz::routine_byte(static_cast<kestav_fuzz::Routine>(focus()));
  }
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kestav_fuzz::Outcome out = kestav_fuzz::run_input(data, size);
  ++calls[static_cast<int>(out.routine)];
  if (!out.violation.empty()) {
    std::fprintf(stderr, "kestav_fuzz: %s\n", out.violation.c_str());
    std::abort();
  }
  return 0;
}
