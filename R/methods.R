# Methods of a fitted path: print and plot (coef and predict are in predict.R).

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
