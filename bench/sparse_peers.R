# Time and peak memory of kestav() on a large sparse design and on a wide dense one, next to
# glmnet's lasso on the same sparse matrix. Each measurement is a fresh Rscript under
# /usr/bin/time -v; its peak resident size less that of a run that only builds the data is
# what the fit added.
#
#   Rscript bench/sparse_peers.R [--all] [LIB]   LIB: the library KESTAV is loaded from
#                                                (default: R's own library path)
#
# Runs, one process each:
#   sparse-data      20000 x 15000, density 5e-4 (a dgCMatrix of 1.8 MB), the data alone
#   sparse-kestav    kestav(x, y) at its defaults on it (long: see below)
#   sparse-head      the head of that path: nlambda = 10, lambda.min.ratio = 0.5
#   sparse-glmnet    glmnet(x, y) (the Gaussian lasso, its defaults) on it
#   dense-data       1000 x 10000 dense (80 MB), the data alone
#   dense-kestav     kestav(x, y, nlambda = 5) on it
# glmnet comes from Debian (r-cran-glmnet; scripts/install-deps.sh --peers). The default
# sparse path is left out unless asked for (--all): its fits soon hold thousands of nonzero
# coefficients (glmnet's lasso ends with 14991), whose vertices polish refactors and pivots
# on dense prepared columns, minutes per lambda.
args <- commandArgs(trailingOnly = TRUE)

make_data <- function(kind) {
  set.seed(20261224)
  if (kind == "sparse") {
    n <- 20000L
    p <- 15000L
    x <- Matrix::rsparsematrix(n, p, density = 5e-4,
                               rand.x = function(k) stats::rnorm(k))
    beta <- numeric(p)
    beta[1:20] <- stats::runif(20, 1, 3) * sample(c(-1, 1), 20, replace = TRUE)
    y <- as.numeric(x %*% beta) + stats::rt(n, df = 3)
  } else {
    n <- 1000L
    p <- 10000L
    x <- matrix(stats::rnorm(n * p), n)
    y <- drop(x[, 1:10] %*% rep(c(2, -1), 5)) + stats::rt(n, df = 3)
  }
  list(x = x, y = y)
}

# One measured run: the data, then (unless only the data are asked for) the fit.
run <- function(what, lib) {
  kind <- sub("-.*", "", what)
  task <- sub(".*-", "", what)
  d <- make_data(kind)
  invisible(gc())
  if (task == "data") return(cat("seconds 0\n"))
  if (task == "glmnet") {
    t <- system.time(fit <- glmnet::glmnet(d$x, d$y))[["elapsed"]]
    cat(sprintf("seconds %.2f\nfits %d\nnonzero %d\n", t, length(fit$lambda),
                max(fit$df)))
    return(invisible())
  }
  suppressPackageStartupMessages(library(KESTAV, lib.loc = if (nzchar(lib)) lib))
  t <- system.time(fit <- switch(task,
    kestav = if (kind == "sparse") kestav(d$x, d$y) else kestav(d$x, d$y, nlambda = 5L),
    head = kestav(d$x, d$y, nlambda = 10L, lambda.min.ratio = 0.5)))[["elapsed"]]
  cat(sprintf("seconds %.2f\nfits %d\nexact %d\nnonzero %d\nworking_set %d\n", t,
              length(fit$lambda), sum(fit$exact), max(fit$df), max(fit$working.set)))
}

if (length(args) >= 1L && args[1L] == "--run") {
  run(args[2L], if (length(args) >= 3L) args[3L] else "")
  quit(save = "no")
}

all <- "--all" %in% args
args <- setdiff(args, "--all")
lib <- if (length(args) >= 1L) normalizePath(args[1L]) else ""
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
measure <- function(what) {
  if (what == "sparse-glmnet" && !requireNamespace("glmnet", quietly = TRUE)) {
    return(c(what = what, seconds = NA, peak_mb = NA))
  }
  out <- system2("/usr/bin/time", c("-v", "Rscript", shQuote(script), "--run", what,
                                    shQuote(lib)), stdout = TRUE, stderr = TRUE)
  field <- function(key) {
    line <- grep(key, out, value = TRUE)
    if (length(line)) sub(".*[: ] *([0-9.]+)$", "\\1", line[1L]) else NA
  }
  c(what = what, seconds = field("^seconds"),
    peak_mb = sprintf("%.0f", as.numeric(field("Maximum resident set size")) / 1024),
    fits = field("^fits"), exact = field("^exact"), nonzero = field("^nonzero"),
    working_set = field("^working_set"))
}
runs <- c("sparse-data", if (all) "sparse-kestav", "sparse-head", "sparse-glmnet",
          "dense-data", "dense-kestav")
table <- do.call(rbind, lapply(runs, measure))
peak <- as.numeric(table[, "peak_mb"])
base <- ifelse(startsWith(table[, "what"], "sparse"), peak[1L], peak[4L])
table <- cbind(table, added_mb = sprintf("%.0f", peak - base))
print(noquote(table))
