# cv.kestav()'s measures, out-of-fold fits, weights and offsets, all cores and progress, and
# cv.kestav.taus(), each against folds fitted by hand.

# The held-out measures of folds fitted by hand: raw[fold, lambda], the folds' total
# weights and the out-of-fold linear predictors.
hand_folds <- function(x, y, foldid, lambda, tau, measure, w = NULL, off = NULL) {
  n <- length(y)
  if (is.null(w)) w <- rep(1, n)
  if (is.null(off)) off <- rep(0, n)
  loss <- switch(measure, check = function(u) iface_check_loss(u, tau), mae = abs,
                 mse = function(u) u^2)
  folds <- sort(unique(foldid))
  preval <- matrix(NA_real_, n, length(lambda))
  raw <- t(vapply(folds, function(k) {
    held <- foldid == k
    extra <- list()
    if (!all(w == 1)) extra$weights <- w[!held]
    if (!all(off == 0)) extra$offset <- off[!held]
    fk <- do.call(KESTAV::kestav, c(list(x[!held, ], y[!held], tau = tau, lambda = lambda),
                                    extra))
    cf <- as.matrix(coef(fk))
    eta <- cbind(1, x[held, , drop = FALSE]) %*% cf + off[held]
    preval[held, ] <<- eta
    colSums(w[held] * loss(y[held] - eta)) / sum(w[held])
  }, double(length(lambda))))
  list(raw = raw, wt = vapply(folds, function(k) sum(w[foldid == k]), 0), preval = preval)
}

combine <- function(h) {
  cvm <- colSums(h$wt * h$raw) / sum(h$wt)
  cvsd <- sqrt(colSums(h$wt * sweep(h$raw, 2, cvm)^2) / sum(h$wt) / (nrow(h$raw) - 1))
  list(cvm = cvm, cvsd = cvsd)
}

test_that("each measure is the fold-size weighted mean of the folds' held-out means", {
  d <- iface_data()
  set.seed(5)
  foldid <- sample(rep(1:3, c(9, 14, 17)))
  for (measure in c("check", "mae", "mse")) {
    cv <- cv.kestav(d$x, d$y, tau = 0.35, nlambda = 10, lambda.min.ratio = 0.01,
                    foldid = foldid, type.measure = measure, keep = TRUE)
    h <- hand_folds(d$x, d$y, foldid, cv$lambda, 0.35, measure)
    want <- combine(h)
    expect_equal(cv$cvm, unname(want$cvm), tolerance = 1e-10, label = measure)
    expect_equal(cv$cvsd, unname(want$cvsd), tolerance = 1e-10, label = measure)
    expect_identical(cv$type.measure, measure)
    imin <- which.min(want$cvm)
    expect_equal(cv$lambda.min, cv$lambda[imin], label = measure)
    # the out-of-fold predictions of every observation at every lambda
    expect_equal(dim(cv$fit.preval), c(40L, 10L))
    expect_equal(unname(cv$fit.preval), h$preval, tolerance = 1e-10, label = measure)
    expect_identical(cv$foldid, foldid)
  }
  expect_match(cv.kestav(d$x, d$y, nlambda = 4, foldid = foldid, type.measure = "mae")$name,
               "absolute")
  expect_null(cv.kestav(d$x, d$y, nlambda = 4, foldid = foldid)$fit.preval)
  expect_error(cv.kestav(d$x, d$y, foldid = foldid, type.measure = "auc"),
               "'type.measure' must be one of \"check\", \"mae\", \"mse\"")
  expect_error(cv.kestav(d$x, d$y, foldid = foldid, keep = NA), "'keep' must be TRUE or FALSE")
})

test_that("weights and offsets go with their observations into every fold and weight the measure", {
  d <- iface_data()
  takes <- function(...) tryCatch({
    KESTAV::kestav(d$x, d$y, nlambda = 2, ...)
    TRUE
  }, error = function(e) FALSE)
  has_offset <- takes(offset = rnorm(40))
  has_weights <- takes(weights = runif(40, 0.5, 2))
  skip_if_not(has_offset || has_weights, "kestav() takes neither weights nor offsets")
  set.seed(8)
  w <- runif(40, 0.2, 3)
  off <- rnorm(40, sd = 2)
  foldid <- sample(rep(1:4, c(7, 9, 11, 13)))
  cases <- list(list(w = w, off = NULL), list(w = NULL, off = off), list(w = w, off = off))
  for (cs in cases) {
    # a build whose engine lacks weights checks the offsets alone
    if ((!is.null(cs$w) && !has_weights) || (!is.null(cs$off) && !has_offset)) next
    extra <- list()
    if (!is.null(cs$w)) extra$weights <- cs$w
    if (!is.null(cs$off)) extra$offset <- cs$off
    label <- paste(names(extra), collapse = "+")
    cv <- do.call(cv.kestav, c(list(d$x, d$y, tau = 0.6, nlambda = 8, lambda.min.ratio = 0.02,
                                    foldid = foldid, keep = TRUE), extra))
    full <- do.call(KESTAV::kestav, c(list(d$x, d$y, tau = 0.6, nlambda = 8,
                                           lambda.min.ratio = 0.02), extra))
    expect_equal(cv$lambda, full$lambda, label = label)
    h <- hand_folds(d$x, d$y, foldid, cv$lambda, 0.6, "check", cs$w, cs$off)
    want <- combine(h)
    expect_equal(cv$cvm, unname(want$cvm), tolerance = 1e-10, label = label)
    expect_equal(cv$cvsd, unname(want$cvsd), tolerance = 1e-10, label = label)
    expect_equal(unname(cv$fit.preval), h$preval, tolerance = 1e-10, label = label)
  }
  expect_error(cv.kestav(d$x, d$y, offset = off[-1]),
               "'offset' must be a numeric vector with one value per observation \\(40\\)")
  expect_error(cv.kestav(d$x, d$y, weights = w[-1]), "'weights' must be a numeric vector with one value per observation \\(40\\)")
})

