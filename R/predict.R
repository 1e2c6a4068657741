# Coefficients and predictions of a fitted path at any lambda value.

# Weights that express the fits at the lambda values s as combinations of the stored fits:
# between two neighbouring lambdas linear in lambda, above the largest lambda the first fit
# (every penalized coefficient is already 0 there), below the smallest the last fit.
lambda_weights <- function(lambda, s) {
  nl <- length(lambda)
  ns <- length(s)
  if (nl == 1L)
    return(Matrix::sparseMatrix(i = rep(1L, ns), j = seq_len(ns), x = rep(1, ns),
                                dims = c(1L, ns)))
  s <- pmin(pmax(s, lambda[nl]), lambda[1L])
  # -lambda increases, so findInterval gives the k with lambda[k] >= s >= lambda[k + 1].
  k <- findInterval(-s, -lambda, all.inside = TRUE)
  w <- (s - lambda[k + 1L]) / (lambda[k] - lambda[k + 1L])
  Matrix::sparseMatrix(i = c(k, k + 1L), j = rep(seq_len(ns), 2L), x = c(w, 1 - w),
                       dims = c(nl, ns))
}

check_s <- function(s) {
  if (!is.numeric(s) || length(s) == 0L || anyNA(s) || any(!is.finite(s)) || any(s < 0))
    stop("'s' must be a vector of non-negative, finite lambda values", call. = FALSE)
  as.double(s)
}

# Intercept and coefficients (rows) at the lambda values s (columns), as a sparse matrix.
coef_at <- function(object, s) {
  full <- rbind(Matrix::Matrix(object$a0, nrow = 1L, sparse = TRUE), object$beta)
  rownames(full) <- c("(Intercept)", rownames(object$beta))
  if (is.null(s)) return(full)
  s <- check_s(s)
  out <- full %*% lambda_weights(object$lambda, s)
  dimnames(out) <- list(rownames(full), paste0("s", seq_along(s)))
  Matrix::drop0(out)
}

# New observations as a numeric matrix in the columns of the model. With 'names' (the
# model's column names, when the fit had names of its own) and column names on newx, the
# columns are matched by name: in any order, extra ones ignored, missing ones an error
# that names them. Otherwise they are taken by position.
# A Matrix object stays one (the predictions are Matrix products).
as_newx <- function(newx, nvars, names = NULL) {
  if (is.null(dim(newx)) && is.numeric(newx) && length(newx) == nvars)
    newx <- matrix(newx, nrow = 1L, dimnames = list(NULL, names(newx)))
  if (!is.null(names) && !is.null(colnames(newx)) && !anyDuplicated(names)) {
    missing_cols <- setdiff(names, colnames(newx))
    if (length(missing_cols)) {
      count <- if (ncol(newx) != nvars)
        sprintf("'newx' has %d columns but the model has %d predictors; it", ncol(newx), nvars)
        else "'newx'"
      stop(sprintf("%s lacks the model's column%s %s", count,
                   if (length(missing_cols) > 1L) "s" else "",
                   paste(sQuote(missing_cols), collapse = ", ")), call. = FALSE)
    }
    twice <- intersect(names, colnames(newx)[duplicated(colnames(newx))])
    if (length(twice))
      stop(sprintf("'newx' has more than one column named %s", paste(sQuote(twice), collapse = ", ")),
           call. = FALSE)
    newx <- newx[, names, drop = FALSE]
  }
  if (is.data.frame(newx)) {
    ok <- vapply(newx, function(v) is.numeric(v) && is.null(dim(v)), logical(1))
    if (!all(ok))
      stop(sprintf("'newx' must be a numeric matrix: column %s of the data frame is not numeric",
                   sQuote(names(newx)[which(!ok)[1L]])), call. = FALSE)
    newx <- as.matrix(newx)
  }
  if (!inherits(newx, "Matrix") && (!is.matrix(newx) || !is.numeric(newx)))
    stop("'newx' must be a numeric matrix", call. = FALSE)
  if (ncol(newx) != nvars)
    stop(sprintf("'newx' has %d columns but the model has %d predictors", ncol(newx), nvars),
         call. = FALSE)
  newx
}

# The model's column names when the fit was made on named columns (a formula, a data
# frame or a matrix with column names); NULL when kestav() made them up.
model_names <- function(object) {
  if (isFALSE(object$names.given)) NULL else rownames(object$beta)
}

# The offset of new observations: required when the fit has one, refused when it has none.
new_offset <- function(object, newoffset, nobs) {
  has <- isTRUE(object$has.offset)
  if (is.null(newoffset)) {
    if (has)
      stop("the fit has an offset: 'newoffset' is needed for predictions", call. = FALSE)
    return(0)
  }
  if (!has) stop("'newoffset' given, but the fit has no offset", call. = FALSE)
  if (is.matrix(newoffset) && ncol(newoffset) == 1L) newoffset <- newoffset[, 1L]
  if (!is.numeric(newoffset) || length(newoffset) != nobs || anyNA(newoffset) ||
      any(!is.finite(newoffset)))
    stop(sprintf("'newoffset' must hold one finite number per new observation (%d)", nobs),
         call. = FALSE)
  as.double(newoffset)
}

