# One interface for every fitting function: the formula front end, new data for every fit
# class, arguments that are refused rather than ignored, and the method table of the fits
# of several levels and of the cross-validation against that of a single path.

# 43 observations with a factor, weights, a known offset and a few NAs for na.action; the
# matrix equivalent is written out by hand (treatment coding, complete rows, the subset).
frontend_data <- function() {
  set.seed(21)
  n <- 43
  df <- data.frame(a = rnorm(n), b = runif(n, 1, 4),
                   g = factor(sample(c("u", "v", "w"), n, TRUE), levels = c("u", "v", "w")),
                   w = runif(n, 0.5, 2), off = rnorm(n, sd = 0.3))
  df$y <- 1 + 2 * df$a - df$b + c(u = 0, v = 1, w = -1)[as.character(df$g)] + df$off +
    rt(n, df = 4)
  df$a[c(5, 17)] <- NA
  rows <- which(!is.na(df$a) & df$b > 1.2)
  x <- cbind(a = df$a, b = df$b, gv = as.double(df$g == "v"), gw = as.double(df$g == "w"))
  list(df = df, rows = rows, x = x[rows, ], y = df$y[rows], w = df$w[rows],
       off = df$off[rows])
}

test_that("formula fits of every fitting function equal their matrix fits", {
  d <- frontend_data()
  f <- y ~ a + b + g + offset(off)
  common <- list(nlambda = 8, lambda.min.ratio = 0.02)
  folds <- rep(1:3, length.out = length(d$rows))
  taus <- c(0.3, 0.6)
  cases <- list(
    kestav = list(fun = KESTAV::kestav, extra = list()),
    cv.kestav = list(fun = cv.kestav, extra = list(foldid = folds)),
    kestav.taus = list(fun = kestav.taus, extra = list(tau = taus)),
    cv.kestav.taus = list(fun = cv.kestav.taus, extra = list(tau = taus, foldid = folds)))
  # the linear predictors of every class, the same way: the default s of its predict()
  pred <- function(fit, ...) if (inherits(fit, "kestav.taus")) predict(fit, ..., s = 0.05)
                             else predict(fit, ...)
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    byf <- do.call(cs$fun, c(list(f, data = d$df, weights = quote(w), subset = quote(b > 1.2),
                                  na.action = na.omit), common, cs$extra))
    bym <- do.call(cs$fun, c(list(d$x, d$y, weights = d$w, offset = d$off), common, cs$extra))
    expect_s3_class(byf, nm)
    expect_identical(byf$call[[1L]], as.name(nm), label = nm)
    expect_equal(coef(byf), coef(bym), tolerance = 1e-12, label = nm)
    if (nm %in% c("cv.kestav", "cv.kestav.taus"))
      expect_equal(byf$cvm, bym$cvm, tolerance = 1e-12, label = nm)
    # new data: the formula's design and offset() terms, against the matrix by hand
    new <- d$df[d$rows[1:4], ]
    expect_equal(pred(byf, newdata = new), pred(bym, d$x[1:4, ], newoffset = d$off[1:4]),
                 tolerance = 1e-12, ignore_attr = TRUE, label = nm)
    # a data frame in the place of newx is new data too
    expect_equal(pred(byf, new), pred(byf, newdata = new), label = nm)
  }
  # a formula without data takes its variables from the caller's frame
  y <- d$y; xa <- d$x[, "a"]; xb <- d$x[, "b"]
  expect_equal(coef(cv.kestav(y ~ xa + xb, foldid = folds, nlambda = 5)),
               coef(cv.kestav(cbind(xa, xb), y, foldid = folds, nlambda = 5)),
               tolerance = 1e-12, ignore_attr = TRUE)
  expect_error(cv.kestav(y ~ xa, formula = y ~ xb), "give the formula once")
  expect_error(kestav.taus(y ~ xa, data = d$df, y = 1), "not from 'y'")
})

