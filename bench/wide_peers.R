# Wide designs side by side: kestav() at its defaults (working sets, crossover) against
# conquer's path mode, on the same standardized design and lambdas, in one run. The exact
# LP optima of these paths take hours, so each peer fit is scored against KESTAV's
# certified lower bound of the optimum, objective − certified gap: a peer's relative excess
# over it bounds its distance to the optimum from above and is within KESTAV's gap of it.
#
#   Rscript bench/wide_peers.R prefix nobs nvars [nlambda] [ratio] [screen]
# prefix.x (nvars × nobs doubles, column after column) and prefix.y as written by
# `kestav_bench --dump wide prefix`; the prefix "iid" simulates instead a design of
# independent standard normal columns with y = x_1 - x_2 + x_3 + t_3 noise (seed 1).
args <- commandArgs(trailingOnly = TRUE)
prefix <- args[1]
n <- as.integer(args[2])
p <- as.integer(args[3])
nlambda <- if (length(args) >= 4) as.integer(args[4]) else 50L
ratio <- if (length(args) >= 5) as.numeric(args[5]) else 0.01
screen <- if (length(args) >= 6) as.logical(args[6]) else TRUE
suppressPackageStartupMessages({
  library(KESTAV)
  library(conquer)
  invisible(loadNamespace("Matrix"))
})
if (prefix == "iid") {
  set.seed(1)
  x <- matrix(stats::rnorm(n * p), n, p)
  y0 <- x[, 1] - x[, 2] + x[, 3] + stats::rt(n, 3)
} else {
  x <- matrix(readBin(paste0(prefix, ".x"), "double", n * p), n, p)
}
x <- scale(x) * sqrt(n / (n - 1))  # unit mean square, as the benchmark's standardization
attr(x, "scaled:center") <- attr(x, "scaled:scale") <- NULL
y <- if (prefix == "iid") y0 else readBin(paste0(prefix, ".y"), "double", n)
tau <- 0.5
lmax <- kestav(x, y, tau = tau, nlambda = 2L, standardize = FALSE)$lambda[1]
lambdas <- lmax * ratio^((seq_len(nlambda) - 1) / (nlambda - 1))

check <- function(u) u * (tau - (u < 0))
objective <- function(b0, b, lam) mean(check(y - b0 - drop(x %*% b))) + lam * sum(abs(b))

t_k <- system.time(fit <- kestav(x, y, tau = tau, lambda = lambdas, standardize = FALSE,
                                 control = kestav.control(screen = screen)))[["elapsed"]]
lower <- fit$objective - fit$gap
t_c <- system.time(cq <- conquer.reg(x, y, lambda = lambdas, tau = tau,
                                     penalty = "lasso"))[["elapsed"]]
coef <- as.matrix(cq$coeff)
ord <- order(lambdas)
conquer_obj <- vapply(seq_along(lambdas), function(k) {
  cf <- coef[, match(k, ord)]
  objective(cf[1], cf[-1], lambdas[k])
}, 0)
rel <- function(v) (v - lower) / abs(lower)
cat(sprintf("problem %d x %d, %d lambdas down to %g lambda_max, screen %s\n", n, p, nlambda,
            ratio, screen))
cat(sprintf("kestav(): %.2f s, %d of %d fits exact, largest relative certified gap %.1e\n",
            t_k, sum(fit$exact), length(fit$lambda), max(fit$gap / abs(fit$objective))))
cat(sprintf("  working set: median %d, max %d of %d predictors; fits with more than one check: %d; pivots %d\n",
            as.integer(stats::median(fit$working.set)), max(fit$working.set), p,
            sum(fit$kkt.rounds > 1), sum(fit$pivots)))
cat(sprintf("conquer.reg path: %.2f s, largest relative excess over the certified optimum %.3f, median %.3f\n",
            t_c, max(rel(conquer_obj)), stats::median(rel(conquer_obj))))
cat(sprintf("time ratio kestav()/conquer: %.1f\n", t_k / t_c))
