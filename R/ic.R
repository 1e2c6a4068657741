# Choosing lambda without cross-validation: information criteria over the stored fits of a
# path, from the (weighted) mean check loss L of every fit and its number of coefficients
# df (the nonzero predictors plus the intercept when there is one; at a vertex of the LP
# in general position also the number of observations the fit interpolates, the usual df
# estimate of an L1 fit). With n observations and p predictors:
#
#   SIC  = log(L) + kappa df log(n) / (2n)           (Schwarz's criterion for quantile
#                                                     regression, Koenker and Machado 1999)
#   BIC  = -2 logLik / kappa + df log(n),  AIC = -2 logLik / kappa + 2 df
#   HBIC = log(L) + kappa df log(n) C_n / (2n)       (Lee, Noh and Park 2014, who write
#                                                     the log of the summed loss: the same
#                                                     less log(n)); C_n is any sequence
#                                                     that grows without bound, slowly:
#                                                     max(1, log(log(p))) by default, the
#                                                     log(log(p)) of Wang, Li and Leng's
#                                                     least-squares criterion
#
# logLik is the asymmetric-Laplace log-likelihood with its scale at the maximum, sigma = L:
# n (log(tau (1 - tau)) - log(L) - 1), as quantreg's logLik.rq. So BIC = 2n SIC / kappa +
# constant: the two pick the same lambda.
#
# kappa = tau (1 - tau) s / L, with s the sparsity 1 / f(F^-1(tau)) of the errors. Between
# nested fits, 2n log(L_small / L_big) / kappa is Koenker and Machado's quasi-likelihood
# ratio statistic, chi-squared with the difference in df under the smaller model for any
# error law; with kappa = 1 it is the asymmetric-Laplace likelihood ratio, chi-squared only
# when the errors are asymmetric Laplace. Schwarz's price of log(n) per coefficient is in
# chi-squared units, so the criterion needs the statistic whose null law is chi-squared:
# kappa = 1 prices a coefficient at log(n) / kappa_true instead, and kappa_true is about 3
# at tau = 0.9 for Gaussian or t3 errors (1.6 and 1.2 at 0.5). scale = "sparsity" (the
# default) estimates kappa from the residuals of the selected fit; "laplace" takes 1.
ic_types <- c("BIC", "SIC", "AIC", "HBIC")

# The number of observations a criterion counts: those of positive weight.
ic_nobs <- function(object) {
  w <- object[["weights"]]
  if (is.null(w)) object$nobs else sum(w > 0)
}

ic_df <- function(object) {
  object$df + as.integer(isTRUE(object$settings$intercept))
}

ic_scales <- c("sparsity", "laplace")

# The criterion of every stored fit of one kestav fit, with the likelihood's scale kappa.
ic_values <- function(object, type, Cn = NULL, kappa = 1) {
  n <- ic_nobs(object)
  p <- nrow(object$beta)
  df <- ic_df(object)
  loss <- object$loss
  if (is.null(Cn)) Cn <- max(1, log(log(p)))
  ll <- n * (log(object$tau * (1 - object$tau)) - log(loss) - 1)
  switch(type,
         SIC = log(loss) + kappa * df * log(n) / (2 * n),
         BIC = -2 * ll / kappa + df * log(n),
         AIC = -2 * ll / kappa + 2 * df,
         HBIC = log(loss) + kappa * df * log(n) * Cn / (2 * n))
}

# kappa = tau (1 - tau) s / L of the k-th stored fit: the sparsity s from the difference
# quotient of its residuals' quantiles at tau -/+ h (Hall and Sheather's bandwidth h, as
# quantreg's "iid" sparsity, with weighted_quantile() of R/kestav.R), over the observations
# of positive weight. The residuals
# the fit sets to 0 are left out: they sit at the quantile because the fit passes through
# them, not by the error law. Where the quotient is not positive and finite (the
# residuals do not spread around the quantile) there is no estimate, and kappa is 1.
sparsity_kappa <- function(object, k) {
  tau <- object$tau
  offset <- if (is.null(object[["offset"]])) 0 else object[["offset"]]
  r <- object[["y"]] - offset - object$a0[k] - as.vector(object[["x"]] %*% object$beta[, k])
  w <- object[["weights"]]
  if (is.null(w)) w <- rep(1, length(r))
  keep <- w > 0 & abs(r) > 1e-9 * max(abs(r))
  r <- r[keep]
  w <- w[keep]
  if (length(r) < 2L) return(1)
  h <- hall_sheather(tau, length(r))
  sparsity <- (weighted_quantile(r, w, tau + h) - weighted_quantile(r, w, tau - h)) / (2 * h)
  kappa <- unname(tau * (1 - tau) * sparsity / object$loss[k])
  if (is.finite(kappa) && kappa > 0) kappa else 1
}

