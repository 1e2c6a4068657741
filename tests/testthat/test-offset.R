# Offsets, the per-fit measures (loss, null loss, pseudo-R1) and fitted(), residuals() and
# deviance() against hand computations.

off_data <- function() {
  d <- iface_data(nobs = 41, seed = 12)
  d$offset <- 3 * sin(seq_len(41))
  d
}

test_that("a constant offset shifts the intercepts only; an offset along an unpenalized predictor moves its coefficient only", {
  d <- off_data()
  x <- d$x; y <- d$y
  ref <- KESTAV::kestav(x, y, tau = 0.3, nlambda = 10, lambda.min.ratio = 0.01,
                        penalty.factor = c(1, 1, 0, 1, 1))
  expect_true(all(ref$exact))
  shifted <- KESTAV::kestav(x, y, tau = 0.3, nlambda = 10, lambda.min.ratio = 0.01,
                            penalty.factor = c(1, 1, 0, 1, 1), offset = rep(2.5, 41))
  expect_equal(shifted$lambda, ref$lambda, tolerance = 1e-12)
  expect_equal(shifted$beta, ref$beta, tolerance = 1e-9)
  expect_equal(unname(shifted$a0), unname(ref$a0) - 2.5, tolerance = 1e-9)
  # y - 0.7 x_c: the fits in b_c + 0.7 are the fits of y, as b_c carries no penalty
  along <- KESTAV::kestav(x, y, tau = 0.3, nlambda = 10, lambda.min.ratio = 0.01,
                          penalty.factor = c(1, 1, 0, 1, 1), offset = 0.7 * x[, "c"])
  expect_true(all(along$exact))
  want <- as.matrix(ref$beta)
  want["c", ] <- want["c", ] - 0.7
  expect_equal(as.matrix(along$beta), want, tolerance = 1e-9)
  expect_equal(along$a0, ref$a0, tolerance = 1e-9)
  # the same loss, as the residuals are the same
  expect_equal(along$loss, ref$loss, tolerance = 1e-9)
})

test_that("an offset fit is the exact optimum for y - offset", {
  iface_skip_without_scipy()
  d <- off_data()
  x <- d$x; n <- nrow(x); p <- ncol(x)
  sdv <- apply(x, 2, iface_pop_sd)
  fit <- KESTAV::kestav(x, d$y, tau = 0.7, nlambda = 6, lambda.min.ratio = 0.02,
                        offset = d$offset)
  problems <- lapply(2:6, function(k)
    iface_problem("lp", n = n, p = p, tau = 0.7, lambda = fit$lambda[k], lam2 = 0,
                  intercept = 1, w1 = sdv, w2 = sdv^2, y = d$y - d$offset, x = x))
  opt <- iface_reference(problems)
  got <- vapply(2:6, function(k)
    iface_objective(fit$a0[k], as.numeric(fit$beta[, k]), x, d$y - d$offset, 0.7,
                    fit$lambda[k], 0, sdv, sdv^2), 0)
  expect_lt(max((got - opt) / opt), 1e-8)
})

