# Exact refits at new lambda values (coef/predict with exact = TRUE), glmnet's mixing
# parameter alpha with its penalty-factor rescaling, and the remaining arguments of the
# matrix interface (progress, unknown names).

refit_data <- function() iface_data(nobs = 41, seed = 5)

test_that("exact = TRUE is the optimum at s: a fresh path ending at s agrees, the interpolation does not", {
  d <- refit_data()
  fit <- KESTAV::kestav(d$x, d$y, tau = 0.3, nlambda = 8, lambda.min.ratio = 0.01)
  l <- fit$lambda
  s <- c(0.5 * (l[3] + l[4]), 0.3 * l[6] + 0.7 * l[7])
  for (k in seq_along(s)) {
    exact <- coef(fit, s = s[k], exact = TRUE)
    # another route to the same lambda: 15 values of its own, then s
    fresh <- KESTAV::kestav(d$x, d$y, tau = 0.3,
                            lambda = c(exp(seq(log(l[1]), log(s[k] * 1.01), length.out = 15)), s[k]))
    expect_true(fresh$exact[16])
    expect_equal(as.numeric(exact), as.numeric(coef(fresh)[, 16]), tolerance = 1e-6)
  }
  # The path of the L1 problem is piecewise linear in lambda: between l[3] and l[4] it has
  # a kink, so interpolating there is not the fit at s (between l[6] and l[7] it has none).
  gap <- as.numeric(coef(fit, s = s[1], exact = TRUE)) - as.numeric(coef(fit, s = s[1]))
  expect_gt(max(abs(gap)), 0.1)
  # several values at once, in any order, above the path and on a fitted lambda
  s_all <- c(s[2], 2 * l[1], l[5], s[1])
  many <- coef(fit, s = s_all, exact = TRUE)
  expect_identical(colnames(many), paste0("s", 1:4))
  for (k in seq_along(s_all))
    expect_equal(as.numeric(many[, k]), as.numeric(coef(fit, s = s_all[k], exact = TRUE)),
                 tolerance = 1e-6)
  expect_equal(as.numeric(many[, 3]), as.numeric(coef(fit)[, 5]), tolerance = 1e-6)
  expect_true(all(many[-1, 2] == 0))
  newx <- d$x[1:5, ] - 1
  expect_equal(predict(fit, newx, s = s_all, exact = TRUE),
               cbind(1, newx) %*% as.matrix(many), tolerance = 1e-12, ignore_attr = TRUE)
  nz <- predict(fit, s = s[1], exact = TRUE, type = "nonzero")
  expect_identical(unname(nz), which(as.numeric(coef(fit, s = s[1], exact = TRUE)[-1, 1]) != 0))
  expect_error(coef(fit, s = s[1], exact = NA), "'exact' must be TRUE or FALSE")
})

test_that("the refit at s is the LP optimum there", {
  iface_skip_without_scipy()
  d <- refit_data()
  x <- d$x; n <- nrow(x); p <- ncol(x)
  sdv <- apply(x, 2, iface_pop_sd)
  fit <- KESTAV::kestav(x, d$y, tau = 0.3, nlambda = 6, lambda.min.ratio = 0.01)
  s <- c(0.6 * fit$lambda[2] + 0.4 * fit$lambda[3], 0.5 * fit$lambda[5] + 0.5 * fit$lambda[6])
  cf <- as.matrix(coef(fit, s = s, exact = TRUE))
  problems <- lapply(s, function(v)
    iface_problem("lp", n = n, p = p, tau = 0.3, lambda = v, lam2 = 0, intercept = 1,
                  w1 = sdv, w2 = sdv^2, y = d$y, x = x))
  opt <- iface_reference(problems)
  got <- vapply(1:2, function(k) iface_objective(cf[1, k], cf[-1, k], x, d$y, 0.3, s[k], 0,
                                                 sdv, sdv^2), 0)
  expect_lt(max((got - opt) / opt), 1e-8)
})

