// Turns arbitrary bytes into one call of an exported routine (the eight original ones and
// the extended kestav_path_ and kestav_path_design_) and checks what comes back.
//
// The first byte picks the routine (routine_of), the rest decodes into its arguments: bounded sizes
// (including 0 and negative counts), every flag and switch (also values other than 0 and 1),
// tolerances from 1e-300 to 1e300, NaN, infinities and subnormals in data, factors and
// tolerances, exclusion lists with counts and indices out of range, a nonzero errflag on
// entry, and an iteration limit small enough that every call ends quickly. Every array is a
// separate heap block of exactly its declared size, so AddressSanitizer sees any access
// outside it. An exhausted input reads as zero bytes, which decode to ordinary settings.
//
// Shared by the libFuzzer target (tests/fuzz/fuzz_target.cpp), which aborts on a
// violation, and by the seeded test of the normal suite.
#ifndef KESTAV_TESTS_FUZZ_DECODER_H
#define KESTAV_TESTS_FUZZ_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestav_fuzz {

enum class Routine {
  chkvars,
  standardize,
  normalize,
  lmaxgram,
  qraenet,
  qraenetpath,
  qraenetv,
  qraenetvpath,
  kestav_path,
  kestav_path_design,
};
constexpr int kRoutineCount = 10;

// The first byte's routine: its value modulo 9, the read-only design routine in the place
// of kestav_path_ for the values from 128 up (so that inputs kept before it existed keep
// their routine below 128), and a first byte that picks routine r.
Routine routine_of(std::uint8_t first);
std::uint8_t routine_byte(Routine r);

const char* routine_name(Routine r);

struct Outcome {
  Routine routine = Routine::chkvars;
  int errflag = 0;        // on return; 0 for the two routines without one
  std::string violation;  // the first broken property, empty when all hold
  // The extended routines: stored fits certified exact, and the vertex pivots of all stored
  // fits.
  int exact_fits = 0;
  long pivots = 0;
};

// Decodes `data`, runs the call and checks its outputs: the documented error codes, nothing
// written where the routine must not write, and a consistent compressed path layout.
Outcome run_input(const std::uint8_t* data, std::size_t size);

}  // namespace kestav_fuzz

#endif
