#!/usr/bin/env bash
# How fast a Ctrl-C stops a fit: a child R process fits kestav(x, y) with the default
# settings on a simulated 2000 x 5000 design; 5 s into the fit this script sends it SIGINT
# (tools::pskill, as the terminal's Ctrl-C would) and prints the time until the child is
# back in R, in two ways:
#
#   caught   the fit runs inside tryCatch(interrupt = ): the handler writes a marker;
#   prompt   an interactive session without a handler: the fit returns to the prompt, and
#            the next line of its input writes the marker.
#
#   bash scripts/bench-interrupt.sh [repetitions]     (default 3 per way)
#
# The package is installed into KESTAV_R_LIB (default build-r/library) first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
reps=${1:-3}
lib=${KESTAV_R_LIB:-$root/build-r/library}
bash scripts/install-r-package.sh "$lib"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/driver.R" <<'EOF'
args <- commandArgs(trailingOnly = TRUE)
work <- args[1]; reps <- as.integer(args[2])
rbin <- file.path(R.home("bin"), "R")
child <- function(way, status) {
  c("suppressPackageStartupMessages(library(KESTAV))",
    sprintf("status <- %s", deparse(status)),
    "mark <- function(s) cat(s, format(unclass(Sys.time()), digits = 17), '\\n', file = status, append = TRUE)",
    "set.seed(1)",
    "x <- matrix(rnorm(2000 * 5000), 2000)",
    "y <- drop(x[, 1:20] %*% rnorm(20)) + rnorm(2000)",
    "mark(paste('pid', Sys.getpid()))",
    "mark('fitting')",
    if (way == "caught") {
      "res <- tryCatch({ kestav(x, y); 'finished' }, interrupt = function(e) 'back')"
    } else {
      "res <- kestav(x, y); mark('finished')"
    },
    if (way == "caught") "mark(res)" else "mark('back')",
    "q('no')")
}
read_status <- function(status) {
  if (!file.exists(status)) return(list())
  lines <- strsplit(trimws(readLines(status, warn = FALSE)), " ")
  stats::setNames(lapply(lines, function(l) as.numeric(l[length(l)])),
                  vapply(lines, function(l) paste(l[-length(l)], collapse = " "), ""))
}
wait_for <- function(status, keys, seconds) {
  deadline <- Sys.time() + seconds
  repeat {
    s <- read_status(status)
    hit <- intersect(keys, names(s))
    if (length(hit) > 0 || Sys.time() > deadline) return(s)
    Sys.sleep(0.005)
  }
}
cat(sprintf("%-7s %4s %12s   %s\n", "way", "run", "latency (s)", "outcome"))
latencies <- list()
for (way in c("caught", "prompt")) {
  for (r in seq_len(reps)) {
    status <- file.path(work, sprintf("%s-%d.txt", way, r))
    script <- file.path(work, sprintf("%s-%d.R", way, r))
    writeLines(child(way, status), script)
    if (way == "caught") {
      system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
              wait = FALSE, stdout = FALSE, stderr = FALSE)
    } else {
      system2(rbin, c("--vanilla", "--interactive", "-q"), stdin = script, wait = FALSE,
              stdout = FALSE, stderr = FALSE)
    }
    s <- wait_for(status, "fitting", 120)
    pid <- as.integer(sub("^pid ", "", grep("^pid ", names(s), value = TRUE)))
    Sys.sleep(5)
    sent <- unclass(Sys.time())
    tools::pskill(pid, tools::SIGINT)
    s <- wait_for(status, c("back", "finished"), 120)
    outcome <- intersect(c("back", "finished"), names(s))
    latency <- if (identical(outcome, "back")) s[["back"]] - sent else NA
    latencies[[way]] <- c(latencies[[way]], latency)
    cat(sprintf("%-7s %4d %12.3f   %s\n", way, r, latency,
                if (length(outcome)) outcome else "no marker within 120 s"))
    if (!length(outcome)) tools::pskill(pid, tools::SIGKILL)
    Sys.sleep(0.5)
  }
}
for (way in names(latencies)) {
  cat(sprintf("%s: median %.3f s, max %.3f s over %d\n", way,
              stats::median(latencies[[way]]), max(latencies[[way]]), reps))
}
EOF
R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript "$work/driver.R" "$work" "$reps"
