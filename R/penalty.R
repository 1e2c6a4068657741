# Folded concave penalties (SCAD, MCP) by local linear approximation.
#
# The nonconvex problem at one lambda is
#
#   minimize (1/W) sum_i w_i rho_tau(y_i - b0 - x_i'beta) + sum_j p_{lambda v_j}(|s_j beta_j|)
#            (+ the quadratic part of lam2 as for the lasso)
#
# with v_j the penalty factors of the fit (after their rescaling to sum to the number of
# predictors) and s_j the scale the engine standardizes predictor j by (its weighted
# population standard deviation, or 1 with standardize = FALSE): the penalty acts on the
# standardized coefficients, as the lasso's does. Since p is concave in |beta| on [0, Inf),
# p(|t|) <= p(|t0|) + p'(|t0|) (|t| - |t0|), so the weighted L1 problem with weights
# p'_{lambda v_j}(|s_j beta0_j|) majorizes the nonconvex one at beta0 and its minimizer
# lowers the nonconvex objective (an LLA step). Each step is an exact weighted lasso fit
# of the engine at this lambda with penalty factors p'(.) / lambda, passed without the
# rescaling of kestav()'s penalty.factor; the first step starts from the lasso fit at the
# same lambda, which gives the one-step estimator of Fan, Xue and Zou (2014).

# The penalty settings of kestav(), kestav.taus() and cv.kestav(), checked.
check_penalty <- function(penalty, concavity, lla.steps) {
  name <- match_choice(penalty, c("lasso", "scad", "mcp"), "penalty")
  if (is.null(concavity)) concavity <- switch(name, lasso = NA_real_, scad = 3.7, mcp = 3)
  if (name != "lasso") {
    check_real(concavity, "concavity")
    if (name == "scad" && concavity <= 2)
      stop("'concavity' of the SCAD penalty must exceed 2", call. = FALSE)
    if (name == "mcp" && concavity <= 1)
      stop("'concavity' of the MCP penalty must exceed 1", call. = FALSE)
  }
  steps <- check_count(lla.steps, "lla.steps", min = 1L)
  list(name = name, concavity = as.double(concavity), steps = steps)
}

# The derivative p'_{lambda v}(t) / lambda at t >= 0, elementwise in t and v:
#   SCAD (Fan and Li 2001): v for t <= lambda v, (a lambda v - t)_+ / ((a - 1) lambda) above;
#   MCP (Zhang 2010):       (v - t / (a lambda))_+;
#   lasso:                  v.
penalty_slope <- function(t, v, lambda, penalty) {
  a <- penalty$concavity
  switch(penalty$name,
         lasso = v,
         scad = ifelse(t <= lambda * v, v, pmax(a * lambda * v - t, 0) / ((a - 1) * lambda)),
         mcp = pmax(v - t / (a * lambda), 0))
}

# The penalty itself, p_{lambda v}(t) for t >= 0, for the objective the fit reports.
penalty_value <- function(t, v, lambda, penalty) {
  a <- penalty$concavity
  lv <- lambda * v
  switch(penalty$name,
         lasso = lv * t,
         scad = ifelse(t <= lv, lv * t,
                       ifelse(t <= a * lv, (2 * a * lv * t - t^2 - lv^2) / (2 * (a - 1)),
                              lv^2 * (a + 1) / 2)),
         mcp = ifelse(t <= a * lv, lv * t - t^2 / (2 * a), a * lv^2 / 2))
}

# The scale of every predictor's coefficient in the penalty, as the engine prepares the
# columns: the population standard deviation (weighted by the engine's weights), or 1.
penalty_scales <- function(x, d) {
  if (!d$standardize) return(rep(1, ncol(x)))
  w <- if (is.null(d$weights)) rep(1 / nrow(x), nrow(x)) else d$weights / sum(d$weights)
  m <- as.vector(Matrix::crossprod(x, w))
  sq <- as.vector(Matrix::crossprod(x^2, w))
  s <- sqrt(pmax(sq - m^2, 0))
  s[!(s > 0)] <- 1
  s
}

# One weighted lasso fit at lambda with the factors f (not rescaled). The engine starts a
# call from zero coefficients, and from there the vertex of a dense fit is thousands of
# pivots away; so the call walks a short geometric ladder of `rungs` lambdas from `top`
# (the path's largest) down to lambda with the same factors, each fit warm from the one
# above, and the last fit is kept. Factors that are all 0 on the predictors taking part
# leave the unpenalized fit, which the engine computes at lambda 0 (it refuses a factor
# vector without a positive entry).
weighted_l1_fit <- function(x, y, d, solver, lambda, f, top = lambda, rungs = 10L) {
  one <- d
  usable <- setdiff(seq_along(f), d$exclude)
  if (!any(f[usable] > 0)) {
    f <- rep(1, length(f))
    lambda <- 0
  }
  ladder <- if (lambda > 0 && top > lambda * (1 + 1e-8) && rungs > 1L)
    lambda * (top / lambda)^(seq(rungs - 1L, 0L) / (rungs - 1L)) else lambda
  ladder[length(ladder)] <- lambda
  one$pf1 <- as.double(f)
  one$lambdas <- as.double(ladder)
  one$nlambda <- length(ladder)
  one$lminratio <- 1
  one$computed <- FALSE
  one$trace <- FALSE
  one$progress <- FALSE
  fit <- fit_path(x, y, one, solver, warn = FALSE)
  m <- length(fit$lambda)
  if (m < length(ladder))
    stop(sprintf("the weighted lasso step at lambda %s ended at lambda %s", format(lambda),
                 format(fit$lambda[m])), call. = FALSE)
  keep_last_fit(fit)
}

