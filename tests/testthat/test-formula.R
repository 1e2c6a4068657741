# The formula interface (model frame, factors, intercept from the formula, subset,
# na.action, predict on new data) and predictions that match the model's columns by name.

# A data frame with two numeric predictors on different scales, a factor of three levels
# and a heavy-tailed response; 41 observations at tau = 0.5 make the median fits unique.
form_data <- function(nobs = 41, seed = 8) {
  set.seed(seed)
  df <- data.frame(a = rnorm(nobs), b = runif(nobs, 1, 5),
                   g = factor(sample(c("lo", "mid", "hi"), nobs, TRUE),
                              levels = c("lo", "mid", "hi")))
  df$y <- 2 + 3 * df$a - log(df$b) + c(lo = 0, mid = 1.5, hi = -2)[as.character(df$g)] +
    rt(nobs, df = 3)
  df
}

# The factor's dummy columns written out by hand: treatment coding against the first level,
# or one column per level.
dummies <- function(g, all = FALSE) {
  lev <- levels(g)
  keep <- if (all) lev else lev[-1L]
  m <- vapply(keep, function(l) as.double(g == l), double(length(g)))
  colnames(m) <- paste0("g", keep)
  m
}

test_that("a matrix, a data frame and a formula on the same data give the same fit", {
  df <- form_data()
  x <- cbind(a = df$a, b = df$b)
  ref <- KESTAV::kestav(x, df$y, nlambda = 12, lambda.min.ratio = 0.01)
  fits <- list(frame = KESTAV::kestav(df[c("a", "b")], df$y, nlambda = 12, lambda.min.ratio = 0.01),
               formula = KESTAV::kestav(y ~ a + b, data = df, nlambda = 12, lambda.min.ratio = 0.01),
               dot = KESTAV::kestav(y ~ . - g, df, nlambda = 12, lambda.min.ratio = 0.01),
               named = KESTAV::kestav(formula = y ~ a + b, data = df, nlambda = 12,
                              lambda.min.ratio = 0.01))
  for (nm in names(fits)) {
    f <- fits[[nm]]
    expect_equal(f$lambda, ref$lambda, tolerance = 1e-14, label = nm)
    expect_equal(f$beta, ref$beta, tolerance = 1e-14, label = nm)
    expect_equal(f$a0, ref$a0, tolerance = 1e-14, label = nm)
    expect_equal(f$loss, ref$loss, tolerance = 1e-14, label = nm)
  }
  expect_true(all(ref$exact))
  # the formula's fit keeps what predict() needs, and its call is the caller's
  expect_s3_class(fits$formula$terms, "terms")
  expect_identical(fits$formula$call[[1L]], as.name("kestav"))
  expect_true("formula" %in% names(fits$named$call))
  expect_identical(names(fits$formula$call)[2:3], c("formula", "data"))
  # lm()'s positional habit: the data frame second
  positional <- KESTAV::kestav(y ~ a + b, df, nlambda = 12, lambda.min.ratio = 0.01)
  expect_equal(positional$beta, ref$beta, tolerance = 1e-14)
})

