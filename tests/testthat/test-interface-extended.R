# The extended engine as kestav() uses it: the per-fit certificates (gap, exact, pivots,
# iterations, objective) against an independent objective and the LP optimum, the
# equivariance of the whole path in the location and scale of y, the warning on fits
# without a good certificate, the new control settings and the default lambda range.
#
# A fit reports NaN as its gap when no certificate was computed; every check below treats
# NaN as unknown, so the tests hold whether or not the engine certifies its fits.

# 41 observations at tau = 0.3: tau * n is not a whole number, so the fits are unique.
ext_data <- function() iface_data(nobs = 41, seed = 5)

test_that("per-fit results: the objective is the penalized loss on the caller's scale, the gaps are consistent and bound the distance to the LP optimum", {
  iface_skip_without_scipy()
  d <- ext_data()
  x <- d$x; y <- d$y; n <- nrow(x); p <- ncol(x)
  sdv <- apply(x, 2, iface_pop_sd)
  pf <- c(1, 2, 0.5, 1, 0)
  problems <- list()
  checks <- list()
  cases <- expand.grid(solver = c("cd", "linearized"), crossover = c(TRUE, FALSE),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    label <- paste(cs, collapse = "/")
    fit <- suppressWarnings(KESTAV::kestav(
      x, y, tau = 0.3, nlambda = 8, lambda.min.ratio = 0.01, penalty.factor = pf,
      solver = cs$solver, control = kestav.control(crossover = cs$crossover)))
    nf <- length(fit$lambda)
    expect_identical(nf, 8L, label = label)
    for (field in c("gap", "objective")) expect_type(fit[[field]], "double")
    for (field in c("pivots", "iterations")) expect_type(fit[[field]], "integer")
    expect_type(fit$exact, "logical")
    expect_identical(lengths(fit[c("gap", "exact", "pivots", "iterations", "objective")]),
                     setNames(rep(nf, 5L), c("gap", "exact", "pivots", "iterations", "objective")))
    expect_false(anyNA(fit$exact))
    expect_true(all(fit$pivots >= 0L) && all(fit$iterations >= 0L), label = label)
    expect_equal(sum(fit$iterations), fit$niter, label = label)
    if (!cs$crossover) expect_true(all(!fit$exact) && all(fit$pivots == 0L), label = label)
    # the objective, computed here from the coefficients (the penalty acts on b_j * sd_j,
    # with the factors rescaled to sum to the number of predictors)
    used <- pf * length(pf) / sum(pf)
    own <- vapply(seq_len(nf), function(k)
      iface_objective(fit$a0[k], as.numeric(fit$beta[, k]), x, y, 0.3, fit$lambda[k], 0,
                      used * sdv, sdv^2), 0)
    # the first fit is at the placeholder 9.9e30, where every penalized coefficient is 0
    expect_equal(fit$objective[-1], own[-1], tolerance = 1e-9, label = label)
    # a gap is a non-negative bound (up to rounding) or unknown; exact means gap 0
    scale <- pmax(fit$settings$scale.y, abs(fit$objective))
    known <- !is.nan(fit$gap)
    expect_true(all(fit$gap[known] >= -1e-12 * scale[known]), label = label)
    expect_true(all(!fit$exact | (known & fit$gap <= 1e-9 * scale)), label = label)
    for (k in 2:nf) {
      problems[[length(problems) + 1L]] <-
        iface_problem("lp", n = n, p = p, tau = 0.3, lambda = fit$lambda[k], lam2 = 0,
                      intercept = 1, w1 = used * sdv, w2 = sdv^2, y = y, x = x)
      checks[[length(checks) + 1L]] <- list(label = paste(label, "lambda", k),
                                            got = own[k], gap = fit$gap[k],
                                            exact = fit$exact[k])
    }
  }
  opt <- iface_reference(problems)
  for (i in seq_along(checks)) {
    ck <- checks[[i]]
    excess <- ck$got - opt[i]
    expect_gt(excess, -1e-9 * opt[i], label = ck$label)               # never below the LP
    if (ck$exact) expect_lt(excess, 1e-9 * opt[i], label = ck$label)   # exact: optimal
    if (!is.nan(ck$gap)) expect_lte(excess, ck$gap + 1e-9 * opt[i], label = ck$label)
  }
})

