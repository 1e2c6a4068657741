# Several quantile levels on one lambda sequence: the fits, their coefficients and
# predictions per level, and the quantile-process plot.
#
# Every level is fitted by kestav() on the same caller's lambdas, so that a lambda means
# the same penalty for every level and the coefficients can be compared across levels at
# any lambda. The sequence starts at the largest lambda_max over the levels: at its first
# value every penalized coefficient of every level is 0.

kestav.taus <- function(x, y, tau = c(0.1, 0.25, 0.5, 0.75, 0.9), lam2 = 0, nlambda = 100L,
                        lambda.min.ratio = if (nobs > nvars) 1e-4 else 0.05, lambda = NULL,
                        penalty.factor = rep(1, nvars), pf2 = rep(1, nvars), exclude = NULL,
                        standardize = TRUE, intercept = TRUE, solver = c("cd", "linearized"),
                        pmax = nvars, control = kestav.control(), trace = FALSE) {
  this.call <- match.call()
  data <- as_inputs(x, y, solver)
  x <- data$x
  y <- data$y
  solver <- data$solver
  nobs <- nrow(x)
  nvars <- ncol(x)
  tau <- check_taus(tau)

  # The checks of one level cover every other argument; the sequence comes from the
  # lambda-only mode of the routine, level by level.
  setup <- function(t, lambda)
    check_path_args(x, y, t, lam2, nlambda, lambda.min.ratio, lambda, penalty.factor, pf2,
                    exclude, standardize, intercept, nvars + 1L, pmax, control, trace)
  lmax <- rep(NA_real_, length(tau))
  if (is.null(lambda)) {
    seqs <- lapply(tau, function(t) lambda_sequence(x, y, setup(t, NULL), solver))
    lmax <- vapply(seqs, function(q) q$lambda[1L], 0)
    top <- which.max(lmax)
    lambda <- seqs[[top]]$lambda
    check_lambda_max(seqs[[top]]$info)
  } else {
    setup(tau[1L], lambda)
  }

  fits <- lapply(tau, function(t) {
    relabel <- function(cond) sprintf("tau = %s: %s", format(t), conditionMessage(cond))
    withCallingHandlers(
      tryCatch(kestav(x, y, tau = t, lam2 = lam2, lambda = lambda,
                      penalty.factor = penalty.factor, pf2 = pf2, exclude = exclude,
                      standardize = standardize, intercept = intercept, solver = solver,
                      pmax = pmax, control = control, trace = trace),
               error = function(e) stop(relabel(e), call. = FALSE)),
      warning = function(w) {
        warning(relabel(w), call. = FALSE)
        invokeRestart("muffleWarning")
      })
  })
  names(fits) <- tau_labels(tau)
  for (k in seq_along(fits)) fits[[k]]$call <- this.call

  out <- list(fits = fits, tau = tau, lambda = lambda, lambda.max = lmax,
              lambda.computed = all(!is.na(lmax)), nobs = nobs, solver = solver,
              call = this.call)
  class(out) <- "kestav.taus"
  out
}

check_taus <- function(tau) {
  check_real(tau, "tau", len = NA)
  if (any(tau <= 0 | tau >= 1))
    stop("'tau' must lie strictly between 0 and 1", call. = FALSE)
  if (anyDuplicated(tau)) stop("'tau' must not repeat a level", call. = FALSE)
  sort(as.double(tau))
}

tau_labels <- function(tau) paste0("tau=", vapply(tau, format, "", digits = 6))

# The computed sequence of one level, lambda_max first, from the routine's lambda-only
# mode (lambda does not depend on the location or scale of y), with the routine's info.
# A single lambda still needs two values in that mode, as the sequence starts only at the
# second fit.
lambda_sequence <- function(x, y, d, solver) {
  d$control <- solver_control(d$control, solver)
  nl <- max(d$nlambda, 2L)
  out <- solve_path(x, y, d, solver, lamonly = TRUE, nlambda = nl, lambdas = double(nl))
  if (out$errflag != 0L) stop(describe_error(out$errflag, d, out$info), call. = FALSE)
  list(lambda = out$lamout[seq_len(d$nlambda)], info = out$info)
}

# The positions of the requested levels among the fitted ones.
match_taus <- function(object, tau) {
  if (is.null(tau)) return(seq_along(object$tau))
  check_real(tau, "tau", len = NA)
  k <- vapply(tau, function(t) {
    hit <- which(abs(object$tau - t) <= 1e-10)
    if (length(hit)) hit[1L] else NA_integer_
  }, integer(1))
  if (anyNA(k))
    stop(sprintf("'tau' must be among the fitted levels (%s)",
                 paste(format(object$tau), collapse = ", ")), call. = FALSE)
  k
}

# Intercept and coefficients as an array [coefficient, s, tau]. A level whose path ended
# early has no fit below its last lambda: NA there rather than a fit of another lambda.
coef_array <- function(object, s, tau) {
  k <- match_taus(object, tau)
  labels <- if (is.null(s)) paste0("s", seq_along(object$lambda) - 1L)
  s <- if (is.null(s)) object$lambda else check_s(s)
  if (is.null(labels)) labels <- paste0("s", seq_along(s))
  rows <- c("(Intercept)", rownames(object$fits[[1L]]$beta))
  out <- array(NA_real_, c(length(rows), length(s), length(k)),
               list(rows, labels, names(object$fits)[k]))
  for (i in seq_along(k)) {
    fit <- object$fits[[k[i]]]
    cf <- as.matrix(coef_at(fit, s))
    if (fit$errflag < 0L) cf[, s < min(fit$lambda)] <- NA_real_
    out[, , i] <- cf
  }
  out
}

