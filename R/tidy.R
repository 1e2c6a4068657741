# Methods for the generics of the broom family (tidy, glance, augment), with the columns
# broom gives for elastic-net paths. NAMESPACE registers them for the generics package
# only when it is loaded, so KESTAV needs neither generics nor broom.

# Tibbles where the tibble package is installed (it is whenever broom is), else data
# frames with the same columns.
as_tidy_frame <- function(df) {
  if (requireNamespace("tibble", quietly = TRUE)) tibble::as_tibble(df) else df
}

# One row per nonzero coefficient (the intercept included) per stored fit.
tidy.kestav <- function(x, return_zeros = FALSE, conf.int = FALSE, conf.level = 0.95,
                        s = NULL, se = "nid", ...) {
  check_flag(return_zeros, "return_zeros")
  check_flag(conf.int, "conf.int")
  # With intervals: one row per coefficient at one selected lambda (inference.R).
  if (conf.int) return(tidy_intervals(x, s, se, conf.level, ...))
  reject_dots(list(...), "tidy() of a kestav fit")
  cf <- as.matrix(coef_at(x, NULL))
  nl <- ncol(cf)
  df <- data.frame(term = rep(rownames(cf), nl), step = rep(seq_len(nl), each = nrow(cf)),
                   estimate = as.vector(cf), lambda = rep(x$lambda, each = nrow(cf)),
                   dev.ratio = rep(fit_measures(x)$dev.ratio, each = nrow(cf)),
                   stringsAsFactors = FALSE)
  if (!return_zeros) df <- df[df$estimate != 0, , drop = FALSE]
  rownames(df) <- NULL
  as_tidy_frame(df)
}

# The null model's mean check loss (the counterpart of a null deviance), the ADMM
# iterations of the whole path and the number of observations.
glance.kestav <- function(x, ...) {
  reject_dots(list(...), "glance() of a kestav fit")
  as_tidy_frame(data.frame(nullloss = fit_measures(x)$nullloss, npasses = as.integer(x$niter),
                           nobs = as.integer(x$nobs)))
}

# The fitted conditional quantiles (.fitted) and residuals (.resid) at one lambda, of new
# observations (newx, or newdata for a formula fit) or, without them, of the data the fit
# carries.
augment.kestav <- function(x, newx = NULL, newy = NULL, s = NULL, data = NULL,
                           newoffset = NULL, newdata = NULL, ...) {
  reject_dots(list(...), "augment() of a kestav fit")
  s <- if (is.null(s)) min(x$lambda) else check_s(s)
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  rows <- augment_rows(x, newx, newdata, newy, newoffset, data)
  cf <- coef_at(x, s)
  fitted <- as.vector(as.matrix(rows$x %*% cf[-1L, 1L])) + cf[1L, 1L] + rows$offset
  out <- rows$frame
  out$.fitted <- fitted
  if (!is.null(rows$y)) out$.resid <- rows$y - fitted
  rownames(out) <- NULL
  as_tidy_frame(out)
}

# The observations augment() describes, for the single-level fit 'fit': their design and
# offset, their response when known, and the frame the columns are added to (the new data
# of a formula fit, 'data', or the design).
augment_rows <- function(fit, newx, newdata, newy, newoffset, data) {
  frame <- NULL
  if (!is.null(newdata) || (!is.null(fit[["terms"]]) && is.data.frame(newx))) {
    frame <- if (is.null(newdata)) newx else newdata
    built <- new_design(fit, newx, newdata, newoffset)
    if (is.null(newy)) newy <- new_response(fit, frame)
  } else if (!is.null(newx)) {
    built <- new_design(fit, newx, NULL, newoffset)
  } else {
    if (is.null(fit$x))
      stop("'newx' is needed: the fit does not carry its design", call. = FALSE)
    if (!is.null(newoffset))
      stop("'newoffset' belongs to new observations ('newx' or 'newdata')", call. = FALSE)
    built <- list(x = fit$x, offset = if (is.null(fit$offset)) 0 else fit$offset)
    if (is.null(newy)) newy <- fit$y
  }
  n <- nrow(built$x)
  if (!is.null(newy) && (!is.numeric(newy) || length(newy) != n))
    stop(sprintf("'newy' must be a numeric vector of length %d (the new observations)", n),
         call. = FALSE)
  if (!is.null(data)) {
    if (NROW(data) != n) stop(sprintf("'data' must have %d rows, as 'newx'", n), call. = FALSE)
    frame <- data
  }
  if (is.null(frame)) frame <- as.matrix(built$x)
  list(x = built$x, offset = built$offset, y = if (!is.null(newy)) as.double(newy),
       frame = as.data.frame(frame))
}

# The cross-validation curve: one row per lambda, with one standard error either side.
tidy.cv.kestav <- function(x, ...) {
  reject_dots(list(...), "tidy() of a cv.kestav fit")
  as_tidy_frame(data.frame(lambda = x$lambda, estimate = x$cvm, std.error = x$cvsd,
                           conf.low = x$cvlo, conf.high = x$cvup, nzero = x$nzero))
}

glance.cv.kestav <- function(x, ...) {
  reject_dots(list(...), "glance() of a cv.kestav fit")
  as_tidy_frame(data.frame(lambda.min = x$lambda.min, lambda.1se = x$lambda.1se,
                           nobs = as.integer(x$kestav.fit$nobs)))
}
