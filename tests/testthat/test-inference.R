# Inference at a selected lambda: the refit on the support is quantreg's on those columns,
# and the bootstrap of the procedure is, resample by resample, the path refitted by hand,
# its lambda chosen by the same criterion and its coefficients there.

inf_data <- function(n = 80, p = 8, seed = 21) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, dimnames = list(NULL, paste0("v", 1:p)))
  y <- drop(x %*% c(2, -1.5, 1, rep(0, p - 3))) + rt(n, 3)
  list(x = x, y = y)
}

test_that("the refit on the selected support is quantreg's, with its standard errors", {
  skip_if_not_installed("quantreg")
  d <- inf_data()
  w <- rep(1:4, 20)
  fit <- KESTAV::kestav(d$x, d$y, tau = 0.6, nlambda = 15, penalty = "scad", weights = w)
  lam <- KESTAV::kestav.ic(fit, "BIC")$lambda.min
  support <- which(as.numeric(fit$beta[, fit$lambda == lam]) != 0)
  rq <- quantreg::rq(d$y ~ d$x[, support], tau = 0.6, weights = w)
  for (se in c("nid", "ker")) {
    tab <- summary(fit, s = "BIC", se = se)$coefficients
    ref <- quantreg::summary.rq(rq, se = se)$coefficients
    expect_identical(tab$term, c("(Intercept)", colnames(d$x)[support]))
    expect_equal(tab$estimate, unname(ref[, 1]), tolerance = 1e-8)
    expect_equal(tab$std.error, unname(ref[, 2]), tolerance = 1e-8)
    q <- qt(0.975, 80 - length(support) - 1)
    expect_equal(tab$conf.high - tab$estimate, q * tab$std.error)
    ci <- confint(fit, s = "BIC", se = se)
    expect_equal(unname(ci[, 1]), tab$conf.low)
  }
  rank <- confint(fit, s = "BIC", se = "rank", level = 0.9)
  ref <- suppressWarnings(quantreg::summary.rq(rq, se = "rank", alpha = 0.1))$coefficients
  expect_equal(unname(rank), unname(ref[, 2:3]), tolerance = 1e-8, ignore_attr = TRUE)
  expect_identical(colnames(rank), c("5 %", "95 %"))
  expect_equal(vcov(fit, s = "BIC", se = "nid"),
               quantreg::summary.rq(rq, se = "nid", covariance = TRUE)$cov, ignore_attr = TRUE)
  # an unselected coefficient asked for by name has no interval
  expect_true(all(is.na(confint(fit, parm = "v8", s = "BIC")["v8", ])))
  expect_output(print(summary(fit, s = "BIC", se = "nid")),
                "conditional on the selection")
})

test_that("the bootstrap of the procedure is the path, the BIC lambda and its coefficients of each resample", {
  d <- inf_data(n = 30, p = 4, seed = 4)
  fit <- KESTAV::kestav(d$x, d$y, tau = 0.5, nlambda = 8, penalty = "mcp")
  set.seed(99)
  before <- runif(1)
  set.seed(99)
  tab <- KESTAV:::inference_table(fit, s = "BIC", se = "procedure", nboot = 5, seed = 13,
                                  progress = FALSE)
  expect_identical(runif(1), before)  # the session's stream is left as it was
  boot <- attr(tab, "boot")
  set.seed(13)
  rows <- lapply(1:5, function(b) sample.int(30, 30, replace = TRUE))
  expect_identical(boot$resamples, rows)
  by_hand <- vapply(rows, function(r) {
    f <- KESTAV::kestav(d$x[r, ], d$y[r], tau = 0.5, lambda = fit$lambda, penalty = "mcp")
    as.numeric(coef(f, s = "BIC"))
  }, double(5))
  expect_equal(unname(boot$coef), by_hand, tolerance = 1e-10)
  shown <- match(tab$term, c("(Intercept)", colnames(d$x)))
  expect_equal(tab$conf.low, apply(by_hand[shown, , drop = FALSE], 1, quantile, 0.025, names = FALSE))
  expect_equal(tab$conf.high, apply(by_hand[shown, , drop = FALSE], 1, quantile, 0.975, names = FALSE))
  expect_equal(tab$selected, rowMeans(by_hand[shown, , drop = FALSE] != 0))
  expect_equal(tab$estimate, as.numeric(coef(fit, s = "BIC"))[shown])
  # the same resamples on two forked workers give the same table
  skip_on_os("windows")
  par <- KESTAV:::inference_table(fit, s = "BIC", se = "procedure", nboot = 5, seed = 13,
                                  parallel = 2, progress = FALSE)
  expect_equal(par, tab)
})

test_that("cross-validated fits, several levels and tidy() carry the intervals", {
  skip_if_not_installed("quantreg")
  d <- inf_data(n = 60, p = 5, seed = 9)
  cv <- KESTAV::cv.kestav(d$x, d$y, nlambda = 10, nfolds = 4, progress = FALSE)
  expect_equal(confint(cv, s = "lambda.min"),
               confint(cv$kestav.fit, s = cv$lambda.min))
  expect_s3_class(summary(cv, s = "lambda.min", se = "rank"), "summary.kestav.inference")
  taus <- KESTAV::kestav.taus(d$x, d$y, tau = c(0.3, 0.7), nlambda = 10, progress = FALSE)
  ci <- confint(taus, s = "BIC")
  expect_identical(names(ci), names(taus$fits))
  expect_equal(ci[[2]], confint(taus$fits[[2]], s = "BIC"))
  skip_if_not_installed("generics")
  fit <- taus$fits[[1]]
  td <- generics::tidy(fit, conf.int = TRUE, s = "BIC", se = "nid")
  tab <- summary(fit, s = "BIC", se = "nid")$coefficients
  expect_equal(td$conf.low, tab$conf.low)
  expect_true(all(c("term", "estimate", "std.error", "conf.low", "conf.high") %in% names(td)))
})

test_that("inference that the fit cannot give is refused, naming the argument", {
  d <- inf_data(n = 30, p = 3)
  fit <- KESTAV::kestav(d$x, d$y, nlambda = 5)
  expect_error(summary(fit, se = "sandwich"), "'se' must be one of")
  expect_error(vcov(fit, se = "rank"), "'se' = \"rank\" gives intervals")
  expect_error(confint(fit, level = 1.5), "'level' must lie strictly between 0 and 1")
  expect_error(confint(fit, se = "procedure", nboot = 1), "'nboot' must be a whole number")
  bare <- KESTAV::kestav(d$x, d$y, nlambda = 5, keep.data = FALSE)
  expect_error(confint(bare), "'se': inference refits on the data")
  expect_error(summary(fit, s = "XIC", se = "nid"), "'s' must be a vector of non-negative, finite lambda values or one criterion")
  zero <- KESTAV::kestav(d$x, d$y, nlambda = 5, weights = rep(c(0, 1, 1), 10))
  expect_error(confint(zero, s = min(zero$lambda), se = "rank"),
               "'se' = \"rank\" is not available for fits with zero weights", fixed = TRUE)
  tiny <- KESTAV::kestav(d$x[1:4, ], d$y[1:4], nlambda = 5, lambda.min.ratio = 1e-6)
  expect_error(confint(tiny, s = min(tiny$lambda), se = "nid"),
               "as many coefficients as observations", fixed = TRUE)
})
