#!/usr/bin/env bash
# Measures how long a KESTAV fit takes to stop after SIGINT (what Ctrl-C sends): a child R
# process fits a simulated 2000 x 5000 design, is interrupted 2 s into the fit, and reports
# the time from the signal to its interrupt handler. Repeats it REPS times (default 5).
#
#   bash scripts/bench-interrupt.sh [REPS]     (R_LIBS chooses the library with KESTAV)
set -euo pipefail
reps=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/child.R" <<'R'
suppressPackageStartupMessages(library(KESTAV))
status <- commandArgs(TRUE)[1]
mark <- function(s) cat(s, "\n", sep = "", file = status, append = TRUE)
set.seed(1)
x <- matrix(rnorm(2000 * 5000), 2000)
y <- drop(x[, 1:20] %*% rnorm(20)) + rnorm(2000)
mark(paste("pid", Sys.getpid()))
mark("fitting")
res <- tryCatch({ for (i in 1:100) kestav(x, y); "finished" },
                interrupt = function(e) sprintf("interrupted %.6f", as.numeric(Sys.time())))
mark(res)
R
for ((r = 1; r <= reps; r++)); do
  st="$work/status$r"
  Rscript --vanilla "$work/child.R" "$st" &
  child=$!
  until grep -q '^fitting' "$st" 2> /dev/null; do sleep 0.1; done
  sleep 2
  sent=$(date +%s.%N)
  kill -INT "$child"
  wait "$child" || true
  got=$(awk '/^interrupted/ {print $2}' "$st")
  if [[ -z $got ]]; then
    echo "run $r: the child did not report an interrupt: $(tr '\n' ' ' < "$st")"
  else
    awk -v a="$sent" -v b="$got" -v r="$r" 'BEGIN { printf "run %d: stopped %.3f s after SIGINT\n", r, b - a }'
  fi
done
