#!/usr/bin/env bash
# Runs KESTAV and its peers (quantreg, conquer, scikit-learn) on real data sets and the
# benchmark problems with the same design, lambdas and objective, scores every fit against
# the exact LP optimum, and writes doc/peers.md, doc/peers.png and doc/peers-gaps.csv.
# Installs the peers first (scripts/install-deps.sh --peers, as root); they are not
# dependencies of the build or the tests. Builds the library and the R package (into a
# private library) in build-bench (KESTAV_BENCH_BUILD_DIR).
#
#   bash scripts/compare-peers.sh [--problems boston,uscrime,barro,small,tall] [--cap 600]
#
# Problems: boston, uscrime, barro (real data, each at tau 0.5 and 0.9, or one of them as in
# boston-0.9; kestav()'s default lambdas), small, tall (the default set, about 15 minutes,
# mostly the exact LPs of tall) and wide, large (selectable; their LPs and capped solvers take
# hours). Every option goes to bench/compare_peers.py (--help lists them). The problems run
# side by side, one process each (--parallel). The LP optima are cached in the work
# directory, so a second run only refits the solvers.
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
