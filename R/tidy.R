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
  as_tidy_frame(data.frame(nullloss = fit_measures(x)$nullloss, npasses = as.integer(x$niter),
                           nobs = as.integer(x$nobs)))
}

# The fitted conditional quantiles (.fitted) and residuals (.resid) at one lambda, of new
# observations or, without newx, of the data the fit carries.
augment.kestav <- function(x, newx = NULL, newy = NULL, s = NULL, data = NULL,
                           newoffset = NULL, ...) {
  s <- if (is.null(s)) min(x$lambda) else check_s(s)
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  if (is.null(newx)) {
    if (is.null(x$x))
      stop("'newx' is needed: the fit does not carry its design", call. = FALSE)
    newx <- x$x
    if (is.null(newy)) newy <- x$y
    if (is.null(newoffset)) newoffset <- x$offset
  }
  newx <- as_newx(newx, nrow(x$beta), model_names(x))
  n <- nrow(newx)
  if (!is.null(newy) && (!is.numeric(newy) || length(newy) != n))
    stop(sprintf("'newy' must be a numeric vector of length %d (the rows of 'newx')", n),
         call. = FALSE)
  if (!is.null(newoffset) && (!is.numeric(newoffset) || length(newoffset) != n))
    stop(sprintf("'newoffset' must be a numeric vector of length %d (the rows of 'newx')", n),
         call. = FALSE)
  if (!is.null(data) && NROW(data) != n)
    stop(sprintf("'data' must have %d rows, as 'newx'", n), call. = FALSE)
  cf <- coef_at(x, s)
  fitted <- as.vector(newx %*% cf[-1L, 1L]) + cf[1L, 1L] +
    (if (is.null(newoffset)) 0 else newoffset)
  out <- if (is.null(data)) as.data.frame(newx) else as.data.frame(data)
  out$.fitted <- fitted
  if (!is.null(newy)) out$.resid <- as.double(newy) - fitted
  rownames(out) <- NULL
  as_tidy_frame(out)
}

# The cross-validation curve: one row per lambda, with one standard error either side.
tidy.cv.kestav <- function(x, ...) {
  as_tidy_frame(data.frame(lambda = x$lambda, estimate = x$cvm, std.error = x$cvsd,
                           conf.low = x$cvlo, conf.high = x$cvup, nzero = x$nzero))
}

glance.cv.kestav <- function(x, ...) {
  as_tidy_frame(data.frame(lambda.min = x$lambda.min, lambda.1se = x$lambda.1se,
                           nobs = as.integer(x$kestav.fit$nobs)))
}
