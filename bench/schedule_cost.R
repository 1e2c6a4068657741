# The cost of the paths that run on the engine's penalty schedule: a one-step SCAD path
# (the lasso path, then one LLA step over every lambda) against the lasso path alone, and
# glmnet's alpha = 0.5 mixing, on sparse-truth designs with t3 noise (tau = 0.5 unless
# given).
#
#   Rscript bench/schedule_cost.R LIBRARY n p [reps] [tau]
#
# LIBRARY is the R library holding the KESTAV build to measure (run it once per build to
# compare builds). Prints per path: the median elapsed seconds, the ratio to the lasso path,
# the fits certified exact, the largest relative certified gap, and the pivots of the
# returned fits (for the SCAD path: the step's fits where a step ran, the lasso's where it
# stood, so that step pivots = SCAD pivots - lasso pivots at the lambdas kept).
args <- commandArgs(TRUE)
library(KESTAV, lib.loc = args[1])
n <- as.integer(args[2]); p <- as.integer(args[3])
reps <- if (length(args) >= 4) as.integer(args[4]) else 3L
tau <- if (length(args) >= 5) as.double(args[5]) else 0.5
set.seed(20270102 + n + p)
x <- matrix(rnorm(n * p), n)
beta <- c(3, -2, 1.5, 1, -1, rep(0, p - 5))
y <- drop(x %*% beta) + rt(n, 3)
options(KESTAV.worker.threads = 1L)
ctl <- kestav.control(threads = 1L)
run <- function(...) {
  times <- numeric(reps)
  for (r in seq_len(reps)) {
    t0 <- proc.time()[["elapsed"]]
    fit <- suppressWarnings(kestav(x, y, tau = tau, control = ctl, progress = FALSE, ...))
    times[r] <- proc.time()[["elapsed"]] - t0
  }
  rel <- ifelse(is.na(fit$gap), NaN, pmax(fit$gap, 0) / abs(fit$objective))
  list(time = median(times), nfit = length(fit$lambda), exact = sum(fit$exact),
       worst = max(rel, na.rm = TRUE), pivots = sum(fit$pivots))
}
res <- list(lasso = run(), scad1 = run(penalty = "scad", lla.steps = 1L),
            mixed = run(alpha = 0.5))
for (name in names(res)) {
  r <- res[[name]]
  cat(sprintf(paste0("n=%d p=%d tau=%.2g %-6s %8.3f s  ratio to lasso %5.2f  fits %3d  ",
                     "exact %3d  worst rel gap %.2g  pivots %d\n"),
              n, p, tau, name, r$time, r$time / res$lasso$time, r$nfit, r$exact, r$worst,
              r$pivots))
}