test_that("the whole path is equivariant: y + 10 shifts the intercepts, 3 y scales intercepts and coefficients", {
  d <- ext_data()
  # Vertex fits (crossover) are optimal to rounding; ADMM fits stop at the eps rule, about
  # 1e-5 from the optimum, but the routine sees the same response up to rounding whatever
  # the location and scale of y, so their paths agree to far better than that.
  cases <- expand.grid(solver = c("cd", "linearized"), crossover = c(TRUE, FALSE),
                       lam2 = c(0, 0.2), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    label <- paste(cs, collapse = "/")
    tol <- if (cs$crossover) 1e-6 else 1e-5
    run <- function(y, lam2) suppressWarnings(KESTAV::kestav(
      d$x, y, tau = 0.3, lam2 = lam2, nlambda = 12, solver = cs$solver,
      control = kestav.control(crossover = cs$crossover)))
    fit <- run(d$y, cs$lam2)
    up <- run(d$y + 10, cs$lam2)
    expect_equal(up$lambda, fit$lambda, tolerance = 1e-12, label = label)
    expect_equal(up$beta, fit$beta, tolerance = tol, label = label)
    expect_equal(up$a0, fit$a0 + 10, tolerance = tol, label = label)
    # Check loss and L1 term are homogeneous of degree 1 in (y, coefficients) and the
    # quadratic of degree 2: at lam2 / 3 the solution for 3 y is 3 times the solution for
    # y at the same lambda, and lambda_max does not depend on the scale of y.
    big <- run(3 * d$y, cs$lam2 / 3)
    expect_equal(big$lambda, fit$lambda, tolerance = 1e-12, label = label)
    expect_equal(big$beta, 3 * fit$beta, tolerance = tol, label = label)
    expect_equal(big$a0, 3 * fit$a0, tolerance = tol, label = label)
    expect_equal(big$objective, 3 * fit$objective, tolerance = tol, label = label)
    expect_equal(big$settings$scale.y, 3 * fit$settings$scale.y, tolerance = 1e-14)
  }
  # without an intercept a shift changes the problem: only the scale is taken out
  nofit <- KESTAV::kestav(d$x, d$y, intercept = FALSE, nlambda = 5)
  expect_identical(nofit$settings$shift.y, 0)
  expect_true(all(nofit$a0 == 0))
})

