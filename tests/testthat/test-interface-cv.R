# cv.kestav() against folds fitted by hand, and the same result however the folds run.

test_that("cross-validation scores each fold on the full fit's lambdas by the held-out check loss", {
  d <- iface_data()
  x <- d$x; y <- d$y
  set.seed(5)
  foldid <- sample(rep(1:3, c(10, 13, 17)))          # unequal folds: weighting matters
  cv <- cv.kestav(x, y, tau = 0.7, nlambda = 12, lambda.min.ratio = 0.01, foldid = foldid)
  full <- KESTAV::kestav(x, y, tau = 0.7, nlambda = 12, lambda.min.ratio = 0.01)
  expect_equal(cv$lambda, full$lambda)
  expect_equal(cv$kestav.fit$beta, full$beta)
  raw <- t(vapply(1:3, function(k) {
    held <- foldid == k
    fk <- KESTAV::kestav(x[!held, ], y[!held], tau = 0.7, lambda = full$lambda)
    u <- y[held] - predict(fk, x[held, ])
    colMeans(u * (0.7 - (u < 0)))
  }, double(12)))
  w <- c(10, 13, 17)
  cvm <- colSums(w * raw) / 40
  cvsd <- sqrt(colSums(w * (raw - rep(cvm, each = 3))^2) / 40 / 2)
  expect_equal(cv$cvm, unname(cvm), tolerance = 1e-12)
  expect_equal(cv$cvsd, unname(cvsd), tolerance = 1e-12)
  imin <- which.min(cvm)
  expect_equal(cv$lambda.min, full$lambda[imin])
  expect_equal(cv$lambda.1se, max(full$lambda[cvm <= cvm[imin] + cvsd[imin]]))
  expect_equal(coef(cv, s = "lambda.min"), coef(full, s = cv$lambda.min))
  expect_equal(predict(cv, x[1:4, ]), predict(full, x[1:4, ], s = cv$lambda.1se))
  out <- capture.output(print(cv))
  expect_true(any(grepl("^min ", out)) && any(grepl("^1se ", out)))
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(cv))
})

test_that("the folds give identical results in this session, on a socket cluster and on forked workers", {
  d <- iface_data()
  run <- function(parallel) {
    set.seed(9)
    cv.kestav(d$x, d$y, nlambda = 10, nfolds = 4, solver = "linearized", parallel = parallel)
  }
  keys <- c("lambda", "cvm", "cvsd", "lambda.min", "lambda.1se", "foldid")
  serial <- run(NULL)
  # The workers are plain R sessions; cv.kestav tells them where this session found KESTAV.
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl))
  expect_identical(run(cl)[keys], serial[keys])
  if (.Platform$OS.type == "unix") expect_identical(run(2)[keys], serial[keys])
  # the progress bar moves per round of workers, on the standard error stream
  err <- capture.output(invisible(cv.kestav(d$x, d$y, nlambda = 5, nfolds = 3, parallel = cl,
                                            progress = TRUE)), type = "message")
  expect_match(paste(err, collapse = "\n"), "fold 2 of 3 .*fold 3 of 3 .*100%")
})

test_that("fold settings are checked", {
  d <- iface_data(nobs = 8)
  expect_error(cv.kestav(d$x, d$y), "'nfolds' \\(10\\) exceeds the number of observations \\(8\\)")
  expect_error(cv.kestav(d$x, d$y, foldid = rep(1, 8)), "'foldid' must name at least two folds")
  expect_error(cv.kestav(d$x, d$y, foldid = 1:7), "'foldid' must hold one whole-number fold label")
  expect_error(cv.kestav(d$x, d$y, foldid = c(rep(1, 7), 2)), "leave at least two observations")
  expect_error(cv.kestav(d$x, d$y, nfolds = 2, parallel = "yes"), "'parallel' must be NULL")
})
