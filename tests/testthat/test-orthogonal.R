# Orthogonal-score intervals: with every control kept, the double-selection estimate is the
# density-weighted quantile regression (quantreg), its instrument the weighted
# least-squares residual (lm), the score's variance tau (1 - tau) En[v^2] with
# 1 / En[v^2] the (j, j) element of n (X' F^2 X)^{-1} (solve()), and its slope Powell's
# kernel sum over the residuals near 0; the nuisance lasso meets its optimality
# conditions; in a low dimension the intervals agree with quantreg's kernel ones on the full model.

orth_data <- function(n, p, seed, noise = function(n) rt(n, 3)) {
  set.seed(seed)
  z <- matrix(rnorm(n * p), n)
  x <- z + 0.5 * cbind(0, z[, -p, drop = FALSE])
  colnames(x) <- paste0("x", seq_len(p))
  list(x = x, y = drop(x %*% c(2, -1, 1.5, rep(0, p - 3))[seq_len(p)]) + noise(n))
}

test_that("with every control kept the estimate and standard error are the weighted quantile regression's", {
  skip_if_not_installed("quantreg")
  d <- orth_data(60, 3, 5)
  tau <- 0.4
  fit <- KESTAV::kestav(d$x, d$y, tau = tau, lambda = c(0.5, 1e-4))
  expect_true(all(fit$beta[, 2] != 0))
  X <- cbind(1, d$x)
  h <- quantreg::bandwidth.rq(tau, 60, hs = TRUE)
  dq <- drop(X %*% (quantreg::rq.fit(X, d$y, tau + h)$coefficients -
                      quantreg::rq.fit(X, d$y, tau - h)$coefficients))
  r <- drop(d$y - X %*% quantreg::rq.fit(X, d$y, tau)$coefficients)
  dens <- list(nid = ifelse(dq > 0, 2 * h / dq, 0),
               iid = rep(2 * h / diff(quantile(r, c(tau - h, tau + h), type = 1)), 60))
  for (density in names(dens)) {
    f <- dens[[density]]
    tab <- summary(fit, s = 1e-4, se = "orthogonal", parm = c("x1", "x3"),
                   density = density, lambda.d = 0)$coefficients
    use <- f > 0
    ref <- suppressWarnings(quantreg::rq(d$y[use] ~ d$x[use, ], tau = tau,
                                         weights = f[use]))$coefficients
    r <- drop(d$y - X %*% ref)
    basic <- abs(r) < 1e-9
    expect_identical(sum(basic[use]), 4L)
    k <- (qnorm(tau + h) - qnorm(tau - h)) * min(sd(r), IQR(r) / 1.34)
    near <- abs(r) <= k & !basic
    ev2 <- 1 / (60 * diag(solve(crossprod(f * X))))
    se <- vapply(c(2, 4), function(j) {
      v <- f * residuals(lm(X[, j] ~ X[, -c(1, j)], weights = f^2))
      expect_equal(mean(v^2), ev2[[j]], tolerance = 1e-8)
      slope <- sum((X[, j] * v)[near]) / (2 * k * (60 - sum(basic)))
      sqrt(tau * (1 - tau) * mean(v^2) / 60) / slope
    }, 0)
    expect_equal(tab$term, c("x1", "x3"))
    expect_equal(tab$estimate, unname(ref[c(2, 4)]), tolerance = 1e-8)
    expect_equal(tab$std.error, se, tolerance = 1e-8)
    expect_equal(tab$conf.high - tab$estimate, qnorm(0.975) * tab$std.error)
    expect_identical(tab$controls, c(2L, 2L))
  }
})

test_that("the nuisance lasso meets its optimality conditions", {
  set.seed(8)
  X <- matrix(rnorm(50 * 12), 50)
  y <- X[, 2] - 0.5 * X[, 7] + rnorm(50)
  load <- runif(12, 0.5, 2)
  g <- KESTAV:::weighted_lasso(X, y, lambda = 30, loading = load)
  grad <- drop(crossprod(X, y - X %*% g))
  on <- g != 0
  expect_true(any(on) && any(!on))
  expect_equal(grad[on], sign(g[on]) * 30 * load[on] / 2, tolerance = 1e-7)
  expect_true(all(abs(grad[!on]) <= 30 * load[!on] / 2 + 1e-9))
})

