# kestav() next to COIN-OR CLP (the same LPs, bench/clp_path.cpp) and conquer's path mode, in
# one run on the same cores: time at 1, 4 and every thread, pivots per lambda beside CLP's,
# each kestav() objective against CLP's optimum, and conquer's excess over the optimum.
# Data and lambdas are those of bench/threads_peers.R (seed 1, standardized design, 50
# lambdas from lambda_max to 0.01 lambda_max, tau 0.5).
#
#   Rscript bench/clp_peers.R problem kestav_clp [nlambda] [threads,...] [per-lambda]
# problem: iid5000x200, ar500x2000, iid1000x10000; kestav_clp: the path of the CLP program
# (build with -DKESTAV_BENCH=ON where coinor-libclp-dev is installed); "-" skips CLP, and
# per-lambda TRUE prints the table of pivots per lambda. Environment: KESTAV_BENCH_CONQUER=0
# leaves conquer out, KESTAV_BENCH_CLP_PRICING sets CLP's pricing (bench/clp_path.cpp).
args <- commandArgs(trailingOnly = TRUE)
problem <- args[1]
clp <- if (length(args) >= 2) args[2] else "-"
nlambda <- if (length(args) >= 3) as.integer(args[3]) else 50L
threads <- if (length(args) >= 4) as.integer(strsplit(args[4], ",")[[1]]) else c(1L, 4L, 0L)
per_lambda <- length(args) >= 5 && as.logical(args[5])
run_conquer <- Sys.getenv("KESTAV_BENCH_CONQUER", "1") != "0"
suppressPackageStartupMessages({
  library(KESTAV)
  if (run_conquer) library(conquer)
})
set.seed(1)
dims <- as.integer(strsplit(sub("^[a-z]+", "", problem), "x")[[1]])
n <- dims[1]
p <- dims[2]
if (grepl("^ar", problem)) {
  x <- matrix(0, n, p)
  x[, 1] <- stats::rnorm(n)
  for (j in 2:p) x[, j] <- 0.5 * x[, j - 1] + sqrt(0.75) * stats::rnorm(n)
} else {
  x <- matrix(stats::rnorm(n * p), n, p)
}
y <- x[, 1] - x[, 2] + x[, 3] + stats::rt(n, 3)
x <- scale(x) * sqrt(n / (n - 1))
attr(x, "scaled:center") <- attr(x, "scaled:scale") <- NULL
tau <- 0.5
lmax <- kestav(x, y, tau = tau, nlambda = 2L, lambda.min.ratio = 0.99,
               standardize = FALSE)$lambda[1]
lambdas <- lmax * 0.01^((seq_len(nlambda) - 1) / (nlambda - 1))
check <- function(u) u * (tau - (u < 0))
objective <- function(b0, b, lam) mean(check(y - b0 - drop(x %*% b))) + lam * sum(abs(b))

cat(sprintf("%s: %d x %d, %d lambdas to 0.01 lambda_max, tau %.1f\n", problem, n, p,
            nlambda, tau))
clp_fits <- NULL
if (clp != "-") {
  prefix <- tempfile("clp")
  writeBin(as.double(x), paste0(prefix, ".x"))
  writeBin(as.double(y), paste0(prefix, ".y"))
  writeBin(as.double(lambdas), paste0(prefix, ".lambda"))
  clp_pricing <- Sys.getenv("KESTAV_BENCH_CLP_PRICING", "default")
  t_clp <- system.time(out <- system2(clp, c(prefix, n, p, nlambda, tau, clp_pricing),
                                      stdout = TRUE))[["elapsed"]]
  unlink(paste0(prefix, c(".x", ".y", ".lambda")))
  clp_fits <- utils::read.table(text = out, col.names = c("k", "lambda", "pivots", "seconds",
                                                           "objective"))
  cat(sprintf("  CLP (1 thread, pricing %s): %.2f s solving (%.2f s with loading), pivots %d, lambdas 2..%d: %d pivots, %.2f s\n",
              clp_pricing, sum(clp_fits$seconds), t_clp, sum(clp_fits$pivots), nlambda,
              sum(clp_fits$pivots[-1]), sum(clp_fits$seconds[-1])))
}
fit <- NULL
times <- numeric(0)
for (k in threads) {
  t <- system.time(f <- kestav(x, y, tau = tau, lambda = lambdas, standardize = FALSE,
                               control = kestav.control(threads = k)))[["elapsed"]]
  times[as.character(k)] <- t
  if (is.null(fit)) fit <- f
  cat(sprintf("  kestav() threads %s: %.2f s, %d of %d exact, largest rel. gap %.1e, pivots %d (lambdas 2..: %d), kkt rounds %d\n",
              if (k == 0) "all" else k, t, sum(f$exact), length(f$lambda),
              max(f$gap / abs(f$objective)), sum(f$pivots), sum(f$pivots[-1]),
              sum(f$kkt.rounds)))
  if (!identical(f$beta, fit$beta) || !identical(f$pivots, fit$pivots))
    cat("  !! fits differ between thread counts\n")
}
lower <- fit$objective - fit$gap
if (!is.null(clp_fits)) {
  m <- length(fit$lambda)
  rel <- (fit$objective - clp_fits$objective[seq_len(m)]) / abs(clp_fits$objective[seq_len(m)])
  cat(sprintf("  kestav() objective against CLP's optimum: largest relative difference %.1e\n",
              max(abs(rel))))
  cat(sprintf("  pivots kestav()/CLP over lambdas 2..%d: %.2f\n", m,
              sum(fit$pivots[-1]) / max(1, sum(clp_fits$pivots[2:m]))))
  if (per_lambda) {
    print(data.frame(k = seq_len(m), lambda = signif(fit$lambda, 4), df = fit$df,
                     kestav = fit$pivots, clp = clp_fits$pivots[seq_len(m)],
                     clp.s = clp_fits$seconds[seq_len(m)], working.set = fit$working.set,
                     kkt = fit$kkt.rounds, iter = fit$iterations), row.names = FALSE)
  }
}
if (run_conquer) {
  t_c <- system.time(cq <- conquer.reg(x, y, lambda = lambdas, tau = tau,
                                       penalty = "lasso"))[["elapsed"]]
  coef <- as.matrix(cq$coeff)
  ord <- order(lambdas)
  conquer_obj <- vapply(seq_along(lambdas), function(k) {
    cf <- coef[, match(k, ord)]
    objective(cf[1], cf[-1], lambdas[k])
  }, 0)
  best <- if (!is.null(clp_fits)) pmin(lower, clp_fits$objective) else lower
  rel <- (conquer_obj - best) / abs(best)
  cat(sprintf("  conquer.reg path: %.2f s, largest relative excess %.2e, median %.2e\n", t_c,
              max(rel), stats::median(rel)))
  for (k in names(times))
    cat(sprintf("  time ratio kestav()/conquer, threads %s: %.2f\n",
                if (k == "0") "all" else k, times[[k]] / t_c))
}
