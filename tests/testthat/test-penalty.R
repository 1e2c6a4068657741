# SCAD and MCP by local linear approximation: every step is the exact minimizer of a
# weighted L1 problem (checked against an LP solved by quantreg on augmented data), the
# steps iterated to their end reach a stationary point of the nonconvex objective, and the
# objective never rises above the lasso start.

# The derivatives p'_{lambda}(t) at t >= 0, from Fan and Li (2001) and Zhang (2010).
slope_by_hand <- function(t, lambda, penalty, a) {
  if (penalty == "scad") {
    out <- rep(lambda, length(t))
    big <- t > lambda
    out[big] <- pmax(a * lambda - t[big], 0) / (a - 1)
    out
  } else {
    pmax(lambda - t / a, 0)
  }
}

pen_by_hand <- function(t, lambda, penalty, a) {
  vapply(t, function(u) if (u == 0) 0 else
    stats::integrate(function(v) slope_by_hand(v, lambda, penalty, a), 0, u,
                     rel.tol = 1e-10)$value, 0)
}

pop_sd <- function(v, w = rep(1, length(v))) {
  w <- w / sum(w)
  sqrt(sum(w * (v - sum(w * v))^2))
}

# min over b0, beta of (1/W) sum_i w_i rho_tau(y_i - b0 - x_i'beta) + sum_j c_j |beta_j| as
# an LP: quantreg's simplex on the data with two pseudo-observations (0, +-W c_j e_j, 0)
# per penalized coefficient, whose check losses add up to W c_j |beta_j| at any tau.
lp_weighted_l1 <- function(x, y, tau, cost, w = rep(1, length(y))) {
  W <- sum(w)
  pen <- which(cost > 0)
  p <- ncol(x)
  aug <- rbind(cbind(w, w * x),
               cbind(rep(0, length(pen)), diag(W * cost, p)[pen, , drop = FALSE]),
               cbind(rep(0, length(pen)), -diag(W * cost, p)[pen, , drop = FALSE]))
  fit <- suppressWarnings(quantreg::rq.fit(aug, c(w * y, rep(0, 2 * length(pen))), tau = tau,
                                           method = "br"))
  b <- fit$coefficients
  list(b0 = b[1], beta = b[-1], value = weighted_objective(x, y, tau, cost, w, b[1], b[-1]))
}

weighted_objective <- function(x, y, tau, cost, w, b0, beta) {
  r <- y - b0 - drop(x %*% beta)
  sum(w * r * (tau - (r < 0))) / sum(w) + sum(cost * abs(beta))
}

lla_data <- function(n = 40, seed = 3) {
  set.seed(seed)
  x <- matrix(rnorm(n * 4), n) %*% diag(c(1, 2, 0.5, 1))
  y <- drop(x %*% c(2, -1, 0, 0)) + rt(n, 3)
  list(x = x, y = y)
}

test_that("an LLA step is the weighted-L1 optimum with weights p'(|s_j beta_j|) from the lasso fit", {
  skip_if_not_installed("quantreg")
  d <- lla_data()
  cases <- list(list(pen = "scad", a = 3.7, tau = 0.5, k = 4, w = NULL),
                list(pen = "scad", a = 2.5, tau = 0.7, k = 8, w = NULL),
                list(pen = "mcp", a = 3, tau = 0.3, k = 6, w = rep(c(1, 3), 20)),
                list(pen = "mcp", a = 1.5, tau = 0.5, k = 9, w = NULL))
  for (cs in cases) {
    w <- if (is.null(cs$w)) rep(1, nrow(d$x)) else cs$w
    lasso <- KESTAV::kestav(d$x, d$y, tau = cs$tau, nlambda = 10, lambda.min.ratio = 0.01,
                            weights = cs$w)
    fit <- KESTAV::kestav(d$x, d$y, tau = cs$tau, lambda = lasso$lambda, weights = cs$w,
                          penalty = cs$pen, concavity = cs$a)
    lambda <- lasso$lambda[cs$k]
    s <- apply(d$x, 2, pop_sd, w = w)
    b_lasso <- as.numeric(lasso$beta[, cs$k])
    cost <- s * slope_by_hand(abs(b_lasso) * s, lambda, cs$pen, cs$a)
    lp <- lp_weighted_l1(d$x, d$y, cs$tau, cost, w)
    got <- weighted_objective(d$x, d$y, cs$tau, cost, w, fit$a0[cs$k],
                              as.numeric(fit$beta[, cs$k]))
    expect_equal(got, lp$value, tolerance = 1e-8, info = cs$pen)
    expect_equal(as.numeric(fit$beta[, cs$k]), as.numeric(lp$beta), tolerance = 1e-5,
                 info = cs$pen)
    expect_identical(fit$lla$penalty, cs$pen)
    expect_equal(as.matrix(fit$lla$lasso.beta), as.matrix(lasso$beta))
  }
})

