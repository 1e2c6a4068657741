# The monotone rearrangement of predicted quantiles across tau: sorted per observation,
# a permutation of the fitted values, and never farther from a monotone truth.

# A small sample and levels close together: separately fitted quantile lines cross,
# above all at new rows far outside the data.
crossing_fit <- function() {
  set.seed(12)
  x <- cbind(a = rnorm(25), b = rnorm(25))
  y <- x[, 1] + rnorm(25) * (1 + abs(x[, 2]))
  list(x = x, fit = kestav.taus(x, y, tau = c(0.4, 0.45, 0.5, 0.55, 0.6), nlambda = 6,
                                lambda.min.ratio = 0.01),
       newx = rbind(x, matrix(c(6, -6, -6, 6, 8, 8), ncol = 2, byrow = TRUE)))
}

test_that("rearranged quantiles are sorted in tau, a permutation of the fitted ones, unchanged where monotone", {
  cf <- crossing_fit()
  m <- cf$fit
  s <- min(m$lambda)
  raw <- predict(m, cf$newx, s = s)
  crossed <- apply(raw, 1, function(v) any(diff(v) < 0))
  expect_true(any(crossed))                      # the fixture does cross
  expect_true(any(!crossed))
  expect_identical(predict(m, cf$newx, s = s, rearrange = FALSE), raw)   # the default
  sorted <- predict(m, cf$newx, s = s, rearrange = TRUE)
  expect_identical(dimnames(sorted), dimnames(raw))
  expect_true(all(apply(sorted, 1, function(v) all(diff(v) >= 0))))
  for (i in seq_len(nrow(raw))) expect_identical(sort(unname(sorted[i, ])), sort(unname(raw[i, ])))
  expect_identical(sorted[!crossed, ], raw[!crossed, ])

  # several lambdas: the same per lambda
  arr <- predict(m, cf$newx, s = m$lambda[4:6], rearrange = TRUE)
  for (k in 1:3)
    expect_identical(arr[, k, ], predict(m, cf$newx, s = m$lambda[3 + k], rearrange = TRUE))

  # levels asked for in another order: monotone in tau, so decreasing along the columns
  rev_taus <- c(0.6, 0.5, 0.4)
  down <- predict(m, cf$newx, s = s, tau = rev_taus, rearrange = TRUE)
  expect_identical(colnames(down), c("tau=0.6", "tau=0.5", "tau=0.4"))
  expect_true(all(apply(down, 1, function(v) all(diff(v) <= 0))))
  up <- predict(m, cf$newx, s = s, tau = rev(rev_taus), rearrange = TRUE)
  expect_identical(unname(down[, 3:1]), unname(up))
  expect_error(predict(m, cf$newx, rearrange = NA), "'rearrange' must be TRUE or FALSE")
})

test_that("a level without a fit keeps its NA and the others are sorted among themselves", {
  eta <- rbind(c(3, NA, 1, 2), c(1, NA, 2, 3))
  got <- KESTAV:::rearrange_quantiles(eta, c(0.1, 0.2, 0.3, 0.4))
  expect_identical(got, rbind(c(1, NA, 2, 3), c(1, NA, 2, 3)))
  # tau in any order names the slices: sorting follows tau, not the column order
  expect_identical(KESTAV:::rearrange_quantiles(rbind(c(1, 3, 2)), c(0.9, 0.1, 0.5)),
                   rbind(c(3, 1, 2)))
})

test_that("rearrangement never moves estimates away from a monotone truth", {
  # the property that justifies it: for a monotone target, sorting the estimates does not
  # increase their Lp distance to it (here p = 1, 2 and the maximum)
  set.seed(21)
  tau <- seq(0.05, 0.95, length.out = 9)
  truth <- matrix(qnorm(tau), 200, 9, byrow = TRUE) + rnorm(200)
  est <- truth + matrix(rnorm(200 * 9, sd = 0.6), 200)
  got <- KESTAV:::rearrange_quantiles(est, tau)
  for (p in c(1, 2, Inf)) {
    d <- function(a) if (is.finite(p)) rowSums(abs(a - truth)^p) else apply(abs(a - truth), 1, max)
    expect_true(all(d(got) <= d(est) + 1e-12), label = p)
  }
  expect_true(mean(rowSums((got - truth)^2) < rowSums((est - truth)^2) - 1e-12) > 0.5)
})
