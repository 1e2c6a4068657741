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
# rescaling of kestav()'s penalty.factor; the first step's factors are those of the lasso
# fit at the same lambda, which gives the one-step estimator of Fan, Xue and Zou (2014).
# A step is one engine path over every lambda with its own factors at each (the engine's
# penalty schedule), warm from fit to fit, so that a step costs about one lasso path.

# The penalty settings of kestav(), kestav.taus() and cv.kestav(), checked.
check_penalty <- function(penalty, concavity, lla.steps) {
  name <- match_choice(penalty, c("lasso", "scad", "mcp"), "penalty")
  # A concavity given with the lasso would be dropped without a word: the caller most
  # likely meant a folded concave penalty.
  if (name == "lasso" && !is.null(concavity))
    stop("'concavity' applies to penalty = \"scad\" or \"mcp\", not to the lasso",
         call. = FALSE)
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

# The scale of the coefficients of predictors `cols` in the penalty, as the engine prepares
# the columns: the population standard deviation (weighted by the engine's weights), or 1.
penalty_scales <- function(x, d, cols = seq_len(ncol(x))) {
  if (!d$standardize) return(rep(1, length(cols)))
  x <- x[, cols, drop = FALSE]
  w <- if (is.null(d$weights)) rep(1 / nrow(x), nrow(x)) else d$weights / sum(d$weights)
  m <- as.vector(Matrix::crossprod(x, w))
  sq <- as.vector(Matrix::crossprod(x^2, w))
  s <- sqrt(pmax(sq - m^2, 0))
  s[!(s > 0)] <- 1
  s
}

# The scales of every predictor that holds a nonzero coefficient in some column of beta,
# added to `scales` where `known` says they are missing (a predictor whose coefficient is 0
# in every fit needs none: its slope and its penalty at 0 do not depend on its scale).
# Returns both updated.
held_scales <- function(x, d, beta, scales, known) {
  held <- which(rowSums(beta != 0) > 0)
  new <- held[!known[held]]
  if (length(new)) {
    scales[new] <- penalty_scales(x, d, new)
    known[new] <- TRUE
  }
  list(scales = scales, known = known)
}

# The factors p'(|s_j beta_jk|) / lambda_k of every entry of beta: v_j where beta_jk = 0
# (every slope at 0 is the factor itself), the slope at the others.
lla_factors <- function(beta, v, scales, lambda, penalty) {
  nv <- nrow(beta)
  f <- matrix(v, nv, ncol(beta))
  nz <- which(beta != 0)
  j <- (nz - 1L) %% nv + 1L
  f[nz] <- penalty_slope(abs(beta[nz]) * scales[j], v[j], lambda[(nz - 1L) %/% nv + 1L],
                         penalty)
  f
}

# One weighted lasso path along `lambda` with the factors of column k of f (not rescaled)
# at lambda[k]: the engine's penalty schedule, one call, each fit warm from the one above.
# A column without a positive factor on the predictors taking part is a fit without an L1
# penalty at that lambda, which the schedule allows. Each fit starts from the step's fit
# at the lambda before: nearer to it than the lasso fit at its own lambda, whose
# shrinkage of the large coefficients the step removes (on the 500 x 500 path of
# bench/schedule_cost.R each step fit from the lasso vertex at its lambda took 16,747
# pivots against 5,180 from the step's fit before).
# Only what an LLA step replaces is formed, for the fits `wanted`: the coefficients as a
# dense matrix (caller scale), the intercepts, the per-fit results of lla_fields, the loss
# and the iterations; the path object of fit_path() would cost, on a path of 0.016 s
# (bench/schedule_cost.R, 200 x 50), another 2 ms.
scheduled_l1_path <- function(x, y, d, solver, lambda, f, wanted = seq_along(lambda),
                              merged = tied_rows_of(x, y, d)) {
  one <- d
  one$pf1 <- f
  one$lambdas <- as.double(lambda)
  one$nlambda <- length(lambda)
  one$lminratio <- 1
  one$computed <- FALSE
  one$trace <- FALSE
  one$progress <- FALSE
  one$control <- solver_control(one$control, solver)
  out <- solve_path(x, y, one, solver, merged = merged)
  path_errflag(out, one)
  m <- out$nfit
  if (m < length(lambda))
    stop(sprintf("the weighted lasso step at lambda %s ended at lambda %s",
                 format(lambda[m + 1L]), if (m > 0L) format(out$lamout[m]) else "none"),
         call. = FALSE)
  s <- out$transform$s
  keep <- seq_len(m)
  e <- path_entries(out, keep, one$pmax, s)
  beta <- matrix(0, ncol(x), m)
  beta[cbind(e$i, e$j)] <- e$x
  a0 <- out$b0[keep] * s + out$transform$m
  fits <- out$fits
  loss <- rep(NA_real_, m)
  rows <- if (is.null(out$rows)) list(x = x, y = y, weights = d$weights) else out$rows
  loss[wanted] <- in_sample_loss(rows$x, rows$y, a0[wanted], beta[, wanted, drop = FALSE],
                                 d$tau, rows$weights)
  list(a0 = a0, beta = beta, gap = fits$gap[keep] * s, exact = fits$exact[keep] == 1L,
       pivots = fits$pivots[keep], iterations = fits$iterations[keep],
       objective = fits$objective[keep] * s, working.set = fits$working_set[keep],
       kkt.rounds = fits$kkt_rounds[keep], loss = loss, niter = as.integer(out$info$niter))
}

# The per-fit results that an LLA step replaces, and the fields that describe them.
lla_fields <- c("gap", "exact", "pivots", "iterations", "objective", "working.set",
                "kkt.rounds", "loss")

# The nonconvex path from the lasso path `lasso` (a kestav fit of x, the working response
# y and the settings d): up to penalty$steps LLA steps, each one weighted lasso path over
# the lambdas (warm along the path) with the factors p'(|beta_k|) / lambda_k of the previous
# step's coefficients at every lambda_k. A lambda whose factors repeat keeps its fit: where
# the factors are the lasso's own (every penalized coefficient 0, or all within the flat
# part of SCAD's slope) that is the lasso fit itself. A step's path runs only up to the
# last lambda whose factors changed. The fit records per lambda the steps taken (0: the
# lasso fit stood) and the nonconvex objective, and keeps the lasso coefficients it
# started from.
lla_path <- function(lasso, x, y, d, solver, penalty, merged = tied_rows_of(x, y, d)) {
  v <- d$pf1
  lambda <- lasso$lambda
  nl <- length(lambda)
  nv <- length(v)
  # Dense while the steps replace columns: a column of a sparse matrix costs a method
  # dispatch per lambda.
  beta <- as.matrix(lasso$beta)
  dimnames(beta) <- NULL
  current <- matrix(v, nv, nl)
  steps <- integer(nl)
  fit <- lasso
  niter <- lasso$niter
  held <- list(scales = rep(1, nv), known = logical(nv))
  for (step in seq_len(penalty$steps)) {
    held <- held_scales(x, d, beta, held$scales, held$known)
    f <- lla_factors(beta, v, held$scales, lambda, penalty)
    changed <- columns_differ(f, current)
    if (!any(changed)) break
    last <- max(which(changed))
    upto <- seq_len(last)
    k <- which(changed)
    s <- scheduled_l1_path(x, y, d, solver, lambda[upto], f[, upto, drop = FALSE], k, merged)
    beta[, k] <- s$beta[, k]
    fit$a0[k] <- s$a0[k]
    for (name in lla_fields)
      if (!is.null(fit[[name]]) && !is.null(s[[name]])) fit[[name]][k] <- s[[name]][k]
    niter <- niter + s$niter
    current[, k] <- f[, k]
    steps[k] <- step
  }
  fit$niter <- niter
  held <- held_scales(x, d, beta, held$scales, held$known)
  finish_lla(fit, beta, lasso, y, d, held$scales, penalty, steps)
}

# Which columns of f differ from those of g by more than all.equal()'s default relative
# tolerance narrowed to 1e-12: the mean absolute difference over the entries that differ,
# relative to the mean of |f| over them where that exceeds the tolerance.
columns_differ <- function(f, g, tol = 1e-12) {
  differ <- f != g
  count <- colSums(differ)
  diff <- colSums(abs(f - g))
  size <- colSums(abs(f) * differ)
  rel <- ifelse(size / pmax(count, 1) > tol, diff / pmax(size, .Machine$double.xmin),
                diff / pmax(count, 1))
  count > 0 & rel > tol
}

# The path object with the LLA fits in place (beta dense, caller scale; the loss of every
# fit already that of its own path): its measures and the nonconvex objective.
finish_lla <- function(fit, beta, lasso, y, d, scales, penalty, steps) {
  # Over the nonzero coefficients only: every penalty is 0 at 0.
  nv <- nrow(beta)
  nz <- which(beta != 0)
  j <- (nz - 1L) %% nv + 1L
  k <- factor((nz - 1L) %/% nv + 1L, levels = seq_len(ncol(beta)))
  t <- abs(beta[nz]) * scales[j]
  column_sums <- function(u) as.vector(vapply(split(u, k), sum, 0))
  pen <- column_sums(penalty_value(t, d$pf1[j], fit$lambda[as.integer(k)], penalty))
  ridge <- d$lam2 / 2 * column_sums(d$pf2[j] * t^2)
  beta <- Matrix::drop0(methods::as(beta, "CsparseMatrix"))
  dimnames(beta) <- dimnames(lasso$beta)
  a0 <- fit$a0
  names(a0) <- colnames(beta)
  fit$a0 <- a0
  fit$beta <- beta
  fit$df <- as.integer(Matrix::colSums(beta != 0))
  fit <- add_null_loss(fit, y, d)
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
