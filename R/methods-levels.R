# The methods of the fits of several quantile levels (kestav.taus, cv.kestav.taus) and of
# the cross-validated fit, so that every fit class answers the same methods as a single
# path: summary, fitted, residuals, deviance and the broom family. Where a single-level fit
# gives one value or one row, these give one per level (a column, or a 'tau' column).

# ---------------------------------------------------------------------------------------
# Several levels on one lambda sequence.

# The design and offset the fits were made on.
kept_levels <- function(object, what) {
  if (is.null(object$x))
    stop(sprintf("%s needs the data, which this fit does not keep", what), call. = FALSE)
  list(x = object$x, offset = if (is.null(object$args$offset)) 0 else object$args$offset)
}

summary.kestav.taus <- function(object, s = NULL, ...) {
  reject_dots(list(...), "summary() of a kestav.taus fit")
  s <- if (is.null(s)) min(object$lambda) else check_s(s)
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  cf <- coef.kestav.taus(object, s = s)
  at <- which(abs(object$lambda - s) <= 1e-12 * max(object$lambda))
  level_row <- function(f, k) {
    m <- fit_measures(f)
    stored <- length(at) && at[1L] <= length(f$lambda)
    data.frame(Tau = object$tau[k], Df = sum(cf[-1L, k] != 0, na.rm = TRUE),
               Loss = if (stored) m$loss[at[1L]] else NA_real_,
               R1 = if (stored) m$dev.ratio[at[1L]] else NA_real_,
               Certificate = certificate_line(f), row.names = NULL,
               stringsAsFactors = FALSE)
  }
  tab <- do.call(rbind, lapply(seq_along(object$fits), function(k)
    level_row(object$fits[[k]], k)))
  keep <- c(TRUE, rowSums(cf[-1L, , drop = FALSE] != 0, na.rm = TRUE) > 0)
  out <- list(call = object$call, s = s, nlambda = length(object$lambda),
              solver = object$solver, table = tab, coefficients = cf[keep, , drop = FALSE])
  class(out) <- "summary.kestav.taus"
  out
}

print.summary.kestav.taus <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("%d quantile levels on %d lambdas, solver \"%s\"\n\n", nrow(x$table),
              x$nlambda, x$solver))
  cat(sprintf("At lambda = %s:\n", format(x$s, digits = digits)))
  print(x$table, digits = digits, ...)
  cat("\nCoefficients (nonzero at some level):\n")
  print(signif(x$coefficients, digits))
  invisible(x)
}

fitted.kestav.taus <- function(object, s = NULL, tau = NULL, ...) {
  reject_dots(list(...), "fitted() of a kestav.taus fit")
  drop_s(design_levels(kept_levels(object, "fitted()"), coef_array(object, s, tau)))
}

residuals.kestav.taus <- function(object, s = NULL, tau = NULL, ...) {
  reject_dots(list(...), "residuals() of a kestav.taus fit")
  object$y - fitted.kestav.taus(object, s = s, tau = tau)
}

# The (weighted) mean check loss, a column per level and a row per lambda (NA below the
# end of a level's path).
deviance.kestav.taus <- function(object, ...) {
  reject_dots(list(...), "deviance() of a kestav.taus fit")
  loss <- vapply(object$fits, function(f) {
    v <- rep(NA_real_, length(object$lambda))
    v[seq_along(f$loss)] <- f$loss
    v
  }, double(length(object$lambda)))
  matrix(loss, length(object$lambda), length(object$fits),
         dimnames = list(paste0("s", seq_along(object$lambda) - 1L), names(object$fits)))
}

tidy.kestav.taus <- function(x, return_zeros = FALSE, ...) {
  reject_dots(list(...), "tidy() of a kestav.taus fit")
  rows <- lapply(seq_along(x$fits), function(k)
    cbind(tau = x$tau[k], as.data.frame(tidy.kestav(x$fits[[k]], return_zeros = return_zeros))))
  as_tidy_frame(do.call(rbind, rows))
}