test_that("factors are expanded as by hand, and the formula decides the intercept", {
  df <- form_data()
  xt <- cbind(a = df$a, b = df$b, dummies(df$g))
  xa <- cbind(a = df$a, b = df$b, dummies(df$g, all = TRUE))
  cases <- list(
    list(f = y ~ a + b + g, x = xt, intercept = TRUE),
    list(f = y ~ a + b + g - 1, x = xa, intercept = FALSE),
    list(f = y ~ 0 + a + b + g, x = xa, intercept = FALSE))
  for (cs in cases) {
    label <- deparse(cs$f)
    ff <- KESTAV::kestav(cs$f, data = df, tau = 0.3, nlambda = 10, lambda.min.ratio = 0.01)
    fm <- KESTAV::kestav(cs$x, df$y, tau = 0.3, nlambda = 10, lambda.min.ratio = 0.01,
                 intercept = cs$intercept)
    expect_identical(rownames(ff$beta), colnames(cs$x), label = label)
    expect_equal(ff$beta, fm$beta, tolerance = 1e-14, label = label)
    expect_equal(ff$a0, fm$a0, tolerance = 1e-14, label = label)
    expect_identical(ff$settings$intercept, cs$intercept, label = label)
    if (!cs$intercept) expect_true(all(ff$a0 == 0), label = label)
  }
  # an 'intercept' that contradicts the formula is refused rather than half obeyed
  expect_error(KESTAV::kestav(y ~ a + g, data = df, intercept = FALSE), "'intercept' = FALSE contradicts")
  expect_error(KESTAV::kestav(y ~ a - 1, data = df, intercept = TRUE), "write y ~ ... - 1")
  expect_silent(KESTAV::kestav(y ~ a + b - 1, data = df, intercept = FALSE, nlambda = 3))
  # other errors of the formula interface
  expect_error(KESTAV::kestav(~ a + b, data = df), "'formula' has no response")
  expect_error(KESTAV::kestav(y ~ 1, data = df), "'formula' has no predictor")
  expect_error(KESTAV::kestav(y ~ a, data = df, y = df$y), "not from 'y'")
  expect_error(KESTAV::kestav(y ~ a, formula = y ~ b, data = df), "give the formula once")
  expect_error(KESTAV::kestav(y ~ a, data = df, lamda = 0.1), "unused argument \\(lamda")
  expect_error(KESTAV::kestav(as.matrix(df[c("a", "b")]), df$y, data = df, subset = 1:10),
               "'data', 'subset' belong to the formula interface")
})

test_that("predict(newdata =) rebuilds the design: levels, contrasts, transformations, column order", {
  df <- form_data()
  fit <- KESTAV::kestav(y ~ a + log(b) + g, data = df, nlambda = 10, lambda.min.ratio = 0.01)
  expect_identical(fit$xlevels, list(g = c("lo", "mid", "hi")))
  expect_identical(names(fit$contrasts), "g")
  # new rows in another column order, with a factor that holds only some levels
  nd <- data.frame(g = factor(c("hi", "hi", "lo"), levels = c("lo", "hi")),
                   b = c(2, 3.5, 1.2), a = c(-1, 0.3, 2))
  by_hand <- cbind(a = nd$a, "log(b)" = log(nd$b), gmid = 0,
                   ghi = as.double(nd$g == "hi"))
  cf <- as.matrix(coef(fit))
  want <- cbind(1, by_hand) %*% cf
  s <- c(fit$lambda[3], 0.5 * (fit$lambda[5] + fit$lambda[6]))
  expect_equal(unname(predict(fit, newdata = nd)), unname(want), tolerance = 1e-12)
  expect_equal(unname(predict(fit, newdata = nd, s = s)),
               unname(cbind(1, by_hand) %*% as.matrix(coef(fit, s = s))), tolerance = 1e-12)
  # a data frame passed as newx of a formula fit is new data too
  expect_equal(predict(fit, nd, s = s), predict(fit, newdata = nd, s = s))
  # and the fitted values of the training data are its predictions
  expect_equal(unname(fitted(fit)), unname(predict(fit, newdata = df)), tolerance = 1e-12)
  expect_error(predict(fit, newdata = data.frame(a = 1, b = 2, g = "top")), "new level")
  expect_error(predict(fit, newdata = data.frame(a = 1, g = "lo")), "'b'")
  mfit <- KESTAV::kestav(as.matrix(df[c("a", "b")]), df$y, nlambda = 5)
  expect_error(predict(mfit, newdata = df), "'newdata' needs a fit made by the formula")
})

