#!/usr/bin/env bash
# Runs the libFuzzer target over the eight exported routines for a given time and keeps
# its corpus: new inputs that reach new code are merged into tests/fuzz/corpus (which the
# seeded test of the normal suite and the fuzz preset's replay run). A crash, a hang, a
# sanitizer finding or a broken output property stops the run, leaves the input in
# build-fuzz/artifacts/ and makes the script fail (after the merge).
#
#   scripts/fuzz.sh [seconds=60] [jobs=1]
#
# KESTAV_FUZZ_FOCUS=<routine> (say kestav_path_design_) keeps the mutations on one routine
# (tests/fuzz/fuzz_target.cpp); the calls of each routine are counted at the end.
#
# The target is that of the CMake preset fuzz (clang, ASan + UBSan, in build-fuzz);
# `cmake --workflow --preset fuzz` replays the kept inputs once, as scripts/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-1}
build=build-fuzz
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j "$(nproc)"
work="$build/corpus"
mkdir -p "$work" "$build/artifacts" tests/fuzz/corpus
parallel=()
((jobs > 1)) && parallel=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
# Progress lines (trace = 1) go to standard output; -close_fd_mask=1 keeps them out. The
# slowest inputs (coordinate-descent loops that only the pass bound ends) take seconds
# under the instrumentation, hence the generous timeout.
status=0
"$build/tests/fuzz/kestav_fuzz" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
  -max_len=1024 -close_fd_mask=1 -print_final_stats=1 "${parallel[@]}" \
  -artifact_prefix="$build/artifacts/" "$work" tests/fuzz/corpus || status=$?
# Keep only inputs that add coverage.
fresh="$build/corpus-merged"
rm -rf "$fresh" && mkdir -p "$fresh"
"$build/tests/fuzz/kestav_fuzz" -merge=1 -close_fd_mask=1 "$fresh" tests/fuzz/corpus "$work" \
  2> "$build/merge.log"
rm -rf tests/fuzz/corpus && mv "$fresh" tests/fuzz/corpus
echo "corpus: $(ls tests/fuzz/corpus | wc -l) inputs, $(du -sk tests/fuzz/corpus | cut -f1) KiB"
((status == 0)) || echo "fuzzer stopped with status $status: see $build/artifacts/"
exit "$status"