test_that("predictions of an offset fit need newoffset; fitted, residuals and deviance are the hand computations", {
  d <- off_data()
  x <- d$x; y <- d$y; o <- d$offset
  fit <- KESTAV::kestav(x, y, tau = 0.4, nlambda = 8, lambda.min.ratio = 0.01, offset = o)
  expect_true(fit$has.offset)
  expect_identical(fit$offset, o)
  cf <- as.matrix(coef(fit))
  eta <- cbind(1, x) %*% cf + o
  loss <- colMeans(iface_check_loss(y - eta, 0.4))
  expect_equal(unname(fit$loss), unname(loss), tolerance = 1e-12)
  expect_equal(deviance(fit), fit$loss)
  expect_equal(unname(fitted(fit)), unname(eta), tolerance = 1e-12)
  expect_equal(unname(residuals(fit)), unname(y - eta), tolerance = 1e-12)
  s <- c(fit$lambda[2] * 0.9, fit$lambda[6])
  eta_s <- cbind(1, x) %*% as.matrix(coef(fit, s = s)) + o
  expect_equal(dim(fitted(fit, s = s)), c(41L, 2L))
  expect_equal(unname(fitted(fit, s = s)), unname(eta_s), tolerance = 1e-12)
  expect_equal(unname(residuals(fit, s = s)), unname(y - eta_s), tolerance = 1e-12)

  newx <- x[1:3, ] * 1.5
  expect_error(predict(fit, newx), "'newoffset' is needed")
  expect_equal(unname(predict(fit, newx, newoffset = c(1, 2, 3), s = s)),
               unname(cbind(1, newx) %*% as.matrix(coef(fit, s = s)) + c(1, 2, 3)),
               tolerance = 1e-12)
  expect_error(predict(fit, newx, newoffset = 1:2), "one finite number per new observation \\(3\\)")
  plain <- KESTAV::kestav(x, y, nlambda = 3)
  expect_error(predict(plain, newx, newoffset = 1:3), "the fit has no offset")
  # types that need no data need no offset either
  expect_equal(predict(fit, type = "coefficients"), coef(fit))

  bad <- list(list(o[-1], "'offset' has length 40"), list(replace(o, 3, NA), "'offset' contains NA"),
              list(replace(o, 3, Inf), "'offset' contains NA, NaN or infinite"),
              list(as.character(o), "'offset' must be a numeric vector"))
  for (b in bad) expect_error(KESTAV::kestav(x, y, offset = b[[1]]), b[[2]])
})

test_that("the null loss is the smallest loss of the intercept alone (of the offset alone without one), and dev.ratio is 1 - loss / nullloss", {
  d <- off_data()
  x <- d$x; y <- d$y; o <- d$offset
  # the check loss is piecewise linear in the constant: its minimum is at one of y_i - o_i
  brute <- function(r, tau) min(vapply(r, function(q) mean(iface_check_loss(r - q, tau)), 0))
  for (tau in c(0.2, 0.5, 0.85)) {
    for (off in list(NULL, o)) {
      r <- if (is.null(off)) y else y - off
      fit <- KESTAV::kestav(x, y, tau = tau, nlambda = 6, lambda.min.ratio = 0.05, offset = off)
      expect_equal(fit$nullloss, brute(r, tau), tolerance = 1e-12)
      expect_equal(fit$dev.ratio, 1 - fit$loss / fit$nullloss)
      # the first fit has only the intercept: nothing is explained yet
      expect_equal(unname(fit$dev.ratio[1]), 0, tolerance = 1e-9)
      expect_true(all(diff(fit$dev.ratio) > -1e-9) && fit$dev.ratio[6] > 0.2)
      no_icpt <- KESTAV::kestav(x, y, tau = tau, nlambda = 3, offset = off, intercept = FALSE)
      expect_equal(no_icpt$nullloss, mean(iface_check_loss(r, tau)), tolerance = 1e-12)
    }
  }
  # a response that the intercept fits exactly leaves nothing to explain
  flat <- KESTAV::kestav(x, rep(3, 41), lambda = c(1, 0.1))
  expect_identical(flat$nullloss, 0)
  expect_true(all(is.na(flat$dev.ratio)))
})

test_that("keep.data = FALSE keeps neither design nor response, and fitted() says how to predict", {
  d <- off_data()
  fit <- KESTAV::kestav(d$x, d$y, nlambda = 4, offset = d$offset, keep.data = FALSE)
  for (field in c("x", "y", "weights", "offset")) {
    expect_true(field %in% names(fit), label = field)
    expect_null(fit[[field]], label = field)
  }
  expect_true(fit$has.offset)
  expect_error(fitted(fit), "keep.data = FALSE.*predict\\(fit, newx = x, newoffset")
  expect_error(residuals(fit), "keep.data = FALSE")
  expect_error(KESTAV::kestav(d$x, d$y, keep.data = NA), "'keep.data' must be TRUE or FALSE")
  kept <- KESTAV::kestav(d$x, d$y, nlambda = 4)
  expect_identical(kept$x, d$x)
  expect_identical(kept$y, d$y)
})
