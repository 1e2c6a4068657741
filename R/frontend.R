# The front end every fitting function shares: the formula interface (one model frame for
# kestav(), cv.kestav(), kestav.taus() and cv.kestav.taus()), the design of new data for
# any fit class, and the checks that keep an argument from being ignored without a word
# (unknown arguments of methods, penalty factors by column name, columns too large for
# the engine's sums of squares).

# ---------------------------------------------------------------------------------------
# The formula interface.

# Whether a call of a fitting function uses the formula interface: a formula as its first
# argument, or an argument named 'formula'.
formula_requested <- function(x_missing, x, call) {
  "formula" %in% names(call) || (!x_missing && inherits(x, "formula"))
}

# The caller's call rewritten as a call of formula_fit() for the fitting function target,
# to be evaluated in the caller's frame, so that model.frame() sees the caller's
# expressions (a weights column of 'data', say) unevaluated. A data frame in the place of
# y is the data, as in lm(y ~ x, df).
formula_redirect <- function(call, target) {
  nm <- names(call)
  if (all(c("formula", "x") %in% nm))
    stop("give the formula once, as 'formula' or as the first argument", call. = FALSE)
  if ("y" %in% nm) {
    if ("data" %in% nm)
      stop("the formula interface takes its response from the formula, not from 'y'",
           call. = FALSE)
    nm[nm == "y"] <- "data"
  }
  nm[nm == "x"] <- "formula"
  names(call) <- nm
  call$.target <- target
  call[[1L]] <- formula_fit
  call
}

# The model frame of the formula (with data, subset, weights, offset and na.action as
# lm() reads them), its design without the intercept column and its response, fitted by
# the matrix interface of target; the fit (and every fit inside it) keeps the terms,
# factor levels and contrasts for the design of new data.
formula_fit <- function(.target, formula, data, weights, offset, subset, na.action,
                        contrasts = NULL, ...) {
  this.call <- match.call()
  this.call$.target <- NULL
  this.call[[1L]] <- as.name(.target)
  args <- list(...)
  mf <- match.call(expand.dots = FALSE)
  keep <- match(c("formula", "data", "subset", "weights", "na.action", "offset"),
                names(mf), 0L)
  mf <- mf[c(1L, keep)]
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  mf <- eval(mf, parent.frame())
  mt <- attr(mf, "terms")

  y <- stats::model.response(mf, "numeric")
  if (is.null(y)) stop("'formula' has no response (write y ~ ...)", call. = FALSE)
  has_icpt <- attr(mt, "intercept") == 1L
  if (!is.null(args$intercept) && !identical(args$intercept, has_icpt))
    stop(sprintf(paste0("'intercept' = %s contradicts the formula, which %s an intercept; ",
                        "write y ~ ... - 1 to fit none"), format(args$intercept),
                 if (has_icpt) "has" else "has no"), call. = FALSE)
  args$intercept <- has_icpt

  x <- stats::model.matrix(mt, mf, contrasts)
  icpt_col <- match("(Intercept)", colnames(x), 0L)
  xcon <- attr(x, "contrasts")
  if (icpt_col > 0L) x <- x[, -icpt_col, drop = FALSE]
  attr(x, "assign") <- NULL
  attr(x, "contrasts") <- NULL
  if (ncol(x) == 0L) stop("'formula' has no predictor", call. = FALSE)

  fun <- get(.target, envir = asNamespace("KESTAV"), mode = "function")
  fit <- do.call(fun, c(list(x = x, y = y, weights = stats::model.weights(mf),
                             offset = stats::model.offset(mf)), args))
  # The part of the offset given by the 'offset' argument, apart from the formula's
  # offset() terms: new data brings the latter, the former must come as 'newoffset'.
  model <- list(terms = mt, xlevels = stats::.getXlevels(mt, mf), contrasts = xcon,
                argument.offset = !is.null(mf[["(offset)"]]),
                na.action = attr(mf, "na.action"))
  stamp_model(fit, model, this.call)
}