predict.kestav <- function(object, newx, s = NULL,
                           type = c("link", "response", "coefficients", "nonzero"),
                           exact = FALSE, newoffset = NULL, newdata = NULL, ...) {
  type <- match_choice(type, c("link", "response", "coefficients", "nonzero"), "type")
  check_flag(exact, "exact")
  # Only an exact refit takes more: the data to refit on.
  reject_dots(list(...), sprintf("%s() of a kestav fit", if (type == "coefficients") "coef"
                                                         else "predict"),
              if (exact) c("x", "y", "weights", "offset") else character(0))
  s <- resolve_s(object, s)  # a criterion such as s = "BIC" (ic.R)
  cf <- if (exact && !is.null(s)) coef_exact(object, s, ...) else coef_at(object, s)
  if (type == "coefficients") return(cf)
  if (type == "nonzero") {
    nz <- lapply(seq_len(ncol(cf)), function(l) {
      j <- which(cf[-1L, l] != 0)
      names(j) <- rownames(cf)[-1L][j]
      j
    })
    names(nz) <- colnames(cf)
    return(if (length(nz) == 1L) nz[[1L]] else nz)
  }
  # A formula fit rebuilds its design from new data (a data frame given as newx is taken
  # as such data), with the offset() terms of the formula evaluated there.
  if (missing(newx) && is.null(newdata))
    stop("'newx' is needed for type \"", type, "\"", call. = FALSE)
  built <- new_design(object, if (!missing(newx)) newx, newdata, newoffset)
  newx <- built$x
  off <- built$offset
  eta <- design_product(newx, cf[-1L, , drop = FALSE]) +
    rep(as.numeric(cf[1L, ]), each = nrow(newx)) + off
  dimnames(eta) <- list(rownames(newx), colnames(cf))
  eta
}

coef.kestav <- function(object, s = NULL, exact = FALSE, ...) {
  predict.kestav(object, s = s, type = "coefficients", exact = exact, ...)
}

# ---------------------------------------------------------------------------------------
# Exact fits at new lambda values.

# The fits at s refitted on the data of the fit (or the x, y, weights and offset given)
# with its settings: one path over the stored lambdas above the smallest s and the values
# of s, so that every refit starts warm from the fit at the lambda above it.
coef_exact <- function(object, s, x = NULL, y = NULL, weights = NULL, offset = NULL, ...) {
  s <- check_s(s)
  data <- refit_data(object, x, y, weights, offset)
  lam <- sort(unique(c(object$lambda[object$lambda > min(s)], s)), decreasing = TRUE)
  set <- object$settings
  mixed <- !is.null(object[["alpha"]])
  fit <- kestav(data$x, data$y, tau = object$tau, lam2 = if (mixed) 0 else object$lam2,
                lambda = lam, penalty.factor = set$penalty.factor, pf2 = set$pf2,
                exclude = set$exclude, standardize = set$standardize,
                intercept = set$intercept, solver = object$solver, dfmax = set$dfmax,
                pmax = set$pmax, control = object$control, weights = data$weights,
                offset = data$offset, alpha = object[["alpha"]], keep.data = FALSE,
                penalty = penalty_args(object)$penalty,
                concavity = penalty_args(object)$concavity,
                lla.steps = penalty_args(object)$lla.steps)
  k <- match(s, fit$lambda)
  if (anyNA(k))
    stop(sprintf("the refitted path ended at lambda %s, above 's' = %s",
                 format(min(fit$lambda)), format(s[is.na(k)][1L])), call. = FALSE)
  out <- coef_at(fit, NULL)[, k, drop = FALSE]
  colnames(out) <- paste0("s", seq_along(s))
  out
}

# The data for a refit: what the fit kept, or else what the caller passes, checked
# against the fit (a fit with weights or an offset needs them again).
refit_data <- function(object, x, y, weights, offset) {
  kept <- !is.null(object[["x"]])
  if (is.null(x)) x <- object[["x"]]
  if (is.null(y)) y <- object[["y"]]
  if (is.null(weights)) weights <- object[["weights"]]
  if (is.null(offset)) offset <- object[["offset"]]
  if (is.null(x) || is.null(y))
    stop("exact = TRUE refits on the data, which this fit does not keep (keep.data = FALSE): ",
         "pass 'x' and 'y' as given to kestav()", call. = FALSE)
  if (NROW(x) != object$nobs || NCOL(x) != nrow(object$beta))
    stop(sprintf("'x' must be the fit's design, %d x %d", object$nobs, nrow(object$beta)),
         call. = FALSE)
  if (!kept && isTRUE(object$has.offset) && is.null(offset))
    stop("the fit has an offset: pass 'offset' for exact = TRUE", call. = FALSE)
  if (!kept && isTRUE(object$has.weights) && is.null(weights))
    stop("the fit has weights: pass 'weights' for exact = TRUE", call. = FALSE)
  list(x = x, y = y, weights = weights, offset = offset)
}

# ---------------------------------------------------------------------------------------
# Fitted values, residuals and the loss of the data the fit kept.

kept_data <- function(object, what) {
  if (is.null(object[["x"]]))
    stop(sprintf(paste0("%s needs the data, which this fit does not keep (keep.data = ",
                        "FALSE); use predict(fit, newx = x, newoffset = offset)"), what),
         call. = FALSE)
  object
}

# The design kept is the fitted one (for a formula fit, the model matrix); the dots are
# predict()'s (exact = TRUE and the data of the refit).
fitted.kestav <- function(object, s = NULL, ...) {
  kept_data(object, "fitted()")
  predict.kestav(object, newx = object[["x"]], s = s, newoffset = object[["offset"]], ...)
}

residuals.kestav <- function(object, s = NULL, ...) {
  kept_data(object, "residuals()")
  object[["y"]] - fitted.kestav(object, s = s, ...)
}

# As glmnet's deviance(), one value per lambda: here the (weighted) mean check loss.
deviance.kestav <- function(object, ...) {
  reject_dots(list(...), "deviance() of a kestav fit")
  object$loss
}
