# kestav() and its methods against direct calls of the routines and against the exact
# optimum of small problems.

test_that("with crossover off a fit holds what a direct call of the entry point returns, on the caller's scale", {
  d <- iface_data()
  x <- d$x
  y <- d$y
  pf <- c(1, 0.5, 2, 1, 1)
  x0 <- x; y0 <- y; pf0 <- pf
  m0 <- median(y)                   # the interface centres y by its median
  s <- mean(abs(y - m0))            # and divides it by this robust scale
  n <- nrow(x); p <- ncol(x)
  for (solver in c("cd", "linearized")) {
    fit <- KESTAV::kestav(x, y, tau = 0.3, lam2 = 0.2, nlambda = 8, lambda.min.ratio = 0.02,
                          penalty.factor = pf, exclude = 5, solver = solver,
                          control = kestav.control(crossover = FALSE))
    sigma <- if (solver == "cd") 3 / n else 0.01 * n     # the defaults
    args <- list(tau = 0.3, lam2 = 0.2 * s, nobs = n, nvars = p, x = x, y = (y - m0) / s,
                 # kestav() rescales the factors to sum to p, as glmnet does
                 exclude = c(1L, 5L), pfl1 = pf * p / sum(pf), pfl2 = rep(1, p),
                 maxdf = p + 1L,
                 maxvars = p, nlambda = 8L, lminratio = 0.02, lambdas = double(8),
                 eps = c(3e-6, 3e-6), stdflag = 1L, intflag = 1L,
                 maxiter = if (solver == "cd") 100000L else 1000000L,
                 nfit = 0L, b0 = double(8), beta = double(p * 8), betaidx = integer(p),
                 betacnt = integer(8), lamout = double(8), niter = 0L, errflag = 0L,
                 sigma = rep(sigma, 8))
    tail <- if (solver == "cd") list(lamonly = 0L, epscd = 9e-14, trace = 0L)
            else list(gamma = 1, lamonly = 0L, eigmax = 0, trace = 0L)
    r <- do.call(.C, c(list(if (solver == "cd") "qraenet_" else "qraenetv_"), args, tail,
                       list(PACKAGE = "KESTAV")))
    expect_equal(r$errflag, 0L)
    expect_equal(length(fit$lambda), r$nfit)
    bmat <- matrix(r$beta, p)
    dense <- matrix(0, p, r$nfit)
    for (m in seq_len(r$nfit)) {
      k <- seq_len(r$betacnt[m])
      dense[r$betaidx[k], m] <- bmat[k, m]
    }
    expect_equal(unname(as.matrix(fit$beta)), dense * s, tolerance = 1e-12)
    expect_equal(unname(fit$a0), r$b0[seq_len(r$nfit)] * s + m0, tolerance = 1e-12)
    expect_equal(fit$lambda[-1], r$lamout[2:r$nfit], tolerance = 1e-14)
    expect_equal(r$lamout[1], 9.9e30)
    # the placeholder becomes lambda_max = lambda_2 / alpha
    expect_equal(fit$lambda[1], r$lamout[2] / 0.02^(1 / 7), tolerance = 1e-14)
    expect_equal(fit$niter, r$niter)
    expect_equal(sum(fit$iterations), r$niter)
    expect_true(all(!fit$exact) && all(fit$pivots == 0L))
    expect_true(all(fit$beta[5, ] == 0))
  }
  expect_identical(x, x0)
  expect_identical(y, y0)
  expect_identical(pf, pf0)
})

test_that("the first lambda is the largest useful one: all penalized coefficients are 0 there and not below", {
  iface_skip_without_scipy()
  d <- iface_data()
  x <- d$x; y <- d$y; n <- nrow(x)
  sdv <- apply(x, 2, iface_pop_sd)
  ctl <- kestav.control(eps = c(1e-7, 1e-7), epscd = 1e-12, maxiter = 1e6)
  fit <- KESTAV::kestav(x, y, tau = 0.6, nlambda = 5, control = ctl)
  expect_true(all(fit$beta[, 1] == 0))
  kkt <- function(lambda)
    iface_problem("kkt", n = n, p = ncol(x), tau = 0.6, lambda = lambda, lam2 = 0,
                  intercept = 1, w1 = rep(1, ncol(x)), w2 = rep(1, ncol(x)), y = y,
                  x = x / rep(sdv, each = n), r = y - fit$a0[1], beta = rep(0, ncol(x)),
                  delta = 1e-6 * mean(abs(y)))
  t <- iface_reference(list(kkt(fit$lambda[1]), kkt(0.9 * fit$lambda[1])))
  expect_lt(t[1], 1e-6 * fit$lambda[1])
  expect_gt(t[2], 0.05 * fit$lambda[1])
})

