#!/usr/bin/env bash
# Builds the library and the C++ tests with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (every finding aborts) and runs the suite: zero findings.
#
#   scripts/asan.sh            build dir build-asan (KESTAV_ASAN_BUILD_DIR overrides)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTAV_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTAV_WERROR=ON \
  -DKESTAV_SANITIZE=address,undefined > /dev/null
cmake --build "$build" -j "$(nproc)" --target kestav_tests
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -L cpp --output-on-failure -j "$(nproc)"