# The formula's model (and the caller's call) in a fit and in every fit it holds.
stamp_model <- function(fit, model, call) {
  stamp <- function(f) {
    f[names(model)] <- model
    f$call <- call
    f
  }
  if (inherits(fit, "cv.kestav")) fit$kestav.fit <- stamp(fit$kestav.fit)
  if (inherits(fit, "kestav.taus")) fit$fits <- lapply(fit$fits, stamp)
  if (inherits(fit, "cv.kestav.taus"))
    fit$kestav.taus.fit <- stamp_model(fit$kestav.taus.fit, model, call)
  stamp(fit)
}

# ---------------------------------------------------------------------------------------
# New observations for any fit class.

# The design and offset of new observations for the single-level fit 'fit' (for several
# levels, any one of them: they share design and offset): from new data for a formula
# fit (a data frame given as newx counts as such data), else from newx.
new_design <- function(fit, newx, newdata, newoffset) {
  by_formula <- !is.null(fit[["terms"]])
  if (is.null(newdata) && by_formula && is.data.frame(newx)) newdata <- newx
  else if (!is.null(newdata) && !is.null(newx))
    stop("give the new observations once, as 'newdata' or as 'newx'", call. = FALSE)
  if (!is.null(newdata)) {
    if (!by_formula)
      stop("'newdata' needs a fit made by the formula interface; give 'newx'", call. = FALSE)
    return(formula_design(fit, newdata, newoffset))
  }
  if (is.null(newx))
    stop("'newx' must be a numeric matrix of new observations (or 'newdata' a data frame, ",
         "for a formula fit)", call. = FALSE)
  newx <- as_newx(newx, nrow(fit$beta), model_names(fit))
  list(x = newx, offset = new_offset(fit, newoffset, nrow(newx)))
}

# The response of new data for a formula fit, or NULL when the data do not hold it.
new_response <- function(fit, newdata) {
  if (is.null(fit[["terms"]]) || !is.data.frame(newdata)) return(NULL)
  tt <- fit[["terms"]]
  resp <- attr(tt, "response")
  if (!resp) return(NULL)
  expr <- attr(tt, "variables")[[resp + 1L]]
  y <- tryCatch(eval(expr, newdata, environment(tt)), error = function(e) NULL)
  if (is.numeric(y) && length(y) == nrow(newdata)) as.double(y) else NULL
}

# ---------------------------------------------------------------------------------------
# Arguments that would otherwise be ignored.

# Refuses the arguments in dots that a method has no use for, naming them (a misspelt
# 'newx', 'interval = "confidence"' of lm's predict and the like).
reject_dots <- function(dots, what, allowed = character(0)) {
  if (!length(dots)) return(invisible(NULL))
  nm <- names(dots)
  if (is.null(nm)) nm <- rep("", length(dots))
  bad <- !nzchar(nm) | !(nm %in% allowed)
  if (!any(bad)) return(invisible(NULL))
  shown <- ifelse(nzchar(nm), sQuote(nm), sprintf("(unnamed argument %d)", seq_along(nm)))[bad]
  stop(sprintf("%s: unknown argument%s %s%s", what, if (sum(bad) > 1L) "s" else "",
               paste(shown, collapse = ", "),
               if (length(allowed)) sprintf(" (it takes %s here)",
                                            paste(sQuote(allowed), collapse = ", "))
               else ""), call. = FALSE)
}

# Penalty factors given by column name: a named vector sets the factors of the columns it
# names (in any order; the columns it does not name keep the factor 1). Unnamed factors
# are taken by position, as before.
factors_by_name <- function(v, cols, name) {
  nm <- names(v)
  if (is.null(nm) || !is.numeric(v) || all(!nzchar(nm))) return(unname(v))
  if (any(!nzchar(nm)))
    stop(sprintf("'%s': name every factor or none", name), call. = FALSE)
  if (anyDuplicated(nm))
    stop(sprintf("'%s' names column %s twice", name, sQuote(nm[duplicated(nm)][1L])),
         call. = FALSE)
  unknown <- setdiff(nm, cols)
  if (length(unknown))
    stop(sprintf("'%s' names no column of x: %s", name, paste(sQuote(unknown), collapse = ", ")),
         call. = FALSE)
  out <- rep(1, length(cols))
  out[match(nm, cols)] <- as.double(v)
  out
}

