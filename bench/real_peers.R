# kestav() at its defaults on small real data next to quantreg's rq.fit.lasso (one
# interior-point LP per lambda) on the same lambdas and objective, in one run. kestav()
# penalizes lambda * sum_j s_j |b_j| of a mean check loss (s_j the predictor's population
# standard deviation). rq.fit.lasso appends a row l_j e_j with response 0 per penalized
# coefficient and fits those rows at tau 0.5, so its penalty is sum_j 0.5 l_j |b_j| next to
# the summed check loss: l_j = 2 n lambda s_j, and l = 0 for the intercept. It is given the
# design centred and scaled by s (the same problems, which its Newton steps find less
# singular), and its coefficients are mapped back. Each time is the mean over enough
# repeats of the whole path to fill about a second; rq.fit.lasso's fits are scored against
# kestav()'s certified lower bound of each optimum (objective minus certified gap).
#
#   Rscript bench/real_peers.R [taus]     (default 0.5,0.9)
args <- commandArgs(trailingOnly = TRUE)
taus <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(0.5, 0.9)
suppressPackageStartupMessages({
  library(KESTAV)
  library(quantreg)
})
invisible(loadNamespace("Matrix"))
datasets <- list(
  Boston = function() {
    d <- MASS::Boston
    list(x = as.matrix(d[, names(d) != "medv"]), y = d$medv)
  },
  UScrime = function() {
    d <- MASS::UScrime
    list(x = as.matrix(d[, names(d) != "y"]), y = as.double(d$y))
  },
  barro = function() {
    e <- new.env()
    utils::data("barro", package = "quantreg", envir = e)
    d <- e$barro
    list(x = as.matrix(d[, names(d) != "y.net"]), y = d$y.net)
  }
)
# Mean seconds of one call of f, repeated until about `fill` seconds have passed.
mean_time <- function(f, fill = 1) {
  value <- f()
  reps <- 0L
  start <- proc.time()[["elapsed"]]
  repeat {
    f()
    reps <- reps + 1L
    spent <- proc.time()[["elapsed"]] - start
    if (spent >= fill) break
  }
  list(time = spent / reps, value = value, reps = reps)
}

cat("| data | n × p | tau | lambdas | kestav() s | certified | rq.fit.lasso s | ratio kestav/rq | rq worst excess |\n")
cat("|---|---|---:|---:|---:|---|---:|---:|---:|\n")
for (name in names(datasets)) {
  d <- datasets[[name]]()
  x <- d$x
  storage.mode(x) <- "double"
  y <- d$y
  n <- nrow(x)
  s <- sqrt(colMeans(sweep(x, 2, colMeans(x))^2))
  for (tau in taus) {
    k <- mean_time(function() kestav(x, y, tau = tau))
    fit <- k$value
    lambdas <- fit$lambda
    x1 <- cbind(1, x)
    xs <- cbind(1, sweep(sweep(x, 2, colMeans(x)), 2, s, "/"))
    rq <- mean_time(function() lapply(lambdas, function(l) {
      cf <- rq.fit.lasso(xs, y, tau = tau, lambda = c(0, rep(2 * n * l, ncol(x))))$coefficients
      b <- cf[-1] / s
      c(cf[1] - sum(b * colMeans(x)), b)
    }))
    check <- function(u) u * (tau - (u < 0))
    obj_rq <- vapply(seq_along(lambdas), function(m) {
      cf <- rq$value[[m]]
      mean(check(y - drop(x1 %*% cf))) + lambdas[m] * sum(abs(cf[-1]) * s)
    }, 0)
    lower <- fit$objective - fit$gap
    certified <- sum(fit$exact | fit$gap <= 1e-6 * abs(fit$objective))
    cat(sprintf("| %s | %d × %d | %.1f | %d | %.4f | %d/%d | %.4f | %.2f | %.1e |\n", name, n,
                ncol(x), tau, length(lambdas), k$time, certified, length(lambdas), rq$time,
                k$time / rq$time, max((obj_rq - lower) / abs(lower))))
  }
}
