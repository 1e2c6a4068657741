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
      ic <- KESTAV::kestav.ic(fit, type = type, scale = "laplace")
      hand <- ic_by_hand(fit, d$x, d$y, 0.7, type, ww)
      expect_equal(ic$table$ic, unname(hand), tolerance = 1e-9, info = type)
      expect_identical(ic$table$df, fit$df + 1L)
      expect_equal(ic$lambda.min, fit$lambda[which.min(hand)])
      # the shortcut takes the criterion on its default scale
      expect_equal(coef(fit, s = type),
                   coef(fit, s = KESTAV::kestav.ic(fit, type = type)$lambda.min))
    }
    # BIC and SIC differ by a constant and a factor: the same choice, on either scale
    for (scale in c("laplace", "sparsity"))
      expect_identical(KESTAV::kestav.ic(fit, "BIC", scale = scale)$index,
                       KESTAV::kestav.ic(fit, "SIC", scale = scale)$index)
  }
  expect_equal(BIC(fit), KESTAV::kestav.ic(fit, "BIC", scale = "laplace")$table$ic)
  expect_equal(AIC(fit, k = 3), -2 * as.numeric(logLik(fit)) + 3 * (fit$df + 1))
  # a larger Cn can only pick a sparser model
  expect_lte(fit$df[KESTAV::kestav.ic(fit, "HBIC", Cn = 10, scale = "laplace")$index],
             fit$df[KESTAV::kestav.ic(fit, "HBIC", scale = "laplace")$index])
})

# kappa = tau (1 - tau) s / L of one fit by hand: the sparsity s from the quantiles at
# tau -/+ h (Hall and Sheather) of its residuals other than the interpolated ones, with
# every residual repeated as often as its (whole-number) weight says.
kappa_by_hand <- function(fit, x, y, k, w = rep(1L, length(y))) {
  tau <- fit$tau
  r <- drop(y - cbind(1, x) %*% as.matrix(coef(fit))[, k])
  keep <- w > 0 & abs(r) > 1e-9 * max(abs(r))
  n <- sum(keep)
  z <- qnorm(tau)
  h <- n^(-1 / 3) * qnorm(0.975)^(2 / 3) * (1.5 * dnorm(z)^2 / (2 * z^2 + 1))^(1 / 3)
  q <- quantile(rep(r[keep], w[keep]), c(tau - h, tau + h), type = 1, names = FALSE)
  tau * (1 - tau) * diff(q) / (2 * h) / (sum(w * r * (tau - (r < 0))) / sum(w))
}

test_that("the sparsity scale: kappa of the selected fit's residuals, and the choice it makes", {
  d <- ic_data(n = 150, p = 12, seed = 3)
  w <- rep(c(1L, 2L, 0L), 50)
  for (weighted in c(FALSE, TRUE)) {
    ww <- if (weighted) w else rep(1L, 150)
    fit <- KESTAV::kestav(d$x, d$y, tau = 0.8, nlambda = 25, weights = if (weighted) w)
    for (type in c("BIC", "HBIC")) {
      ic <- KESTAV::kestav.ic(fit, type)
      laplace <- ic_by_hand(fit, d$x, d$y, 0.8, type, ww)
      # a fixed point: kappa is that of the selected fit, and the fit minimizes the
      # criterion with that kappa
      expect_equal(ic$kappa, kappa_by_hand(fit, d$x, d$y, ic$index, ww), tolerance = 1e-12,
                   info = type)
      n <- sum(ww > 0)
      df <- fit$df + 1
      hand <- switch(type,
                     BIC = (laplace - log(n) * df) / ic$kappa + log(n) * df,
                     HBIC = laplace + (ic$kappa - 1) * (laplace - log(fit$loss)))
      expect_equal(ic$table$ic, unname(hand), tolerance = 1e-9, info = type)
      expect_identical(ic$index, which.min(hand))
    }
  }
  # unpenalized, on a large sample: kappa is that of the t3 errors at 0.9, an integral
  set.seed(11)
  x <- matrix(rnorm(4000 * 2), 4000)
  y <- drop(x %*% c(1, -1)) + rt(4000, 3)
  q <- qt(0.9, 3)
  loss <- integrate(function(e) (e - q) * (0.9 - (e < q)) * dt(e, 3), -Inf, Inf)$value
  truth <- 0.09 / (dt(q, 3) * loss)  # 3.02
  one <- KESTAV::kestav(x, y, tau = 0.9, lambda = c(1, 0))
  expect_equal(KESTAV::kestav.ic(one)$kappa, truth, tolerance = 0.1)
  # on the asymmetric-Laplace scale kappa is 1 and nothing is estimated
  expect_identical(KESTAV::kestav.ic(one, scale = "laplace")$kappa, 1)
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
  bare <- KESTAV::kestav(d$x, d$y, nlambda = 4, keep.data = FALSE)
  cv <- KESTAV::cv.kestav(d$x, d$y, nlambda = 4, nfolds = 3, progress = FALSE)
  cases <- list(
    list(quote(KESTAV::kestav.ic(fit, scale = "gauss")), "'scale' must be one of"),
    list(quote(KESTAV::kestav.ic(fit, type = c("BIC", "AIC"))), "'type' must be one of"),
    list(quote(KESTAV::kestav.ic(fit, Cn = NA)), "'Cn' must be a number"),
    list(quote(KESTAV::kestav.ic(bare)), "'scale' = \"sparsity\" estimates the errors' density"),
    list(quote(coef(bare, s = "BIC")), "this fit does not keep its data (keep.data = FALSE)"),
    list(quote(summary(cv, s = "BIC")), "'s' must be one of \"lambda.1se\", \"lambda.min\""))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  expect_identical(KESTAV::kestav.ic(bare, scale = "laplace")$index,
                   KESTAV::kestav.ic(fit, scale = "laplace")$index)
})
