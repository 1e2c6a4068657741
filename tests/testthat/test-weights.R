# Observation weights: their checks, the weighted centre of the response, and weighted fits
# against the same data with rows repeated, with zero-weight rows left out, and against
# quantreg's weighted rq().

engine_takes_weights <- function() "weights" %in% names(formals(KESTAV:::path_call))

skip_without_engine_weights <- function() {
  testthat::skip_if_not(engine_takes_weights(),
                        "the compiled engine does not take observation weights yet")
}

# 30 rows with whole-number weights 0 ... 3, and the same data with every row repeated
# as often as its weight says.
weight_data <- function(seed = 21) {
  d <- iface_data(nobs = 30, seed = seed)
  set.seed(seed + 1)
  w <- sample(0:3, 30, replace = TRUE)
  w[1:2] <- c(0, 3)
  rows <- rep(seq_len(30), w)
  c(d, list(w = w, xr = d$x[rows, ], yr = d$y[rows]))
}

test_that("weights are checked before anything is fitted, each error naming 'weights'", {
  d <- iface_data(nobs = 12)
  w <- rep(1, 12)
  cases <- list(
    list(w[-1], "'weights' has length 11 but there are 12 observations"),
    list(replace(w, 2, NA), "'weights' contains NA"),
    list(replace(w, 2, NaN), "'weights' contains NA or NaN"),
    list(replace(w, 2, Inf), "'weights' contains infinite values"),
    list(replace(w, 2, -0.5), "'weights' must be non-negative"),
    list(rep(0, 12), "'weights' are all 0"),
    list(as.character(w), "'weights' must be a numeric vector"),
    list(matrix(1, 12, 2), "'weights' must be a numeric vector"))
  for (cs in cases) expect_error(KESTAV::kestav(d$x, d$y, weights = cs[[1]]), cs[[2]])
  # the formula interface checks them too
  df <- data.frame(d$x, y = d$y)
  expect_error(KESTAV::kestav(y ~ ., data = df, weights = replace(w, 1, -1)),
               "'weights' must be non-negative|negative weights")
})

test_that("equal weights are the unweighted problem, whatever their size", {
  d <- iface_data()
  ref <- KESTAV::kestav(d$x, d$y, tau = 0.3, nlambda = 8)
  for (w in c(1, 0.01, 7)) {
    fit <- KESTAV::kestav(d$x, d$y, tau = 0.3, nlambda = 8, weights = rep(w, 40))
    expect_equal(fit$beta, ref$beta, tolerance = 1e-14)
    expect_equal(fit$a0, ref$a0, tolerance = 1e-14)
    expect_equal(fit$nullloss, ref$nullloss, tolerance = 1e-14)
    expect_identical(fit$weights, rep(w, 40))
  }
})

test_that("without weights in the engine, unequal weights are an error rather than ignored", {
  testthat::skip_if(engine_takes_weights(), "the engine takes weights")
  d <- weight_data()
  expect_error(KESTAV::kestav(d$x, d$y, weights = d$w),
               "'weights': the compiled engine of this build does not take observation weights")
})

test_that("the weighted quantile minimizes the weighted check loss, and repeats rows for whole-number weights", {
  wq <- KESTAV:::weighted_quantile
  set.seed(5)
  for (k in 1:30) {
    n <- sample(c(1:6, 25), 1)
    v <- round(rnorm(n), if (k %% 3 == 0) 0 else 3)       # ties in every third case
    w <- if (k %% 2 == 0) sample(0:4, n, TRUE) else runif(n)
    if (sum(w) == 0) w[1] <- 1
    tau <- sample(c(0.1, 0.25, 0.5, 0.9), 1)
    q <- wq(v, w, tau)
    loss <- function(c) sum(w * iface_check_loss(v - c, tau))
    best <- min(vapply(v[w > 0], loss, 0))    # the loss is piecewise linear with kinks at v
    expect_lte(loss(q), best + 1e-12 * max(1, best))
    if (all(w == round(w)) && tau == 0.5)
      expect_equal(q, median(rep(v, w)), label = paste("case", k))
  }
  expect_identical(wq(c(3, 1, 2, 10), rep(1, 4), 0.5), median(c(3, 1, 2, 10)))
  # zero weights do not count, wherever the values lie
  expect_identical(wq(c(1, 2, 3, 1e6), c(1, 1, 1, 0), 0.5), 2)
})

