# kestav.taus(): several quantile levels on one lambda sequence, against separate kestav()
# fits, and its coef, predict, print and plot methods.

test_that("every level is the kestav() fit on the common sequence, which starts at the largest lambda_max", {
  d <- iface_data()
  pf <- c(1, 0.5, 2, 1, 0)
  taus <- c(0.85, 0.2, 0.5)
  for (solver in c("cd", "linearized")) {
    m <- kestav.taus(d$x, d$y, tau = taus, lam2 = 0.1, nlambda = 8, lambda.min.ratio = 0.02,
                     penalty.factor = pf, solver = solver)
    expect_s3_class(m, "kestav.taus")
    expect_equal(m$tau, sort(taus))
    expect_named(m$fits, c("tau=0.2", "tau=0.5", "tau=0.85"))
    # each level's own computed path starts at its lambda_max
    own <- lapply(m$tau, function(t)
      KESTAV::kestav(d$x, d$y, tau = t, lam2 = 0.1, nlambda = 8, lambda.min.ratio = 0.02,
                     penalty.factor = pf, solver = solver))
    lmax <- vapply(own, function(f) f$lambda[1], 0)
    expect_equal(m$lambda.max, lmax, tolerance = 1e-12)
    expect_equal(m$lambda, own[[which.max(lmax)]]$lambda, tolerance = 1e-12)
    sdv <- apply(d$x, 2, iface_pop_sd)[pf > 0]
    for (k in seq_along(m$tau)) {
      sep <- KESTAV::kestav(d$x, d$y, tau = m$tau[k], lam2 = 0.1, lambda = m$lambda,
                            penalty.factor = pf, solver = solver)
      expect_identical(m$fits[[k]]$beta, sep$beta)
      expect_identical(m$fits[[k]]$a0, sep$a0)
      expect_identical(m$fits[[k]]$niter, sep$niter)
      # At the first lambda every penalized coefficient is 0: exactly for the levels whose
      # lambda_max is smaller, up to the tolerance for the one fitted at its own lambda_max.
      b1 <- sep$beta[pf > 0, 1] * sdv
      if (k == which.max(lmax)) expect_lt(max(abs(b1)), 1e-4 * sd(d$y))
      else expect_true(all(b1 == 0))
    }
  }
  # a caller's sequence is used as it is
  lam <- c(0.4, 0.1, 0.01)
  m <- kestav.taus(d$x, d$y, tau = c(0.3, 0.6), lambda = lam)
  expect_equal(m$lambda, lam)
  expect_false(m$lambda.computed)
  expect_identical(m$fits[[2]]$beta, KESTAV::kestav(d$x, d$y, tau = 0.6, lambda = lam)$beta)
})

test_that("coef and predict give a column per level at one lambda and an array at several", {
  d <- iface_data()
  m <- kestav.taus(d$x, d$y, tau = c(0.25, 0.5, 0.75), nlambda = 10, lambda.min.ratio = 0.01)
  newx <- d$x[1:4, ] + 0.25
  s1 <- m$lambda[3] * 0.7 + m$lambda[4] * 0.3                   # between two lambdas
  s2 <- m$lambda[10]
  cf <- coef(m, s = s1)
  expect_equal(dim(cf), c(6L, 3L))
  expect_equal(colnames(cf), names(m$fits))
  for (k in 1:3) {
    want <- as.matrix(coef(m$fits[[k]], s = s1))[, 1]
    expect_equal(cf[, k], want, tolerance = 1e-12)
  }
  eta <- predict(m, newx, s = s1)
  expect_equal(dim(eta), c(4L, 3L))
  expect_equal(unname(eta), unname(cbind(1, newx) %*% cf), tolerance = 1e-12)
  arr <- predict(m, newx, s = c(s1, s2))
  expect_equal(dim(arr), c(4L, 2L, 3L))
  expect_equal(arr[, 2, "tau=0.75"], predict(m$fits[[3]], newx, s = s2)[, 1], tolerance = 1e-12)
  expect_equal(dim(coef(m)), c(6L, 10L, 3L))                     # every lambda
  one <- coef(m, s = s2, tau = 0.5)
  expect_equal(dim(one), c(6L, 1L))
  expect_equal(one[, 1], cf2 <- coef(m, s = s2)[, "tau=0.5"])
  expect_equal(predict(m, s = s2, type = "coefficients"), coef(m, s = s2))

  out <- capture.output(print(m))
  head <- grep("Tau", out)
  expect_match(out[head], "Tau +Fits +Df +Loss +Iterations +Code")
  expect_equal(length(out) - head, 3L)                            # a row per level

  pdf(NULL)
  on.exit(dev.off())
  shown <- plot(m, s = s2)
  expect_equal(rownames(shown),
               c("(Intercept)", rownames(cf)[-1][rowSums(coef(m, s = s2)[-1, ] != 0) > 0]))
  expect_equal(unname(shown[1, ]), unname(coef(m, s = s2)[1, ]))
  expect_equal(par("mfrow"), c(1L, 1L))                           # layout restored
  expect_equal(rownames(plot(m, vars = c("c", "a"), pch = 1)), c("(Intercept)", "c", "a"))
  expect_equal(rownames(plot(m, vars = 2)), c("(Intercept)", "b"))
})

