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
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
