#!/usr/bin/env bash
# Runs KESTAV and its peers (quantreg, conquer, scikit-learn) on the benchmark problems with
# the same design, lambdas and objective, scores every fit against the exact LP optimum, and
# writes doc/peers.md, doc/peers.png and doc/peers-gaps.csv. Installs the peers first
# (scripts/install-deps.sh --peers); they are not dependencies of the build or the tests.
#
#   bash scripts/compare-peers.sh [--problems small,tall] [--cap 600]
#
# The problems run side by side, one process each (--parallel); the large one sets the pace:
# its exact LPs take about 35 minutes and its capped solvers up to an hour. The LP optima
# are cached in the work directory, so a second run only refits the solvers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --peers
build=${KESTAV_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTAV_BENCH=ON -DKESTAV_TESTS=OFF \
  > /dev/null
cmake --build "$build" -j "$(nproc)" --target KESTAV kestav_bench > /dev/null
# The R package too, into a private library: its defaults are part of the comparison.
lib=$PWD/$build/rlib
bash scripts/install-r-package.sh "$lib"
export R_LIBS="$lib${R_LIBS:+:$R_LIBS}"
/usr/bin/python3 bench/compare_peers.py --lib "$build/KESTAV.so" \
  --bench "$build/bench/kestav_bench" --work "$build/peers-work" --out doc/peers.md \
  --parallel "$@"