test_that("in a low dimension the intervals agree with quantreg's on the full model", {
  skip_if_not_installed("quantreg")
  d <- orth_data(1500, 5, 12, noise = rnorm)
  fit <- KESTAV::kestav(d$x, d$y, tau = 0.5, nlambda = 20)
  ci <- confint(fit, parm = 1:5, s = "BIC", se = "orthogonal")
  ref <- suppressWarnings(quantreg::summary.rq(quantreg::rq(d$y ~ d$x, tau = 0.5),
                                               se = "ker"))$coefficients[-1, ]
  half <- qnorm(0.975) * ref[, 2]
  expect_identical(rownames(ci), colnames(d$x))
  expect_true(all(abs(rowMeans(ci) - ref[, 1]) < 0.25 * half))
  # both slopes are Powell kernel estimates; the weights are nearly constant here
  expect_true(all(abs((ci[, 2] - ci[, 1]) / (2 * half) - 1) < 0.12))
  expect_true(all(is.finite(ci)))
})

test_that("a fit without an intercept gets the intervals of one with it when the truth has none", {
  skip_if_not_installed("quantreg")
  d <- orth_data(400, 5, 9)
  with <- KESTAV::kestav(d$x, d$y, nlambda = 15)
  without <- KESTAV::kestav(d$x, d$y, nlambda = 15, intercept = FALSE)
  a <- confint(with, parm = c("x1", "x4"), s = "BIC", se = "orthogonal")
  b <- confint(without, parm = c("x1", "x4"), s = "BIC", se = "orthogonal")
  expect_true(all(abs((b[, 2] - b[, 1]) / (a[, 2] - a[, 1]) - 1) < 0.25))
  expect_true(all(abs(rowMeans(b) - rowMeans(a)) < 0.25 * (a[, 2] - a[, 1])))
})

test_that("cross-validated fits, several levels and tidy() reach the orthogonal score", {
  skip_if_not_installed("quantreg")
  d <- orth_data(120, 6, 4)
  cv <- KESTAV::cv.kestav(d$x, d$y, nlambda = 8, nfolds = 4, progress = FALSE)
  lam <- cv$lambda.min
  direct <- confint(cv$kestav.fit, parm = c("x2", "x6"), s = lam, se = "orthogonal")
  expect_equal(confint(cv, parm = c("x2", "x6"), s = "lambda.min", se = "orth"), direct)
  tf <- KESTAV::kestav.taus(d$x, d$y, tau = c(0.3, 0.7), nlambda = 8, progress = FALSE)
  levels <- confint(tf, parm = 4, s = "BIC", se = "orthogonal")
  expect_equal(levels[["tau=0.7"]],
               confint(tf$fits[[2]], parm = "x4", s = "BIC", se = "orthogonal"))
  skip_if_not_installed("generics")
  td <- generics::tidy(cv$kestav.fit, conf.int = TRUE, s = lam, se = "orthogonal",
                       parm = c("x2", "x6"))
  expect_equal(td$conf.low, unname(direct[, 1]))
  expect_identical(td$method, c("orthogonal", "orthogonal"))
})

test_that("orthogonal-score requests the fit cannot serve are refused, naming the argument", {
  skip_if_not_installed("quantreg")
  d <- orth_data(40, 4, 2)
  fit <- KESTAV::kestav(d$x, d$y, nlambda = 5)
  wfit <- KESTAV::kestav(d$x, d$y, nlambda = 5, weights = rep(1:2, 20))
  cases <- list(
    list(quote(confint(wfit, parm = "x1", se = "orthogonal")), "'se' = \"orthogonal\" is not available for fits with observation weights"),
    list(quote(confint(fit, parm = "x9", se = "orthogonal")), "'parm' must name predictors"),
    list(quote(confint(fit, parm = "(Intercept)", se = "orthogonal")), "'parm' must name predictors"),
    list(quote(confint(fit, parm = 7, se = "orthogonal")), "'parm' must name predictors"),
    list(quote(confint(fit, parm = "x1", se = "orthogonal", density = "ker")), "'density' must be one of"),
    list(quote(confint(fit, parm = "x1", se = "orthogonal", lambda.d = -1)), "'lambda.d' must be non-negative"),
    list(quote(vcov(fit, se = "orthogonal")), "'se' = \"orthogonal\" gives one coefficient's standard error"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})
