# The default solver settings: they converge along the default path on real and simulated
# data of very different scales, close to the exact optimum, and the fit does not depend
# on the units of the response.

# Real data at a reduced size and simulated designs, with responses from about 1e-3 to
# 1e4 in scale.
defaults_problems <- function() {
  data("Boston", package = "MASS", envir = environment())
  set.seed(7)
  b <- Boston[sample(nrow(Boston), 100), ]
  set.seed(8)
  xw <- matrix(rnorm(30 * 60), 30)                      # wide: p = 2n
  xh <- matrix(rnorm(80 * 8), 80)                       # Cauchy noise
  list(
    Boston = list(x = as.matrix(b[, names(b) != "medv"]), y = b$medv),
    mtcars = list(x = as.matrix(mtcars[, -1]), y = mtcars$mpg),
    longley = list(x = as.matrix(longley[, -7]), y = longley$Employed),
    wide = list(x = xw, y = 1e-3 * (2 * xw[, 1] - xw[, 2] + rnorm(30))),
    heavy = list(x = xh, y = 1e4 * (xh[, 1] - 0.5 * xh[, 3] + rcauchy(80))))
}

test_that("the default path converges on real and simulated data of any scale, near the LP optimum", {
  skip_if_not_installed("MASS")
  iface_skip_without_scipy()
  problems <- list()
  checks <- list()
  sets <- defaults_problems()
  for (name in names(sets)) for (solver in c("cd", "linearized")) {
    x <- sets[[name]]$x
    y <- sets[[name]]$y
    label <- paste(name, solver)
    # the default path but for its length, which only spaces the lambdas wider apart
    expect_no_warning(fit <- KESTAV::kestav(x, y, nlambda = 30, solver = solver))
    expect_identical(fit$errflag, 0L, label = label)
    expect_length(fit$lambda, 30L)
    v <- apply(x, 2, iface_pop_sd)
    for (k in c(5L, 15L, 30L)) {
      problems[[length(problems) + 1L]] <-
        iface_problem("lp", n = nrow(x), p = ncol(x), tau = 0.5, lambda = fit$lambda[k],
                      lam2 = 0, intercept = 1, w1 = v, w2 = v^2, y = y, x = x)
      checks[[length(checks) + 1L]] <- list(label = paste(label, "lambda", k),
        got = iface_objective(fit$a0[k], as.numeric(fit$beta[, k]), x, y, 0.5,
                              fit$lambda[k], 0, v, v^2))
    }
  }
  opt <- iface_reference(problems)
  for (i in seq_along(checks)) {
    gap <- (checks[[i]]$got - opt[i]) / opt[i]
    expect_gt(gap, -1e-7, label = checks[[i]]$label)      # not below the optimum
    expect_lt(gap, 1e-3, label = checks[[i]]$label)
  }
})

test_that("scaling y by 1e-3 or 1e3 (lam2 by the inverse) scales the whole fit exactly", {
  # 41 observations: with tau * n not a whole number the fits are unique, so that a vertex
  # fit cannot move to another optimal vertex on a rounding difference.
  d <- iface_data(nobs = 41)
  for (solver in c("cd", "linearized")) for (lam2 in c(0, 0.3)) {
    # with lam2 > 0 no fit is a vertex, and fits with a known gap above 1e-6 warn
    fit <- suppressWarnings(
      KESTAV::kestav(d$x, d$y, tau = 0.3, lam2 = lam2, nlambda = 15, solver = solver))
    for (c in c(1e-3, 1e3)) {
      label <- sprintf("%s, lam2 = %g, y * %g", solver, lam2, c)
      g <- suppressWarnings(KESTAV::kestav(d$x, c * d$y, tau = 0.3, lam2 = lam2 / c,
                                           nlambda = 15, solver = solver))
      expect_equal(g$lambda, fit$lambda, tolerance = 1e-12, label = label)
      expect_equal(g$beta / c, fit$beta, tolerance = 1e-10, label = label)
      expect_equal(g$a0 / c, fit$a0, tolerance = 1e-10, label = label)
      expect_equal(g$loss / c, fit$loss, tolerance = 1e-10, label = label)
    }
  }
})

test_that("the coordinate-descent tolerance follows eps unless it is given", {
  d <- iface_data(nobs = 20)
  expect_equal(kestav.control()$epscd, 9e-14)
  expect_equal(kestav.control(eps = c(1e-5, 1e-3))$epscd, 1e-12)
  expect_equal(kestav.control(eps = c(1e-20, 1e-20))$epscd, 1e-30)   # the smallest accepted
  expect_equal(kestav.control(eps = c(1e-5, 1e-5), epscd = 1e-10)$epscd, 1e-10)
  fit <- KESTAV::kestav(d$x, d$y, nlambda = 5, control = kestav.control(eps = c(1e-6, 1e-6)))
  expect_equal(fit$settings$epscd, 1e-14)
  expect_equal(fit$settings$maxiter, 100000L)
  expect_equal(fit$settings$sigma, rep(3 / 20, 5))
  lin <- KESTAV::kestav(d$x, d$y, nlambda = 5, solver = "linearized")
  expect_equal(lin$settings$maxiter, 1000000L)
  expect_equal(lin$settings$sigma, rep(0.01 * 20 / lin$settings$eigmax, 5))
})