test_that("a level whose path ends early is named in the warning and has no fit below its end", {
  d <- iface_data()
  msgs <- character(0)
  # with pmax = 1 the median's path ends at its second lambda, the 0.8 level's at its third
  m <- withCallingHandlers(
    kestav.taus(d$x, d$y, tau = c(0.5, 0.8), nlambda = 10, pmax = 1),
    warning = function(w) {
      msgs <<- c(msgs, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_length(msgs, 2L)
  expect_match(msgs[1], "^tau = 0.5: more than pmax = 1 predictors entered at lambda 2 of 10")
  expect_match(msgs[2], "^tau = 0.8: more than pmax = 1 predictors entered at lambda 3 of 10")
  ends <- vapply(m$fits, function(f) min(f$lambda), 0)
  expect_equal(unname(ends), m$lambda[1:2])
  for (k in 1:2) {
    f <- m$fits[[k]]
    expect_true(all(is.na(coef(m, s = ends[k] / 2)[, k])))
    expect_equal(coef(m, s = ends[k])[, k], as.matrix(coef(f, s = ends[k]))[, 1],
                 tolerance = 1e-12)
  }
  pdf(NULL)
  on.exit(dev.off())
  expect_error(plot(m), "no level has a fit at 's'")
  expect_warning(shown <- plot(m, s = ends[2]), "level 0.5 ended above 's'; left out")
  expect_equal(colnames(shown), "tau=0.8")
})

test_that("trace labels every level's lines with a header, and the progress bar counts the levels", {
  d <- iface_data()
  lam <- c(0.5, 0.1, 0.02)
  out <- capture.output(err <- capture.output(
    m <- kestav.taus(d$x, d$y, tau = c(0.5, 0.25), lambda = lam, trace = TRUE, progress = TRUE),
    type = "message"))
  # each level's trace as kestav() prints it on its own, after a line naming the level
  own <- function(t) capture.output(invisible(KESTAV::kestav(d$x, d$y, tau = t, lambda = lam,
                                                             trace = TRUE)))
  expect_identical(out, c("tau = 0.25", own(0.25), "tau = 0.5", own(0.5)))
  expect_true(length(own(0.5)) > 0)
  # with the trace on, the bar writes whole lines
  expect_identical(sub(" \\|.*", "", err), c("tau 0 of 2", "tau 1 of 2", "tau 2 of 2"))
  expect_match(err[3], "100%, elapsed [0-9.]+ s$")
  err <- capture.output(out <- capture.output(
    invisible(kestav.taus(d$x, d$y, tau = c(0.5, 0.25), nlambda = 4, progress = TRUE))),
    type = "message")
  expect_identical(out, character(0))
  expect_match(paste(err, collapse = ""), "tau 1 of 2 .*tau 2 of 2 .*100%")
  quiet <- capture.output(out <- capture.output(
    invisible(kestav.taus(d$x, d$y, tau = 0.5, nlambda = 4))), type = "message")
  expect_identical(c(quiet, out), character(0))
})

test_that("the process plot names its lambda and draws bootstrap bands refitted at that lambda", {
  d <- iface_data()
  m <- kestav.taus(d$x, d$y, tau = c(0.3, 0.5, 0.7), nlambda = 8, lambda.min.ratio = 0.05)
  s <- m$lambda[6]
  pdf(NULL)
  on.exit(dev.off())
  dev.control("enable")
  shown <- plot(m, s = s)
  expect_null(attr(shown, "lower"))
  drawn <- paste(capture.output(print(unclass(recordPlot())[[1]])), collapse = " ")
  expect_match(drawn, sprintf("penalized at lambda = %s", format(s, digits = 3)), fixed = TRUE)

  set.seed(17)
  b <- plot(m, s = s, nboot = 12, level = 0.8)
  # the same resamples by hand: rows with replacement, every level refitted at s
  set.seed(17)
  draws <- lapply(1:12, function(i) sample.int(40, 40, replace = TRUE))
  boot <- vapply(draws, function(r) vapply(m$tau, function(t) {
    f <- KESTAV::kestav(d$x[r, ], d$y[r], tau = t, lambda = s)
    as.matrix(coef(f))[, 1]
  }, double(6)), matrix(0, 6, 3))
  rows <- rownames(shown)
  lo <- apply(boot, c(1, 2), quantile, probs = 0.1, names = FALSE)
  up <- apply(boot, c(1, 2), quantile, probs = 0.9, names = FALSE)
  rownames(lo) <- rownames(up) <- rownames(coef(m, s = s))
  expect_equal(unname(attr(b, "lower")), unname(lo[rows, ]), tolerance = 1e-10)
  expect_equal(unname(attr(b, "upper")), unname(up[rows, ]), tolerance = 1e-10)
  expect_true(all(attr(b, "lower") <= attr(b, "upper")))
  expect_identical(attr(b, "nboot"), 12L)
  expect_identical(attr(b, "failed"), 0L)
  if (.Platform$OS.type == "unix") {
    set.seed(17)
    expect_identical(plot(m, s = s, nboot = 12, level = 0.8, parallel = 2), b)
  }
  expect_error(plot(m, nboot = -1), "'nboot' must be a whole number")
  expect_error(plot(m, nboot = 2, level = 1), "'level' must lie strictly between 0 and 1")
})

test_that("an argument kestav.taus() does not know is an error, also through cv.kestav.taus()", {
  d <- iface_data()
  expect_error(kestav.taus(d$x, d$y, tua = 0.3), "unknown argument of kestav.taus\\(\\): .tua.")
  expect_error(kestav.taus(d$x, d$y, nlambda = 3, lam2 = 0, dfmax = 3, foo = 1),
               "unknown arguments of kestav.taus\\(\\): .dfmax., .foo.")
  expect_error(cv.kestav.taus(d$x, d$y, nlambda = 3, nfolds = 2, lamda = 0.1),
               "unknown argument of kestav.taus\\(\\): .lamda.")
})

test_that("weights and an offset are every level's, in the sequence, the fits, predictions, bootstrap and CV", {
  d <- iface_data()
  n <- nrow(d$x)
  w <- rep(c(1, 3, 0.5), length.out = n)
  off <- seq(-1, 1, length.out = n)
  taus <- c(0.3, 0.7)
  m <- kestav.taus(d$x, d$y, tau = taus, nlambda = 6, lambda.min.ratio = 0.05,
                   weights = w, offset = off, progress = FALSE)
  # each level is the weighted kestav() fit with the offset on the common sequence, and
  # the sequence starts at the largest weighted lambda_max of the working response
  own <- lapply(taus, function(t) KESTAV::kestav(d$x, d$y, tau = t, nlambda = 6,
                                                  lambda.min.ratio = 0.05, weights = w,
                                                  offset = off))
  expect_equal(m$lambda[1], max(vapply(own, function(f) f$lambda[1], 0)), tolerance = 1e-12)
  for (k in seq_along(taus)) {
    sep <- KESTAV::kestav(d$x, d$y, tau = taus[k], lambda = m$lambda, weights = w, offset = off)
    expect_identical(m$fits[[k]]$beta, sep$beta)
    expect_equal(predict(m, d$x[1:3, ], s = m$lambda[4], tau = taus[k], newoffset = off[1:3]),
                 drop(predict(sep, d$x[1:3, ], s = m$lambda[4], newoffset = off[1:3])),
                 tolerance = 1e-12, ignore_attr = TRUE)
  }
  expect_error(predict(m, d$x[1:3, ], s = m$lambda[4]), "'newoffset' is needed")
  # a weight of 2 is the observation twice, at every level
  w2 <- rep(1:2, length.out = n)
  rows <- rep(seq_len(n), w2)
  a <- kestav.taus(d$x, d$y, tau = taus, nlambda = 5, weights = w2, progress = FALSE)
  b <- kestav.taus(d$x[rows, ], d$y[rows], tau = taus, nlambda = 5, progress = FALSE)
  expect_equal(a$lambda, b$lambda, tolerance = 1e-9)
  for (k in seq_along(taus)) expect_equal(a$fits[[k]]$beta, b$fits[[k]]$beta, tolerance = 1e-7)
  # the folds of several levels split the weights and offsets too
  cv <- cv.kestav.taus(d$x, d$y, tau = taus, nlambda = 5, nfolds = 3, weights = w,
                       offset = off, progress = FALSE)
  expect_true(all(is.finite(cv$cvm)))
  expect_identical(cv$kestav.taus.fit$args$weights, w)
})
