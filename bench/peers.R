# Runs one peer solver of the comparison (bench/compare_peers.py) along a lambda path.
#
#   Rscript bench/peers.R method prefix nobs nvars tau lambdas.bin out.bin
#
# method: "quantreg" (rq.fit.lasso, one interior-point LP per lambda), "conquer"
# (conquer.reg with the whole sequence, its own path), or "kestav-cd" / "kestav-linearized"
# (this package's kestav() with the given sequence, standardize = FALSE and every other
# setting at its default; the package must be on R_LIBS). prefix.x (column-major) and prefix.y
# hold the standardized design and the response; lambdas.bin holds the peer's own lambda
# values in path order (already converted from KESTAV's objective by the caller). For every
# lambda, in path order, out.bin receives the intercept and the nvars coefficients as
# doubles, written as soon as they are known, so that a run stopped at the time cap leaves
# the fits it finished. The fitting time in seconds (data input excluded) is printed last.
args <- commandArgs(trailingOnly = TRUE)
method <- args[1]
prefix <- args[2]
n <- as.integer(args[3])
p <- as.integer(args[4])
tau <- as.numeric(args[5])
lambdas <- readBin(args[6], "double", n = 1e6)
out <- file(args[7], "wb")

x <- matrix(readBin(paste0(prefix, ".x"), "double", n = n * p), n, p)
y <- readBin(paste0(prefix, ".y"), "double", n = n)

emit <- function(coef) {
  writeBin(as.double(coef), out)
  flush(out)
}

if (method == "quantreg") {
  suppressPackageStartupMessages(library(quantreg))
  x1 <- cbind(1, x)
  start <- proc.time()[["elapsed"]]
  for (lam in lambdas) {
    # A vector of penalties: 0 for the intercept column, lam for every predictor.
    fit <- rq.fit.lasso(x1, y, tau = tau, lambda = c(0, rep(lam, p)))
    emit(fit$coefficients)
  }
} else if (method == "conquer") {
  suppressPackageStartupMessages(library(conquer))
  start <- proc.time()[["elapsed"]]
  fit <- conquer.reg(x, y, lambda = lambdas, tau = tau, penalty = "lasso")
  coef <- as.matrix(fit$coeff)
  # conquer sorts a sequence in ascending order; map its columns back to path order.
  ord <- order(lambdas)
  for (k in seq_along(lambdas)) emit(coef[, match(k, ord)])
} else if (method %in% c("kestav-cd", "kestav-linearized")) {
  suppressPackageStartupMessages(library(KESTAV))
  start <- proc.time()[["elapsed"]]
  fit <- kestav(x, y, tau = tau, lambda = lambdas, standardize = FALSE,
                solver = sub("kestav-", "", method, fixed = TRUE))
  beta <- as.matrix(fit$beta)
  for (k in seq_along(fit$lambda)) emit(c(fit$a0[k], beta[, k]))
} else {
  stop("unknown method ", method)
}
elapsed <- proc.time()[["elapsed"]] - start
close(out)
cat(sprintf("elapsed=%.6f\n", elapsed))
