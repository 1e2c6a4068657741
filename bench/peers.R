# Runs one peer solver of the comparison (bench/compare_peers.py) along a lambda path, or
# provides a real data set and the lambdas kestav() computes for it.
#
#   Rscript bench/peers.R method prefix nobs nvars tau lambdas.bin out.bin
#   Rscript bench/peers.R data dataset prefix
#   Rscript bench/peers.R lambdas prefix nobs nvars tau out.bin
#
# method: "quantreg" (rq.fit.lasso, one interior-point LP per lambda), "conquer"
# (conquer.reg with the whole sequence, its own path), "kestav-cd" / "kestav-linearized"
# (this package's kestav() with the given sequence, standardize = FALSE and every other
# setting at its default; the package must be on R_LIBS) or "kestav-cd-nocrossover" /
# "kestav-linearized-nocrossover" (the same with kestav.control(crossover = FALSE); when the
# installed package has no such argument, "skipped=1" is printed and nothing is fitted).
# prefix.x (column-major) and prefix.y hold the standardized design and the response;
# lambdas.bin holds the peer's own lambda values in path order (already converted from
# KESTAV's objective by the caller). For every lambda, in path order, out.bin receives the
# intercept and the nvars coefficients as doubles, written as soon as they are known, so
# that a run stopped at the time cap leaves the fits it finished. The kestav() methods also
# write, when the fit object has them, out.bin.stats: per fit the iterations, pivots, exact
# (0/1), certified gap and objective as doubles. The fitting time in seconds (data input
# excluded) is printed last; the kestav() methods print before it the time of loading the
# Matrix namespace (load=), which is kept out of the fitting time.
#
# data: writes the raw design and the response of a real data set (see datasets below) to
# prefix.x and prefix.y and prints nobs and nvars. lambdas: kestav() on the raw design
# prefix.x with every setting at its default (the standardization included) writes its
# lambda sequence to out.bin and prints the lambda.min.ratio it used.
args <- commandArgs(trailingOnly = TRUE)
method <- args[1]

# The real data sets: a response and the other columns as the design.
datasets <- list(
  boston = function() {
    d <- MASS::Boston
    list(x = as.matrix(d[, names(d) != "medv"]), y = d$medv)
  },
  uscrime = function() {
    d <- MASS::UScrime
    list(x = as.matrix(d[, names(d) != "y"]), y = d$y)
  },
  barro = function() {
    e <- new.env()
    utils::data("barro", package = "quantreg", envir = e)
    d <- e$barro
    list(x = as.matrix(d[, names(d) != "y.net"]), y = d$y.net)
  }
)

if (method == "data") {
  d <- datasets[[args[2]]]()
  storage.mode(d$x) <- "double"
  writeBin(as.double(d$x), paste0(args[3], ".x"))
  writeBin(as.double(d$y), paste0(args[3], ".y"))
  cat(sprintf("nobs=%d nvars=%d\n", nrow(d$x), ncol(d$x)))
  quit(save = "no")
}

prefix <- args[2]
n <- as.integer(args[3])
p <- as.integer(args[4])
tau <- as.numeric(args[5])
x <- matrix(readBin(paste0(prefix, ".x"), "double", n = n * p), n, p)
y <- readBin(paste0(prefix, ".y"), "double", n = n)

if (method == "lambdas") {
  suppressPackageStartupMessages(library(KESTAV))
  fit <- kestav(x, y, tau = tau)
  writeBin(as.double(fit$lambda), args[6])
  cat(sprintf("ratio=%.17g nlambda=%d\n", fit$settings$lambda.min.ratio,
              length(fit$lambda)))
  quit(save = "no")
}

lambdas <- readBin(args[6], "double", n = 1e6)
outfile <- args[7]
out <- file(outfile, "wb")
matrix_load <- NA_real_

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
} else if (grepl("^kestav-", method)) {
  suppressPackageStartupMessages(library(KESTAV))
  # kestav() builds its coefficient matrix with Matrix, whose namespace R loads at the first
  # use (about half a second). It is loaded here, outside the timer, as library() loads the
  # peers' packages (quantreg with SparseM) outside theirs; the time is reported apart.
  matrix_load <- system.time(loadNamespace("Matrix"))[["elapsed"]]
  solver <- sub("^kestav-([a-z]+).*$", "\\1", method)
  control <- kestav.control()
  if (grepl("-nocrossover$", method)) {
    if (!"crossover" %in% names(formals(kestav.control))) {
      close(out)
      cat("skipped=1\n")
      quit(save = "no")
    }
    control <- kestav.control(crossover = FALSE)
  }
  start <- proc.time()[["elapsed"]]
  fit <- kestav(x, y, tau = tau, lambda = lambdas, standardize = FALSE, solver = solver,
                control = control)
  beta <- as.matrix(fit$beta)
  for (k in seq_along(fit$lambda)) emit(c(fit$a0[k], beta[, k]))
  if (all(c("iterations", "pivots", "exact", "gap", "objective") %in% names(fit))) {
    stats <- rbind(fit$iterations, fit$pivots, as.double(fit$exact), fit$gap, fit$objective)
    writeBin(as.double(stats), paste0(outfile, ".stats"))
  }
} else {
  stop("unknown method ", method)
}
elapsed <- proc.time()[["elapsed"]] - start
close(out)
if (!is.na(matrix_load)) cat(sprintf("load=%.6f\n", matrix_load))
cat(sprintf("elapsed=%.6f\n", elapsed))