test_that("arguments are refused or honoured, never ignored", {
  d <- frontend_data()
  df <- d$df[d$rows, ]
  fit <- KESTAV::kestav(y ~ a + b + g, data = df, nlambda = 6)
  kt <- kestav.taus(d$x, d$y, tau = c(0.25, 0.75), nlambda = 6)
  cv <- cv.kestav(d$x, d$y, nlambda = 6, nfolds = 3)
  refused <- list(
    list(quote(predict(fit, df, interval = "confidence")), "unknown argument .interval."),
    list(quote(coef(fit, se = TRUE, exact = FALSE)), "unknown argument .se."),
    list(quote(predict(cv, d$x, type = "link", level = 0.9)), "unknown argument .level."),
    list(quote(predict(kt, d$x, interval = "none")), "unknown argument .interval."),
    list(quote(coef(kt, exact = TRUE)), "unknown argument .exact."),
    list(quote(summary(fit, digits = 3)), "unknown argument .digits."),
    list(quote(fitted(kt, newx = d$x)), "unknown argument .newx."),
    list(quote(deviance(cv, s = 1)), "unknown argument .s."),
    list(quote(predict(fit, d$x, newdata = df)), "once, as 'newdata' or as 'newx'"),
    list(quote(predict(KESTAV::kestav(d$x, d$y, nlambda = 3), newdata = df)), "formula interface"),
    list(quote(KESTAV::kestav(d$x, d$y, penalty.factor = c(a = 0, zz = 1))), "names no column of x: .zz."),
    list(quote(KESTAV::kestav(d$x, d$y, pf2 = c(a = 1, 2))), "'pf2': name every factor or none"),
    list(quote(KESTAV::kestav(d$x, d$y, exclude = c("b", "q"))), "'exclude' names no column of x: .q."),
    list(quote(KESTAV::kestav(replace(d$x, cbind(1:3, 1), 1e300), d$y, standardize = FALSE,
                              penalty.factor = c(b = 0))),
         "'x': column .a. holds values up to 1e\\+300"))
  for (cs in refused) expect_error(eval(cs[[1]]), cs[[2]], label = deparse(cs[[1]]))

  # named factors and exclusions match by column name, in any order, the rest keeping 1
  ref <- KESTAV::kestav(d$x, d$y, nlambda = 6, penalty.factor = c(1, 0, 2, 1), exclude = 4)
  byname <- KESTAV::kestav(d$x, d$y, nlambda = 6, penalty.factor = c(gv = 2, b = 0), exclude = "gw")
  expect_equal(byname$beta, ref$beta, tolerance = 1e-14)
  expect_identical(byname$settings$exclude, 4L)
  expect_equal(kestav.taus(d$x, d$y, tau = 0.4, nlambda = 5, pf2 = c(b = 3), lam2 = 0.1)$fits[[1]]$beta,
               KESTAV::kestav(d$x, d$y, tau = 0.4, nlambda = 5, pf2 = c(1, 3, 1, 1), lam2 = 0.1)$beta,
               tolerance = 1e-14, ignore_attr = TRUE)

  # augment() of new data describes the new rows; a data frame as newx is new data
  skip_if_not_installed("generics")
  new <- d$df[d$rows[5:7], ]
  for (aug in list(generics::augment(fit, newdata = new), generics::augment(fit, newx = new))) {
    expect_identical(nrow(aug), 3L)
    expect_equal(aug$.fitted, as.vector(predict(fit, newdata = new, s = min(fit$lambda))))
    expect_equal(aug$.resid, new$y - aug$.fitted)
    expect_identical(aug$a, new$a)
  }
})

test_that("columns too large for sums of squares are fitted on a rescaled copy", {
  d <- frontend_data()
  ref <- KESTAV::kestav(d$x, d$y, nlambda = 10)
  # 2^600 scales exactly: the standardized problem is the same, the coefficient 2^-600 times
  big <- d$x
  big[, "b"] <- big[, "b"] * 2^600
  fit <- KESTAV::kestav(big, d$y, nlambda = 10)
  expect_equal(fit$lambda, ref$lambda, tolerance = 1e-14)
  expect_equal(as.matrix(fit$beta)["b", ] * 2^600, as.matrix(ref$beta)["b", ], tolerance = 1e-12)
  expect_equal(as.matrix(fit$beta)[-2, ], as.matrix(ref$beta)[-2, ], tolerance = 1e-12)
  expect_equal(fitted(fit), fitted(ref), tolerance = 1e-10)
  # every column huge, as x * 1e300: fitted, and nothing blames the penalty factors
  all_big <- KESTAV::kestav(d$x * 1e300, d$y, nlambda = 10)
  expect_equal(all_big$df, ref$df)
  expect_equal(as.matrix(all_big$beta) * 1e300, as.matrix(ref$beta), tolerance = 1e-8)
  expect_equal(coef(kestav.taus(big, d$y, tau = 0.5, nlambda = 10))[, , 1],
               as.matrix(coef(fit)), tolerance = 1e-12, ignore_attr = TRUE)
})

