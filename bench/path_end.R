# Where a computed path ends on wide and sparse data, and what it costs next to glmnet:
# time and peak memory of each run in a fresh Rscript under /usr/bin/time -v, the peak
# less that of a run that only builds the data being what the fit added.
#
#   Rscript bench/path_end.R [LIB] [--whole]   LIB: the library KESTAV is loaded from
#
# Runs, one process each:
#   wide-data       2000 x 5000 dense, 10 active predictors (t_3 noise), the data alone
#   wide-kestav     kestav(x, y) at its defaults
#   wide-cv         cv.kestav(x, y) at its defaults (10 folds)
#   wide-folds      the same cross-validation, then the folds' fits again on the same
#                   lambdas, to count those certified (neither timed nor its memory reported)
#   wide-glmnet     glmnet(x, y) and cv.glmnet(x, y) (the Gaussian lasso, defaults)
#   wide-whole      kestav(x, y, dfmax = ncol(x)), the whole computed path (--whole only:
#                   about 340 s)
#   sparse-data     20000 x 15000, density 5e-4, 20 active columns (bench/sparse_peers.R's)
#   sparse-kestav   kestav(x, y, nlambda = 50) at its defaults otherwise
#   sparse-glmnet   glmnet(x, y) and cv.glmnet(x, y)
# KESTAV_BENCH_KINDS=wide (or sparse) runs one design's rows only.
# glmnet comes from Debian (r-cran-glmnet; scripts/install-deps.sh --peers).
args <- commandArgs(trailingOnly = TRUE)

make_data <- function(kind) {
  if (kind == "wide") {
    set.seed(20270102)
    n <- 2000L
    p <- 5000L
    x <- matrix(stats::rnorm(n * p), n)
    y <- drop(x[, 1:10] %*% rep(c(2, -1), 5)) + stats::rt(n, 3)
    return(list(x = x, y = y, active = 10L))
  }
  set.seed(20261224)
  n <- 20000L
  p <- 15000L
  x <- Matrix::rsparsematrix(n, p, density = 5e-4, rand.x = function(k) stats::rnorm(k))
  beta <- numeric(p)
  beta[1:20] <- stats::runif(20, 1, 3) * sample(c(-1, 1), 20, replace = TRUE)
  list(x = x, y = as.numeric(x %*% beta) + stats::rt(n, df = 3), active = 20L)
}

# Fits certified exact, or within 1e-6 of their objective.
certified <- function(fit) fit$exact | (!is.na(fit$gap) & fit$gap <= 1e-6 * abs(fit$objective))

# The nonzero coefficients at the cross-validated minimum: all of them, and the active ones.
found <- function(b, active) {
  nz <- which(as.numeric(b)[-1L] != 0)
  sprintf("%d (%d of %d active)", length(nz), sum(nz <= active), active)
}

run <- function(what, lib) {
  kind <- sub("-.*", "", what)
  task <- sub(".*-", "", what)
  d <- make_data(kind)
  invisible(gc())
  if (task == "data") return(cat("seconds 0\n"))
  if (task == "glmnet") {
    t <- system.time(fit <- glmnet::glmnet(d$x, d$y))[["elapsed"]]
    set.seed(1)
    tcv <- system.time(cv <- glmnet::cv.glmnet(d$x, d$y))[["elapsed"]]
    cat(sprintf("seconds %.2f\nfits %d\nnonzero %d\ncv_seconds %.2f\ncv_min %s\n", t,
                length(fit$lambda), max(fit$df), tcv, found(stats::coef(cv, s = "lambda.min"), d$active)))
    return(invisible())
  }
  suppressPackageStartupMessages(library(KESTAV, lib.loc = if (nzchar(lib)) lib))
  if (task == "cv") {
    set.seed(1)
    t <- system.time(cv <- cv.kestav(d$x, d$y))[["elapsed"]]
    fit <- cv$kestav.fit
    cat(sprintf("cv_seconds %.2f\ncv_min %s\n", t, found(stats::coef(cv, s = "lambda.min"), d$active)))
  } else if (task == "folds") {
    # The same cross-validation, then its folds' fits again on the same lambdas: how many
    # are certified (neither timed nor its memory reported).
    set.seed(1)
    cv <- cv.kestav(d$x, d$y)
    fit <- cv$kestav.fit
    counts <- vapply(sort(unique(cv$foldid)), function(k) {
      f <- kestav(d$x[cv$foldid != k, ], d$y[cv$foldid != k], lambda = fit$lambda)
      c(length(f$lambda), sum(certified(f)))
    }, integer(2))
    cat(sprintf("fold_fits %d\nfold_certified %d\n", sum(counts[1L, ]), sum(counts[2L, ])))
  } else {
    t <- system.time(fit <- switch(task,
      kestav = if (kind == "sparse") kestav(d$x, d$y, nlambda = 50L) else kestav(d$x, d$y),
      whole = kestav(d$x, d$y, dfmax = ncol(d$x))))[["elapsed"]]
    cat(sprintf("seconds %.2f\n", t))
  }
  cat(sprintf("fits %d\nexact %d\ncertified %d\nnonzero %d\n", length(fit$lambda), sum(fit$exact),
              sum(certified(fit)), max(fit$df)))
}

if (length(args) >= 1L && args[1L] == "--run") {
  run(args[2L], if (length(args) >= 3L) args[3L] else "")
  quit(save = "no")
}

whole <- "--whole" %in% args
args <- setdiff(args, "--whole")
lib <- if (length(args) >= 1L) normalizePath(args[1L]) else ""
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
measure <- function(what) {
  out <- system2("/usr/bin/time", c("-v", "Rscript", shQuote(script), "--run", what,
                                    shQuote(lib)), stdout = TRUE, stderr = TRUE)
  field <- function(key) {
    line <- grep(paste0("^", key, " "), out, value = TRUE)
    if (length(line)) sub(paste0("^", key, " "), "", line[1L]) else NA
  }
  peak <- grep("Maximum resident set size", out, value = TRUE)
  c(what = what, seconds = field("seconds"),
    peak_mb = sprintf("%.0f", as.numeric(sub(".*: *", "", peak[1L])) / 1024),
    fits = field("fits"), exact = field("exact"), certified = field("certified"),
    nonzero = field("nonzero"), cv_seconds = field("cv_seconds"), cv_min = field("cv_min"),
    fold_fits = field("fold_fits"), fold_certified = field("fold_certified"))
}
runs <- c("wide-data", "wide-kestav", "wide-cv", "wide-folds", "wide-glmnet", if (whole) "wide-whole",
          "sparse-data", "sparse-kestav", "sparse-glmnet")
# KESTAV_BENCH_KINDS="wide" (or "sparse") keeps the runs of that design only.
kinds <- Sys.getenv("KESTAV_BENCH_KINDS")
if (nzchar(kinds)) runs <- runs[sub("-.*", "", runs) %in% strsplit(kinds, ",")[[1L]]]
table <- do.call(rbind, lapply(runs, measure))
peak <- as.numeric(table[, "peak_mb"])
base <- peak[match(paste0(sub("-.*", "", table[, "what"]), "-data"), runs)]
table <- cbind(table, added_mb = sprintf("%.0f", peak - base))
print(noquote(table))
