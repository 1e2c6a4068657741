#!/usr/bin/env bash
# Installs what building and testing KESTAV needs on a fresh Debian machine (run as root).
set -euo pipefail
packages=(
  build-essential cmake g++ gfortran
  libgtest-dev libgmock-dev libbenchmark-dev
  liblapack-dev libblas-dev
  python3 python3-numpy python3-scipy
  r-base-core r-base-dev r-cran-testthat r-cran-matrix
  r-cran-mass
  clang libclang-rt-14-dev valgrind
)
bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