test_that("refits use the fit's settings, offset and weights, and without kept data the caller's", {
  d <- refit_data()
  o <- cos(seq_len(41))
  pf <- c(1, 2, 0, 1, 1)
  args <- list(tau = 0.7, lam2 = 0.05, penalty.factor = pf, standardize = FALSE,
               solver = "linearized", exclude = 4)
  fit <- do.call(KESTAV::kestav, c(list(d$x, d$y, nlambda = 7, lambda.min.ratio = 0.02,
                                        offset = o), args))
  s <- 0.5 * (fit$lambda[4] + fit$lambda[5])
  lam <- c(fit$lambda[fit$lambda > s], s)
  fresh <- do.call(KESTAV::kestav, c(list(d$x, d$y, lambda = lam, offset = o), args))
  want <- as.numeric(coef(fresh)[, length(lam)])
  expect_equal(as.numeric(coef(fit, s = s, exact = TRUE)), want, tolerance = 1e-12)
  expect_equal(fitted(fit, s = s, exact = TRUE)[, 1],
               drop(cbind(1, d$x) %*% want) + o, tolerance = 1e-12, ignore_attr = TRUE)

  lean <- do.call(KESTAV::kestav, c(list(d$x, d$y, nlambda = 7, lambda.min.ratio = 0.02,
                                         offset = o, keep.data = FALSE), args))
  expect_error(coef(lean, s = s, exact = TRUE), "keep.data = FALSE.*pass 'x' and 'y'")
  expect_error(coef(lean, s = s, exact = TRUE, x = d$x, y = d$y), "the fit has an offset: pass 'offset'")
  expect_error(coef(lean, s = s, exact = TRUE, x = d$x[-1, ], y = d$y[-1], offset = o[-1]),
               "'x' must be the fit's design, 41 x 5")
  expect_equal(as.numeric(coef(lean, s = s, exact = TRUE, x = d$x, y = d$y, offset = o)), want,
               tolerance = 1e-12)
  expect_equal(predict(lean, d$x[1:2, ], s = s, exact = TRUE, newoffset = c(0, 0), x = d$x,
                       y = d$y, offset = o)[, 1],
               drop(cbind(1, d$x[1:2, ]) %*% want), tolerance = 1e-12, ignore_attr = TRUE)
  # without s there is nothing to refit
  expect_identical(coef(fit, exact = TRUE), coef(fit))
})

test_that("alpha mixes the penalties as glmnet: each fit meets the optimality conditions at L1 level lambda * alpha and quadratic level lambda * (1 - alpha)", {
  iface_skip_without_scipy()
  d <- refit_data()
  x <- d$x; y <- d$y; n <- nrow(x); p <- ncol(x)
  sdv <- apply(x, 2, iface_pop_sd)
  pf <- c(1, 2, 0.5, 1, 1.5)
  pfs <- pf * p / sum(pf)              # glmnet's rescaling to a sum of nvars
  problems <- list()
  checks <- list()
  for (alpha in c(0.3, 0.8)) {
    fit <- KESTAV::kestav(x, y, tau = 0.4, alpha = alpha, penalty.factor = pf, nlambda = 6,
                          lambda.min.ratio = 0.05)
    expect_equal(fit$alpha, alpha)
    expect_equal(fit$lam2.path, fit$lambda * (1 - alpha))
    expect_identical(fit$lam2, NA_real_)
    expect_equal(fit$settings$penalty.factor, pfs)
    expect_equal(fit$settings$pf2, pfs)
    expect_true(all(fit$beta[, 1] == 0))
    kkt <- function(lambda, b0, b)
      iface_problem("kkt", n = n, p = p, tau = 0.4, lambda = lambda * alpha,
                    lam2 = lambda * (1 - alpha), intercept = 1, w1 = pfs, w2 = pfs, y = y,
                    x = x / rep(sdv, each = n), r = y - b0 - drop(x %*% b), beta = b * sdv,
                    delta = 1e-6 * mean(abs(y - median(y))))
    for (k in 2:6) {
      problems[[length(problems) + 1L]] <- kkt(fit$lambda[k], fit$a0[k],
                                               as.numeric(fit$beta[, k]))
      checks[[length(checks) + 1L]] <- list(label = paste(alpha, k), bound = 1e-5 * fit$lambda[k])
    }
    # glmnet's lambda_max: every coefficient is 0 at the first lambda, not a little below
    problems[[length(problems) + 1L]] <- kkt(fit$lambda[1], fit$a0[1], rep(0, p))
    checks[[length(checks) + 1L]] <- list(label = paste(alpha, "at lambda_max"),
                                          bound = 1e-6 * fit$lambda[1])
    problems[[length(problems) + 1L]] <- kkt(0.9 * fit$lambda[1], fit$a0[1], rep(0, p))
    checks[[length(checks) + 1L]] <- list(label = paste(alpha, "below lambda_max"),
                                          above = 0.01 * fit$lambda[1])
  }
  t <- iface_reference(problems)
  for (i in seq_along(checks)) {
    if (!is.null(checks[[i]]$bound)) expect_lt(t[i], checks[[i]]$bound, label = checks[[i]]$label)
    else expect_gt(t[i], checks[[i]]$above, label = checks[[i]]$label)
  }
})

