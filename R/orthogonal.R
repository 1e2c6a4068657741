# Intervals for single named coefficients from an orthogonal score, after Belloni,
# Chernozhukov and Kato (double selection for quantile regression). For the coefficient
# alpha of one predictor d = x_j, the other predictors being the controls:
#
#   1. S1: the controls the penalized fit selects at the chosen lambda;
#   2. f_i, the density of y given x at its tau-quantile, from the unpenalized refit on
#      d and S1 (and a constant) at tau - h and tau + h (Hall-Sheather bandwidth h):
#      f_i = 2h / (x_i'(b(tau + h) - b(tau - h))), 0 where the two fits cross and at most
#      ten times the median of the positive values; or one
#      common value (density = "iid") from the refit's residual quantiles;
#   3. S2: the support of a lasso of f d on f x_controls with the plug-in level and
#      loadings of Belloni, Chen, Chernozhukov and Hansen; v = f (d - x'gamma), the
#      residual of the least-squares refit on S2 (and the intercept): the instrument, which
#      is orthogonal to f x_S2, so the score below does not move with those coefficients;
#   4. alpha: the f-weighted quantile regression of y on d and the controls S1 u S2;
#   5. the score psi_i = (tau - 1{y_i <= fitted_i}) v_i has variance tau (1 - tau) En[v^2]
#      and slope J = En[f d v] in alpha (true f, estimated by a kernel, score_slope()), so
#      se(alpha) = sqrt(tau (1 - tau) En[v^2] / n) / J; the interval is alpha -/+ the
#      normal quantile times se.
#
# A coefficient whose predictor the fit dropped still gets an interval: d is always in the
# model of steps 2 and 4, and the second selection keeps the controls that move with d, so
# a control wrongly dropped in step 1 costs little.

orthogonal_densities <- c("nid", "iid")

# Hall and Sheather's bandwidth in the quantile scale, kept inside (0, 1) around tau.
hall_sheather <- function(tau, n, alpha = 0.05) {
  x0 <- stats::qnorm(tau)
  h <- n^(-1 / 3) * stats::qnorm(1 - alpha / 2)^(2 / 3) *
    (1.5 * stats::dnorm(x0)^2 / (2 * x0^2 + 1))^(1 / 3)
  min(h, 0.999 * tau, 0.999 * (1 - tau))
}

qr_coef <- function(X, y, tau) {
  quiet_nonunique(quantreg::rq.fit(X, y, tau = tau, method = "br"))$coefficients
}

# The conditional densities of y at its tau-quantile, one per row, from the model X.
quantile_densities <- function(X, y, tau, density) {
  n <- length(y)
  h <- hall_sheather(tau, n)
  if (density == "iid") {
    r <- drop(y - X %*% qr_coef(X, y, tau))
    spread <- diff(stats::quantile(r, c(tau - h, tau + h), names = FALSE, type = 1))
    if (!(spread > 0))
      stop("'density': the residuals of the refit do not spread around the quantile, so ",
           "no density can be estimated", call. = FALSE)
    return(rep(2 * h / spread, n))
  }
  dq <- drop(X %*% (qr_coef(X, y, tau + h) - qr_coef(X, y, tau - h)))
  f <- ifelse(dq > 0, 2 * h / dq, 0)
  if (sum(f > 0) <= ncol(X))
    stop("'density': the fits at tau -/+ h cross at almost every observation, so no ",
         "density can be estimated; try density = \"iid\"", call. = FALSE)
  # Where the two fits nearly meet the quotient is noise, not a density: at most ten
  # times the median of the positive ones (else one row would outweigh all the others).
  pmin(f, 10 * stats::median(f[f > 0]))
}