test_that("fits without a good certificate give one warning; unknown gaps are no evidence", {
  # the rule of kestav() on a fit object whose per-fit results are set by hand
  base <- KESTAV::kestav(ext_data()$x, ext_data()$y, nlambda = 3,
                         control = kestav.control(crossover = FALSE))
  cases <- list(
    list(gap = c(NaN, NaN, NaN), exact = c(FALSE, FALSE, FALSE), warns = 0L),
    list(gap = c(NaN, 0, 1e-7), exact = c(TRUE, TRUE, FALSE), warns = 0L),
    list(gap = c(1e-6, 0, 0), exact = c(FALSE, FALSE, FALSE), warns = 0L),   # at the limit
    list(gap = c(NaN, 1e-3, 2e-3), exact = c(FALSE, FALSE, FALSE), warns = 2L),
    list(gap = c(1e-3, 2e-3, 5e-2), exact = c(TRUE, TRUE, FALSE), warns = 1L))
  for (cs in cases) {
    f <- base
    f$objective <- c(1, 1, 1)
    f$gap <- cs$gap
    f$exact <- cs$exact
    msgs <- character(0)
    withCallingHandlers(KESTAV:::warn_uncertified(f), warning = function(w) {
      msgs <<- c(msgs, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    label <- paste(format(cs$gap), collapse = " ")
    if (cs$warns == 0L) {
      expect_length(msgs, 0L)
    } else {
      expect_length(msgs, 1L)
      worst <- max(cs$gap[!cs$exact & !is.nan(cs$gap)])
      expect_match(msgs, sprintf("^%d of 3 fits are neither certified exact nor within", cs$warns),
                   label = label)
      expect_match(msgs, sprintf("the worst gap is %s of its objective", format(worst, digits = 3)),
                   fixed = TRUE, label = label)
    }
    out <- capture.output(print(f))
    line <- grep("fits certified exact", out, value = TRUE)
    expect_match(line, sprintf("^%d of 3 fits certified exact", sum(cs$exact)), label = label)
    if (all(is.nan(cs$gap))) expect_match(line, "no duality gap known")
    else expect_match(line, sprintf("worst relative duality gap %s",
                                    format(max(cs$gap, na.rm = TRUE), digits = 3)), fixed = TRUE)
  }
})

test_that("the extended settings reach the fit, and crossover = FALSE gives the plain routines", {
  d <- ext_data()
  ctl <- kestav.control()
  expect_identical(ctl[c("crossover", "max.pivots", "gap.tol")],
                   list(crossover = TRUE, max.pivots = 10000L, gap.tol = 1e-9))
  set <- kestav.control(crossover = FALSE, max.pivots = 0, gap.tol = 1e-7)
  fit <- KESTAV::kestav(d$x, d$y, nlambda = 4, control = set)
  expect_identical(fit$settings[c("crossover", "max.pivots", "gap.tol")],
                   list(crossover = FALSE, max.pivots = 0L, gap.tol = 1e-7))
  # cv.kestav() and kestav.taus() fit through the same call with the same settings
  cv <- cv.kestav(d$x, d$y, nlambda = 4, nfolds = 3, control = set)
  expect_identical(cv$kestav.fit$beta, fit$beta)
  expect_identical(cv$kestav.fit$settings$crossover, FALSE)
  m <- kestav.taus(d$x, d$y, tau = c(0.3, 0.5), lambda = fit$lambda, control = set)
  own <- KESTAV::kestav(d$x, d$y, lambda = fit$lambda, control = set)
  expect_identical(m$fits[["tau=0.5"]]$beta, own$beta)
  expect_identical(m$fits[["tau=0.5"]]$gap, own$gap)
  out <- capture.output(print(m))
  expect_match(out[grep("Tau", out)], "Code +Exact")
})

test_that("the default lambda range reaches 1e-4 lambda_max when nobs > nvars, 0.05 otherwise", {
  set.seed(2)
  tall <- ext_data()
  xw <- matrix(rnorm(12 * 20), 12)
  yw <- xw[, 1] + rnorm(12)
  cases <- list(list(x = tall$x, y = tall$y, ratio = 1e-4),
                list(x = xw, y = yw, ratio = 0.05),
                list(x = tall$x[1:5, ], y = tall$y[1:5], ratio = 0.05))   # nobs = nvars
  for (cs in cases) {
    fit <- suppressWarnings(KESTAV::kestav(cs$x, cs$y, nlambda = 20, dfmax = 1000))
    label <- paste(dim(cs$x), collapse = " x ")
    expect_equal(fit$settings$lambda.min.ratio, cs$ratio, label = label)
    k <- length(fit$lambda)
    # geometric from lambda_max: lambda_k = lambda_max * ratio^((k - 1) / 19)
    expect_equal(fit$lambda, fit$lambda[1] * cs$ratio^((seq_len(k) - 1) / 19),
                 tolerance = 1e-12, label = label)
    m <- suppressWarnings(kestav.taus(cs$x, cs$y, tau = c(0.4, 0.6), nlambda = 20))
    expect_equal(min(m$lambda) / max(m$lambda), cs$ratio, tolerance = 1e-12, label = label)
  }
})

test_that("a computed sequence of one lambda is lambda_max, with the fit there", {
  d <- ext_data()
  for (solver in c("cd", "linearized")) {
    one <- KESTAV::kestav(d$x, d$y, nlambda = 1, solver = solver)
    path <- KESTAV::kestav(d$x, d$y, nlambda = 5, solver = solver)
    expect_identical(one$errflag, 0L)
    expect_equal(one$lambda, path$lambda[1], tolerance = 1e-14)
    expect_equal(one$a0, path$a0[1], tolerance = 1e-10)
    expect_true(all(one$beta == 0))
  }
})

test_that("threads: 0 (every core) by default, checked, and fits the same bit for bit for any count", {
  expect_identical(kestav.control()$threads, 0L)
  expect_error(kestav.control(threads = -1), "'threads' must be a whole number of at least 0")
  expect_error(kestav.control(threads = 1.5), "'threads'")
  set.seed(11)
  x <- matrix(rnorm(300 * 400), 300)
  y <- x[, 1] - x[, 2] + rt(300, 3)
  one <- KESTAV::kestav(x, y, nlambda = 6, lambda.min.ratio = 0.1,
                        control = kestav.control(threads = 1))
  expect_true(all(one$exact))
  for (k in c(3L, 0L)) {
    many <- KESTAV::kestav(x, y, nlambda = 6, lambda.min.ratio = 0.1,
                           control = kestav.control(threads = k))
    expect_identical(many[c("a0", "beta", "lambda", "objective", "gap", "pivots")],
                     one[c("a0", "beta", "lambda", "objective", "gap", "pivots")])
  }
  # Fits side by side get their share of the cores, never more than asked.
  with_share <- function(share, threads) {
    old <- options(KESTAV.worker.threads = share)
    on.exit(options(old))
    KESTAV:::fit_threads(threads)
  }
  expect_identical(with_share(2L, 0L), 2L)
  expect_identical(with_share(2L, 1L), 1L)
  expect_identical(with_share(NULL, 5L), 5L)
  expect_identical(KESTAV:::worker_threads(10000L), 1L)
})

test_that("tied rows are merged into weights: the fits are the LP optima of the rows as given, per-row results per original row", {
  iface_skip_without_scipy()
  set.seed(5)
  n <- 80L
  x <- matrix(rbinom(n * 3, 1, 0.5), n, 3) + 0  # 8 distinct rows
  y <- as.double(rpois(n, 1 + x[, 1] + 2 * x[, 3]))
  w <- rep(c(1, 2.5), length.out = n)
  off <- rep(c(0, 0.5), each = n / 2)
  merged <- KESTAV:::merge_tied_rows(x, y - off, w)
  expect_false(is.null(merged))
  expect_equal(sum(merged$weights), sum(w))
  # Rows merge only when x and the working response agree.
  key <- paste(apply(cbind(x, y - off), 1, paste, collapse = " "))
  expect_identical(nrow(merged$x), length(unique(key)))
  problems <- list()
  checks <- list()
  for (case in list(list(w = NULL, off = NULL), list(w = w, off = off))) {
    fit <- KESTAV::kestav(x, y, tau = 0.4, nlambda = 5, lambda.min.ratio = 0.05,
                          standardize = FALSE, weights = case$w, offset = case$off)
    expect_true(all(fit$exact))
    ys <- if (is.null(case$off)) y else y - case$off
    # Per original row: residuals and fitted values of all n observations.
    r <- residuals(fit)
    expect_identical(dim(r), c(n, 5L))
    fitted_by_hand <- sweep(as.matrix(x %*% fit$beta), 2, fit$a0, "+") +
      if (is.null(case$off)) 0 else case$off
    expect_equal(unname(r), unname(y - fitted_by_hand), tolerance = 1e-12)
    # The rows repeated as often as their weight says (weights 1 and 2.5 scaled by 2).
    rep_w <- if (is.null(case$w)) rep(1, n) else 2 * case$w
    xr <- x[rep(seq_len(n), rep_w), , drop = FALSE]
    yr <- ys[rep(seq_len(n), rep_w)]
    for (k in 2:5) {
      problems[[length(problems) + 1L]] <-
        iface_problem("lp", n = nrow(xr), p = 3, tau = 0.4, lambda = fit$lambda[k], lam2 = 0,
                      intercept = 1, w1 = rep(1, 3), w2 = rep(1, 3), y = yr, x = xr)
      checks[[length(checks) + 1L]] <- fit$objective[k]
    }
  }
  opt <- iface_reference(problems)
  expect_equal(unlist(checks), opt, tolerance = 1e-9)
})