glance.kestav.taus <- function(x, ...) {
  reject_dots(list(...), "glance() of a kestav.taus fit")
  rows <- lapply(seq_along(x$fits), function(k)
    cbind(tau = x$tau[k], as.data.frame(glance.kestav(x$fits[[k]]))))
  as_tidy_frame(do.call(rbind, rows))
}

# One row per observation and level (.tau), at the lambda s (each level at its own choice
# for a cross-validation, see augment.cv.kestav.taus).
augment.kestav.taus <- function(x, newx = NULL, newy = NULL, s = NULL, tau = NULL,
                                data = NULL, newoffset = NULL, newdata = NULL, ...) {
  reject_dots(list(...), "augment() of a kestav.taus fit")
  s <- if (is.null(s)) min(x$lambda) else check_s(s)
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  k <- match_taus(x, tau)
  cf <- coef_array(x, s, tau)
  cf <- matrix(cf[, 1L, ], dim(cf)[1L], dim(cf)[3L])
  augment_levels(x$fits[[1L]], x$tau[k], cf, newx, newdata, newy, newoffset, data)
}

# The long frame of augment() for levels 'tau' with coefficients cf [coefficient, level].
augment_levels <- function(fit, tau, cf, newx, newdata, newy, newoffset, data) {
  rows <- augment_rows(fit, newx, newdata, newy, newoffset, data)
  out <- do.call(rbind, lapply(seq_along(tau), function(j) {
    fitted <- as.vector(as.matrix(rows$x %*% cf[-1L, j])) + cf[1L, j] + rows$offset
    frame <- rows$frame
    frame$.tau <- tau[j]
    frame$.fitted <- fitted
    if (!is.null(rows$y)) frame$.resid <- rows$y - fitted
    frame
  }))
  rownames(out) <- NULL
  as_tidy_frame(out)
}

# ---------------------------------------------------------------------------------------
# The cross-validated path: the methods of its fit to all the data at the chosen lambda.

summary.cv.kestav <- function(object, s = c("lambda.1se", "lambda.min"), se = NULL,
                              level = 0.95, ...) {
  # Standard errors and intervals at the chosen lambda (inference.R).
  if (!is.null(se)) return(cv_inference_summary(object, s, se, level, ...))
  # both choices are shown; a criterion name or a number here is a mistake, not a choice
  match_choice(s, c("lambda.1se", "lambda.min"), "s")
  reject_dots(list(...), "summary() of a cv.kestav fit")
  i <- object$index[, 1L]
  tab <- data.frame(Lambda = object$lambda[i], Index = i, Measure = object$cvm[i],
                    SE = object$cvsd[i], Nonzero = object$nzero[i], row.names = c("min", "1se"))
  cf <- cbind(min = as.matrix(coef(object, s = "lambda.min"))[, 1L],
              `1se` = as.matrix(coef(object, s = "lambda.1se"))[, 1L])
  out <- list(call = object$call, name = object$name, nfolds = length(unique(object$foldid)),
              table = tab, coefficients = cf[c(TRUE, rowSums(cf[-1L, , drop = FALSE] != 0) > 0), ,
                                             drop = FALSE])
  class(out) <- "summary.cv.kestav"
  out
}

print.summary.cv.kestav <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Measure: %s, %d folds\n\n", x$name, x$nfolds))
  print(x$table, digits = digits, ...)
  cat("\nCoefficients at lambda.min and lambda.1se (nonzero at either):\n")
  print(signif(x$coefficients, digits))
  invisible(x)
}

fitted.cv.kestav <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  fitted.kestav(object$kestav.fit, s = cv_s(object, s), ...)
}

residuals.cv.kestav <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  residuals.kestav(object$kestav.fit, s = cv_s(object, s), ...)
}

deviance.cv.kestav <- function(object, ...) deviance.kestav(object$kestav.fit, ...)

augment.cv.kestav <- function(x, newx = NULL, s = c("lambda.1se", "lambda.min"), ...) {
  augment.kestav(x$kestav.fit, newx = newx, s = cv_s(x, s), ...)
}