test_that("fits reach the exact optimum: the LP minimum for lam2 = 0, the optimality conditions for lam2 > 0", {
  iface_skip_without_scipy()
  d <- iface_data()
  x <- d$x; y <- d$y; n <- nrow(x); p <- ncol(x)
  sdv <- apply(x, 2, iface_pop_sd)
  pf <- c(1, 2, 0.5, 1, 0)                 # the last predictor is unpenalized
  used <- pf * p / sum(pf)                 # kestav() rescales them to sum to p
  ctl <- kestav.control(eps = c(1e-7, 1e-7), epscd = 1e-12, maxiter = 1e6)
  cases <- expand.grid(solver = c("cd", "linearized"), lam2 = c(0, 0.4),
                       standardize = c(TRUE, FALSE), stringsAsFactors = FALSE)
  problems <- list()
  checks <- list()
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    v <- if (cs$standardize) sdv else rep(1, p)   # penalty weights on the caller's scale
    fit <- KESTAV::kestav(x, y, tau = 0.3, lam2 = cs$lam2, nlambda = 6,
                          lambda.min.ratio = 0.02, penalty.factor = pf,
                          standardize = cs$standardize, solver = cs$solver, control = ctl)
    label <- paste(cs, collapse = "/")
    for (k in c(2, 4, 6)) {
      b <- as.numeric(fit$beta[, k])
      lam <- fit$lambda[k]
      if (cs$lam2 == 0) {
        problems[[length(problems) + 1]] <-
          iface_problem("lp", n = n, p = p, tau = 0.3, lambda = lam, lam2 = 0, intercept = 1,
                        w1 = used * v, w2 = v^2, y = y, x = x)
        checks[[length(checks) + 1]] <- list(kind = "lp", label = label, lambda = lam,
          got = iface_objective(fit$a0[k], b, x, y, 0.3, lam, 0, used * v, v^2))
      }
      # conditions in the coordinates of the scaled predictors x_j / v_j
      problems[[length(problems) + 1]] <-
        iface_problem("kkt", n = n, p = p, tau = 0.3, lambda = lam, lam2 = cs$lam2,
                      intercept = 1, w1 = used, w2 = rep(1, p), y = y,
                      x = x / rep(v, each = n), r = y - fit$a0[k] - drop(x %*% b),
                      beta = b * v, delta = 1e-4 * mean(abs(y - median(y))))
      checks[[length(checks) + 1]] <- list(kind = "kkt", label = label, lambda = lam)
    }
  }
  ref <- iface_reference(problems)
  for (i in seq_along(checks)) {
    ck <- checks[[i]]
    if (ck$kind == "lp") {
      expect_lt((ck$got - ref[i]) / ref[i], 1e-6, label = ck$label)
    } else {
      expect_lt(ref[i], 1e-5 * max(ck$lambda, 1e-3), label = ck$label)
    }
  }
})

test_that("coefficients reproduce predict, and s between lambdas interpolates linearly", {
  d <- iface_data()
  fit <- KESTAV::kestav(d$x, d$y, nlambda = 10, lambda.min.ratio = 0.01)
  newx <- d$x[1:7, ] + 0.5
  cf <- coef(fit)
  expect_equal(dim(cf), c(6L, 10L))
  eta <- predict(fit, newx)
  expect_equal(unname(eta), unname(as.matrix(cbind(1, newx) %*% cf)), tolerance = 1e-12)
  expect_equal(unname(predict(fit, newx, s = fit$lambda[4])), unname(eta[, 4, drop = FALSE]),
               tolerance = 1e-12)

  # halfway and a quarter of the way between fits 3 and 4, above the first, below the last
  l <- fit$lambda
  s <- c(l[3] + 0.5 * (l[4] - l[3]), l[4] + 0.25 * (l[3] - l[4]), 2 * l[1], l[10] / 3)
  want <- cbind(0.5 * cf[, 3] + 0.5 * cf[, 4], 0.25 * cf[, 3] + 0.75 * cf[, 4],
                cf[, 1], cf[, 10])
  expect_equal(unname(as.matrix(coef(fit, s = s))), unname(want), tolerance = 1e-12)
  expect_equal(unname(predict(fit, newx, s = s)), unname(cbind(1, newx) %*% want),
               tolerance = 1e-12)
  nz <- predict(fit, s = s[1:2], type = "nonzero")
  expect_equal(unname(nz[[1]]), unname(which(want[-1, 1] != 0)))

  # a data frame and a Matrix-package matrix give the same fit as the plain matrix
  fit_df <- KESTAV::kestav(as.data.frame(d$x), d$y, nlambda = 10, lambda.min.ratio = 0.01)
  fit_sp <- KESTAV::kestav(Matrix::Matrix(d$x), d$y, nlambda = 10, lambda.min.ratio = 0.01)
  expect_equal(fit_df$beta, fit$beta)
  expect_equal(fit_sp$a0, fit$a0)
})

test_that("print, plot and the caller's lambdas", {
  d <- iface_data()
  lam <- c(0.5, 0.2, 0.05, 0)
  fit <- KESTAV::kestav(d$x, d$y, lambda = lam, solver = "linearized")
  expect_equal(fit$lambda, lam)
  expect_false(fit$lambda.computed)
  out <- capture.output(print(fit))
  expect_match(out[grep("Lambda", out)], "Df +Lambda +Loss")
  expect_equal(length(out) - grep("Lambda", out), 4L)    # one row per lambda
  expect_equal(unname(fit$loss), vapply(1:4, function(k)
    mean(iface_check_loss(d$y - predict(fit, d$x)[, k], 0.5)), 0))
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(fit))                    # the fit at lambda 0 is left out of log lambda
  expect_silent(plot(fit, xvar = "norm", label = FALSE, main = "paths"))
})