test_that("parallel = TRUE runs the folds on every core with the serial results", {
  skip_on_os("windows")
  d <- iface_data()
  keys <- c("lambda", "cvm", "cvsd", "lambda.min", "lambda.1se", "foldid", "fit.preval")
  run <- function(parallel) {
    set.seed(3)
    cv.kestav(d$x, d$y, nlambda = 8, nfolds = 5, keep = TRUE, parallel = parallel)
  }
  expect_identical(run(TRUE)[keys], run(NULL)[keys])
  expect_identical(KESTAV:::fold_engine(TRUE)$size,
                   max(1L, as.integer(parallel::detectCores())))
})

test_that("the progress bar counts the folds on the standard error stream, and only when asked", {
  d <- iface_data()
  err <- capture.output(out <- capture.output(
    invisible(cv.kestav(d$x, d$y, nlambda = 5, nfolds = 3, progress = TRUE))), type = "message")
  expect_identical(out, character(0))            # nothing on the standard output
  err <- paste(err, collapse = "\n")
  for (f in 0:3) expect_match(err, sprintf("fold %d of 3 ", f))
  expect_match(err, "100%, elapsed [0-9.]+ s")
  # the default: interactive(), so nothing in this session
  expect_false(interactive())
  quiet <- capture.output(out <- capture.output(
    invisible(cv.kestav(d$x, d$y, nlambda = 5, nfolds = 3))), type = "message")
  expect_identical(c(quiet, out), character(0))
  # trace = TRUE is the engine's line per lambda, as in kestav(), under a header per fit
  traced <- capture.output(invisible(cv.kestav(d$x, d$y, nlambda = 5, nfolds = 3,
                                               foldid = rep(1:3, length.out = nrow(d$x)),
                                               trace = TRUE)))
  heads <- c("full data", sprintf("fold %d of 3", 1:3))
  expect_identical(traced[traced %in% heads], heads)
  own <- capture.output(invisible(KESTAV::kestav(d$x, d$y, nlambda = 5, trace = TRUE)))
  expect_identical(traced[2:(1 + length(own))], own)
})

test_that("cv.kestav.taus: one split for every level, each level scored as cv.kestav scores it", {
  d <- iface_data()
  set.seed(6)
  foldid <- sample(rep(1:4, 10))
  taus <- c(0.75, 0.25, 0.5)
  for (measure in c("check", "mse")) {
    ct <- cv.kestav.taus(d$x, d$y, tau = taus, nlambda = 9, lambda.min.ratio = 0.01,
                         foldid = foldid, type.measure = measure, keep = TRUE)
    expect_s3_class(ct, "cv.kestav.taus")
    full <- kestav.taus(d$x, d$y, tau = taus, nlambda = 9, lambda.min.ratio = 0.01)
    expect_equal(ct$lambda, full$lambda)
    expect_equal(ct$tau, sort(taus))
    expect_equal(dim(ct$cvm), c(9L, 3L))
    expect_equal(dim(ct$fit.preval), c(40L, 9L, 3L))
    for (k in 1:3) {
      one <- cv.kestav(d$x, d$y, tau = ct$tau[k], lambda = full$lambda, foldid = foldid,
                       type.measure = measure, keep = TRUE)
      label <- paste(measure, ct$tau[k])
      expect_equal(unname(ct$cvm[, k]), one$cvm, tolerance = 1e-12, label = label)
      expect_equal(unname(ct$cvsd[, k]), one$cvsd, tolerance = 1e-12, label = label)
      expect_equal(unname(ct$lambda.min[k]), one$lambda.min, label = label)
      expect_equal(unname(ct$lambda.1se[k]), one$lambda.1se, label = label)
      expect_equal(ct$fit.preval[, , k], one$fit.preval, tolerance = 1e-12, label = label)
      expect_equal(unname(ct$nzero[, k]), one$nzero, label = label)
    }
  }
  # every level at its own choice of lambda
  for (s in c("lambda.min", "lambda.1se")) {
    cf <- coef(ct, s = s)
    expect_equal(dim(cf), c(6L, 3L))
    for (k in 1:3)
      expect_equal(cf[, k], as.matrix(coef(full$fits[[k]], s = ct[[s]][k]))[, 1],
                   tolerance = 1e-12, label = s)
    expect_equal(unname(predict(ct, d$x[1:3, ], s = s)), unname(cbind(1, d$x[1:3, ]) %*% cf),
                 tolerance = 1e-12)
  }
  expect_equal(coef(ct, s = 0.05), coef(full, s = 0.05))
  out <- capture.output(print(ct))
  head <- grep("Tau", out)
  expect_match(out[head], "Tau +lambda.min +Measure.min +Nonzero.min +lambda.1se")
  expect_equal(length(out) - head, 3L)
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(ct))
  expect_equal(par("mfrow"), c(1L, 1L))
  expect_error(cv.kestav.taus(d$x, d$y, tau = c(0.3, 0.6), weights = rep(1, 3)),
               "'weights'")
})