test_that("LLA steps run to their end reach a stationary point and lower the nonconvex objective", {
  skip_if_not_installed("quantreg")
  d <- lla_data(n = 50, seed = 11)
  s <- apply(d$x, 2, pop_sd)
  for (pen in c("scad", "mcp")) {
    a <- if (pen == "scad") 3.7 else 3
    fit <- KESTAV::kestav(d$x, d$y, tau = 0.5, nlambda = 8, lambda.min.ratio = 0.02,
                          penalty = pen, lla.steps = 40)
    one <- KESTAV::kestav(d$x, d$y, tau = 0.5, lambda = fit$lambda, penalty = pen)
    for (k in c(3, 5, 7)) {
      lambda <- fit$lambda[k]
      b <- as.numeric(fit$beta[, k])
      # At a fixed point the weights come from the solution itself: it minimizes the
      # majorizer at itself, which is the subgradient condition of the nonconvex problem.
      cost <- s * slope_by_hand(abs(b) * s, lambda, pen, a)
      lp <- lp_weighted_l1(d$x, d$y, 0.5, cost)
      expect_equal(weighted_objective(d$x, d$y, 0.5, cost, rep(1, 50), fit$a0[k], b),
                   lp$value, tolerance = 1e-8, info = pen)
      expect_lt(fit$lla$steps[k], 40)
      nonconvex <- function(b0, beta) {
        r <- d$y - b0 - drop(d$x %*% beta)
        mean(r * (0.5 - (r < 0))) + sum(pen_by_hand(abs(beta) * s, lambda, pen, a))
      }
      start <- nonconvex(fit$lla$lasso.a0[k], as.numeric(fit$lla$lasso.beta[, k]))
      expect_lte(nonconvex(fit$a0[k], b), nonconvex(one$a0[k], as.numeric(one$beta[, k])) + 1e-10)
      expect_lte(nonconvex(one$a0[k], as.numeric(one$beta[, k])), start + 1e-10)
      expect_equal(unname(fit$lla$objective[k]), nonconvex(fit$a0[k], b), tolerance = 1e-8)
    }
  }
})

test_that("a step over tied rows, which the engine merges into weighted ones, reports the rows' loss", {
  d <- lla_data(n = 30, seed = 5)
  x <- rbind(d$x, d$x[1:15, ])
  y <- c(d$y, d$y[1:15])
  w <- rep(c(1, 2, 0.5), 15)
  s <- apply(x, 2, pop_sd, w = w)
  fit <- KESTAV::kestav(x, y, tau = 0.6, weights = w, nlambda = 8, lambda.min.ratio = 0.02,
                        penalty = "scad")
  expect_gt(sum(fit$lla$steps > 0), 3)
  for (k in which(fit$lla$steps > 0)) {
    r <- y - fit$a0[k] - drop(x %*% as.numeric(fit$beta[, k]))
    loss <- sum(w * r * (0.6 - (r < 0))) / sum(w)
    expect_equal(unname(fit$loss[k]), loss, tolerance = 1e-12, info = k)
    b <- abs(as.numeric(fit$beta[, k])) * s
    expect_equal(unname(fit$lla$objective[k]),
                 loss + sum(pen_by_hand(b, fit$lambda[k], "scad", 3.7)), tolerance = 1e-8,
                 info = k)
  }
})