test_that("whole-number weights give the fits of the data with rows repeated", {
  skip_without_engine_weights()
  d <- weight_data()
  cases <- expand.grid(standardize = c(FALSE, TRUE), intercept = c(TRUE, FALSE),
                       tau = c(0.3, 0.5), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    label <- paste(names(cs), cs, sep = "=", collapse = " ")
    args <- list(tau = cs$tau, nlambda = 12, lambda.min.ratio = 0.01,
                 standardize = cs$standardize, intercept = cs$intercept)
    fw <- do.call(KESTAV::kestav, c(list(d$x, d$y, weights = d$w), args))
    fr <- do.call(KESTAV::kestav, c(list(d$xr, d$yr), args))
    expect_equal(fw$lambda, fr$lambda, tolerance = 1e-9, label = label)
    both <- fw$exact & fr$exact
    expect_gte(mean(both), 0.8, label = label)
    scale <- max(abs(as.matrix(fr$beta)), 1)
    expect_lt(max(abs(as.matrix(fw$beta - fr$beta)[, both])) / scale, 1e-6, label = label)
    expect_lt(max(abs(fw$a0 - fr$a0)[both]) / max(abs(fr$a0), 1), 1e-6, label = label)
    # the weighted loss and null loss are the losses of the repeated data
    expect_equal(fw$loss[both], fr$loss[both], tolerance = 1e-6, label = label)
    expect_equal(fw$nullloss, fr$nullloss, tolerance = 1e-12, label = label)
    expect_equal(unname(fw$loss),
                 unname(colSums(d$w * iface_check_loss(d$y - fitted(fw), cs$tau)) / sum(d$w)),
                 tolerance = 1e-12, label = label)
  }
})

test_that("rows of weight 0 have no influence: the fit of the other rows, whatever their values", {
  skip_without_engine_weights()
  d <- weight_data()
  zero <- d$w == 0
  wild <- d$y
  wild[zero] <- 1e4 * (-1)^seq_len(sum(zero))
  fw <- KESTAV::kestav(d$x, wild, weights = d$w, tau = 0.6, nlambda = 10,
                       lambda.min.ratio = 0.01)
  fk <- KESTAV::kestav(d$x[!zero, ], d$y[!zero], weights = d$w[!zero], tau = 0.6,
                       nlambda = 10, lambda.min.ratio = 0.01)
  both <- fw$exact & fk$exact
  expect_gte(mean(both), 0.8)
  expect_equal(fw$lambda, fk$lambda, tolerance = 1e-9)
  expect_equal(as.matrix(fw$beta)[, both], as.matrix(fk$beta)[, both], tolerance = 1e-6)
  expect_equal(fw$a0[both], fk$a0[both], tolerance = 1e-6)
  expect_identical(fw$nobs, 30L)
})

test_that("the unpenalized weighted fit is quantreg's weighted rq()", {
  skip_without_engine_weights()
  testthat::skip_if_not_installed("quantreg")
  d <- weight_data()
  w <- d$w + 0.5                       # fractional weights, none 0
  for (tau in c(0.25, 0.5, 0.8)) {
    fit <- KESTAV::kestav(d$x, d$y, tau = tau, weights = w, lambda = c(0.5, 0.05, 0))
    rq <- quantreg::rq(d$y ~ d$x, tau = tau, weights = w)
    loss <- function(b) sum(w * iface_check_loss(d$y - cbind(1, d$x) %*% b, tau)) / sum(w)
    ours <- as.numeric(coef(fit)[, 3])
    expect_equal(unname(fit$loss[3]), loss(ours), tolerance = 1e-12)
    expect_lte(loss(ours), loss(coef(rq)) * (1 + 1e-9))
    expect_equal(ours, unname(coef(rq)), tolerance = 1e-6)
  }
})

test_that("weights of the formula interface are those of the matrix interface", {
  skip_without_engine_weights()
  d <- weight_data()
  df <- data.frame(d$x, y = d$y, w = d$w)
  ff <- KESTAV::kestav(y ~ a + b + c + d + e, data = df, weights = w, nlambda = 8)
  fm <- KESTAV::kestav(d$x, d$y, weights = d$w, nlambda = 8)
  expect_equal(ff$beta, fm$beta, tolerance = 1e-14)
  expect_equal(ff$a0, fm$a0, tolerance = 1e-14)
  expect_identical(ff$weights, d$w)
})

test_that("exact refits of a weighted fit are weighted, and a fit without its data needs the weights again", {
  skip_without_engine_weights()
  d <- weight_data()
  fit <- KESTAV::kestav(d$x, d$y, weights = d$w, tau = 0.4, nlambda = 8, lambda.min.ratio = 0.01)
  s <- 0.5 * (fit$lambda[3] + fit$lambda[4])
  fresh <- KESTAV::kestav(d$xr, d$yr, tau = 0.4, lambda = c(fit$lambda[1:3], s))
  expect_true(fresh$exact[4])
  expect_equal(as.numeric(coef(fit, s = s, exact = TRUE)), as.numeric(coef(fresh)[, 4]),
               tolerance = 1e-6)
  lean <- KESTAV::kestav(d$x, d$y, weights = d$w, tau = 0.4, nlambda = 8,
                         lambda.min.ratio = 0.01, keep.data = FALSE)
  expect_error(coef(lean, s = s, exact = TRUE, x = d$x, y = d$y), "the fit has weights: pass 'weights'")
  expect_equal(coef(lean, s = s, exact = TRUE, x = d$x, y = d$y, weights = d$w),
               coef(fit, s = s, exact = TRUE))
})