test_that("the fits of several levels and of the cross-validation answer the methods of a path", {
  d <- frontend_data()
  table <- c("print", "summary", "coef", "predict", "fitted", "residuals", "deviance", "plot")
  broom <- c("tidy", "glance", "augment")
  classes <- c("kestav", "cv.kestav", "kestav.taus", "cv.kestav.taus")
  # the statistics of a path (where this build has them) are owed by every class too
  stats_methods <- c("logLik", "vcov", "confint", "anova")
  table <- c(table, Filter(function(m) !is.null(utils::getS3method(m, "kestav", optional = TRUE)),
                           stats_methods))
  for (cl in classes) {
    for (m in table)
      expect_false(is.null(utils::getS3method(m, cl, optional = TRUE)), label = paste(m, cl))
    if (requireNamespace("generics", quietly = TRUE))
      for (m in broom)
        expect_false(is.null(utils::getS3method(m, cl, optional = TRUE,
                                                envir = asNamespace("generics"))),
                     label = paste(m, cl))
  }

  # several levels: every method gives per level what the single level's own fit gives
  kt <- kestav.taus(d$x, d$y, tau = c(0.25, 0.5, 0.8), nlambda = 7, weights = d$w,
                    offset = d$off)
  s <- kt$lambda[4]
  expect_equal(dim(fitted(kt)), c(nrow(d$x), 7L, 3L))
  for (k in seq_along(kt$tau)) {
    one <- kt$fits[[k]]
    expect_equal(fitted(kt, s = s)[, k], fitted(one, s = s)[, 1], ignore_attr = TRUE)
    expect_equal(residuals(kt, s = s, tau = kt$tau[k]), residuals(one, s = s)[, 1],
                 ignore_attr = TRUE)
    expect_equal(deviance(kt)[seq_along(one$loss), k], deviance(one), ignore_attr = TRUE)
    sm <- summary(kt, s = s)
    expect_equal(sm$table$Loss[k], one$loss[[4]])
    expect_equal(sm$coefficients[, k], as.matrix(coef(one, s = s))[rownames(sm$coefficients), 1])
  }
  expect_output(print(summary(kt)), "3 quantile levels on 7 lambdas")
  cvt <- cv.kestav.taus(d$x, d$y, tau = c(0.25, 0.5), nlambda = 7, nfolds = 3)
  for (k in 1:2) {
    lev <- KESTAV:::cv_level(cvt, k)
    expect_equal(fitted(cvt)[, k], fitted(lev)[, 1], ignore_attr = TRUE)
    expect_equal(residuals(cvt, s = "lambda.min")[, k], residuals(lev, s = "lambda.min")[, 1],
                 ignore_attr = TRUE)
  }
  expect_output(print(summary(cvt)), "2 quantile levels")
  expect_output(print(summary(lev)), "Coefficients at lambda.min and lambda.1se")
  expect_equal(deviance(lev), deviance(lev$kestav.fit))
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(cvt))

  skip_if_not_installed("generics")
  td <- generics::tidy(kt)
  for (k in seq_along(kt$tau)) {
    own <- as.data.frame(generics::tidy(kt$fits[[k]]))
    expect_equal(as.data.frame(td[td$tau == kt$tau[k], -1]), own, ignore_attr = TRUE)
    aug <- generics::augment(kt, s = s)
    own <- generics::augment(kt$fits[[k]], s = s)
    expect_equal(aug$.fitted[aug$.tau == kt$tau[k]], own$.fitted)
  }
  expect_identical(generics::glance(kt)$tau, kt$tau)
  gl <- generics::glance(cvt)
  expect_equal(gl$lambda.1se, unname(cvt$lambda.1se))
  expect_equal(nrow(generics::tidy(cvt)), 2L * length(cvt$lambda))
  expect_equal(generics::augment(cvt)$.fitted, as.vector(fitted(cvt)))
})

test_that("progress: delayed by default, and the bars of levels and full fits move", {
  d <- frontend_data()
  # a delayed bar says nothing during work shorter than its delay
  quiet <- capture.output({
    bar <- KESTAV:::progress_bar(3, "step", TRUE, delay = 3600)
    for (k in 0:3) bar$tick(k)
    bar$close()
  }, type = "message")
  expect_identical(quiet, character(0))
  # so does the engine's display of a quick path left at the default of an interactive
  # session, while an explicit TRUE shows at once
  delayed <- capture.output(invisible(KESTAV::kestav(d$x, d$y, nlambda = 4,
                                                     progress = structure(TRUE, delayed = TRUE))),
                            type = "message")
  expect_identical(delayed, character(0))
  shown <- capture.output(invisible(KESTAV::kestav(d$x, d$y, nlambda = 4, progress = TRUE)),
                          type = "message")
  expect_match(paste(shown, collapse = ""), "lambda 4 of 4")
  # kestav.taus: the engine's lambda counter between the steps of the level bar
  err <- capture.output(invisible(kestav.taus(d$x, d$y, tau = c(0.3, 0.7), nlambda = 4,
                                              progress = TRUE)), type = "message")
  err <- paste(err, collapse = "\n")
  expect_match(err, "tau 0 of 2 [^\n]*\n[^\n]*lambda 4 of 4[^\n]*\ntau 1 of 2 .*lambda 4 of 4")
  # cv.kestav: the full-data path shows its lambdas before the folds' bar
  err <- capture.output(invisible(cv.kestav(d$x, d$y, nlambda = 4, nfolds = 3, progress = TRUE)),
                        type = "message")
  expect_match(paste(err, collapse = "\n"), "lambda 4 of 4.*fold 0 of 3.*fold 3 of 3")
})
