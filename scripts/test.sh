#!/usr/bin/env bash
# Runs every test: installs the dependencies, builds the library and its tests, runs CTest;
# then the C++ suite again under AddressSanitizer + UndefinedBehaviorSanitizer, under
# valgrind memcheck, the concurrency test under ThreadSanitizer, and the kept fuzz inputs
# through the libFuzzer target (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${KESTAV_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTAV_WERROR=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
bash scripts/asan.sh
KESTAV_BUILD_DIR="$build" bash scripts/valgrind.sh
bash scripts/tsan.sh
bash scripts/fuzz.sh replay