# The stored fit of smallest finite criterion (the largest lambda among ties).
ic_pick <- function(ic) {
  ok <- is.finite(ic)
  which(ok & ic <= min(ic[ok]))[1L]
}

# The table of one fit and the index of its selected lambda. A fit of zero loss has no
# finite criterion: a perfect fit. With scale = "sparsity", kappa comes from the residuals
# of the selected fit, and the choice from kappa: from the choice at kappa = 1 the two are
# repeated until a choice repeats, which at a fixed point means that kappa is that of the
# selected fit's own residuals.
ic_table <- function(object, type, Cn, scale = "laplace") {
  kappa <- 1
  ic <- ic_values(object, type, Cn, kappa)
  if (!any(is.finite(ic)))
    stop("'type': every fit of the path interpolates the data (zero loss), so no ",
         "information criterion is finite", call. = FALSE)
  pick <- ic_pick(ic)
  if (scale == "sparsity") {
    if (is.null(object[["x"]]) || is.null(object[["y"]]))
      stop("'scale' = \"sparsity\" estimates the errors' density from the residuals, and ",
           "this fit does not keep its data (keep.data = FALSE); use scale = \"laplace\"",
           call. = FALSE)
    seen <- integer()
    repeat {
      kappa <- sparsity_kappa(object, pick)
      ic <- ic_values(object, type, Cn, kappa)
      seen <- c(seen, pick)
      pick <- ic_pick(ic)
      # a choice seen before ends the rounds (a fixed point, or rarely a cycle)
      if (pick %in% seen) break
    }
  }
  list(table = data.frame(lambda = object$lambda, df = ic_df(object), loss = object$loss,
                          ic = ic),
       index = pick, kappa = kappa)
}

kestav.ic <- function(fit, type = c("BIC", "SIC", "AIC", "HBIC"), Cn = NULL,
                      scale = c("sparsity", "laplace")) {
  type <- match_choice(type, ic_types, "type")
  scale <- match_choice(scale, ic_scales, "scale")
  if (!is.null(Cn)) {
    check_real(Cn, "Cn")
    if (Cn <= 0) stop("'Cn' must be positive", call. = FALSE)
  }
  if (inherits(fit, "cv.kestav")) fit <- fit$kestav.fit
  if (inherits(fit, "cv.kestav.taus")) fit <- fit$kestav.taus.fit
  if (inherits(fit, "kestav.taus")) {
    parts <- lapply(fit$fits, ic_table, type = type, Cn = Cn, scale = scale)
    table <- do.call(rbind, lapply(seq_along(parts), function(k)
      cbind(tau = fit$tau[k], parts[[k]]$table)))
    index <- vapply(parts, `[[`, 1L, "index")
    lambda.min <- vapply(seq_along(parts), function(k) fit$fits[[k]]$lambda[index[k]], 0)
    kappa <- vapply(parts, `[[`, 0, "kappa")
    names(index) <- names(lambda.min) <- names(kappa) <- names(fit$fits)
    out <- list(table = table, lambda.min = lambda.min, index = index, type = type,
                tau = fit$tau, scale = scale, kappa = kappa)
  } else if (inherits(fit, "kestav")) {
    part <- ic_table(fit, type, Cn, scale)
    out <- list(table = part$table, lambda.min = fit$lambda[part$index],
                index = part$index, type = type, tau = fit$tau, scale = scale,
                kappa = part$kappa)
  } else {
    stop("'fit' must be a fit of kestav(), kestav.taus() or cv.kestav()", call. = FALSE)
  }
  rownames(out$table) <- NULL
  class(out) <- "kestav.ic"
  out
}