test_that("alpha: one path of single-lambda fits; alpha = 1 is the lasso with rescaled factors; factor size does not matter", {
  d <- refit_data()
  pf <- c(1, 2, 0.5, 1, 1.5)
  a1 <- KESTAV::kestav(d$x, d$y, alpha = 1, penalty.factor = pf, nlambda = 8,
                       lambda.min.ratio = 0.01)
  lasso <- KESTAV::kestav(d$x, d$y, penalty.factor = pf * 5 / sum(pf), nlambda = 8,
                          lambda.min.ratio = 0.01)
  expect_equal(a1$lambda, lasso$lambda, tolerance = 1e-14)
  expect_equal(a1$beta, lasso$beta, tolerance = 1e-14)
  expect_equal(KESTAV::kestav(d$x, d$y, alpha = 1, penalty.factor = 10 * pf, nlambda = 8,
                              lambda.min.ratio = 0.01)$beta, a1$beta, tolerance = 1e-14)
  # without alpha too, the factors are rescaled to sum to the number of predictors: their
  # overall size does not change the fits
  expect_equal(KESTAV::kestav(d$x, d$y, penalty.factor = pf, nlambda = 3)$settings$penalty.factor,
               pf * 5 / sum(pf))
  expect_equal(KESTAV::kestav(d$x, d$y, penalty.factor = 3 * pf, nlambda = 8,
                              lambda.min.ratio = 0.01)$beta, lasso$beta, tolerance = 1e-12)

  # the per-lambda fits of the mixed path, put side by side, are single fits at each lambda
  tight <- kestav.control(eps = c(1e-8, 1e-8))
  mixed <- KESTAV::kestav(d$x, d$y, alpha = 0.5, lambda = c(0.8, 0.3, 0.1, 0.02), control = tight)
  expect_identical(mixed$dim, c(5L, 4L))
  for (k in 1:4) {
    one <- KESTAV::kestav(d$x, d$y, lam2 = mixed$lambda[k] * 0.5, lambda = mixed$lambda[k] * 0.5,
                          control = tight)
    expect_equal(as.numeric(coef(mixed)[, k]), as.numeric(coef(one)), tolerance = 1e-14)
    expect_equal(mixed$objective[k], one$objective, tolerance = 1e-14)
  }
  expect_equal(mixed$niter, sum(mixed$iterations))
  expect_equal(mixed$df, as.integer(colSums(as.matrix(mixed$beta) != 0)))
  # A computed mixed path is one warm path; each fit is the single fit at its lambda (the
  # earlier cold call per lambda), their objectives within the certified gaps.
  set.seed(9)
  wide <- list(x = matrix(rnorm(30 * 40), 30))
  wide$y <- drop(wide$x[, 1:3] %*% c(2, -1, 1)) + rt(30, 3)
  path <- KESTAV::kestav(wide$x, wide$y, tau = 0.6, alpha = 0.4, nlambda = 12,
                         lambda.min.ratio = 0.02, control = tight)
  for (k in 2:length(path$lambda)) {
    one <- KESTAV::kestav(wide$x, wide$y, tau = 0.6, lam2 = path$lambda[k] * 0.6,
                          lambda = path$lambda[k] * 0.4, control = tight)
    expect_lte(abs(path$objective[k] - one$objective),
               path$gap[k] + one$gap + 1e-12 * abs(one$objective), label = paste("fit", k))
  }
  # The engine ends a mixed path by pmax as any path: the fits before are returned.
  expect_warning(few <- KESTAV::kestav(wide$x, wide$y, tau = 0.6, alpha = 0.4, nlambda = 12,
                                       lambda.min.ratio = 0.02, pmax = 3, control = tight),
                 "more than pmax = 3 predictors entered")
  expect_lt(length(few$lambda), 12L)
  expect_true(all(colSums(as.matrix(few$beta) != 0) <= 3))
  expect_equal(as.matrix(few$beta), as.matrix(path$beta)[, seq_along(few$lambda)],
               tolerance = 1e-8, ignore_attr = TRUE)
  # an exact refit of a mixed path mixes too
  s <- 0.2
  expect_equal(as.numeric(coef(mixed, s = s, exact = TRUE)),
               as.numeric(coef(KESTAV::kestav(d$x, d$y, lam2 = s * 0.5, lambda = s * 0.5,
                                              control = tight))),
               tolerance = 1e-6)

  expect_error(KESTAV::kestav(d$x, d$y, alpha = 0.5, lam2 = 0.1), "either 'alpha' .* or 'lam2'")
  expect_error(KESTAV::kestav(d$x, d$y, alpha = 1.5), "'alpha' must lie in \\[0, 1\\]")
  expect_error(KESTAV::kestav(d$x, d$y, alpha = 0), "'alpha' = 0 leaves no L1 penalty")
  expect_error(KESTAV::kestav(d$x, d$y, alpha = NA_real_), "'alpha' must be finite")
})

test_that("progress is a flag kept for the engine, and a misspelt argument is an error", {
  d <- iface_data(nobs = 12)
  dp <- KESTAV:::check_path_args(d$x, d$y, 0.5, 0, 5L, 0.05, NULL, rep(1, 5), rep(1, 5),
                                 NULL, TRUE, TRUE, 6L, 5L, kestav.control(), FALSE,
                                 progress = TRUE)
  expect_true(dp$progress)
  expect_false(KESTAV:::check_path_args(d$x, d$y, 0.5, 0, 5L, 0.05, NULL, rep(1, 5),
                                        rep(1, 5), NULL, TRUE, TRUE, 6L, 5L,
                                        kestav.control(), FALSE)$progress)
  expect_silent(KESTAV::kestav(d$x, d$y, nlambda = 3, progress = FALSE))
  expect_error(KESTAV::kestav(d$x, d$y, progress = NA), "'progress' must be TRUE or FALSE")
  expect_error(KESTAV::kestav(d$x, d$y, lamda = 0.1), "unused argument \\(lamda")
})
