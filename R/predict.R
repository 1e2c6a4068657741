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

as_newx <- function(newx, nvars) {
  if (inherits(newx, "Matrix")) newx <- as.matrix(newx)
  if (is.data.frame(newx)) newx <- as.matrix(newx)
  if (is.null(dim(newx)) && is.numeric(newx) && length(newx) == nvars)
    newx <- matrix(newx, nrow = 1L)
  if (!is.matrix(newx) || !is.numeric(newx))
    stop("'newx' must be a numeric matrix", call. = FALSE)
  if (ncol(newx) != nvars)
    stop(sprintf("'newx' has %d columns but the model has %d predictors", ncol(newx), nvars),
         call. = FALSE)
  newx
}

predict.kestav <- function(object, newx, s = NULL,
                           type = c("link", "response", "coefficients", "nonzero"), ...) {
  type <- match_choice(type, c("link", "response", "coefficients", "nonzero"), "type")
  cf <- coef_at(object, s)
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
  if (missing(newx)) stop("'newx' is needed for type \"", type, "\"", call. = FALSE)
  newx <- as_newx(newx, nrow(object$beta))
  eta <- as.matrix(newx %*% cf[-1L, , drop = FALSE]) +
    rep(as.numeric(cf[1L, ]), each = nrow(newx))
  dimnames(eta) <- list(rownames(newx), colnames(cf))
  eta
}

coef.kestav <- function(object, s = NULL, ...) {
  predict.kestav(object, s = s, type = "coefficients")
}
