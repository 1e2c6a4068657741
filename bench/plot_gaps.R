# Plots the relative objective gaps of bench/compare_peers.py: one panel per problem, gap
# against lambda / lambda_max, one line per solver.
#
#   Rscript bench/plot_gaps.R gaps.csv out.png
args <- commandArgs(trailingOnly = TRUE)
d <- read.csv(args[1], stringsAsFactors = FALSE)
problems <- unique(d$problem)
solvers <- unique(d$solver)
cols <- setNames(hcl.colors(length(solvers), "Dark 3"), solvers)
png(args[2], width = 1400, height = 450 * ceiling(length(problems) / 2), res = 110)
par(mfrow = c(ceiling(length(problems) / 2), 2), mar = c(4, 4.5, 2.5, 1), oma = c(6, 0, 0, 0))
floor_gap <- 1e-12  # gaps at or below this (exact solvers, rounding) are drawn on it
for (pr in problems) {
  s <- d[d$problem == pr, ]
  g <- pmax(s$gap, floor_gap)
  plot(NA, xlim = rev(range(s$ratio)), ylim = range(c(g, 1e-2)), log = "xy",
       xlab = "lambda / lambda_max", ylab = "(F - F*) / F*", main = pr)
  for (so in solvers) {
    t <- s[s$solver == so, ]
    if (nrow(t) > 0) lines(t$ratio, pmax(t$gap, floor_gap), type = "o", pch = 20, cex = 0.6,
                           col = cols[[so]])
  }
  abline(h = 1e-3, lty = 3)
}
par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
plot(0, 0, type = "n", bty = "n", xaxt = "n", yaxt = "n")
legend("bottom", legend = solvers, col = cols, lwd = 2, ncol = 2, bty = "n", cex = 0.9)
invisible(dev.off())
