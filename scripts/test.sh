#!/usr/bin/env bash
# Runs every test. Installs the dependencies, configures the default build with every test
# required (no test may be left out for a missing program) and builds it; then the CMake
# presets (CMakePresets.json), each its own build directory:
#   asan      the C++ suite under AddressSanitizer, LeakSanitizer and UBSan
#   valgrind  the C++ suite of the default build under valgrind memcheck (ctest -T memcheck)
#   tsan      the concurrency tests under ThreadSanitizer
#   fuzz      every kept fuzz input once through the libFuzzer target (clang, ASan + UBSan)
# and last the whole CTest suite of the default build (C++, fixtures, the Python reference
# checks and the R package), whose summary closes the run. Warnings are errors throughout.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
run() {
  echo "== $*"
  "$@"
}
run cmake --preset default -DKESTAV_REQUIRE_ALL_TESTS=ON
run cmake --build --preset default
run cmake --workflow --preset asan
# Dashboard mode (-T) reads its configuration from the build directory CTest is pointed at.
run ctest --preset valgrind -T memcheck --test-dir build
run cmake --workflow --preset tsan
run cmake --workflow --preset fuzz
run ctest --preset default