print.kestav.ic <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("%s over %d fits, %s; selected lambda%s:\n", x$type, nrow(x$table),
              if (x$scale == "laplace") "asymmetric-Laplace scale (kappa = 1)"
              else paste0("kappa = ", paste(format(x$kappa, digits = 3), collapse = ", "),
                          " from the residuals"),
              if (length(x$lambda.min) > 1L) " per level" else ""))
  rows <- x$index
  if (length(rows) > 1L) {
    sizes <- as.vector(table(x$table$tau))
    rows <- c(0, cumsum(sizes)[-length(sizes)]) + rows
  }
  sel <- x$table[rows, , drop = FALSE]
  rownames(sel) <- NULL
  print(sel, digits = digits, ...)
  invisible(x)
}

as.data.frame.kestav.ic <- function(x, ...) x$table

# The lambda that s stands for when it names a criterion (s = "BIC" etc.); numbers and
# NULL pass unchanged.
resolve_s <- function(object, s) {
  if (!is.character(s)) return(s)
  if (length(s) != 1L || is.na(pmatch(s, ic_types)))
    stop(sprintf("'s' must be a vector of non-negative, finite lambda values or one criterion of %s",
                 paste0("\"", ic_types, "\"", collapse = ", ")), call. = FALSE)
  kestav.ic(object, type = s)$lambda.min
}

# Coefficients (and link predictions) of kestav.taus fits with every level at its own
# selected lambda: a column per level.
selected_taus <- function(object, s, tau, newx = NULL, newoffset = NULL) {
  k <- match_taus(object, tau)
  lam <- resolve_s(object, s)[k]
  cf <- vapply(seq_along(k), function(i)
    as.matrix(coef_at(object$fits[[k[i]]], lam[i]))[, 1L],
    double(nrow(object$fits[[1L]]$beta) + 1L))
  cf <- matrix(cf, ncol = length(k),
               dimnames = list(c("(Intercept)", rownames(object$fits[[1L]]$beta)),
                               names(object$fits)[k]))
  attr(cf, "lambda") <- stats::setNames(lam, names(object$fits)[k])
  if (is.null(newx)) return(cf)
  newx <- as_newx(newx, nrow(cf) - 1L, model_names(object$fits[[1L]]))
  eta <- as.matrix(newx %*% cf[-1L, , drop = FALSE]) + rep(cf[1L, ], each = nrow(newx))
  if (!is.null(object$args$offset)) {
    if (is.null(newoffset))
      stop("'newoffset' is needed: the fits have an offset", call. = FALSE)
    eta <- eta + check_offset(newoffset, nrow(newx))
  }
  eta
}

# ---------------------------------------------------------------------------------------
# The asymmetric-Laplace likelihood and the criteria of stats.

logLik.kestav <- function(object, s = NULL, ...) {
  fits <- if (is.null(s)) seq_along(object$lambda) else stored_fit(object, s)
  n <- ic_nobs(object)
  val <- n * (log(object$tau * (1 - object$tau)) - log(object$loss[fits]) - 1)
  structure(val, df = ic_df(object)[fits], nobs = n, class = "logLik")
}

AIC.kestav <- function(object, ..., k = 2, s = NULL) {
  ll <- logLik.kestav(object, s = s)
  -2 * as.vector(ll) + k * attr(ll, "df")
}

BIC.kestav <- function(object, ..., s = NULL) {
  ll <- logLik.kestav(object, s = s)
  -2 * as.vector(ll) + log(attr(ll, "nobs")) * attr(ll, "df")
}

nobs.kestav <- function(object, ...) ic_nobs(object)

# The index of the stored fit at the lambda s (a number or a criterion).
stored_fit <- function(object, s) {
  s <- resolve_s(object, s)
  check_s(s)
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  k <- which(abs(object$lambda - s) <= 1e-10 * max(object$lambda))
  if (!length(k))
    stop("'s' must be one of the path's lambdas (or a criterion such as \"BIC\"): the ",
         "loss between stored fits is not known", call. = FALSE)
  k[1L]
}
