# Sparse and dense designs read in place: a dgCMatrix stays sparse through kestav(), and
# both it and a double matrix reach the engine without a copy. The reference for every fit
# is the path of a dense copy prepared in place (screen = FALSE sends the call to
# kestav_path_, whose fits are certified without working sets).

sparse_data <- function(nobs = 50, nvars = 30, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(nobs * nvars), nobs)
  x[abs(x) < 0.9] <- 0                      # about 60 % exact zeros
  x[, 4] <- 0                               # a column of zeros
  x[, 6] <- 1.5                             # a constant column, stored in full
  y <- 1 + 2 * x[, 1] - 1.5 * x[, 2] + x[, nvars] + rt(nobs, df = 3)
  list(x = x, xs = Matrix::Matrix(x, sparse = TRUE), y = y)
}

# Same certified path: the same lambdas, exactness and objective to 1e-9 relative (within
# the certified gaps where a fit is not exact), and the same support where it is exact.
expect_same_path <- function(fit, ref) {
  expect_equal(fit$lambda, ref$lambda, tolerance = 1e-9)
  expect_identical(fit$exact, ref$exact)
  expect_gt(mean(ref$exact), 0.5)
  slack <- 1e-9 * abs(ref$objective) + ifelse(ref$exact, 0, pmax(fit$gap, 0) + pmax(ref$gap, 0))
  expect_true(all(abs(fit$objective - ref$objective) <= slack))
  if (ref$lam2 == 0) {
    ex <- which(ref$exact)
    expect_identical(as.matrix(fit$beta[, ex] != 0), as.matrix(ref$beta[, ex] != 0))
  }
}

test_that("sparse and dense designs give the certified path of a dense copy prepared in place", {
  d <- sparse_data()
  w <- rep(c(1, 0.5, 2, 0), length.out = nrow(d$x))
  cases <- list(list(), list(intercept = FALSE), list(standardize = FALSE),
                list(tau = 0.25, weights = w), list(lam2 = 0.02))
  for (args in cases) {
    fit <- function(x, ...) do.call(KESTAV::kestav, c(list(x = x, y = d$y, nlambda = 15L), args,
                                             list(...)))
    ref <- fit(d$x, control = KESTAV::kestav.control(screen = FALSE))
    for (x in list(d$x, d$xs)) {
      f <- fit(x)
      expect_same_path(f, ref)
      expect_false(any(f$beta[c(4, 6), ] != 0))
    }
  }
})

test_that("the caller's matrix is read in place and never written", {
  d <- sparse_data()
  x <- d$x
  xs <- d$xs
  x_copy <- x + 0
  slots <- list(xs@i + 0L, xs@p + 0L, xs@x + 0)
  fit_d <- KESTAV::kestav(x, d$y, nlambda = 8L)
  fit_s <- KESTAV::kestav(xs, d$y, nlambda = 8L)
  expect_identical(x, x_copy)
  expect_identical(list(xs@i, xs@p, xs@x), slots)
  # The fit keeps the caller's objects, not copies with made-up names.
  expect_null(colnames(fit_d$x))
  expect_s4_class(fit_s$x, "dgCMatrix")
  expect_identical(rownames(fit_s$beta), paste0("V", seq_len(ncol(x))))
})

test_that("predict, coef, fitted and exact refits work with a sparse x and a sparse newx", {
  d <- sparse_data()
  fd <- KESTAV::kestav(d$x, d$y, nlambda = 10L)
  fs <- KESTAV::kestav(d$xs, d$y, nlambda = 10L)
  s <- fd$lambda[c(3, 7)]
  expect_equal(predict(fs, d$xs[1:6, ], s = s), predict(fd, d$x[1:6, ], s = s),
               tolerance = 1e-8)
  expect_equal(predict(fd, d$xs[1:6, ], s = s), predict(fd, d$x[1:6, ], s = s),
               tolerance = 1e-12)
  expect_equal(fitted(fs), fitted(fd), tolerance = 1e-8)
  expect_equal(as.matrix(coef(fs, s = 0.02, exact = TRUE)),
               as.matrix(coef(fd, s = 0.02, exact = TRUE)), tolerance = 1e-8)
  cv <- KESTAV::cv.kestav(d$xs, d$y, nfolds = 3L, nlambda = 8L)
  expect_length(cv$cvm, length(cv$lambda))
})