# The last fit of a path as a path of one fit.
keep_last_fit <- function(fit) {
  m <- length(fit$lambda)
  if (m == 1L) return(fit)
  fit$a0 <- fit$a0[m]
  fit$beta <- fit$beta[, m, drop = FALSE]
  for (name in c("lambda", "df", "loss", "gap", "exact", "pivots", "iterations", "objective",
                 "working.set", "kkt.rounds", "dev.ratio"))
    if (!is.null(fit[[name]])) fit[[name]] <- fit[[name]][m]
  fit
}

# The nonconvex path from the lasso path `lasso` (a kestav fit of x, the working response
# y and the settings d): at every lambda up to penalty$steps LLA steps, each from the
# previous step's coefficients, stopping once the factors repeat. Where the factors are the
# lasso's own (every penalized coefficient 0, or all within the flat part of SCAD's slope),
# the step is the lasso fit itself and is not recomputed. The fit records per lambda the
# steps taken (0: the lasso fit stood) and the nonconvex objective, and keeps the lasso
# coefficients it started from.
lla_path <- function(lasso, x, y, d, solver, penalty) {
  scales <- penalty_scales(x, d)
  v <- d$pf1
  fits <- vector("list", length(lasso$lambda))
  steps <- integer(length(fits))
  for (k in seq_along(fits)) {
    lambda <- lasso$lambda[k]
    beta <- unname(lasso$beta[, k])
    current <- v
    fit_k <- NULL
    for (step in seq_len(penalty$steps)) {
      f <- penalty_slope(abs(beta) * scales, v, lambda, penalty)
      if (isTRUE(all.equal(f, current, tolerance = 1e-12))) break
      fit_k <- weighted_l1_fit(x, y, d, solver, lambda, f, top = lasso$lambda[1L])
      current <- f
      beta <- unname(fit_k$beta[, 1L])
      steps[k] <- step
    }
    fits[[k]] <- fit_k
  }
  replace_fits(lasso, fits, x, y, d, scales, penalty, steps)
}

# The lasso path object with the fits of the LLA steps in place of those they replaced.
replace_fits <- function(lasso, fits, x, y, d, scales, penalty, steps) {
  fit <- lasso
  redone <- which(steps > 0L)
  a0 <- lasso$a0
  beta <- lasso$beta
  if (length(redone)) {
    beta <- methods::as(beta, "CsparseMatrix")
    new_beta <- do.call(cbind, lapply(fits[redone], `[[`, "beta"))
    beta[, redone] <- new_beta
    beta <- Matrix::drop0(beta)
    a0[redone] <- vapply(fits[redone], function(f) f$a0[[1L]], 0)
    for (name in c("gap", "exact", "pivots", "iterations", "objective", "working.set",
                   "kkt.rounds"))
      if (!is.null(fit[[name]]))
        fit[[name]][redone] <- vapply(fits[redone], function(f) f[[name]][1L],
                                      if (is.logical(fit[[name]])) NA else 0)
    fit$niter <- lasso$niter + sum(vapply(fits[redone], function(f) as.double(f$niter), 0))
  }
  names(a0) <- colnames(beta)
  fit$a0 <- a0
  fit$beta <- beta
  fit$df <- as.integer(Matrix::colSums(beta != 0))
  fit$loss <- in_sample_loss(x, y, a0, beta, d$tau, d$weights)
  fit <- add_null_loss(fit, y, d)
  pen <- vapply(seq_along(fit$lambda), function(k)
    sum(penalty_value(abs(beta[, k]) * scales, d$pf1, fit$lambda[k], penalty)), 0)
  ridge <- d$lam2 / 2 * as.vector(Matrix::colSums(d$pf2 * (beta * scales)^2))
  fit$lla <- list(penalty = penalty$name, concavity = penalty$concavity,
                  max.steps = penalty$steps, steps = steps,
                  objective = fit$loss + pen + ridge, lasso.a0 = lasso$a0,
                  lasso.beta = lasso$beta)
  warn_uncertified(fit)
  fit
}

# The penalty arguments a refit of the fit passes to kestav().
penalty_args <- function(object) {
  if (is.null(object$lla)) return(list(penalty = "lasso", concavity = NULL, lla.steps = 1L))
  list(penalty = object$lla$penalty, concavity = object$lla$concavity,
       lla.steps = object$lla$max.steps)
}
