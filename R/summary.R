# The summary of a fitted path: the settings, the certificate, the table of print() and
# the nonzero coefficients at one lambda.

summary.kestav <- function(object, s = NULL, se = NULL, level = 0.95, ...) {
  # Standard errors and intervals at a selected lambda (inference.R).
  if (!is.null(se)) return(inference_summary(object, s, se, level, ...))
  reject_dots(list(...), "summary() of a kestav fit")
  s <- if (is.null(s)) min(object$lambda) else check_s(resolve_s(object, s))
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  cf <- as.matrix(coef_at(object, s))[, 1L]
  # The intercept is always shown; of the predictors, those that are nonzero at s.
  keep <- c(TRUE, cf[-1L] != 0)
  m <- fit_measures(object)
  # The measures of a stored lambda are known; between stored lambdas they are not.
  at <- which(abs(object$lambda - s) <= 1e-12 * max(object$lambda))
  out <- list(call = object$call, tau = object$tau, lam2 = object$lam2,
              solver = object$solver, nfits = length(object$lambda),
              iterations = object$niter, certificate = certificate_line(object),
              table = path_table(object, 7L), nullloss = m$nullloss, s = s,
              df = sum(cf[-1L] != 0),
              dev.ratio = if (length(at)) m$dev.ratio[at[1L]] else NA_real_,
              loss = if (length(at)) m$loss[at[1L]] else NA_real_,
              coefficients = cf[keep])
  class(out) <- "summary.kestav"
  out
}

print.summary.kestav <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("Quantile level tau = %s, lam2 = %s, solver \"%s\"\n",
              format(x$tau, digits = digits), format(x$lam2, digits = digits), x$solver))
  cat(sprintf("%d fits, %d iterations in total\n", x$nfits, as.integer(x$iterations)))
  cat(x$certificate, "\n", sep = "")
  if (is.finite(x$nullloss))
    cat(sprintf("Null model's mean check loss %s\n", format(x$nullloss, digits = digits)))
  cat("\n")
  tab <- x$table
  tab$Lambda <- signif(tab$Lambda, digits)
  tab$Loss <- signif(tab$Loss, digits)
  print(tab, digits = digits, ...)
  cat(sprintf("\nAt lambda = %s: %d nonzero coefficient%s", format(x$s, digits = digits),
              x$df, if (x$df == 1L) "" else "s"))
  if (!is.na(x$dev.ratio))
    cat(sprintf(", pseudo-R1 %s", format(round(x$dev.ratio, 4L), nsmall = 4L)))
  cat("\n")
  print(signif(x$coefficients, digits))
  invisible(x)
}
