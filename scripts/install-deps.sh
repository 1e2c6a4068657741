#!/usr/bin/env bash
# Installs, from Debian with apt-get (run as root), those of the packages KESTAV needs that
# are not installed yet; with everything in place it changes nothing and needs no network.
#
#   bash scripts/install-deps.sh           building and every test (scripts/test.sh)
#   bash scripts/install-deps.sh --peers   and the peer solvers scripts/compare-peers.sh runs
#                                          next to KESTAV, with glmnet for
#                                          bench/sparse_peers.R, dslabs (real sparse
#                                          designs) for bench/sparse_scale.R and COIN-OR
#                                          CLP for bench/clp_peers.R (neither the build
#                                          nor the tests need them)
set -euo pipefail
packages=(
  build-essential cmake g++ gfortran
  libgtest-dev libgmock-dev libbenchmark-dev
  liblapack-dev libblas-dev libsuitesparse-dev
  python3 python3-numpy python3-scipy
  r-base-core r-base-dev r-cran-testthat r-cran-matrix
  r-cran-mass r-cran-generics r-cran-broom r-cran-tibble r-cran-quantreg
  r-cran-rmpi r-cran-snow openmpi-bin
  clang libclang-rt-14-dev valgrind
)
peers=(r-cran-conquer python3-sklearn r-cran-glmnet r-cran-dslabs coinor-libclp-dev pkg-config)
for arg in "$@"; do
  case $arg in
    --peers) packages+=("${peers[@]}") ;;
    *) echo "usage: $0 [--peers]" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