test_that("other Matrix classes become a dgCMatrix, and every solver setting accepts one", {
  d <- sparse_data(nobs = 30, nvars = 8)
  ref <- KESTAV::kestav(d$x, d$y, nlambda = 6L)
  for (x in list(methods::as(d$xs, "TsparseMatrix"), Matrix::Matrix(d$x, sparse = FALSE))) {
    f <- KESTAV::kestav(x, d$y, nlambda = 6L)
    expect_s4_class(f$x, "dgCMatrix")
    expect_equal(f$objective, ref$objective, tolerance = 1e-9)
  }
  # The linearized solver and the plain ADMM fits run on one dense copy made by the entry.
  for (args in list(list(solver = "linearized"), list(control = KESTAV::kestav.control(crossover = FALSE)))) {
    fs <- do.call(KESTAV::kestav, c(list(d$xs, d$y, nlambda = 6L), args))
    fd <- do.call(KESTAV::kestav, c(list(d$x, d$y, nlambda = 6L), args))
    expect_identical(fs$objective, fd$objective)
  }
})

test_that("a sparse design with NA or inconsistent slots is an error naming 'x'", {
  d <- sparse_data(nobs = 20, nvars = 6)
  bad <- d$xs
  bad@x[2] <- NA
  expect_error(KESTAV::kestav(bad, d$y), "'x' contains NA")
  bad@x[2] <- Inf
  expect_error(KESTAV::kestav(bad, d$y), "'x' contains NA, NaN or infinite")
  # The .Call entry checks the slots it is given before anything runs.
  xs <- d$xs
  call <- function(x, p, i) {
    .Call("kestav_path_call", x, p, i, dim(xs), d$y, 0, c(0L), rep(1, 6), rep(1, 6),
          integer(16), double(6), double(2), double(2), 0.5, 0, PACKAGE = "KESTAV")
  }
  expect_error(call(xs@x, xs@p[-1L], xs@i), "'x'.*column starts")
  expect_error(call(xs@x, xs@p, xs@i[-1L]), "'x'.*one length")
  expect_error(call(xs@x[-1L], xs@p, xs@i[-1L]), "'x'.*entry count")
  # A layout R would never build is refused by the routine itself with 9999.
  p <- xs@p
  p[2:3] <- p[3:2]
  iopt <- integer(19)
  iopt[c(2, 3, 4, 5, 6, 7, 10, 11, 13)] <- c(6L, 5L, 2L, 1L, 1L, 1000L, 1L, 100L, 1L)
  out <- .Call("kestav_path_call", xs@x, p, xs@i, dim(xs), d$y, 0, c(0L), rep(1, 6),
               rep(1, 6), iopt, c(0.1, 1e-6, 1e-6, 1e-12, 1, 1e-9), double(2),
               rep(0.1, 2), 0.5, 0, PACKAGE = "KESTAV")
  expect_identical(out$errflag, 9999L)
  expect_identical(out$nfit, 0L)
})

