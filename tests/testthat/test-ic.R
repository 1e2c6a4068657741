# Information criteria over a path: the values from the residuals by hand, the selected
# lambda, the shortcut s = "BIC" of coef() and predict() for every interface, and the
# asymmetric-Laplace likelihood against quantreg's for an unpenalized fit.

ic_data <- function(n = 60, p = 6, seed = 8) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, dimnames = list(NULL, paste0("z", 1:p)))
  y <- drop(x %*% c(1.5, -1, rep(0, p - 2))) + rt(n, 3)
  list(x = x, y = y)
}

# The criteria of every fit from its coefficients, the data and the weights alone.
ic_by_hand <- function(fit, x, y, tau, type, w = rep(1, length(y))) {
  cf <- as.matrix(coef(fit))
  r <- y - cbind(1, x) %*% cf
  loss <- colSums(w * r * (tau - (r < 0))) / sum(w)
  n <- sum(w > 0)
  df <- colSums(cf != 0)  # the intercept counts
  ll <- n * (log(tau * (1 - tau)) - log(loss) - 1)
  switch(type, SIC = log(loss) + df * log(n) / (2 * n), BIC = -2 * ll + log(n) * df,
         AIC = -2 * ll + 2 * df,
         HBIC = log(loss) + df * log(n) * max(1, log(log(ncol(x)))) / (2 * n))
}

test_that("each criterion is its formula of the loss and df, and lambda.min its minimizer", {
  d <- ic_data(p = 30)
  w <- rep(c(0, 1, 2), 20)
  for (weighted in c(FALSE, TRUE)) {
    ww <- if (weighted) w else rep(1, 60)
    fit <- KESTAV::kestav(d$x, d$y, tau = 0.7, nlambda = 25, weights = if (weighted) w)
    for (type in c("BIC", "SIC", "AIC", "HBIC")) {
      ic <- KESTAV::kestav.ic(fit, type = type)
      hand <- ic_by_hand(fit, d$x, d$y, 0.7, type, ww)
      expect_equal(ic$table$ic, unname(hand), tolerance = 1e-9, info = type)
      expect_identical(ic$table$df, fit$df + 1L)
      expect_equal(ic$lambda.min, fit$lambda[which.min(hand)])
      expect_equal(coef(fit, s = type), coef(fit, s = fit$lambda[which.min(hand)]))
    }
    # BIC and SIC differ by a constant and a factor: the same choice
    expect_identical(KESTAV::kestav.ic(fit, "BIC")$index, KESTAV::kestav.ic(fit, "SIC")$index)
  }
  expect_equal(BIC(fit), KESTAV::kestav.ic(fit, "BIC")$table$ic)
  expect_equal(AIC(fit, k = 3), -2 * as.numeric(logLik(fit)) + 3 * (fit$df + 1))
  # a larger Cn can only pick a sparser model
  expect_lte(fit$df[KESTAV::kestav.ic(fit, "HBIC", Cn = 10)$index],
             fit$df[KESTAV::kestav.ic(fit, "HBIC")$index])
})

test_that("logLik, AIC and BIC of an unpenalized fit are quantreg's", {
  skip_if_not_installed("quantreg")
  d <- ic_data(n = 50, p = 3)
  fit <- KESTAV::kestav(d$x, d$y, tau = 0.35, lambda = c(1, 0))
  rq <- quantreg::rq(d$y ~ d$x, tau = 0.35)
  expect_equal(as.numeric(logLik(fit, s = 0)), as.numeric(logLik(rq)), tolerance = 1e-9)
  expect_equal(attr(logLik(fit, s = 0), "df"), attr(logLik(rq), "df"))
  expect_equal(AIC(fit, s = 0), AIC(rq), tolerance = 1e-9, ignore_attr = TRUE)
  expect_equal(BIC(fit, s = 0), -2 * as.numeric(logLik(rq)) + log(50) * 4, tolerance = 1e-9)
  expect_error(logLik(fit, s = 0.5), "'s' must be one of the path's lambdas")
})

test_that("the shortcut reaches every interface: formula, cv.kestav and one lambda per level", {
  d <- ic_data()
  df <- data.frame(y = d$y, d$x)
  ff <- KESTAV::kestav(y ~ ., data = df, nlambda = 12)
  mf <- KESTAV::kestav(d$x, d$y, nlambda = 12)
  expect_equal(KESTAV::kestav.ic(ff)$table, KESTAV::kestav.ic(mf)$table)
  expect_equal(predict(ff, newdata = df[1:4, ], s = "BIC"),
               predict(mf, d$x[1:4, ], s = KESTAV::kestav.ic(mf)$lambda.min), ignore_attr = TRUE)
  cv <- KESTAV::cv.kestav(d$x, d$y, nlambda = 12, nfolds = 3, progress = FALSE)
  expect_equal(KESTAV::kestav.ic(cv)$lambda.min, KESTAV::kestav.ic(mf)$lambda.min)

  taus <- KESTAV::kestav.taus(d$x, d$y, tau = c(0.2, 0.8), nlambda = 12, progress = FALSE)
  ic <- KESTAV::kestav.ic(taus, "AIC")
  expect_identical(names(ic$lambda.min), names(taus$fits))
  expect_identical(unique(ic$table$tau), c(0.2, 0.8))
  cf <- coef(taus, s = "AIC")
  for (k in 1:2) {
    fit_k <- taus$fits[[k]]
    lam <- KESTAV::kestav.ic(fit_k, "AIC")$lambda.min
    expect_equal(ic$lambda.min[[k]], lam)
    expect_equal(cf[, k], as.numeric(coef(fit_k, s = lam)), ignore_attr = TRUE)
  }
  expect_equal(predict(taus, d$x[1:3, ], s = "AIC"), cbind(1, d$x[1:3, ]) %*% cf,
               ignore_attr = TRUE)
  expect_output(print(ic), "AIC over")

  # the likelihood of the other classes is their fits' at the chosen lambdas, by hand
  lam <- cv$lambda.min
  r <- d$y - cbind(1, d$x) %*% as.matrix(coef(cv, s = "lambda.min"))
  n <- length(d$y)
  expect_equal(as.vector(logLik(cv, s = "lambda.min")),
               n * (log(0.25) - log(mean(r * (0.5 - (r < 0)))) - 1))
  expect_identical(attr(logLik(cv, s = "lambda.min"), "df"), sum(coef(cv, s = lam) != 0))
  lt <- logLik(taus, s = "AIC")
  expect_identical(names(lt), names(taus$fits))
  for (k in 1:2)
    expect_equal(lt[[k]], logLik(taus$fits[[k]], s = ic$lambda.min[[k]]))
})

test_that("unknown criteria are refused, naming the argument", {
  d <- ic_data(n = 20)
  fit <- KESTAV::kestav(d$x, d$y, nlambda = 4)
  expect_error(KESTAV::kestav.ic(fit, "XIC"), "'type' must be one of")
  expect_error(coef(fit, s = "XIC"), "'s' must be a vector of non-negative, finite lambda values or one criterion")
  expect_error(KESTAV::kestav.ic(fit, Cn = -1), "'Cn' must be positive")
  expect_error(KESTAV::kestav.ic(list()), "'fit' must be a fit of")
})