# Predictors to exclude given by index or by column name.
exclude_by_name <- function(exclude, cols) {
  if (!is.character(exclude)) return(exclude)
  k <- match(exclude, cols)
  if (anyNA(k))
    stop(sprintf("'exclude' names no column of x: %s",
                 paste(sQuote(exclude[is.na(k)]), collapse = ", ")), call. = FALSE)
  k
}

# Columns whose sum of squares over the observations could overflow (values beyond about
# sqrt(.Machine$double.xmax / nobs), 1e154 and below): standardized fits do not depend on
# a column's scale, so such a column is divided by a power of 2 (exactly, no digit lost)
# before the engine sees it and its coefficients are divided by the same power after.
# Without standardization the penalty depends on the scale and the column is refused.
# Returns the design to fit and the divisors (NULL when nothing is rescaled).
rescale_extreme <- function(x, standardize) {
  limit <- sqrt(.Machine$double.xmax / nrow(x)) / 16
  vals <- if (inherits(x, "dgCMatrix")) x@x else x
  if (!length(vals) || max(abs(range(vals))) < limit) return(list(x = x, divisor = NULL))
  big <- if (inherits(x, "dgCMatrix")) {
    cm <- numeric(ncol(x))
    nz <- diff(x@p)
    cm[nz > 0] <- vapply(split(abs(x@x), rep.int(seq_len(ncol(x)), nz)), max, 0)
    cm
  } else {
    apply(abs(x), 2L, max)
  }
  cols <- which(big >= limit)
  if (!standardize)
    stop(sprintf(paste0("'x': column%s %s hold%s values up to %s, beyond what the engine's ",
                        "sums of squares can hold unstandardized; rescale %s or use ",
                        "standardize = TRUE"),
                 if (length(cols) > 1L) "s" else "",
                 paste(sQuote(design_names(x)[cols]), collapse = ", "),
                 if (length(cols) > 1L) "" else "s", format(max(big[cols]), digits = 3),
                 if (length(cols) > 1L) "them" else "it"), call. = FALSE)
  divisor <- rep(1, ncol(x))
  divisor[cols] <- 2^ceiling(log2(big[cols]))
  if (inherits(x, "dgCMatrix")) {
    j <- rep.int(seq_len(ncol(x)), diff(x@p))
    x@x <- x@x / divisor[j]
  } else {
    x[, cols] <- sweep(x[, cols, drop = FALSE], 2L, divisor[cols], "/")
  }
  list(x = x, divisor = divisor)
}

# The coefficients of a fit on rescaled columns expressed on the original ones.
unscale_fit <- function(fit, divisor) {
  if (is.null(divisor)) return(fit)
  b <- fit$beta
  b@x <- b@x / divisor[b@i + 1L]
  fit$beta <- b
  fit
}

# ---------------------------------------------------------------------------------------
# Progress and trace, alike in every fitting function.
#
# progress: a display of how far a fit has come (the lambdas of a path, the folds of a
# cross-validation, the levels of kestav.taus()) on the standard error stream. Its default
# is interactive(); left at its default it appears only once a fit has run for two
# seconds, so that quick fits stay silent. trace: the engine's line per finished lambda
# on the console, with a header line naming each fit where a function makes several.

# Seconds a display waits before it first shows, when progress was left at its default.
progress_delay <- 2

# The engine's progress option: 0 off, 1 at once, 2 after progress_delay seconds.
progress_code <- function(progress, delayed = FALSE) {
  if (is.numeric(progress)) return(as.integer(progress))
  if (!isTRUE(progress)) 0L else if (delayed) 2L else 1L
}

# The progress argument as a fitting function passes it on to kestav(): TRUE that stays
# delayed when the caller left progress at its default.
progress_for_fit <- function(progress, delayed) {
  if (isTRUE(progress) && delayed) structure(TRUE, delayed = TRUE) else progress
}