# ---------------------------------------------------------------------------------------
# Cross-validation at several levels: every level at its own lambda.min or lambda.1se
# (or at the lambdas s given).

summary.cv.kestav.taus <- function(object, ...) {
  reject_dots(list(...), "summary() of a cv.kestav.taus fit")
  k <- seq_along(object$tau)
  i <- object$index["min", ]
  j <- object$index["1se", ]
  tab <- data.frame(Tau = object$tau, lambda.min = object$lambda[i],
                    Measure.min = object$cvm[cbind(i, k)], lambda.1se = object$lambda[j],
                    Measure.1se = object$cvm[cbind(j, k)], SE.1se = object$cvsd[cbind(j, k)],
                    Nonzero.1se = object$nzero[cbind(j, k)], row.names = NULL)
  cf <- coef.cv.kestav.taus(object, s = "lambda.1se")
  out <- list(call = object$call, name = object$name, nfolds = length(unique(object$foldid)),
              table = tab, coefficients = cf[c(TRUE, rowSums(cf[-1L, , drop = FALSE] != 0) > 0), ,
                                             drop = FALSE])
  class(out) <- "summary.cv.kestav.taus"
  out
}

print.summary.cv.kestav.taus <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Measure: %s, %d folds, %d quantile levels\n\n", x$name, x$nfolds,
              nrow(x$table)))
  print(x$table, digits = digits, ...)
  cat("\nCoefficients at each level's lambda.1se (nonzero at some level):\n")
  print(signif(x$coefficients, digits))
  invisible(x)
}

# Intercept and coefficients [coefficient, level] at s, each level at its own choice when
# s names one.
cv_levels_coef <- function(object, s) {
  if (is.character(s)) return(coef.cv.kestav.taus(object, s = s))
  s <- check_s(s)
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  coef.kestav.taus(object$kestav.taus.fit, s = s)
}

fitted.cv.kestav.taus <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  reject_dots(list(...), "fitted() of a cv.kestav.taus fit")
  full <- object$kestav.taus.fit
  cf <- cv_levels_coef(object, s)
  kept <- kept_levels(full, "fitted()")
  eta <- as.matrix(kept$x %*% cf[-1L, , drop = FALSE]) + rep(cf[1L, ], each = nrow(kept$x)) +
    kept$offset
  dimnames(eta) <- list(rownames(kept$x), colnames(cf))
  eta
}

residuals.cv.kestav.taus <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  reject_dots(list(...), "residuals() of a cv.kestav.taus fit")
  object$kestav.taus.fit$y - fitted.cv.kestav.taus(object, s = s)
}

deviance.cv.kestav.taus <- function(object, ...) {
  deviance.kestav.taus(object$kestav.taus.fit, ...)
}

# The curve of every level: one row per lambda and level.
tidy.cv.kestav.taus <- function(x, ...) {
  reject_dots(list(...), "tidy() of a cv.kestav.taus fit")
  rows <- lapply(seq_along(x$tau), function(k)
    cbind(tau = x$tau[k], as.data.frame(tidy.cv.kestav(cv_level(x, k)))))
  as_tidy_frame(do.call(rbind, rows))
}

glance.cv.kestav.taus <- function(x, ...) {
  reject_dots(list(...), "glance() of a cv.kestav.taus fit")
  as_tidy_frame(data.frame(tau = x$tau, lambda.min = unname(x$lambda.min),
                           lambda.1se = unname(x$lambda.1se),
                           nobs = as.integer(x$kestav.taus.fit$nobs)))
}

augment.cv.kestav.taus <- function(x, newx = NULL, newy = NULL,
                                   s = c("lambda.1se", "lambda.min"), data = NULL,
                                   newoffset = NULL, newdata = NULL, ...) {
  reject_dots(list(...), "augment() of a cv.kestav.taus fit")
  full <- x$kestav.taus.fit
  augment_levels(full$fits[[1L]], full$tau, cv_levels_coef(x, s), newx, newdata, newy,
                 newoffset, data)
}