# The lasso min (1/n) |y - X g|^2 + (lambda / n) sum_k loading_k |g_k| by cyclic
# coordinate descent (sweeps over all columns, then over the nonzero ones until they
# settle). Optimality: |x_k'(y - X g)| <= lambda loading_k / 2, with equality and the
# sign of g_k where g_k != 0.
weighted_lasso <- function(X, y, lambda, loading, tol = 1e-10, max_sweeps = 10000L) {
  k <- ncol(X)
  g <- double(k)
  if (!k) return(g)
  norm2 <- colSums(X^2)
  cut <- lambda * loading / 2
  r <- y
  scale <- max(norm2) * max(abs(y), 1)
  sweep <- function(cols) {
    moved <- 0
    for (c in cols) {
      if (norm2[c] <= 0) next
      z <- sum(X[, c] * r) + norm2[c] * g[c]
      new <- sign(z) * max(abs(z) - cut[c], 0) / norm2[c]
      if (new != g[c]) {
        delta <- new - g[c]
        r <<- r - delta * X[, c]
        g[c] <<- new
        moved <- max(moved, abs(delta) * norm2[c])
      }
    }
    moved
  }
  for (it in seq_len(max_sweeps)) {
    if (sweep(seq_len(k)) <= tol * scale) break
    active <- which(g != 0)
    for (inner in seq_len(max_sweeps))
      if (sweep(active) <= tol * scale) break
  }
  g
}

# Belloni, Chen, Chernozhukov and Hansen's plug-in lasso: lambda = 2 c sqrt(n)
# qnorm(1 - gamma / (2k)) with c = 1.1 and gamma = 0.1 / log(n), loadings
# sqrt(En[x_k^2 e^2]) from the residuals e of the least-squares refit on the support,
# updated until they settle. 'scale' multiplies lambda (0: least squares on every column).
plugin_lasso <- function(X, y, scale = 1) {
  n <- nrow(X)
  k <- ncol(X)
  if (!k) return(integer(0))
  lambda <- scale * 2 * 1.1 * sqrt(n) * stats::qnorm(1 - 0.1 / log(max(n, 3)) / (2 * k))
  if (lambda == 0) return(seq_len(k))
  e <- y - mean(y)
  loading <- sqrt(colMeans(X^2 * e^2))
  for (it in seq_len(15L)) {
    g <- weighted_lasso(X, y, lambda, loading)
    support <- which(g != 0)
    e <- if (length(support)) qr.resid(qr(X[, support, drop = FALSE]), y) else y
    new <- sqrt(colMeans(X^2 * e^2))
    settled <- max(abs(new - loading)) <= 1e-6 * max(loading, 1e-300)
    loading <- new
    if (settled) break
  }
  support
}

# The slope in alpha of the score's mean, En[f_i d_i v_i] with the true densities f_i,
# estimated by Powell's uniform kernel on the residuals r of the final fit, with the
# bandwidth k of quantreg's "ker" (Hall-Sheather in the quantile scale, times a robust
# spread of r): the sum of d_i v_i over |r_i| <= k, divided by 2k (n - m). The m
# residuals that the fit sets to 0 exactly (a basic solution interpolates as many rows
# as it has coefficients) are left out and the mean is over the other n - m rows: they
# are not draws near the quantile but the fit's own, and with 13 coefficients at
# tau = 0.9 and n = 200 (t3 errors) counting them made the density 1.5 times too high
# and the intervals a third too short. Taking the slope from the estimated f_i instead,
# En[f^2 (d - x'gamma)^2], puts their noise squared into the denominator: intervals
# shorter still.
score_slope <- function(r, dv, tau) {
  n <- length(r)
  h <- hall_sheather(tau, n)
  basic <- abs(r) <= 1e-9 * max(abs(r))
  spread <- min(stats::sd(r), stats::IQR(r) / 1.34)
  k <- (stats::qnorm(tau + h) - stats::qnorm(tau - h)) * spread
  # The population slope is positive; a window with too few rows can sum to <= 0, and
  # then a wider one (up to 8 k) is taken.
  for (widen in c(1, 2, 4, 8)) {
    slope <- sum(dv[abs(r) <= widen * k & !basic]) / (2 * (n - sum(basic)) * widen * k)
    if (is.finite(slope) && slope > 0) return(slope)
  }
  stop("'se' = \"orthogonal\": the score's slope is not positive near the fit (too few ",
       "residuals near 0)", call. = FALSE)
}

