# Worked example of KESTAV: penalized median regression of house values on the Boston
# housing data (MASS), and a simulated design with more predictors than observations.
#
#   Rscript boston.R [output-directory]
#
# Fits both paths, cross-validates them, fits the Boston data at nine quantile levels on one
# lambda sequence, prints the summaries (with the pseudo-R1 of every fit and tidy tables)
# and writes the coefficient paths, the cross-validation curves and the quantile-process
# plot with bootstrap bands as PNG files into the output directory (default: the current
# directory).
library(KESTAV)

out <- commandArgs(trailingOnly = TRUE)
out <- if (length(out)) out[1] else "."
dir.create(out, showWarnings = FALSE, recursive = TRUE)
written <- character(0)
to_png <- function(name, draw, width = 900, height = 650) {
  file <- file.path(out, name)
  grDevices::png(file, width = width, height = height, res = 110)
  on.exit(grDevices::dev.off())
  draw()
  written <<- c(written, normalizePath(file, mustWork = FALSE))
}
cores <- if (.Platform$OS.type == "unix") min(2L, parallel::detectCores()) else NULL

## 1. Boston housing: median house value (medv, in $1000) on 13 predictors ---------------
data("Boston", package = "MASS")
x <- as.matrix(Boston[, names(Boston) != "medv"])
y <- Boston$medv
cat(sprintf("Boston housing: %d observations, %d predictors\n", nrow(x), ncol(x)))

fit <- kestav(x, y, tau = 0.5, nlambda = 60, lambda.min.ratio = 1e-3, progress = TRUE)
# R1 is the pseudo-R1: the fraction of the check loss of the median alone that each fit
# removes.
cat("\nThe path (first and last lambdas; R1 = 1 - Loss / null model's loss):\n")
tab <- utils::capture.output(print(fit))
cat(head(tab, 10), "   ...", utils::tail(tab, 4), sep = "\n")

set.seed(2024)
cv <- cv.kestav(x, y, tau = 0.5, nlambda = 60, lambda.min.ratio = 1e-3, nfolds = 10,
                parallel = cores)
cat("\n10-fold cross-validation of the median regression:\n")
print(cv)
cat("\nCoefficients at lambda.min and lambda.1se:\n")
cf <- cbind(coef(cv, s = "lambda.min"), coef(cv, s = "lambda.1se"))
colnames(cf) <- c("lambda.min", "lambda.1se")
print(round(as.matrix(cf), 4))

# The same fit and curve as tidy tables (the broom family's generics, when installed).
if (requireNamespace("generics", quietly = TRUE)) {
  step <- cv$index["min", 1]
  cat(sprintf("\ntidy(fit) at lambda.min (step %d):\n", step))
  td <- as.data.frame(generics::tidy(fit))
  print(td[td$step == step, ], digits = 4, row.names = FALSE)
  cat("\nglance(fit) and glance(cv):\n")
  print(as.data.frame(generics::glance(fit)), row.names = FALSE)
  print(as.data.frame(generics::glance(cv)), row.names = FALSE)
}

to_png("boston-path.png", function() {
  plot(fit, main = "Boston: median regression, coefficient paths")
  abline(v = log(c(cv$lambda.min, cv$lambda.1se)), lty = 3)
})
to_png("boston-path-r1.png", function() {
  plot(fit, xvar = "dev", label = 6,
       main = "Boston: coefficients against the pseudo-R1 (6 largest labelled)")
})
to_png("boston-cv.png", function() {
  plot(cv, main = "Boston: 10-fold cross-validation")
})

## 2. Boston at nine quantile levels on one lambda sequence ------------------------------
# The quantile process at the lambda that cross-validation chose for the median: how the
# effect of each predictor changes from the cheap to the expensive end of the market.
taus <- seq(0.1, 0.9, by = 0.1)
qfit <- kestav.taus(x, y, tau = taus, nlambda = 40, lambda.min.ratio = 1e-3,
                    solver = "linearized")
cat("\nNine quantile levels on one lambda sequence:\n")
print(qfit)
cat(sprintf("\nCoefficients at lambda = %.4g (lambda.min of the median):\n", cv$lambda.min))
print(round(coef(qfit, s = cv$lambda.min), 3))
cat("\nConditional quantiles of the first three houses (observed medv:",
    paste(y[1:3], collapse = ", "), "):\n")
print(round(predict(qfit, x[1:3, ], s = cv$lambda.min), 2))
# Separately fitted levels can cross; the rearrangement sorts each house's quantiles.
raw <- predict(qfit, x, s = cv$lambda.min)
crossed <- sum(apply(raw, 1, function(v) any(diff(v) < 0)))
cat(sprintf("Houses whose fitted quantiles cross somewhere in tau: %d of %d (rearrange = TRUE sorts them)\n",
            crossed, nrow(x)))

set.seed(99)
to_png("boston-taus.png", function() {
  plot(qfit, s = cv$lambda.min, col = "darkblue", nboot = 100, parallel = cores,
       progress = FALSE)
}, width = 1200, height = 1000)

## 3. Simulated high-dimensional design: 100 observations, 400 predictors ---------------
set.seed(11)
n <- 100
p <- 400
xs <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, sprintf("X%03d", seq_len(p))))
truth <- c(3, -2, 1.5, 1)
ys <- drop(xs[, 1:4] %*% truth) + rt(n, df = 2)     # heavy-tailed noise
cat(sprintf("\nSimulated design: %d observations, %d predictors, %d of them active\n",
            n, p, length(truth)))
cvs <- cv.kestav(xs, ys, tau = 0.5, nlambda = 40, lambda.min.ratio = 0.05, nfolds = 5,
                 solver = "linearized", parallel = cores)
print(cvs)
sel <- predict(cvs, s = "lambda.1se", type = "nonzero")
cat("Predictors selected at lambda.1se:", paste(names(sel), collapse = " "), "\n")
cat("Their coefficients:", paste(round(coef(cvs)[names(sel), 1], 3), collapse = " "),
    "(truth: 3 -2 1.5 1 for X001 ... X004)\n")

to_png("highdim-path.png", function() {
  plot(cvs$kestav.fit, main = "Simulated n = 100, p = 400: coefficient paths")
})
to_png("highdim-cv.png", function() {
  plot(cvs, main = "Simulated n = 100, p = 400: 5-fold cross-validation")
})

cat("\nPlots written:\n")
cat(paste0("  ", written), sep = "\n")
