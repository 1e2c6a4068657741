# Argument checks, the routines' error codes in words, and the two quiet traps.

test_that("invalid arguments are refused before any routine runs, naming the argument", {
  d <- iface_data(nobs = 12)
  x <- d$x; y <- d$y
  bad_x <- x; bad_x[2, 3] <- NA
  inf_y <- y; inf_y[4] <- Inf
  cases <- list(
    list(list(x = bad_x, y = y), "'x' contains NA"),
    list(list(x = letters[1:12], y = y), "'x' must be a numeric matrix"),
    list(list(x = data.frame(a = x[, 1], b = letters[1:12]), y = y), "'x': column .*b"),
    list(list(x = x[1, , drop = FALSE], y = y[1]), "'x' must have at least two"),
    list(list(x = x, y = inf_y), "'y' contains NA"),
    list(list(x = x, y = y[-1]), "'y' has length 11"),
    list(list(x = x, y = factor(y)), "'y' must be a numeric vector"),
    list(list(x = x, y = y, tau = 1), "'tau' must lie strictly between 0 and 1"),
    list(list(x = x, y = y, tau = NaN), "'tau' must be finite"),
    list(list(x = x, y = y, lam2 = -1), "'lam2' must be non-negative"),
    list(list(x = x, y = y, lambda = c(1, -0.5)), "'lambda' must be non-negative"),
    list(list(x = x, y = y, lambda = c(0.1, 0.2)), "'lambda' must be strictly decreasing"),
    list(list(x = x, y = y, lambda = c(1, Inf)), "'lambda' must be finite"),
    list(list(x = x, y = y, nlambda = 0), "'nlambda' must be a whole number"),
    list(list(x = x, y = y, lambda.min.ratio = 1), "'lambda.min.ratio' must lie"),
    list(list(x = x, y = y, penalty.factor = c(1, -1, 1, 1, 1)), "'penalty.factor' must be non-negative"),
    list(list(x = x, y = y, penalty.factor = 1), "'penalty.factor' must be a numeric vector of length 5"),
    list(list(x = x, y = y, pf2 = rep(NA_real_, 5)), "'pf2' must be"),
    list(list(x = x, y = y, exclude = 6), "'exclude' holds indices outside 1 ... 5"),
    list(list(x = x, y = y, exclude = 1.5), "'exclude' must be a vector of predictor indices"),
    list(list(x = x, y = y, standardize = NA), "'standardize' must be TRUE or FALSE"),
    list(list(x = x, y = y, pmax = 0), "'pmax' must be a whole number of at least 1"),
    list(list(x = x, y = y, dfmax = -1), "'dfmax' must be"),
    list(list(x = x, y = y, control = list(maxiter = 10)), "'control' must be made by kestav.control"),
    list(list(x = x, y = y, solver = "newton"), "'solver' must be \"cd\" or \"linearized\""),
    list(list(x = x, y = y, nlambda = 5, control = kestav.control(sigma = c(1, 2))),
         "'sigma' in 'control' must have length 1 or 5")
  )
  for (cs in cases) expect_error(do.call(KESTAV::kestav, cs[[1]]), cs[[2]])
  control_cases <- list(
    list(list(eps = c(1e-4, 0)), "'eps' must hold two positive"),
    list(list(eps = 1e-4), "'eps' must be a numeric vector of length 2"),
    list(list(epscd = 1e-31), "'epscd' must be at least 1e-30"),
    list(list(sigma = 0), "'sigma' must be positive"),
    list(list(gamma = -1), "'gamma' must be positive"),
    list(list(maxiter = 0), "'maxiter' must be a whole number of at least 1"),
    list(list(maxiter = 2.5), "'maxiter' must be a whole number"),
    list(list(scale.y = "yes"), "'scale.y' must be TRUE or FALSE")
  )
  for (cs in control_cases) expect_error(do.call(kestav.control, cs[[1]]), cs[[2]])
})

test_that("the quiet traps of the routines get a clear message", {
  d <- iface_data()
  x <- d$x; y <- d$y
  x[, 2] <- 7                                   # a constant predictor
  expect_error(KESTAV::kestav(x[, 2, drop = FALSE], y), "all predictors are constant or excluded")
  expect_error(KESTAV::kestav(x, y, exclude = 1:5), "all predictors are constant or excluded")
  # the only positive L1 factors belong to a constant and an excluded predictor
  expect_error(KESTAV::kestav(x, y, penalty.factor = c(0, 1, 0, 0, 1), exclude = 5),
               "no usable predictor has a positive 'penalty.factor'")
  # Without an intercept the first fit leaves the residuals at y, all positive here, and
  # on centred predictors their correlation with the sign of the residuals is 0.
  xc <- scale(d$x, scale = FALSE)
  expect_warning(fit <- KESTAV::kestav(xc, abs(y) + 1, intercept = FALSE, nlambda = 5),
                 "collapsed to \\(nearly\\) 0 after its first value.*supply a decreasing sequence in 'lambda'")
  expect_lt(fit$lambda[1], 1e-12)
  expect_no_warning(KESTAV::kestav(xc, abs(y) + 1, intercept = FALSE, lambda = c(0.1, 0.01)))
})

test_that("an early end of the path is a warning that says where and why, with the fits before it", {
  d <- iface_data()
  # The iteration limit concerns the ADMM iterations, which certified vertex fits may not
  # need at all: the plain ADMM path (crossover off) meets it.
  for (solver in c("cd", "linearized")) {
    msg <- NULL
    # enough iterations for the first lambda at the default tolerances, not for the path
    fit <- withCallingHandlers(
      KESTAV::kestav(d$x, d$y, nlambda = 10, solver = solver,
                     control = kestav.control(maxiter = 300, crossover = FALSE)),
      warning = function(w) { msg <<- conditionMessage(w); invokeRestart("muffleWarning") })
    expect_match(msg, "^iteration limit of 300 reached at lambda [0-9]+ of 10; the first")
    m <- as.integer(sub(".* at lambda ([0-9]+) of .*", "\\1", msg))
    expect_gte(m, 2L)
    expect_equal(length(fit$lambda), m - 1L)
    expect_equal(fit$errflag, -m)
  }
  expect_warning(fit <- KESTAV::kestav(d$x, d$y, nlambda = 10, pmax = 1),
                 "more than pmax = 1 predictors entered at lambda [0-9]+ of 10")
  expect_lte(sum(Matrix::rowSums(fit$beta != 0) > 0), 1)   # predictors ever entered
  # when not even the first lambda converges there is nothing to return
  expect_error(KESTAV::kestav(d$x, d$y, control = kestav.control(maxiter = 2, crossover = FALSE)),
               "iteration limit of 2 reached at lambda 1 of 100; no fit was completed")
})

test_that("a refused work array is reported with the size that the routine could not obtain", {
  # 5014 needs a refused allocation, which R cannot force; the words come from the code
  # and the routine's record of the largest refused request.
  d <- list(nlambda = 5L)
  expect_match(KESTAV:::describe_error(5014L, d, list(refused_bytes = 3 * 2^30)),
               paste0("could not obtain 1 work array: one work array of 3 GiB was refused ",
                      "\\(out of memory or beyond the 2 GiB per array limit\\) \\(code 5014\\)"))
  expect_match(KESTAV:::describe_error(2L * 5014L, d, list(refused_bytes = 0)),
               "could not obtain 2 work arrays: out of memory or beyond the 2 GiB")
})
