# The coefficient-path plot: labels spread apart, label = k, the pseudo-R1 axis and paths
# that stay distinguishable.

test_that("label positions keep their order, are a gap apart and move as little as needed", {
  spread <- KESTAV:::spread_labels
  # hand-worked: three labels at 0 go to -1, 0, 1; two close ones share the move
  expect_equal(spread(c(0, 0, 0), 1), c(-1, 0, 1))
  expect_equal(spread(c(0, 0.1, 5), 1), c(-0.45, 0.55, 5))
  expect_equal(spread(c(5, 2, -3), 1), c(5, 2, -3))          # already apart: unchanged
  expect_equal(spread(c(0.3, 0, 0.2), 1), 0.5 / 3 + c(1, -1, 0))       # pooled about the mean
  set.seed(9)
  for (i in 1:50) {
    y <- c(rnorm(8, sd = 0.05), rnorm(4, sd = 3))
    p <- spread(y, 0.3)
    o <- order(y)
    expect_true(all(diff(p[o]) >= 0.3 - 1e-12))
    # no feasible layout in the same order is closer: pushing up from below is one
    push <- y[o]
    for (k in 2:12) push[k] <- max(push[k], push[k - 1] + 0.3)
    expect_lte(sum((p[o] - y[o])^2), sum((push - y[o])^2) + 1e-12)
    # and small moves of the solution that keep the spacing only lose
    for (j in 1:20) {
      q <- p[o] + rnorm(12, sd = 0.01)
      if (all(diff(q) >= 0.3)) expect_gte(sum((q - y[o])^2), sum((p[o] - y[o])^2))
    }
  }
})

test_that("paths ending near zero get labels that do not overprint; label = k takes the k largest", {
  set.seed(14)
  n <- 60
  x <- matrix(rnorm(n * 12), n, dimnames = list(NULL, paste0("var", 1:12)))
  y <- 3 * x[, 1] - 2 * x[, 2] + 0.05 * x[, 3:12] %*% rnorm(10) + rnorm(n)
  fit <- KESTAV::kestav(x, y, nlambda = 20, lambda.min.ratio = 1e-3)
  pdf(NULL)
  on.exit(dev.off())
  for (xvar in c("lambda", "norm", "dev")) {
    labs <- plot(fit, xvar = xvar)
    gap <- 1.15 * strheight("M", cex = 0.7)
    end <- as.matrix(coef(fit))[-1, length(fit$lambda)]
    shown <- names(end)[rowSums(as.matrix(fit$beta) != 0) > 0]
    expect_setequal(labs$term, shown)
    expect_equal(labs$end, unname(end[labs$term]))
    expect_true(all(diff(sort(labs$y)) >= gap * (1 - 1e-9)), label = xvar)
    expect_identical(order(labs$y), order(labs$end))
    # without the spreading many of these would sit within a line of each other
    expect_true(any(diff(sort(labs$end)) < gap))
  }
  top <- plot(fit, label = 3)
  end <- as.matrix(coef(fit))[-1, length(fit$lambda)]
  expect_setequal(top$term, names(sort(abs(end), decreasing = TRUE))[1:3])
  expect_null(plot(fit, label = FALSE))
  expect_null(plot(fit, label = 0))
  expect_error(plot(fit, label = "all"), "'label' must be TRUE, FALSE or the number of paths")
  expect_error(plot(fit, label = -2), "'label' must be TRUE, FALSE or the number of paths")
})

test_that("the pseudo-R1 axis spans the fits' values and needs them", {
  d <- iface_data()
  fit <- KESTAV::kestav(d$x, d$y, nlambda = 10, lambda.min.ratio = 0.01)
  pdf(NULL)
  on.exit(dev.off())
  plot(fit, xvar = "dev", label = FALSE)
  r1 <- KESTAV:::fit_measures(fit)$dev.ratio
  usr <- par("usr")
  expect_true(usr[1] <= min(r1) && usr[2] >= max(r1))
  expect_lt(usr[2], 1)                             # a fraction, not log lambda or a norm
  blind <- fit
  blind$dev.ratio <- blind$nullloss <- blind$y <- NULL
  expect_error(plot(blind, xvar = "dev"), "the pseudo-R1 of this fit is unknown")
})

test_that("many paths stay distinguishable by colour and line type", {
  st <- KESTAV:::path_styles(48)
  expect_identical(nrow(unique(st)), 48L)
  expect_identical(length(unique(st$col)), 8L)
  expect_identical(st$col[1:8], grDevices::hcl.colors(8, "Dark 3"))
  expect_identical(unique(KESTAV:::path_styles(3)$lty), 1L)   # few paths: solid lines
})
