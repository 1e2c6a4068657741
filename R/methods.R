# Methods of a fitted path: print, coef, predict and plot.

print.kestav <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("Quantile level tau = %s, lam2 = %s, solver \"%s\", %d iterations in total\n",
              format(x$tau, digits = digits), format(x$lam2, digits = digits), x$solver,
              x$niter))
  cat(certificate_line(x), "\n\n", sep = "")
  tab <- data.frame(Df = x$df, Lambda = signif(x$lambda, digits),
                    Loss = signif(x$loss, digits), row.names = NULL)
  print(tab, digits = digits, ...)
  invisible(x)
}

# How many fits are certified exact, and the worst certified duality gap relative to the
# objective (fits without a known gap are left out of it).
certificate_line <- function(fit) {
  n <- length(fit$lambda)
  rel <- relative_gap(fit$gap, fit$objective)
  known <- !is.na(rel)
  worst <- if (any(known)) sprintf("worst relative duality gap %s%s",
                                   format(max(rel[known]), digits = 3),
                                   if (all(known)) "" else sprintf(" (%d fits without a gap)",
                                                                   sum(!known)))
           else "no duality gap known"
  sprintf("%d of %d fits certified exact, %s", sum(fit$exact), n, worst)
}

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

plot.kestav <- function(x, xvar = c("lambda", "norm"), label = TRUE, main = NULL, ...) {
  xvar <- match_choice(xvar, c("lambda", "norm"), "xvar")
  beta <- as.matrix(x$beta)
  shown <- which(rowSums(beta != 0) > 0)
  if (length(shown) == 0L) {
    warning("every penalized coefficient is 0 along the path; nothing to plot", call. = FALSE)
    return(invisible(NULL))
  }
  beta <- beta[shown, , drop = FALSE]
  if (xvar == "lambda") {
    ok <- x$lambda > 0
    if (!any(ok)) stop("no lambda of the path is positive; use xvar = \"norm\"", call. = FALSE)
    h <- log(x$lambda[ok])
    beta <- beta[, ok, drop = FALSE]
    df <- x$df[ok]
    xlab <- "Log Lambda"
  } else {
    h <- colSums(abs(beta))
    df <- x$df
    xlab <- "L1 Norm"
  }
  cols <- grDevices::hcl.colors(max(length(shown), 2L), "Dark 3")[seq_along(shown)]
  # Labels go at the end of the path with the most nonzero coefficients (the left end
  # against log lambda, the right end against the L1 norm), in room made beside it.
  end <- if (xvar == "lambda") which.min(h) else which.max(h)
  room <- if (label) 0.15 * max(diff(range(h)), 1e-8) else 0
  opts <- list(type = "l", lty = 1, col = cols, xlab = xlab, ylab = "Coefficients",
               xlim = if (xvar == "lambda") c(min(h) - room, max(h)) else c(min(h), max(h) + room))
  opts <- utils::modifyList(opts, list(...))
  do.call(graphics::matplot, c(list(h, t(beta)), opts))
  graphics::abline(h = 0, col = "grey60", lty = 3)
  at <- pretty(h)
  at <- at[at >= min(h) & at <= max(h)]
  top <- df[vapply(at, function(a) which.min(abs(h - a)), integer(1))]
  # The top axis counts the nonzero coefficients.
  graphics::axis(3, at = at, labels = top)
  if (!is.null(main)) graphics::title(main = main, line = 2.5)
  if (label) {
    # Many labels would cover each other: beyond 20 paths only the 10 largest at the end.
    tagged <- seq_along(shown)
    if (length(tagged) > 20L) tagged <- order(-abs(beta[, end]))[1:10]
    graphics::text(h[end], beta[tagged, end], labels = rownames(beta)[tagged],
                   pos = if (xvar == "lambda") 2 else 4, cex = 0.7, col = cols[tagged],
                   xpd = TRUE)
  }
  invisible(NULL)
}
