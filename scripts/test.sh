#!/usr/bin/env bash
# Runs every test: installs the dependencies and builds the library and its tests; runs the
# C++ suite under AddressSanitizer + UndefinedBehaviorSanitizer and under valgrind memcheck,
# the concurrency test under ThreadSanitizer and the kept fuzz inputs through the libFuzzer
# target (clang); and last the whole CTest suite (C++, the Python reference checks and the
# R package), whose summary line closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${KESTAV_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTAV_WERROR=ON
cmake --build "$build" -j "$(nproc)"
bash scripts/asan.sh
KESTAV_BUILD_DIR="$build" bash scripts/valgrind.sh
bash scripts/tsan.sh
bash scripts/fuzz.sh replay
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