# One value of s drops the s dimension: a column per level.
drop_s <- function(a) {
  if (dim(a)[2L] != 1L) return(a)
  matrix(a[, 1L, ], dim(a)[1L], dim(a)[3L], dimnames = dimnames(a)[c(1L, 3L)])
}

coef.kestav.taus <- function(object, s = NULL, tau = NULL, ...) {
  drop_s(coef_array(object, s, tau))
}

predict.kestav.taus <- function(object, newx, s = NULL, tau = NULL,
                                type = c("link", "response", "coefficients"), ...) {
  type <- match_choice(type, c("link", "response", "coefficients"), "type")
  cf <- coef_array(object, s, tau)
  if (type == "coefficients") return(drop_s(cf))
  if (missing(newx)) stop("'newx' is needed for type \"", type, "\"", call. = FALSE)
  newx <- as_newx(newx, dim(cf)[1L] - 1L)
  eta <- array(NA_real_, c(nrow(newx), dim(cf)[2L], dim(cf)[3L]),
               c(list(rownames(newx)), dimnames(cf)[2:3]))
  for (i in seq_len(dim(cf)[3L])) {
    b <- cf[, , i, drop = FALSE]
    dim(b) <- dim(b)[1:2]
    eta[, , i] <- newx %*% b[-1L, , drop = FALSE] + rep(b[1L, ], each = nrow(newx))
  }
  drop_s(eta)
}

print.kestav.taus <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  nl <- length(x$lambda)
  cat(sprintf("%d quantile levels on %d lambda%s from %s to %s, solver \"%s\"\n\n",
              length(x$tau), nl, if (nl > 1L) "s" else "", format(max(x$lambda), digits = digits),
              format(min(x$lambda), digits = digits), x$solver))
  last <- function(f, v) v[length(f$lambda)]
  tab <- data.frame(
    Tau = x$tau,
    Fits = vapply(x$fits, function(f) length(f$lambda), integer(1)),
    Df = vapply(x$fits, function(f) last(f, f$df), integer(1)),
    Loss = signif(vapply(x$fits, function(f) last(f, f$loss), 0), digits),
    Iterations = vapply(x$fits, function(f) as.integer(f$niter), integer(1)),
    Code = vapply(x$fits, function(f) as.integer(f$errflag), integer(1)),
    Exact = vapply(x$fits, function(f) sum(f$exact), integer(1)),
    row.names = NULL)
  cat("Df and Loss at the smallest lambda of each level:\n")
  print(tab, digits = digits, ...)
  invisible(x)
}

# The quantile process at one lambda: one panel per coefficient, the coefficient against
# tau. Without 'vars', the intercept and every predictor that is nonzero at some level.
plot.kestav.taus <- function(x, s = min(x$lambda), vars = NULL, main = NULL, ...) {
  s <- check_s(s)
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  cf <- coef(x, s = s)
  tau <- x$tau
  fitted <- colSums(is.na(cf)) == 0
  if (!any(fitted))
    stop("no level has a fit at 's': every path ended above it", call. = FALSE)
  if (!all(fitted)) {
    warning(sprintf("the path of level%s %s ended above 's'; left out",
                    if (sum(!fitted) > 1L) "s" else "", paste(format(tau[!fitted]), collapse = ", ")),
            call. = FALSE)
    cf <- cf[, fitted, drop = FALSE]
    tau <- tau[fitted]
  }
  if (is.null(vars)) {
    rows <- c(1L, 1L + which(rowSums(cf[-1L, , drop = FALSE] != 0) > 0))
  } else {
    names_x <- rownames(cf)[-1L]
    if (is.character(vars)) {
      bad <- setdiff(vars, names_x)
      if (length(bad)) stop(sprintf("'vars': %s is not a predictor", sQuote(bad[1L])),
                            call. = FALSE)
      j <- match(vars, names_x)
    } else if (is.numeric(vars) && !anyNA(vars) && all(vars == round(vars)) &&
               all(vars >= 1 & vars <= length(names_x))) {
      j <- as.integer(vars)
    } else {
      stop(sprintf("'vars' must name predictors or hold indices in 1 ... %d",
                   length(names_x)), call. = FALSE)
    }
    rows <- c(1L, 1L + unique(j))
  }
  if (is.null(main)) main <- sprintf("Coefficients across tau at lambda = %s",
                                     format(s, digits = 3))
  op <- graphics::par(mfrow = grDevices::n2mfrow(length(rows)), mar = c(4, 4, 2, 1),
                      oma = c(0, 0, 2, 0))
  on.exit(graphics::par(op))
  opts <- utils::modifyList(list(type = "b", pch = 20, xlab = "tau", ylab = "Coefficient"),
                            list(...))
  for (r in rows) {
    do.call(graphics::plot, c(list(tau, cf[r, ], main = rownames(cf)[r]), opts))
    graphics::abline(h = 0, col = "grey60", lty = 3)
  }
  graphics::mtext(main, outer = TRUE, line = 0.5, font = 2)
  invisible(cf[rows, , drop = FALSE])
}
