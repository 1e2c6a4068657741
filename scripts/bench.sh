#!/usr/bin/env bash
# Builds the benchmarks (CMake option KESTAV_BENCH) and runs them on the fixed-seed problems
# of bench/problems.h; the table goes to standard output and to bench/results/<label>.md.
#
#   bash scripts/bench.sh [kestav_bench options, e.g. --problems small,tall]
#   KESTAV_BENCH_LABEL=mylabel bash scripts/bench.sh
#
# The full run (four problems, both solvers) takes about half an hour; run it on a quiet
# machine, since every figure is a time. "$build/bench/kestav_bench_blas" times the kernels
# against the BLAS the build links.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${KESTAV_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTAV_BENCH=ON -DKESTAV_TESTS=OFF \
  > /dev/null
cmake --build "$build" -j "$(nproc)" --target kestav_bench kestav_bench_counts \
  kestav_bench_blas > /dev/null
label=${KESTAV_BENCH_LABEL:-latest}
mkdir -p bench/results
rev=$(git rev-parse --short HEAD 2> /dev/null || echo unknown)
"$build/bench/kestav_bench" --label "$label ($(date -u +%F), commit $rev, $(nproc) cores)" \
  --out "bench/results/$label.md" "$@"
