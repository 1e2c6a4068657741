#!/usr/bin/env bash
# Builds the library and the C++ tests with ThreadSanitizer and runs the concurrency test
# (several threads calling the solvers at once): no data race may be reported.
#
#   scripts/tsan.sh            build dir build-tsan (KESTAV_TSAN_BUILD_DIR overrides)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTAV_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTAV_WERROR=ON \
  -DKESTAV_SANITIZE=thread > /dev/null
cmake --build "$build" -j "$(nproc)" --target kestav_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "$build/tests/kestav_tests" --gtest_filter='Concurrency.*'
