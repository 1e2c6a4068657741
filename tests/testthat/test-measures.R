# The null loss and the pseudo-R1 behind print(), summary() and the broom methods, against
# a brute-force null model, and what summary() reports at one lambda.

# The smallest weighted mean check loss of a constant prediction c (with an intercept) or
# of 0 (without): the optimum of the piecewise-linear loss lies at a data point.
brute_null_loss <- function(y, tau, w = rep(1, length(y)), off = 0, intercept = TRUE) {
  r <- y - off
  loss <- function(c) sum(w * iface_check_loss(r - c, tau)) / sum(w)
  if (!intercept) return(loss(0))
  min(vapply(r, loss, 0))
}

test_that("the null loss is the smallest check loss of a constant, weighted and offset", {
  # hand-worked: the median of 1, 2, 3, 4, 10 is 3, and the absolute deviations sum to 11
  expect_equal(KESTAV:::null_loss(c(1, 2, 3, 4, 10), 0.5), 0.5 * 11 / 5)
  set.seed(4)
  y <- rexp(23) * 3 - 1
  cases <- expand.grid(tau = c(0.1, 0.5, 0.83), weights = c("none", "whole", "real"),
                       offset = c(FALSE, TRUE), intercept = c(TRUE, FALSE),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    w <- switch(cs$weights, none = NULL, whole = sample(0:3, 23, TRUE) + c(1, rep(0, 22)),
                real = runif(23, 0.1, 2))
    off <- if (cs$offset) rnorm(23) else NULL
    got <- KESTAV:::null_loss(y, cs$tau, weights = w, offset = off, intercept = cs$intercept)
    want <- brute_null_loss(y, cs$tau, if (is.null(w)) rep(1, 23) else w,
                            if (is.null(off)) 0 else off, cs$intercept)
    expect_equal(got, want, tolerance = 1e-12, label = paste(cs, collapse = " "))
  }
})

test_that("the pseudo-R1 is 1 - loss / null loss, from the fit or else from its response", {
  d <- iface_data()
  fit <- KESTAV::kestav(d$x, d$y, tau = 0.3, nlambda = 12, lambda.min.ratio = 0.01)
  null <- brute_null_loss(d$y, 0.3)
  loss <- vapply(seq_along(fit$lambda), function(k)
    mean(iface_check_loss(d$y - predict(fit, d$x)[, k], 0.3)), 0)
  m <- KESTAV:::fit_measures(fit)
  expect_equal(m$nullloss, null, tolerance = 1e-12)
  expect_equal(m$dev.ratio, 1 - loss / null, tolerance = 1e-10)
  # exact optima along a decreasing lambda never lose in-sample fit
  expect_true(all(diff(m$dev.ratio) >= -1e-10))
  expect_equal(m$dev.ratio[1], 0, tolerance = 1e-8)    # the first fit is the null model

  # a fit without the measures but with its response: the same values, computed here
  old <- fit
  old$dev.ratio <- NULL
  old$nullloss <- NULL
  old$y <- d$y
  expect_equal(KESTAV:::fit_measures(old)[c("dev.ratio", "nullloss")],
               m[c("dev.ratio", "nullloss")], tolerance = 1e-12)
  # neither: unknown, and print still shows the table
  old$y <- NULL
  expect_true(all(is.na(KESTAV:::fit_measures(old)$dev.ratio)))
  out <- capture.output(print(old))
  expect_match(out[grep("Lambda", out)], "Df +Lambda +Loss +R1")

  out <- capture.output(print(fit))
  head <- grep("Lambda", out)
  expect_match(out[head], "Df +Lambda +Loss +R1")
  rows <- read.table(text = out[head + seq_along(fit$lambda)], header = FALSE)
  expect_equal(rows[[5]], round(1 - loss / null, 4), tolerance = 1e-12)
})

test_that("summary gives the settings, the certificate, the table and the nonzero coefficients at s", {
  d <- iface_data()
  fit <- KESTAV::kestav(d$x, d$y, tau = 0.6, nlambda = 10, lambda.min.ratio = 0.01)
  cases <- list(list(s = NULL, at = min(fit$lambda), stored = TRUE),
                list(s = fit$lambda[3], at = fit$lambda[3], stored = TRUE),
                list(s = 0.6 * fit$lambda[2] + 0.4 * fit$lambda[3],
                     at = 0.6 * fit$lambda[2] + 0.4 * fit$lambda[3], stored = FALSE))
  for (cs in cases) {
    sm <- summary(fit, s = cs$s)
    expect_s3_class(sm, "summary.kestav")
    want <- as.matrix(coef(fit, s = cs$at))[, 1]
    nz <- stats::setNames(c(TRUE, want[-1] != 0), names(want))
    expect_equal(sm$coefficients, want[nz], tolerance = 1e-12)
    expect_identical(names(sm$coefficients)[1], "(Intercept)")
    expect_identical(sm$df, sum(want[-1] != 0))
    expect_identical(sm$nfits, 10L)
    expect_equal(sm$tau, 0.6)
    k <- match(cs$at, fit$lambda)
    if (cs$stored) expect_equal(sm$dev.ratio, unname(fit$dev.ratio[k])) else expect_true(is.na(sm$dev.ratio))
    out <- capture.output(print(sm))
    expect_true(any(grepl("fits certified exact", out)))
    expect_true(any(grepl("^ *Df +Lambda +Loss +R1", out)))
    line <- grep("^At lambda = ", out, value = TRUE)
    expect_match(line, sprintf("%d nonzero coefficient", sm$df))
    expect_identical(grepl("pseudo-R1", line), cs$stored)
    # the coefficient names are printed below that line, the zero ones left out
    below <- scan(text = out[seq(grep("^At lambda", out) + 1, length(out))], what = "",
                  quiet = TRUE)
    for (nm in names(want)) expect_identical(nm %in% below, nz[[nm]], label = nm)
  }
  expect_error(summary(fit, s = c(0.1, 0.2)), "'s' must be one lambda value")
})
