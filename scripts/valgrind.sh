#!/usr/bin/env bash
# Runs every C++ test of the normal build under valgrind memcheck, one test per valgrind
# process and as many at once as there are cores: any memory error or any leaked block
# (definite, indirect or possible) fails the run.
#
#   scripts/valgrind.sh [gtest filter]     build dir build (KESTAV_BUILD_DIR overrides)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTAV_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTAV_WERROR=ON > /dev/null
cmake --build "$build" -j "$(nproc)" --target kestav_tests
bin="$build/tests/kestav_tests"
logs="$build/valgrind"
rm -rf "$logs" && mkdir -p "$logs"
start=$(date +%s)
# "Suite." lines, then indented test names (parameterized ones followed by a comment).
"$bin" --gtest_list_tests --gtest_filter="${1:-*}" |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' > "$logs/tests.txt"
run_one() {
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
    "$1" --gtest_filter="$2" > "$3/$(echo "$2" | tr '/' '_').log" 2>&1 ||
    { echo "valgrind: $2 failed"; return 1; }
}
export -f run_one
status=0
xargs -P "$(nproc)" -I{} bash -c 'run_one "$0" "$1" "$2"' "$bin" {} "$logs" < "$logs/tests.txt" ||
  status=1
if ((status)); then
  grep -l -E "ERROR SUMMARY: [1-9]|FAILED|definitely lost: [1-9]" "$logs"/*.log | head -5 |
    while read -r f; do echo "== $f"; tail -40 "$f"; done
  exit 1
fi
echo "valgrind memcheck: $(wc -l < "$logs/tests.txt") tests, no errors, no leaks" \
  "($(($(date +%s) - start)) s)"
