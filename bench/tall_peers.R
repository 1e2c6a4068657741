# kestav() on very tall data (default route and the engine on all rows) next to conquer's
# path mode, at 1, 4 and every core, in one run. Each solver runs in a process of its own,
# started from this one with OMP_NUM_THREADS set to the cell's thread count (conquer's
# threads are OpenMP's; R's BLAS here is the single-threaded reference one) and, for
# kestav(), kestav.control(threads =) as well. Every fit is scored against kestav()'s
# certified lower bound of the optimum (objective minus certified gap) of the engine run.
#
#   Rscript bench/tall_peers.R [nobs] [nvars] [nlambda] [threads,...]
# Defaults: 1e6 rows, 20 Gaussian predictors (three active), t_3 noise, tau 0.5, 50 lambdas
# from lambda_max to 0.01 lambda_max, threads 1,4,0 (0: every core, nproc).
args <- commandArgs(trailingOnly = TRUE)

if (length(args) >= 1 && args[1] == "worker") {
  # Rscript bench/tall_peers.R worker method threads data.rds out.rds
  method <- args[2]
  threads <- as.integer(args[3])
  d <- readRDS(args[4])
  if (method == "conquer") {
    suppressPackageStartupMessages(library(conquer))
    t <- system.time(cq <- conquer.reg(d$x, d$y, lambda = d$lambdas, tau = d$tau,
                                       penalty = "lasso"))[["elapsed"]]
    coef <- as.matrix(cq$coeff)
    # conquer sorts the sequence in ascending order; its columns back in path order.
    coef <- coef[, match(seq_along(d$lambdas), order(d$lambdas)), drop = FALSE]
    res <- list(time = t, a0 = coef[1, ], beta = coef[-1, , drop = FALSE])
  } else {
    suppressPackageStartupMessages(library(KESTAV))
    loadNamespace("Matrix")
    ctl <- if (method == "engine") kestav.control(threads = threads, row.blocks = Inf)
           else kestav.control(threads = threads)
    t <- system.time(fit <- kestav(d$x, d$y, tau = d$tau, lambda = d$lambdas,
                                   standardize = FALSE, control = ctl))[["elapsed"]]
    res <- list(time = t, a0 = unname(fit$a0), beta = unname(as.matrix(fit$beta)),
                exact = fit$exact, gap = fit$gap, objective = fit$objective,
                pivots = fit$pivots)
  }
  hwm <- grep("^VmHWM", readLines("/proc/self/status"), value = TRUE)
  res$maxrss_mb <- as.numeric(gsub("[^0-9]", "", hwm)) / 1024
  saveRDS(res, args[5])
  quit(save = "no")
}

n <- if (length(args) >= 1) as.numeric(args[1]) else 1e6
p <- if (length(args) >= 2) as.integer(args[2]) else 20L
nlambda <- if (length(args) >= 3) as.integer(args[3]) else 50L
threads <- if (length(args) >= 4) as.integer(strsplit(args[4], ",")[[1]]) else c(1L, 4L, 0L)
cores <- parallel::detectCores()
suppressPackageStartupMessages(library(KESTAV))
set.seed(1)
x <- matrix(stats::rnorm(n * p), n, p)
y <- x[, 1] - x[, 2] + x[, 3] + stats::rt(n, 3)
x <- scale(x) * sqrt(n / (n - 1))
attr(x, "scaled:center") <- attr(x, "scaled:scale") <- NULL
tau <- 0.5
# lambda_max from a two-value path that ends just below it (a cheap second fit).
lmax <- kestav(x, y, tau = tau, nlambda = 2L, lambda.min.ratio = 0.999,
               standardize = FALSE)$lambda[1]
lambdas <- lmax * 0.01^((seq_len(nlambda) - 1) / (nlambda - 1))
data_file <- tempfile(fileext = ".rds")
saveRDS(list(x = x, y = y, tau = tau, lambdas = lambdas), data_file, compress = FALSE)
check <- function(u) u * (tau - (u < 0))
objective <- function(r) vapply(seq_along(lambdas), function(k)
  mean(check(y - r$a0[k] - drop(x %*% r$beta[, k]))) + lambdas[k] * sum(abs(r$beta[, k])), 0)

run <- function(method, k) {
  out <- tempfile(fileext = ".rds")
  omp <- if (k == 0) cores else k
  status <- system2("env", c(sprintf("OMP_NUM_THREADS=%d", omp), file.path(R.home("bin"), "Rscript"),
                             "bench/tall_peers.R", "worker", method, k, data_file, out))
  if (status != 0 || !file.exists(out)) return(NULL)
  readRDS(out)
}

cat(sprintf("%g x %d, tau %.1f, %d lambdas from lambda_max %.4g to 0.01 lambda_max, %d cores\n",
            n, p, tau, nlambda, lmax, cores))
lower <- NULL
rows <- list()
for (k in threads) {
  for (method in c("route", "engine", "conquer")) {
    r <- run(method, k)
    if (is.null(r)) {
      cat(sprintf("  %s threads %d: failed\n", method, k))
      next
    }
    obj <- objective(r)
    if (method == "engine" && is.null(lower)) lower <- r$objective - r$gap
    r$obj <- obj
    rows[[paste(method, k)]] <- c(r, list(method = method, threads = k))
    cat(sprintf("  %-7s threads %-3s %8.2f s  rss %6.0f MB%s\n", method,
                if (k == 0) "all" else k, r$time, r$maxrss_mb,
                if (method == "conquer") "" else
                  sprintf("  exact %d/%d, certified (gap <= 1e-6 rel) %d, largest rel gap %.1e, pivots %d",
                          sum(r$exact), length(r$exact),
                          sum(r$exact | r$gap <= 1e-6 * abs(r$objective)),
                          max(r$gap / abs(r$objective)), sum(r$pivots))))
  }
}
cat("\nRelative excess over the engine's certified lower bound (objective - gap), worst / median:\n")
for (nm in names(rows)) {
  rel <- (rows[[nm]]$obj - lower) / abs(lower)
  cat(sprintf("  %-12s worst %.2e median %.2e\n", nm, max(rel), stats::median(rel)))
}
cat("\nTime ratios kestav() / conquer at the same threads:\n")
for (k in threads) {
  cq <- rows[[paste("conquer", k)]]$time
  for (method in c("route", "engine")) {
    r <- rows[[paste(method, k)]]
    if (!is.null(r) && !is.null(cq))
      cat(sprintf("  threads %-3s %-6s %.2f\n", if (k == 0) "all" else k, method, r$time / cq))
  }
}
unlink(data_file)
