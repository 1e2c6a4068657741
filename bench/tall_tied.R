# kestav() at its defaults on tied data (binary predictors, a whole-number response) next to
# the same data with identical rows merged by hand into weights, in one run: the merged rows
# are fitted at the lambdas kestav() chose for the rows as given. Each fit is scored by its own
# certificate and by the objective of its coefficients on the rows as given.
#
#   Rscript bench/tall_tied.R [nobs,...] [threads] [repeats] [nlambda]
# Defaults: 1e4 and 1e5 rows, 8 Bernoulli(0.5) predictors, y = round(x b + N(0, 1)),
# tau 0.5, threads 0 (every core), the fastest of 3 runs of each fit, kestav()'s default
# number of lambdas (100).
args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e4, 1e5)
threads <- if (length(args) >= 2) as.integer(args[2]) else 0L
repeats <- if (length(args) >= 3) as.integer(args[3]) else 3L
nlambda <- if (length(args) >= 4) as.integer(args[4]) else 100L
suppressPackageStartupMessages(library(KESTAV))
invisible(loadNamespace("Matrix"))
tau <- 0.5
check <- function(u) u * (tau - (u < 0))

# The fastest of `repeats` runs of expr, and the value of the last.
timed <- function(expr_fn) {
  best <- Inf
  for (i in seq_len(repeats)) {
    t <- system.time(value <- expr_fn())[["elapsed"]]
    best <- min(best, t)
  }
  list(time = best, value = value)
}
# Objective of every fit on the rows as given, on the scale kestav() penalizes (the
# default standardization: coefficients times the predictors' population standard
# deviations).
original_objective <- function(fit, x, y, scale) {
  beta <- as.matrix(fit$beta)
  vapply(seq_along(fit$lambda), function(k)
    mean(check(y - fit$a0[k] - drop(x %*% beta[, k]))) +
      fit$lambda[k] * sum(abs(beta[, k] * scale)), 0)
}
# "exact / certified of all": exact vertices, and fits exact or within a relative gap of 1e-6.
certified <- function(fit)
  sprintf("%d / %d of %d", sum(fit$exact), sum(fit$exact | fit$gap <= 1e-6 * abs(fit$objective)),
          length(fit$lambda))

ctl <- kestav.control(threads = threads)
cat(sprintf("tau %.1f, kestav()'s %d computed lambdas, threads %s, fastest of %d runs\n\n",
            tau, nlambda, if (threads == 0) "all" else threads, repeats))
cat("| rows | distinct | kestav() defaults s | merged by hand s (merge s) | ratio | exact / certified, defaults; by hand | pivots | largest rel. objective diff | largest coef diff |\n")
cat("|---:|---:|---:|---:|---:|---|---|---:|---:|\n")
for (n in sizes) {
  set.seed(1)
  p <- 8L
  x <- matrix(stats::rbinom(n * p, 1, 0.5), n, p)
  storage.mode(x) <- "double"
  b <- c(1, -1, 0.5, 0, 0, 2, 0, 0)
  y <- round(drop(x %*% b) + stats::rnorm(n))
  scale <- sqrt(colMeans(sweep(x, 2, colMeans(x))^2))
  plain <- timed(function() kestav(x, y, tau = tau, nlambda = nlambda, control = ctl))
  merge_time <- system.time({
    key <- do.call(paste, c(as.data.frame(cbind(x, y)), sep = "\r"))
    first <- !duplicated(key)
    group <- match(key, key[first])
    xm <- x[first, , drop = FALSE]
    ym <- y[first]
    w <- as.double(tabulate(group, sum(first)))
  })[["elapsed"]]
  # Whole-number weights standardize as the rows they stand for (the weighted population
  # standard deviation), so the merged call solves the same problems. It takes the lambdas
  # of the rows as given: the computed lambda_max of tied data (an intercept on a tied
  # quantile) is a value at which every coefficient is 0, not the smallest such value,
  # and differs slightly between the two forms of the data.
  merged <- timed(function() kestav(xm, ym, tau = tau, weights = w, lambda = plain$value$lambda,
                                    control = ctl))
  fm <- merged$value
  fp <- plain$value
  op <- original_objective(fp, x, y, scale)
  om <- original_objective(fm, x, y, scale)
  cat(sprintf("| %g | %d | %.3f | %.3f (%.3f) | %.2f | %s; %s | %d, %d | %.1e | %.1e |\n",
              n, sum(first), plain$time, merged$time, merge_time, plain$time / merged$time,
              certified(fp), certified(fm),
              sum(fp$pivots), sum(fm$pivots), max(abs(op - om) / abs(om)),
              max(abs(as.matrix(fp$beta) - as.matrix(fm$beta)))))
}
