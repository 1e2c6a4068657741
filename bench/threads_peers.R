# kestav() at 1, 4 and every thread next to conquer's path mode, in one run, on the
# benchmark's classes of problems: independent and AR(1) columns, wide and tall, and tied
# data (binary predictors, an integer response). Each fit is scored against KESTAV's
# certified lower bound of the optimum (objective − certified gap), so a peer's relative
# excess over it bounds its distance to the optimum from above.
#
#   Rscript bench/threads_peers.R problem [nlambda] [threads,...]
# problem: iid5000x200, ar500x2000, iid1000x10000, tied10000, tied100000, tall1000000.
args <- commandArgs(trailingOnly = TRUE)
problem <- args[1]
nlambda <- if (length(args) >= 2) as.integer(args[2]) else 50L
threads <- if (length(args) >= 3) as.integer(strsplit(args[3], ",")[[1]]) else c(1L, 4L, 0L)
suppressPackageStartupMessages({
  library(KESTAV)
  library(conquer)
})
set.seed(1)
simulate <- function(problem) {
  if (grepl("^tied", problem)) {
    n <- as.integer(sub("tied", "", problem))
    x <- matrix(stats::rbinom(n * 8, 1, 0.5), n, 8)
    y <- stats::rpois(n, exp(0.3 + 0.4 * x[, 1] - 0.3 * x[, 2] + 0.2 * x[, 3]))
    return(list(x = x, y = as.double(y)))
  }
  dims <- as.integer(strsplit(sub("^[a-z]+", "", problem), "x")[[1]])
  n <- dims[1]
  p <- if (length(dims) > 1) dims[2] else 20L
  if (grepl("^ar", problem)) {
    x <- matrix(0, n, p)
    x[, 1] <- stats::rnorm(n)
    for (j in 2:p) x[, j] <- 0.5 * x[, j - 1] + sqrt(0.75) * stats::rnorm(n)
  } else {
    x <- matrix(stats::rnorm(n * p), n, p)
  }
  list(x = x, y = x[, 1] - x[, 2] + x[, 3] + stats::rt(n, 3))
}
d <- simulate(problem)
x <- scale(d$x) * sqrt(nrow(d$x) / (nrow(d$x) - 1))
attr(x, "scaled:center") <- attr(x, "scaled:scale") <- NULL
y <- d$y
tau <- 0.5
lmax <- kestav(x, y, tau = tau, nlambda = 2L, standardize = FALSE)$lambda[1]
lambdas <- lmax * 0.01^((seq_len(nlambda) - 1) / (nlambda - 1))
check <- function(u) u * (tau - (u < 0))
objective <- function(b0, b, lam) mean(check(y - b0 - drop(x %*% b))) + lam * sum(abs(b))

cat(sprintf("%s: %d x %d, %d lambdas to 0.01 lambda_max, %d distinct rows\n", problem,
            nrow(x), ncol(x), nlambda, if (ncol(x) <= 20) nrow(unique(cbind(x, y))) else NA))
lower <- NULL
for (k in threads) {
  t <- system.time(fit <- kestav(x, y, tau = tau, lambda = lambdas, standardize = FALSE,
                                 control = kestav.control(threads = k)))[["elapsed"]]
  if (is.null(lower)) lower <- fit$objective - fit$gap
  cat(sprintf("  kestav() threads %s: %.2f s, %d of %d exact, largest rel. gap %.1e, pivots %d\n",
              if (k == 0) "all" else k, t, sum(fit$exact), length(fit$lambda),
              max(fit$gap / abs(fit$objective)), sum(fit$pivots)))
}
t_c <- system.time(cq <- conquer.reg(x, y, lambda = lambdas, tau = tau,
                                     penalty = "lasso"))[["elapsed"]]
coef <- as.matrix(cq$coeff)
ord <- order(lambdas)
conquer_obj <- vapply(seq_along(lambdas), function(k) {
  cf <- coef[, match(k, ord)]
  objective(cf[1], cf[-1], lambdas[k])
}, 0)
rel <- (conquer_obj - lower) / abs(lower)
cat(sprintf("  conquer.reg path: %.2f s, largest relative excess %.2e, median %.2e\n", t_c,
            max(rel), stats::median(rel)))
