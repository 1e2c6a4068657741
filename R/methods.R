# Methods of a fitted path: print (summary in summary.R, plot in plot.R, coef and predict
# in predict.R).

print.kestav <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("Quantile level tau = %s, lam2 = %s, solver \"%s\", %d iterations in total\n",
              format(x$tau, digits = digits), format(x$lam2, digits = digits), x$solver,
              x$niter))
  cat(certificate_line(x), "\n\n", sep = "")
  print(path_table(x, digits), digits = digits, ...)
  invisible(x)
}

# One row per lambda: the nonzero coefficients, the lambda, the in-sample mean check loss
# and the pseudo-R1 (the fraction of the null model's loss removed).
path_table <- function(fit, digits) {
  m <- fit_measures(fit)
  data.frame(Df = fit$df, Lambda = signif(fit$lambda, digits), Loss = signif(m$loss, digits),
             R1 = round(m$dev.ratio, 4L), row.names = NULL)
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

