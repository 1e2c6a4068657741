#!/usr/bin/env bash
# Differential run: random calls of every exported routine on a reference build of the
# library and on a candidate build, in one process, every output compared bit for bit.
#
# Usage:
#   scripts/differential.sh [options] [CANDIDATE]
#
#   CANDIDATE   a source tree (built here, into a scratch directory, with the reference's
#               CMake settings), a build directory holding KESTAV.so, or a KESTAV.so itself.
#               Default: the tree this script belongs to.
#   --calls N   random calls per comparison (default 20000; about 10 s)
#   --seed S    seed of the calls (default 20270102); a call depends on the seed and its
#               index only
#   --reference COMMIT
#               the reference of the eight original routines (chkvars_, standardize_,
#               normalize_, lmaxgram_, qraenet_, qraenetpath_, qraenetv_, qraenetvpath_);
#               default eb3c3c1
#   --extended-reference COMMIT
#               the reference of the extended routines (kestav_path_, kestav_path_design_,
#               kestav_codes_); default baf0312. The extended routines have changed on
#               purpose since eb3c3c1 (stricter option checks that write nothing, fewer
#               roundings in the objective), so eb3c3c1 is their reference only on request:
#               --extended-reference eb3c3c1 lists those changes, and stops at the first
#               call of kestav_path_design_ whose optimality rounds never end there (a
#               small buffer_columns; fixed later by the capacity code): 3119 with the
#               default seed.
#   A call that does not return within 120 s ends the run (exit status 3) with its index.
#   --verbose   every differing call with every differing output
#
# Prints the calls and differing calls per routine and exits 1 when any call differs, 2 on
# a build or usage error, 3 when a call does not return. To look at one call: the driver it prints (kestav_differential)
# takes REFERENCE.so CANDIDATE.so --seed S --only K.
#
# The reference builds and the driver are kept in ${KESTAV_DIFFERENTIAL_CACHE:-/tmp/
# kestav-differential-$UID}, so later runs only build the candidate. Builds use
# CMAKE_BUILD_PARALLEL_LEVEL (default 4). Every build is RelWithDebInfo with the compiler
# CMake finds, as the default preset: a build directory given as CANDIDATE must be
# configured the same way for its bits to be comparable (the default preset is).
#
# Examples:
#   scripts/differential.sh                       # this tree
#   scripts/differential.sh /work/wt/other        # another worktree, built afresh
#   scripts/differential.sh /work/wt/other/build  # its existing default-preset build
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
calls=20000
seed=20270102
reference=eb3c3c1
extended_reference=baf0312
verbose=()
candidate=
while [[ $# -gt 0 ]]; do
  case $1 in
    --calls) calls=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --reference) reference=$2; shift 2 ;;
    --extended-reference) extended_reference=$2; shift 2 ;;
    --verbose) verbose=(--verbose); shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) candidate=$1; shift ;;
  esac
done
candidate=${candidate:-$repo}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
cache=${KESTAV_DIFFERENTIAL_CACHE:-/tmp/kestav-differential-$(id -u)}
mkdir -p "$cache"

# Configures and builds the shared library of source tree $1 in directory $2.
build_library() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTAV_TESTS=OFF \
        -DKESTAV_BENCH=OFF -DKESTAV_FUZZ=OFF -DKESTAV_WERROR=OFF >"$2.log" 2>&1 &&
    cmake --build "$2" --target KESTAV >>"$2.log" 2>&1 ||
    { echo "build of $1 failed, see $2.log" >&2; exit 2; }
}

# The reference library of commit $1 (exported with git archive, built once and cached);
# prints the directory whose build/KESTAV.so and include/ belong to it.
reference_build() {
  local commit dir
  commit=$(git -C "$repo" rev-parse --verify --quiet "$1^{commit}") ||
    { echo "unknown commit $1" >&2; exit 2; }
  dir=$cache/ref-$commit
  (
    flock 9
    if [[ ! -f $dir/build/KESTAV.so ]]; then
      rm -rf "$dir"
      mkdir -p "$dir"
      git -C "$repo" archive "$commit" | tar -x -C "$dir"
      echo "building the reference library at ${commit:0:10}" >&2
      build_library "$dir" "$dir/build"
    fi
  ) 9>"$cache/ref-$commit.lock"
  echo "$dir"
}

# The driver, compiled against the reference's header (its option indices and counts).
driver_for() {
  local tree=$1 key exe
  key=$(cat "$repo/tests/differential/differential.cpp" "$tree/include/kestav.h" |
        sha1sum | cut -c1-16)
  exe=$cache/driver-$key
  if [[ ! -x $exe ]]; then
    ${CXX:-c++} -std=c++17 -O2 -Wall -Wextra -I"$tree/include" \
      "$repo/tests/differential/differential.cpp" -ldl -o "$exe.tmp.$$" &&
      mv "$exe.tmp.$$" "$exe" || { echo "the driver does not compile" >&2; exit 2; }
  fi
  echo "$exe"
}

# The candidate's KESTAV.so.
if [[ -f $candidate && $candidate == *.so ]]; then
  candidate_so=$(cd "$(dirname "$candidate")" && pwd)/$(basename "$candidate")
elif [[ -f $candidate/KESTAV.so ]]; then
  candidate_so=$(cd "$candidate" && pwd)/KESTAV.so
elif [[ -f $candidate/CMakeLists.txt && -f $candidate/include/kestav.h ]]; then
  scratch=$(mktemp -d "$cache/candidate.XXXXXX")
  trap 'rm -rf "$scratch" "$scratch.log"' EXIT
  echo "building the candidate library from $candidate" >&2
  build_library "$(cd "$candidate" && pwd)" "$scratch"
  candidate_so=$scratch/KESTAV.so
else
  echo "$candidate is neither a source tree, a build directory nor a KESTAV.so" >&2
  exit 2
fi

status=0
run() {  # run LABEL REFERENCE-COMMIT ROUTINE-SET
  local tree driver
  tree=$(reference_build "$2")
  driver=$(driver_for "$tree")
  echo "== $1: reference $2, candidate $candidate_so"
  "$driver" "$tree/build/KESTAV.so" "$candidate_so" --calls "$calls" --seed "$seed" \
    --routines "$3" "${verbose[@]}" || { local rc=$?; if [[ $rc -gt $status ]]; then status=$rc; fi; }
}
run "the eight original routines" "$reference" eight
run "the extended routines" "$extended_reference" extended
if [[ $status -ne 0 ]]; then echo "differential: calls differ" >&2; fi
exit $status