test_that("subset and na.action select the rows, as fitting the selected rows by hand", {
  df <- form_data(nobs = 60)
  df$a[c(4, 17)] <- NA
  keep <- !is.na(df$a) & df$b > 1.5
  ref <- KESTAV::kestav(cbind(a = df$a[keep], b = df$b[keep]), df$y[keep], nlambda = 8,
                lambda.min.ratio = 0.02)
  fit <- KESTAV::kestav(y ~ a + b, data = df, subset = b > 1.5, nlambda = 8, lambda.min.ratio = 0.02)
  expect_equal(fit$nobs, sum(keep))
  expect_equal(fit$beta, ref$beta, tolerance = 1e-14)
  expect_equal(fit$a0, ref$a0, tolerance = 1e-14)
  expect_identical(sort(as.integer(names(fit$na.action))), which(is.na(df$a) & df$b > 1.5))
  expect_error(KESTAV::kestav(y ~ a + b, data = df, na.action = na.fail), "missing values")
})

test_that("offsets of the formula: offset() terms come from new data, the 'offset' argument from newoffset", {
  df <- form_data()
  df$e <- seq(-1, 1, length.out = nrow(df))
  x <- cbind(a = df$a, b = df$b)
  ref <- KESTAV::kestav(x, df$y, offset = 2 * df$e, nlambda = 8, lambda.min.ratio = 0.01)
  by_term <- KESTAV::kestav(y ~ a + b + offset(2 * e), data = df, nlambda = 8, lambda.min.ratio = 0.01)
  by_arg <- KESTAV::kestav(y ~ a + b, data = df, offset = 2 * e, nlambda = 8, lambda.min.ratio = 0.01)
  for (f in list(by_term, by_arg)) {
    expect_equal(f$beta, ref$beta, tolerance = 1e-14)
    expect_equal(f$a0, ref$a0, tolerance = 1e-14)
    expect_equal(f$offset, 2 * df$e)
  }
  nd <- data.frame(a = c(0.5, -0.2), b = c(2, 4), e = c(3, -3))
  want <- predict(ref, cbind(a = nd$a, b = nd$b), newoffset = 2 * nd$e)
  expect_equal(unname(predict(by_term, newdata = nd)), unname(want), tolerance = 1e-12)
  expect_equal(unname(predict(by_arg, newdata = nd, newoffset = 2 * nd$e)), unname(want),
               tolerance = 1e-12)
  expect_error(predict(by_arg, newdata = nd), "'newoffset' is needed")
  expect_error(predict(by_term, newdata = nd, newoffset = 1:2), "no offset argument")
})

test_that("predict matches named columns by name, and unnamed ones by position", {
  # one large and one small predictor: columns taken in the wrong order give predictions
  # far off, as the old positional predict did silently
  set.seed(4)
  x <- cbind(big = rnorm(30, 100, 10), small = rnorm(30))
  y <- 0.3 * x[, "big"] + 5 * x[, "small"] + rnorm(30)
  fit <- KESTAV::kestav(x, y, nlambda = 6, lambda.min.ratio = 0.001)
  newx <- x[1:4, ]
  want <- predict(fit, newx)
  reversed <- newx[, c("small", "big")]
  expect_equal(predict(fit, reversed), want)
  expect_equal(predict(fit, as.data.frame(reversed)), want)
  # the reversed matrix read by position is what the name matching avoids
  wrong <- cbind(1, unname(reversed)) %*% as.matrix(coef(fit))
  expect_gt(max(abs(wrong - want)), 1)
  # extra columns are left aside; duplicated or missing model columns are errors
  expect_equal(predict(fit, cbind(reversed, other = 1)), want)
  expect_error(predict(fit, reversed[, "small", drop = FALSE]), "lacks the model's column .*big")
  expect_error(predict(fit, cbind(small = 1, other = 2)), "lacks the model.s column .*big")
  expect_error(predict(fit, cbind(reversed, big = 0)), "more than one column named .*big")
  expect_error(predict(fit, data.frame(big = "x", small = 1)), "column .*big.* is not numeric")
  # without names on either side the columns are taken by position
  expect_equal(predict(fit, unname(newx)), unname(want), ignore_attr = TRUE)
  ufit <- KESTAV::kestav(unname(x), y, nlambda = 6, lambda.min.ratio = 0.001)
  expect_equal(unname(predict(ufit, reversed)), unname(wrong), tolerance = 1e-12)
  expect_equal(unname(predict(ufit, newx)), unname(want), tolerance = 1e-12)
})
