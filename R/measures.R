# Goodness-of-fit measures of a path: the null loss and the pseudo-R1 (the fraction of the
# null model's check loss that each fit removes, Koenker and Machado's R1). print, summary,
# the broom methods and the "dev" axis of plot all ask fit_measures(), so that the place
# where these numbers come from is one.

# The measures of a "kestav" fit, as a list with dev.ratio (per lambda), nullloss and
# loss. The fit's own dev.ratio and nullloss are used when it carries them; otherwise the
# null loss is computed from the response stored in the fit, and without a response both
# are NA.
fit_measures <- function(fit) {
  nl <- length(fit$lambda)
  loss <- if (is.null(fit$loss)) rep(NA_real_, nl) else as.double(fit$loss)
  if (!is.null(fit$dev.ratio)) {
    null <- if (is.null(fit$nullloss)) NA_real_ else as.double(fit$nullloss)
    return(list(dev.ratio = as.double(fit$dev.ratio), nullloss = null, loss = loss))
  }
  if (is.null(fit$y))
    return(list(dev.ratio = rep(NA_real_, nl), nullloss = NA_real_, loss = loss))
  intercept <- if (is.null(fit$settings$intercept)) TRUE else fit$settings$intercept
  null <- null_loss(fit$y, fit$tau, weights = fit$weights, offset = fit$offset,
                    intercept = intercept)
  list(dev.ratio = pseudo_r1(loss, null), nullloss = null, loss = loss)
}

# 1 - loss / nullloss; NA where the null loss is 0 (a response the null model fits
# exactly leaves nothing to explain).
pseudo_r1 <- function(loss, nullloss) {
  if (!is.finite(nullloss) || nullloss <= 0) return(rep(NA_real_, length(loss)))
  1 - loss / nullloss
}

# The (weighted) mean check loss of the null model: the intercept alone, which is a
# weighted tau-quantile of y - offset, or, without an intercept, the offset alone.
null_loss <- function(y, tau, weights = NULL, offset = NULL, intercept = TRUE) {
  r <- if (is.null(offset)) y else y - offset
  w <- if (is.null(weights)) rep(1, length(r)) else as.double(weights)
  if (intercept) r <- r - loss_minimizer(r, w, tau)
  sum(w * check_loss(r, tau)) / sum(w)
}

# A minimizer c of sum_i w_i rho_tau(r_i - c): the smallest r_i at which the cumulative
# weight of the sorted values reaches tau times the total, where the subgradient contains
# 0. When a cumulative weight equals tau times the total exactly, the whole interval up to
# the next value minimizes, and rounding choosing either end leaves the loss unchanged.
loss_minimizer <- function(r, w, tau) {
  o <- order(r)
  cw <- cumsum(w[o])
  r[o][which(cw >= tau * cw[length(cw)])[1L]]
}