# The predictors named by parm (names, or positions among the columns of x); NULL: those
# the fit selects at the lambda.
orthogonal_targets <- function(parm, cf) {
  names_x <- names(cf)[-1L]
  if (is.null(parm)) {
    parm <- which(cf[-1L] != 0)
    if (!length(parm))
      stop("'parm': no predictor is selected at this lambda; name the coefficients for ",
           "se = \"orthogonal\"", call. = FALSE)
    return(parm)
  }
  k <- if (is.numeric(parm)) {
    if (any(parm != round(parm)) || any(parm < 1) || any(parm > length(names_x))) NA
    else as.integer(parm)
  } else if (is.character(parm)) match(parm, names_x) else NA
  if (anyNA(k))
    stop(sprintf(paste0("'parm' must name predictors (or give their positions among the ",
                        "%d columns of x) for se = \"orthogonal\"; the intercept has no ",
                        "orthogonal-score interval"), length(names_x)), call. = FALSE)
  unique(k)
}

# The second selection and the instrument for predictor j: the plug-in lasso of f x_j on
# f x (the other columns) with the intercept's column f left unpenalized (both sides are
# first freed of it by least squares), and v, the residual of f x_j on the intercept and
# the selected columns.
second_selection <- function(x, j, f, one, scale) {
  controls <- setdiff(seq_len(ncol(x)), j)
  fd <- f * x[, j]
  fx <- f * x[, controls, drop = FALSE]
  if (ncol(one)) {
    free <- qr(f * one)
    support <- controls[plugin_lasso(qr.resid(free, fx), qr.resid(free, fd), scale)]
  } else {
    support <- controls[plugin_lasso(fx, fd, scale)]
  }
  list(support = support,
       instrument = qr.resid(qr(cbind(f * one, f * x[, support, drop = FALSE])), fd))
}

orthogonal_table <- function(object, cf, parm, level, density = "nid", lambda.d = NULL) {
  if (!requireNamespace("quantreg", quietly = TRUE))
    stop("'se' = \"orthogonal\" needs the quantreg package", call. = FALSE)
  density <- match_choice(density, orthogonal_densities, "density")
  scale <- 1
  if (!is.null(lambda.d)) {
    check_real(lambda.d, "lambda.d")
    if (lambda.d < 0) stop("'lambda.d' must be non-negative", call. = FALSE)
    scale <- lambda.d
  }
  data <- inference_data(object)
  if (!is.null(data$weights))
    stop("'se' = \"orthogonal\" is not available for fits with observation weights: its ",
         "score weights the rows by the estimated densities", call. = FALSE)
  targets <- orthogonal_targets(parm, cf)
  x <- as.matrix(data$x)
  y <- data$y - data$offset
  n <- length(y)
  tau <- object$tau
  intercept <- isTRUE(object$settings$intercept)
  one <- if (intercept) matrix(1, n, 1L) else matrix(0, n, 0L)
  selected <- which(cf[-1L] != 0)
  rows <- lapply(targets, function(j) {
    s1 <- setdiff(selected, j)
    # The spread between the quantiles tau -/+ h needs a constant even when the model has
    # none: without it x_i'(b(tau + h) - b(tau - h)) is near 0 wherever x_i is.
    f <- quantile_densities(cbind(1, x[, c(j, s1), drop = FALSE]), y, tau, density)
    second <- second_selection(x, j, f, one, scale)
    s2 <- second$support
    v <- second$instrument
    model <- sort(union(s1, s2))
    X <- cbind(one, x[, j], x[, model, drop = FALSE])
    use <- f > 0
    if (sum(use) <= ncol(X))
      stop(sprintf("'parm': the model for %s has as many coefficients as observations",
                   names(cf)[j + 1L]), call. = FALSE)
    b <- qr_coef(f[use] * X[use, , drop = FALSE], f[use] * y[use], tau)
    alpha <- b[ncol(one) + 1L]
    slope <- score_slope(drop(y - X %*% b), x[, j] * v, tau)
    se <- sqrt(tau * (1 - tau) * mean(v^2) / n) / abs(slope)
    q <- stats::qnorm((1 + level) / 2)
    list(row = data.frame(term = names(cf)[j + 1L], estimate = alpha, std.error = se,
                          conf.low = alpha - q * se, conf.high = alpha + q * se,
                          controls = length(model), stringsAsFactors = FALSE),
         detail = list(first = names(cf)[s1 + 1L], second = names(cf)[s2 + 1L],
                       density = f, instrument = v))
  })
  out <- do.call(rbind, lapply(rows, `[[`, "row"))
  rownames(out) <- NULL
  attr(out, "orthogonal") <- stats::setNames(lapply(rows, `[[`, "detail"), out$term)
  out
}
