# kestav() over row blocks held by local socket workers (kestav.shards()) next to kestav()
# and conquer on the stacked rows, in one run: time, passes over the data, rounds, rows
# gathered and bytes moved per pass, and each fit's objective against the stacked exact fit.
#
#   Rscript bench/shards.R [nobs] [workers] [tau] [stacked] [columns]
#
# The rows are generated on the workers (never gathered); the stacked copy for the peers is
# generated again here from the same seeds. The package must be on R_LIBS. stacked = 0 (the
# default) runs every peer; 2 leaves out the engine on all rows (row.blocks = Inf), whose
# memory grows to at least 1.5 kB a row (it was killed for want of memory at 1e7 x 20
# with 15.2 GB resident), the shards' fits then being compared with kestav()'s default route;
# 1 makes the cluster run alone (for row counts that one process cannot hold), on rows of the
# same law generated a column at a time, so that a worker holds little more than its block.
suppressPackageStartupMessages({
  library(KESTAV)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1L) as.numeric(args[1]) else 1e6
workers <- if (length(args) >= 2L) as.integer(args[2]) else 4L
tau <- if (length(args) >= 3L) as.numeric(args[3]) else 0.5
stacked <- if (length(args) >= 4L) as.integer(args[4]) else 0L
skip_stacked <- stacked == 1L
p <- if (length(args) >= 5L) as.integer(args[5]) else 20L

# Rows of block i: Gaussian predictors, five of them active, heavy-tailed noise.
block <- function(i, rows, p) {
  set.seed(1000L + i)
  x <- matrix(stats::rnorm(rows * p), rows, p)
  y <- drop(x[, 1:5] %*% c(1, -1, 0.5, 0.5, -0.5)) + stats::rt(rows, df = 3)
  list(x = x, y = y)
}
lean_block <- function(i, rows, p) {
  set.seed(1000L + i)
  x <- matrix(0, rows, p)
  y <- stats::rt(rows, df = 3)
  active <- c(1, -1, 0.5, 0.5, -0.5)
  for (j in seq_len(p)) {
    x[, j] <- stats::rnorm(rows)
    if (j <= 5L) y <- y + active[j] * x[, j]
    gc()
  }
  list(x = x, y = y)
}
sizes <- diff(round(seq(0, n, length.out = workers + 1L)))
make_load <- function(block, sizes, p) function(i) block(i, sizes[i], p)
generate <- if (skip_stacked) lean_block else block
environment(generate) <- globalenv()
load <- make_load(generate, sizes, p)
environment(load) <- list2env(list(block = generate, sizes = sizes, p = p),
                              parent = globalenv())

cl <- makePSOCKcluster(rep("localhost", workers))
message("process ids (this one, then the workers): ",
        paste(c(Sys.getpid(), unlist(clusterCall(cl, Sys.getpid))), collapse = " "))
t_load <- system.time(sh <- kestav.shards(cl, load))[["elapsed"]]
t_sh <- system.time(fit <- kestav(sh, tau = tau))[["elapsed"]]
info <- fit$shards
cat(sprintf("n = %.0f, p = %d, %d socket workers, tau = %g: load %.1f s, kestav(shards) %.1f s\n",
            n, p, workers, tau, t_load, t_sh))
cat(sprintf("passes %d, rounds %d, segments %d, pilot rows %d, rows gathered %.0f (%.2f%% of n), certified %d/%d\n",
            info$passes, info$rounds, info$segments, info$pilot.rows, info$rows.gathered,
            100 * info$rows.gathered / n, sum(fit$exact), length(fit$exact)))
cat("band rows per segment:", info$band.rows, "\n")
b <- info$bytes
b$sent.MB <- round(b$sent / 2^20, 3)
b$received.MB <- round(b$received / 2^20, 3)
print(b[, c("op", "sent.MB", "received.MB")], row.names = FALSE)
cat(sprintf("bytes moved in all: %.1f MB\n", sum(b$sent + b$received) / 2^20))
# Peak resident memory (VmHWM) of each worker and of this process so far.
peak_mb <- function() {
  line <- grep("^VmHWM:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
environment(peak_mb) <- globalenv()
worker_peak <- unlist(clusterCall(cl, peak_mb))
cat(sprintf("peak memory per worker (MB): %s; this process so far: %.0f MB\n",
            paste(round(worker_peak), collapse = " "), peak_mb()))
# The workers' memory is given back before the stacked runs.
stopCluster(cl)
if (skip_stacked) quit(save = "no")

parts <- lapply(seq_len(workers), function(i) block(i, sizes[i], p))
x <- do.call(rbind, lapply(parts, `[[`, "x"))
y <- unlist(lapply(parts, `[[`, "y"))
rm(parts)
invisible(gc())

rel <- function(a, b) max(abs(a - b) / abs(b))
same_support <- function(a, b) if (all((a$beta != 0) == (b$beta != 0))) "identical" else "differ"
whole <- kestav.control(row.blocks = Inf)
t_st <- NA_real_
if (stacked == 0L) {
  # The engine on all rows (kestav() takes the row-block route from 1e5 rows by default).
  t_st <- system.time(full <- kestav(x, y, tau = tau, control = whole))[["elapsed"]]
  same_lambda <- rel(fit$lambda, full$lambda)
  ref <- if (same_lambda < 1e-12) full else kestav(x, y, tau = tau, lambda = fit$lambda,
                                                    control = whole)
  cat(sprintf("stacked kestav(), the engine on all rows: %.1f s, certified %d/%d, lambda agreement %.1e\n",
              t_st, sum(full$exact), length(full$exact), same_lambda))
  cat(sprintf("shards vs the engine: objectives within %.1e relative, supports %s\n",
              rel(fit$objective, ref$objective), same_support(fit, ref)))
  cat(sprintf("peak memory of this process after the engine: %.0f MB\n", peak_mb()))
}

# One machine: the same route on one row block of this process, as kestav(x, y) takes it
# by default.
t_one <- system.time(one <- kestav(x, y, tau = tau,
                                   control = kestav.control(row.blocks = 2)))[["elapsed"]]
if (stacked != 0L) {
  ref <- one
  if (rel(fit$lambda, one$lambda) >= 1e-12)
    ref <- kestav(x, y, tau = tau, lambda = fit$lambda, control = kestav.control(row.blocks = 2))
}
cat(sprintf("kestav(x, y) over one row block: %.1f s (%.2f of the engine on all rows), route %s, certified %d/%d, lambda agreement with the shards %.1e\n",
            t_one, t_one / t_st, if (is.null(one$settings$row.blocks)) "not taken" else "taken",
            sum(one$exact), length(one$exact), rel(fit$lambda, one$lambda)))
cat(sprintf("shards vs kestav(x, y) over one row block: objectives within %.1e relative, supports %s\n",
            rel(fit$objective, one$objective), same_support(fit, one)))
cat(sprintf("peak memory of this process after the row-block route: %.0f MB\n", peak_mb()))

# conquer (smoothed, approximate) at the same lambdas on the standardized design, and the
# gap of its fits to the exact objective.
# Scaled in place, a column at a time, to hold one copy of the rows.
for (j in seq_len(p)) {
  v <- x[, j]
  x[, j] <- v / sqrt(mean((v - mean(v))^2))
}
xs <- x
rm(x, v)
invisible(gc())
t_cq <- system.time(cq <- conquer::conquer.reg(xs, y, lambda = fit$lambda, tau = tau,
                                               penalty = "lasso"))[["elapsed"]]
coef <- as.matrix(cq$coeff)
ord <- order(fit$lambda)
check <- function(u) u * (tau - (u < 0))
cq_obj <- vapply(seq_along(fit$lambda), function(k) {
  cf <- coef[, match(k, ord)]
  mean(check(y - cf[1L] - drop(xs %*% cf[-1L]))) + fit$lambda[k] * sum(abs(cf[-1L]))
}, 0)
cat(sprintf("conquer.reg (lasso) on the stacked rows: %.1f s, objective above the exact one by %.1e relative at worst (median %.1e)\n",
            t_cq, max((cq_obj - ref$objective) / ref$objective),
            stats::median((cq_obj - ref$objective) / ref$objective)))
cat(sprintf("\n| n | kestav(shards) s | stacked kestav() s | conquer s | one block s | passes | rounds | gathered %% | MB moved | certified |\n"))
cat(sprintf("| %.0e | %.1f | %.1f | %.1f | %.1f | %d | %d | %.1f | %.1f | %d/%d |\n", n, t_sh,
            t_st, t_cq, t_one, info$passes, info$rounds, 100 * info$rows.gathered / n,
            sum(b$sent + b$received) / 2^20, sum(fit$exact), length(fit$exact)))
cat(sprintf("peak memory of this process (stacked runs included): %.0f MB\n", peak_mb()))
