# The broom family's methods: their columns (those broom gives for elastic-net paths) and
# values against the fit's own coef/predict and cross-validation curve.

test_that("the methods are registered for the generics package's tidy, glance and augment", {
  skip_if_not_installed("generics")
  for (m in list(c("tidy", "kestav"), c("glance", "kestav"), c("augment", "kestav"),
                 c("tidy", "cv.kestav"), c("glance", "cv.kestav")))
    expect_false(is.null(utils::getS3method(m[1], m[2], optional = TRUE,
                                            envir = asNamespace("generics"))), label = m)
})

test_that("tidy and glance of a path: a row per nonzero coefficient and step, and the null loss", {
  skip_if_not_installed("generics")
  d <- iface_data()
  fit <- KESTAV::kestav(d$x, d$y, tau = 0.4, nlambda = 9, lambda.min.ratio = 0.01)
  td <- generics::tidy(fit)
  expect_identical(names(td), c("term", "step", "estimate", "lambda", "dev.ratio"))
  cf <- as.matrix(coef(fit))
  for (k in seq_along(fit$lambda)) {
    rows <- td[td$step == k, ]
    nz <- cf[, k] != 0
    expect_identical(rows$term, rownames(cf)[nz], label = k)
    expect_equal(rows$estimate, unname(cf[nz, k]), tolerance = 1e-14)
    expect_true(all(rows$lambda == fit$lambda[k]))
    expect_true(all(rows$dev.ratio == fit$dev.ratio[k]))
  }
  expect_identical(nrow(td), sum(cf != 0))
  expect_identical(nrow(generics::tidy(fit, return_zeros = TRUE)), length(cf))

  gl <- generics::glance(fit)
  expect_identical(names(gl), c("nullloss", "npasses", "nobs"))
  expect_identical(nrow(gl), 1L)
  q <- quantile(d$y, 0.4, type = 1)            # a minimizer of the null model's loss
  expect_equal(gl$nullloss, mean(iface_check_loss(d$y - q, 0.4)), tolerance = 1e-12)
  expect_identical(gl$npasses, as.integer(fit$niter))
  expect_identical(gl$nobs, nrow(d$x))
})

test_that("augment gives .fitted and .resid at one lambda, for the fit's data or new rows", {
  skip_if_not_installed("generics")
  d <- iface_data()
  fit <- KESTAV::kestav(d$x, d$y, tau = 0.5, nlambda = 9, lambda.min.ratio = 0.01)
  s <- fit$lambda[5]
  newx <- d$x[1:6, ] * 1.5
  au <- generics::augment(fit, newx = newx, newy = d$y[1:6], s = s)
  expect_identical(names(au), c(colnames(d$x), ".fitted", ".resid"))
  expect_equal(au$.fitted, unname(predict(fit, newx, s = s)[, 1]), tolerance = 1e-12)
  expect_equal(au$.resid, d$y[1:6] - au$.fitted, tolerance = 1e-12)
  # data = adds the columns to the caller's data; no newy, no residuals
  extra <- data.frame(id = letters[1:6])
  au2 <- generics::augment(fit, newx = newx, data = extra, s = s)
  expect_identical(names(au2), c("id", ".fitted"))
  if (!is.null(fit$x)) {
    own <- generics::augment(fit)               # the smallest lambda, on the fit's data
    expect_equal(own$.fitted, unname(predict(fit, d$x, s = min(fit$lambda))[, 1]),
                 tolerance = 1e-12)
    expect_equal(own$.resid, d$y - own$.fitted, tolerance = 1e-12)
  }
  expect_error(generics::augment(fit, newx = newx, newy = 1:2), "'newy' must be a numeric vector of length 6")
  expect_error(generics::augment(fit, newx = newx, s = c(0.1, 0.2)), "'s' must be one lambda value")
})

test_that("tidy and glance of a cross-validation: the curve with its band, and the choices", {
  skip_if_not_installed("generics")
  d <- iface_data()
  set.seed(2)
  cv <- cv.kestav(d$x, d$y, nlambda = 8, nfolds = 4)
  td <- generics::tidy(cv)
  expect_identical(names(td), c("lambda", "estimate", "std.error", "conf.low", "conf.high",
                                "nzero"))
  expect_equal(td$lambda, cv$lambda)
  expect_equal(td$estimate, unname(cv$cvm))
  expect_equal(td$conf.high - td$estimate, unname(cv$cvsd))
  expect_equal(td$estimate - td$conf.low, unname(cv$cvsd))
  expect_identical(td$nzero, cv$nzero)
  gl <- generics::glance(cv)
  expect_identical(names(gl), c("lambda.min", "lambda.1se", "nobs"))
  expect_identical(c(gl$lambda.min, gl$lambda.1se), c(cv$lambda.min, cv$lambda.1se))
  expect_identical(gl$nobs, nrow(d$x))
  if (requireNamespace("broom", quietly = TRUE)) {
    expect_s3_class(broom::tidy(cv), "tbl_df")    # broom finds them through generics
    expect_identical(names(broom::glance(cv$kestav.fit)), c("nullloss", "npasses", "nobs"))
  }
})
