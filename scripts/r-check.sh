#!/usr/bin/env bash
# Builds the R package tarball from the repository root and runs R CMD check on it
# (without the PDF manual), in a work directory outside the source tree. Fails when the
# check reports an ERROR or a WARNING; NOTEs are printed and allowed.
#
#   bash scripts/r-check.sh [work-dir]      (default: build-rcheck)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
src=$(pwd)
work=${1:-build-rcheck}
mkdir -p "$work"
cd "$work"
rm -rf KESTAV.Rcheck KESTAV_*.tar.gz
# An empty local repository: the check's dependency-cycle test would otherwise fetch CRAN's
# package index; every dependency is installed from Debian by install-deps.sh.
mkdir -p empty-repo/src/contrib
: > empty-repo/src/contrib/PACKAGES
printf 'options(repos = c(local = "file://%s/empty-repo"))\n' "$PWD" > repos.R
export R_PROFILE_USER="$PWD/repos.R"
R CMD build --no-build-vignettes --no-manual "$src"
version=$(sed -n 's/^Version: *//p' "$src/DESCRIPTION")
_R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual "KESTAV_${version}.tar.gz" | tee check.log
status=$(grep -E '^Status:' check.log || true)
echo "R CMD check: ${status:-no status line}"
if grep -qE '^\* .*\.\.\. (ERROR|WARNING)' check.log || ! grep -qE '^Status: (OK|[0-9]+ NOTEs?)$' check.log; then
  echo "R CMD check reported an ERROR or a WARNING (see $work/KESTAV.Rcheck)" >&2
  exit 1
fi