test_that("factors that are all 0 leave the unpenalized fit; the lasso's own factors are not refitted", {
  skip_if_not_installed("quantreg")
  set.seed(2)
  x <- matrix(rnorm(60 * 2), 60)
  y <- drop(x %*% c(4, -3)) + rnorm(60, sd = 0.2)
  fit <- KESTAV::kestav(x, y, tau = 0.4, lambda = c(5, 0.02), penalty = "scad",
                        concavity = 2.1)
  rq <- quantreg::rq.fit(cbind(1, x), y, tau = 0.4, method = "br")
  obj <- function(b0, b) weighted_objective(x, y, 0.4, c(0, 0), rep(1, 60), b0, b)
  expect_equal(obj(fit$a0[2], as.numeric(fit$beta[, 2])), obj(rq$coefficients[1], rq$coefficients[-1]),
               tolerance = 1e-9)
  # At lambda = 5 every coefficient is 0: the slope at 0 is the lasso's, nothing is refitted.
  expect_identical(fit$lla$steps, c(0L, 1L))
  expect_true(all(fit$beta[, 1] == 0))
})

test_that("cv.kestav() and kestav.taus() pass the penalty on to every fit", {
  d <- lla_data(n = 40, seed = 5)
  one <- KESTAV::kestav(d$x, d$y, tau = 0.25, nlambda = 6, penalty = "mcp", concavity = 2)
  taus <- KESTAV::kestav.taus(d$x, d$y, tau = c(0.25, 0.75), lambda = one$lambda,
                              penalty = "mcp", concavity = 2, progress = FALSE)
  expect_equal(as.matrix(taus$fits[[1]]$beta), as.matrix(one$beta), ignore_attr = TRUE)
  cv <- KESTAV::cv.kestav(d$x, d$y, tau = 0.25, nlambda = 6, penalty = "mcp", concavity = 2,
                          nfolds = 4, progress = FALSE)
  expect_equal(as.matrix(cv$kestav.fit$beta), as.matrix(one$beta))
  # exact refits keep the penalty
  s <- mean(one$lambda[3:4])
  direct <- KESTAV::kestav(d$x, d$y, tau = 0.25, lambda = c(one$lambda[1:3], s),
                           penalty = "mcp", concavity = 2)
  expect_equal(as.numeric(coef(one, s = s, exact = TRUE)), as.numeric(coef(direct)[, 4]),
               tolerance = 1e-6)
})

test_that("bad penalty settings are refused, naming the argument", {
  d <- lla_data(n = 20)
  bad <- list(list(args = list(penalty = "ridge"), msg = "'penalty' must be one of"),
              list(args = list(penalty = "scad", concavity = 2), msg = "'concavity' of the SCAD penalty must exceed 2"),
              list(args = list(penalty = "mcp", concavity = 1), msg = "'concavity' of the MCP penalty must exceed 1"),
              list(args = list(penalty = "mcp", concavity = Inf), msg = "'concavity' must be finite"),
              list(args = list(penalty = "scad", lla.steps = 0), msg = "'lla.steps' must be a whole number"),
              list(args = list(penalty = "scad", alpha = 0.5), msg = "takes no 'alpha' below 1"),
              list(args = list(concavity = 3), msg = "'concavity' applies to penalty = \"scad\" or \"mcp\""),
              list(args = list(penalty = "scad", concavity = c(3, 4)), msg = "'concavity' must be a number"))
  for (b in bad)
    expect_error(do.call(KESTAV::kestav, c(list(d$x, d$y, nlambda = 3), b$args)), b$msg,
                 fixed = TRUE)
  # the other interfaces check the same settings
  for (b in bad[2:3]) {
    expect_error(do.call(KESTAV::cv.kestav, c(list(d$x, d$y, nlambda = 3, nfolds = 3,
                                                   progress = FALSE), b$args)),
                 b$msg, fixed = TRUE)
    expect_error(do.call(KESTAV::kestav.taus, c(list(d$x, d$y, tau = c(0.3, 0.7), nlambda = 3,
                                                     progress = FALSE), b$args)),
                 b$msg, fixed = TRUE)
  }
  expect_error(KESTAV::kestav.taus(d$x, d$y, tau = 0.5, penalty = "lassso", progress = FALSE),
               "'penalty' must be one of", fixed = TRUE)
})
