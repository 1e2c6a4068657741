# The coefficient paths of a fit against log lambda, the L1 norm or the pseudo-R1, with
# labels at the end of the paths spread apart so that they do not cover each other.

plot.kestav <- function(x, xvar = c("lambda", "norm", "dev"), label = TRUE, main = NULL,
                        ...) {
  xvar <- match_choice(xvar, c("lambda", "norm", "dev"), "xvar")
  if (!isTRUE(label) && !isFALSE(label)) {
    if (!is.numeric(label) || length(label) != 1L || is.na(label) || label < 0 ||
        label != round(label))
      stop("'label' must be TRUE, FALSE or the number of paths to label", call. = FALSE)
    label <- as.integer(min(label, .Machine$integer.max))
  }
  beta <- as.matrix(x$beta)
  shown <- which(rowSums(beta != 0) > 0)
  if (length(shown) == 0L) {
    warning("every penalized coefficient is 0 along the path; nothing to plot", call. = FALSE)
    return(invisible(NULL))
  }
  nlab <- label_count(label, length(shown))
  beta <- beta[shown, , drop = FALSE]
  df <- x$df
  if (xvar == "lambda") {
    ok <- x$lambda > 0
    if (!any(ok)) stop("no lambda of the path is positive; use xvar = \"norm\"", call. = FALSE)
    h <- log(x$lambda[ok])
    xlab <- "Log Lambda"
  } else if (xvar == "norm") {
    ok <- rep(TRUE, ncol(beta))
    h <- colSums(abs(beta))
    xlab <- "L1 Norm"
  } else {
    h <- fit_measures(x)$dev.ratio
    ok <- !is.na(h)
    if (!any(ok))
      stop("xvar = \"dev\": the pseudo-R1 of this fit is unknown (it carries neither ",
           "'dev.ratio' nor the response)", call. = FALSE)
    h <- h[ok]
    xlab <- "Fraction of check loss explained (pseudo-R1)"
  }
  beta <- beta[, ok, drop = FALSE]
  df <- df[ok]
  style <- path_styles(length(shown))
  cols <- style$col
  ltys <- style$lty
  # Labels go at the end of the path with the most nonzero coefficients (the left end
  # against log lambda, the right end against the L1 norm and the pseudo-R1), in room made
  # beside it.
  left <- xvar == "lambda"
  end <- if (left) which.min(h) else which.max(h)
  room <- if (nlab > 0L) 0.15 * max(diff(range(h)), 1e-8) else 0
  opts <- list(type = "l", lty = ltys, col = cols, xlab = xlab, ylab = "Coefficients",
               xlim = if (left) c(min(h) - room, max(h)) else c(min(h), max(h) + room))
  opts <- utils::modifyList(opts, list(...))
  do.call(graphics::matplot, c(list(h, t(beta)), opts))
  graphics::abline(h = 0, col = "grey60", lty = 3)
  at <- pretty(h)
  at <- at[at >= min(h) & at <= max(h)]
  top <- df[vapply(at, function(a) which.min(abs(h - a)), integer(1))]
  # The top axis counts the nonzero coefficients.
  graphics::axis(3, at = at, labels = top)
  if (!is.null(main)) graphics::title(main = main, line = 2.5)
  if (nlab == 0L) return(invisible(NULL))
  tagged <- order(-abs(beta[, end]))[seq_len(nlab)]
  cex <- 0.7
  yend <- beta[tagged, end]
  # The labels keep the order of their paths' ends, at least one line of text apart.
  gap <- 1.15 * graphics::strheight("M", cex = cex)
  ylab <- spread_labels(yend, gap)
  xend <- h[end]
  xtxt <- xend + (if (left) -1 else 1) * 0.25 * room
  moved <- abs(ylab - yend) > gap / 4
  graphics::segments(rep(xend, sum(moved)), yend[moved], rep(xtxt, sum(moved)), ylab[moved],
                     col = cols[tagged][moved], lwd = 0.5, xpd = TRUE)
  graphics::text(xtxt, ylab, labels = rownames(beta)[tagged], pos = if (left) 2 else 4,
                 offset = 0.2, cex = cex, col = cols[tagged], xpd = TRUE)
  invisible(data.frame(term = rownames(beta)[tagged], end = yend, y = ylab,
                       row.names = NULL, stringsAsFactors = FALSE))
}

# How many of npaths paths label = TRUE, FALSE or k asks to label: TRUE labels every path
# while there are at most 20 and the 10 largest at the end beyond that.
label_count <- function(label, npaths) {
  if (isTRUE(label)) return(if (npaths <= 20L) npaths else 10L)
  if (isFALSE(label)) return(0L)
  min(label, npaths)
}

# Positions for labels wanted at the heights y that keep their order and are at least gap
# apart, as close to y as possible in the least-squares sense. With q_i = p_(i) - i * gap
# the spacing becomes q nondecreasing, so the positions are the isotonic regression of
# y_(i) - i * gap, shifted back.
spread_labels <- function(y, gap) {
  if (length(y) < 2L) return(y)
  o <- order(y)
  i <- seq_along(y)
  z <- y[o] - i * gap
  p <- numeric(length(y))
  p[o] <- stats::isoreg(i, z)$yf + i * gap
  p
}

# Colour and line type of n paths: a qualitative palette of at most 8 colours, recycled
# with the next line type for every round, so that up to 48 paths differ in colour or type
# (beyond that the pairs repeat).
path_styles <- function(n) {
  k <- as.integer(min(max(n, 1L), 8L))
  pal <- grDevices::hcl.colors(max(k, 2L), "Dark 3")[seq_len(k)]
  i <- seq_len(n) - 1L
  data.frame(col = pal[i %% k + 1L], lty = (i %/% k) %% 6L + 1L, stringsAsFactors = FALSE)
}