test_that("inconsistent dgCMatrix slots are refused in R, naming 'x', the matrix untouched", {
  d <- sparse_data(nobs = 20, nvars = 6)
  xs <- d$xs
  # Column 2 holds at least two entries, so that its rows can be swapped and repeated.
  expect_gt(diff(xs@p)[2], 1L)
  at <- xs@p[2] + 1:2
  swap <- function(v, k) replace(v, k, v[rev(k)])
  cases <- list(
    list(slot = "p", value = swap(xs@p, 2:3), error = "column starts decrease"),
    list(slot = "p", value = xs@p[-2L], error = "column starts for 6 columns"),
    list(slot = "p", value = xs@p + 1L, error = "do not begin at 0"),
    list(slot = "p", value = replace(xs@p, 7L, xs@p[7L] - 1L), error = "end at"),
    list(slot = "i", value = replace(xs@i, at[1], 20L), error = "outside 0 \\.\\.\\. 19"),
    list(slot = "i", value = replace(xs@i, at[1], -1L), error = "outside"),
    list(slot = "i", value = swap(xs@i, at), error = "unsorted or repeated in column 2"),
    list(slot = "i", value = replace(xs@i, at[2], xs@i[at[1]]), error = "repeated in column 2"),
    list(slot = "x", value = xs@x[-1L], error = "values for"),
    list(slot = "x", value = replace(xs@x, 3L, NaN), error = "contains NA, NaN"),
    list(slot = "x", value = replace(xs@x, 3L, -Inf), error = "contains NA, NaN or infinite"))
  for (case in cases) {
    bad <- xs
    methods::slot(bad, case$slot, check = FALSE) <- case$value
    kept <- methods::slot(bad, case$slot) + 0
    for (fit in list(function(x) KESTAV::kestav(x, d$y),
                     function(x) KESTAV::cv.kestav(x, d$y, nfolds = 3L),
                     function(x) KESTAV::kestav.taus(x, d$y, tau = c(0.25, 0.75)))) {
      expect_error(fit(bad), paste0("^'x'.*", case$error), info = case$error)
    }
    expect_identical(methods::slot(bad, case$slot) + 0, kept)
  }
  # A valid layout with empty columns and rows that step down between columns passes.
  ok <- Matrix::sparseMatrix(i = c(5, 2, 9, 1), j = c(1, 3, 3, 5), x = c(1, -2, 3, 4),
                             dims = c(10, 6))
  expect_null(KESTAV:::sparse_layout_problem(ok))
})

test_that("a computed path on wide data ends after its first fit above the default limit", {
  set.seed(5)
  x <- matrix(rnorm(150 * 400), 150)
  x[abs(x) < 1.8] <- 0                      # 7 % nonzero: sparse by its entries as well
  y <- drop(x[, 1:3] %*% c(3, -2, 2)) + rt(150, df = 3)
  whole <- KESTAV::kestav(x, y, nlambda = 40L, dfmax = ncol(x))
  limit <- max(floor(150 / (2 * log(400))), 50)
  end <- which(whole$df > limit & seq_along(whole$df) >= 2L)[1L]
  expect_true(!is.na(end) && end < length(whole$lambda))
  for (xx in list(x, Matrix::Matrix(x, sparse = TRUE))) {
    f <- KESTAV::kestav(xx, y, nlambda = 40L)
    expect_length(f$lambda, end)
    expect_equal(f$lambda, whole$lambda[seq_len(end)], tolerance = 1e-9)
    expect_equal(f$objective, whole$objective[seq_len(end)], tolerance = 1e-9)
  }
  # The caller's lambdas are fitted in full, and so is the caller's own dfmax.
  expect_length(KESTAV::kestav(x, y, lambda = whole$lambda)$lambda, 40L)
  expect_gt(length(KESTAV::kestav(x, y, nlambda = 40L, dfmax = 80L)$lambda), end)
})

test_that("a sparse x of more than 2^31 - 1 entries is refused only where a dense copy is made", {
  big <- Matrix::sparseMatrix(i = c(1, 2, 3), j = c(1, 2, 3), x = c(1, 2, 3),
                              dims = c(50000, 50000))
  y <- rnorm(50000)
  expect_error(KESTAV::kestav(big, y, solver = "linearized"),
               "^'x' has 2500000000 entries \\(50000 x 50000\\): a dense copy")
  expect_error(KESTAV::kestav(big, y, control = KESTAV::kestav.control(screen = FALSE)),
               "^'x' has 2500000000 entries.*reads the sparse matrix in place")
})
