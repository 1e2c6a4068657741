# Simulation study of lambda selection by information criteria, the one-step SCAD and MCP
# paths and the intervals at a selected lambda, on sparse truths with t3 noise.
#
#   Rscript bench/nonconvex_sim.R [LIB] [CORES]   LIB: the library KESTAV is loaded from
#                                                 (default: R's own); CORES: forked workers
#                                                 (default 4)
#   KESTAV_SIM_PART=estimation (or cost) Rscript bench/nonconvex_sim.R [LIB] [CORES]
#                                                 Study A (or Study C) alone
#   KESTAV_SIM_PART=coverage [KESTAV_SIM_DESIGNS=200x50x100,400x100] [KESTAV_SIM_REPS=500]
#     [KESTAV_SIM_ONLY=procedure] Rscript bench/nonconvex_sim.R
#                                                 Study B alone (its designs, n x p [x resamples];
#                                                 replicates per level; only the oracle fits
#                                                 and the bootstrap of the procedure)
#
# Study A, estimation and selection: y = x'beta + e, e ~ t3, beta = (3, 1.5, 0, 0, 2, 0, ...),
# rows of x Gaussian with corr(x_j, x_{j+1}) = 0.4 (z_j + 0.5 z_{j-1}), at tau 0.5 and 0.9
# (the slopes are the same at every level; the intercept is the t3 quantile). For every
# replicate: the lasso at its BIC and HBIC lambdas and at its 10-fold CV lambda.min, SCAD
# (a = 3.7) and MCP (a = 3) one-step paths at their BIC and HBIC lambdas. Reported: the
# L2 error on the three nonzero coefficients, the fraction of exact support recoveries,
# true and false positives, and the time of each path (nlambda = 50).
# Study B, coverage: n = 200, p = 50 and n = 400, p = 100 (without the bootstrap of the
# procedure), 500 replicates per level: 95%
# intervals of the oracle quantreg fit on the true support (nid, ker, rank inversion), of
# the refit on the BIC-selected support (lasso and SCAD; nid, ker, rank), of the
# orthogonal score (lasso and SCAD at BIC, SCAD at HBIC) and of the pairs bootstrap of the
# whole lasso + BIC procedure (100 resamples, percentile), for the three nonzero slopes
# and for the zero x3. A coefficient that a refit does not select has no interval: it
# counts as not covered for a nonzero truth.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1L && nzchar(args[1L])) args[1L] else NULL
cores <- if (length(args) >= 2L) as.integer(args[2L]) else 4L
suppressPackageStartupMessages({
  library(KESTAV, lib.loc = lib)
  library(quantreg)
})
RNGkind("L'Ecuyer-CMRG")

truth <- function(p) c(3, 1.5, 0, 0, 2, rep(0, p - 5))
nonzero <- c(1L, 2L, 5L)

simulate <- function(n, p, seed) {
  set.seed(seed)
  z <- matrix(rnorm(n * p), n)
  x <- z + 0.5 * cbind(0, z[, -p, drop = FALSE])
  y <- drop(x %*% truth(p)) + rt(n, 3)
  list(x = x, y = y)
}

timed <- function(expr) {
  t <- system.time(v <- expr)[["elapsed"]]
  list(value = v, time = t)
}

# ---------------------------------------------------------------------------------------
# Study A

one_estimation <- function(n, p, tau, seed) {
  d <- simulate(n, p, seed)
  b <- truth(p)
  lasso <- timed(kestav(d$x, d$y, tau = tau, nlambda = 50))
  bic <- timed(kestav.ic(lasso$value, "BIC"))
  cv <- timed(cv.kestav(d$x, d$y, tau = tau, lambda = lasso$value$lambda, nfolds = 10,
                        progress = FALSE))
  scad <- timed(kestav(d$x, d$y, tau = tau, lambda = lasso$value$lambda, penalty = "scad"))
  mcp <- timed(kestav(d$x, d$y, tau = tau, lambda = lasso$value$lambda, penalty = "mcp"))
  score <- function(fit, s) {
    est <- as.numeric(coef(fit, s = s))[-1L]
    sel <- which(est != 0)
    c(err = sqrt(sum((est[nonzero] - b[nonzero])^2)),
      exact = as.numeric(setequal(sel, nonzero)), tp = sum(sel %in% nonzero),
      fp = sum(!sel %in% nonzero))
  }
  rbind(lasso.BIC = c(score(lasso$value, bic$value$lambda.min), time = lasso$time),
        lasso.HBIC = c(score(lasso$value, "HBIC"), time = lasso$time),
        lasso.CV = c(score(lasso$value, cv$value$lambda.min), time = cv$time),
        SCAD.BIC = c(score(scad$value, "BIC"), time = scad$time),
        SCAD.HBIC = c(score(scad$value, "HBIC"), time = scad$time),
        MCP.BIC = c(score(mcp$value, "BIC"), time = mcp$time),
        MCP.HBIC = c(score(mcp$value, "HBIC"), time = mcp$time),
        BIC.selection = c(NA, NA, NA, NA, time = bic$time))
}

estimation_study <- function(settings = list(c(200, 50, 500), c(400, 500, 200),
                                             c(1000, 2000, 100))) {
  rows <- list()
  for (st in settings) for (tau in c(0.5, 0.9)) {
    n <- st[1]; p <- st[2]; reps <- st[3]
    res <- parallel::mclapply(seq_len(reps), function(r)
      one_estimation(n, p, tau, 1000 * n + r), mc.cores = cores)
    ok <- vapply(res, is.matrix, TRUE)
    arr <- simplify2array(res[ok])
    m <- apply(arr, c(1, 2), mean)
    med_time <- apply(arr[, "time", , drop = FALSE], 1, median)
    for (k in rownames(m))
      rows[[length(rows) + 1L]] <- data.frame(n = n, p = p, tau = tau, reps = sum(ok),
        method = k, l2.error = m[k, "err"], exact.support = m[k, "exact"],
        true.pos = m[k, "tp"], false.pos = m[k, "fp"], median.time = med_time[k],
        ratio.to.lasso = med_time[k] / med_time["lasso.BIC"])
    cat(sprintf("estimation n = %d, p = %d, tau = %.1f done\n", n, p, tau), file = stderr())
  }
  do.call(rbind, rows)
}

# ---------------------------------------------------------------------------------------
# Study D, why the criteria choose the models they do: per replicate and per rule, the
# size of the selected model, its true and false positives, the L2 error on the nonzero
# slopes, and two checks on the criterion's ingredients. (1) df: the criteria count the
# nonzero slopes plus the intercept; the standard df estimate of an L1 quantile fit is the
# number of observations it interpolates (zero residuals), which is the same count at a
# vertex of the LP in general position. (2) Scale: between nested fits, 2n log(L_small /
# L_big) / kappa with kappa = tau (1 - tau) s / L, s = 1 / f(q_tau) the sparsity, is
# Koenker and Machado's quasi-likelihood ratio statistic, asymptotically chi-squared for any
# error law; Schwarz's price log(n) per coefficient is in those units. kestav.ic()
# estimates kappa (scale = "sparsity", the default); "laplace" is kappa = 1, exact only for
# asymmetric-Laplace errors. "BIC.kappa" takes kappa of the t3 errors at tau (known here).
t3_kappa <- function(tau) {
  q <- stats::qt(tau, 3)
  loss <- stats::integrate(function(e) (e - q) * (tau - (e < q)) * stats::dt(e, 3),
                           -Inf, Inf)$value
  tau * (1 - tau) / (stats::dt(q, 3) * loss)
}

# The index of the fit minimizing log(L) + k df log(n) / (2n) (the largest lambda among ties).
scaled_sic_pick <- function(fit, k) {
  tab <- kestav.ic(fit, "SIC", scale = "laplace")$table
  n <- fit$nobs
  crit <- log(tab$loss) + k * tab$df * log(n) / (2 * n)
  which(crit <= min(crit))[1L]
}

one_selection <- function(n, p, tau, seed, kappa) {
  d <- simulate(n, p, seed)
  b <- truth(p)
  lasso <- kestav(d$x, d$y, tau = tau, nlambda = 50)
  cv <- cv.kestav(d$x, d$y, tau = tau, lambda = lasso$lambda, nfolds = 10, progress = FALSE)
  fits <- list(lasso = lasso,
               SCAD = kestav(d$x, d$y, tau = tau, lambda = lasso$lambda, penalty = "scad"),
               MCP = kestav(d$x, d$y, tau = tau, lambda = lasso$lambda, penalty = "mcp"))
  row <- function(fit, k, khat = NA) {
    beta <- fit$beta[, k]
    sel <- which(beta != 0)
    r <- d$y - fit$a0[k] - drop(d$x %*% beta)
    interpolated <- sum(abs(r) <= 1e-9 * max(abs(r)))
    c(err = sqrt(sum((beta[nonzero] - b[nonzero])^2)), size = length(sel),
      tp = sum(sel %in% nonzero), fp = sum(!sel %in% nonzero),
      exact = as.numeric(setequal(sel, nonzero)),
      df.is.interpolated = as.numeric(interpolated == length(sel) + 1L), kappa = unname(khat))
  }
  out <- list()
  for (nm in names(fits)) {
    fit <- fits[[nm]]
    for (type in c("BIC", "HBIC")) {
      ic <- kestav.ic(fit, type)
      out[[paste0(nm, ".", type)]] <- row(fit, ic$index, ic$kappa)
      out[[paste0(nm, ".", type, ".laplace")]] <-
        row(fit, kestav.ic(fit, type, scale = "laplace")$index)
    }
    out[[paste0(nm, ".BIC.kappa")]] <- row(fit, scaled_sic_pick(fit, kappa))
  }
  out$lasso.CV <- row(lasso, match(cv$lambda.min, lasso$lambda))
  out$lasso.CV1se <- row(lasso, match(cv$lambda.1se, lasso$lambda))
  do.call(rbind, out)
}

# Means with standard errors over the replicates, the size distribution, and for every
# rule its paired difference in exact recoveries against 10-fold CV (kappa.hat: the median
# of kestav.ic()'s estimate).
selection_study <- function(settings = list(c(200, 50, 500), c(400, 500, 500)),
                            taus = c(0.9, 0.5)) {
  rows <- list()
  for (st in settings) for (tau in taus) {
    n <- st[1]; p <- st[2]; reps <- st[3]
    kappa <- t3_kappa(tau)
    res <- parallel::mclapply(seq_len(reps), function(r)
      tryCatch(one_selection(n, p, tau, 1000 * n + r, kappa),
               error = function(e) conditionMessage(e)), mc.cores = cores)
    ok <- vapply(res, is.matrix, TRUE)
    if (!all(ok)) cat("failed replicates:", unique(unlist(res[!ok])), "\n", file = stderr())
    arr <- simplify2array(res[ok])
    R <- sum(ok)
    se <- function(v) stats::sd(v) / sqrt(length(v))
    cv_exact <- arr["lasso.CV", "exact", ]
    part <- do.call(rbind, lapply(rownames(arr), function(k) {
      a <- arr[k, , ]
      diff <- a["exact", ] - cv_exact
      q <- stats::quantile(a["size", ], c(0.1, 0.5, 0.9), names = FALSE, type = 1)
      data.frame(n = n, p = p, tau = tau, kappa = round(kappa, 2), reps = R, rule = k,
                 l2.error = mean(a["err", ]), l2.error.se = se(a["err", ]),
                 exact = mean(a["exact", ]), exact.se = se(a["exact", ]),
                 minus.CV = if (k == "lasso.CV") NA else mean(diff),
                 minus.CV.se = if (k == "lasso.CV") NA else se(diff),
                 TPR = mean(a["tp", ]) / 3, FPR = mean(a["fp", ]) / (p - 3),
                 FP.mean = mean(a["fp", ]), FP.se = se(a["fp", ]),
                 missed.true = mean(a["tp", ] < 3),
                 size.q10 = q[1], size.median = q[2], size.q90 = q[3],
                 df.is.interpolated = mean(a["df.is.interpolated", ]),
                 kappa.hat = stats::median(a["kappa", ]))
    }))
    rows[[length(rows) + 1L]] <- part
    cat(sprintf("selection n = %d, p = %d, tau = %.1f done\n", n, p, tau), file = stderr())
    cat(utils::capture.output(fmt(part)), sep = "\n", file = stderr())
  }
  do.call(rbind, rows)
}

# ---------------------------------------------------------------------------------------
# Study B

covers <- function(ci, truth) as.numeric(!is.na(ci[1]) && ci[1] <= truth && truth <= ci[2])

# One replicate: every method's 95% intervals for x1, x2, x5 (nonzero) and x3 (zero).
one_coverage <- function(n, p, tau, seed, nboot, only = "") {
  d <- simulate(n, p, seed)
  colnames(d$x) <- paste0("x", seq_len(p))
  b <- truth(p)
  terms <- paste0("x", c(nonzero, 3L))
  target <- b[c(nonzero, 3L)]
  out <- list()
  # A coefficient that a refit leaves out has no interval: not covered for a nonzero truth,
  # the right answer for the zero x3 (zero.x3 counts "no interval or one holding 0").
  add <- function(name, ci) {
    ci <- ci[terms, , drop = FALSE]
    cov <- vapply(seq_along(terms), function(k) covers(ci[k, ], target[k]), 0)
    if (is.na(ci[4L, 1L])) cov[4L] <- 1
    out[[name]] <<- c(cov, ci[, 2] - ci[, 1])
  }
  oracle <- rq(d$y ~ ., data = data.frame(y = d$y, d$x[, nonzero]), tau = tau)
  for (se in c("nid", "ker", "rank")) {
    tab <- suppressWarnings(summary(oracle, se = se, alpha = 0.05)$coefficients)[-1L, , drop = FALSE]
    ci <- if (se == "rank") tab[, 2:3] else
      cbind(tab[, 1] - qt(0.975, n - 4) * tab[, 2], tab[, 1] + qt(0.975, n - 4) * tab[, 2])
    ci <- rbind(ci, x3 = NA)
    rownames(ci) <- terms
    add(paste0("oracle quantreg, ", se), ci)
  }
  if (identical(only, "procedure")) {
    lasso <- kestav(d$x, d$y, tau = tau, nlambda = 30)
    add(sprintf("lasso BIC, procedure (%d)", nboot),
        confint(lasso, parm = terms, s = "BIC", se = "procedure", nboot = nboot,
                progress = FALSE, seed = seed))
    return(do.call(rbind, out))
  }
  lasso <- kestav(d$x, d$y, tau = tau, nlambda = 30)
  fits <- list(lasso = lasso, SCAD = kestav(d$x, d$y, tau = tau, lambda = lasso$lambda,
                                            penalty = "scad"))
  for (nm in names(fits)) {
    for (se in c("nid", "ker", "rank"))
      add(sprintf("%s BIC, refit %s", nm, se),
          suppressWarnings(confint(fits[[nm]], parm = terms, s = "BIC", se = se)))
    add(sprintf("%s BIC, orthogonal", nm),
        confint(fits[[nm]], parm = terms, s = "BIC", se = "orthogonal"))
  }
  add("SCAD HBIC, orthogonal",
      confint(fits$SCAD, parm = terms, s = "HBIC", se = "orthogonal"))
  if (nboot > 0)
    add(sprintf("lasso BIC, procedure (%d)", nboot),
        confint(lasso, parm = terms, s = "BIC", se = "procedure", nboot = nboot,
                progress = FALSE, seed = seed))
  do.call(rbind, out)
}

coverage_study <- function(n = 200, p = 50, reps = 500, nboot = 100, only = "") {
  rows <- list()
  for (tau in c(0.5, 0.9)) {
    res <- parallel::mclapply(seq_len(reps), function(r)
      tryCatch(one_coverage(n, p, tau, 77000 + r, nboot, only),
               error = function(e) conditionMessage(e)),
      mc.cores = cores)
    ok <- vapply(res, is.matrix, TRUE)
    if (!all(ok)) cat("failed replicates:", unique(unlist(res[!ok])), "\n", file = stderr())
    arr <- simplify2array(res[ok])
    cov <- apply(arr[, 1:4, , drop = FALSE], c(1, 2), mean, na.rm = TRUE)
    wid <- apply(arr[, 5:8, , drop = FALSE], c(1, 2), median, na.rm = TRUE)
    for (k in rownames(cov))
      rows[[length(rows) + 1L]] <- data.frame(tau = tau, reps = sum(ok), method = k,
        cover.x1 = cov[k, 1], cover.x2 = cov[k, 2], cover.x5 = cov[k, 3],
        zero.x3 = cov[k, 4], width.x1 = wid[k, 1], width.x2 = wid[k, 2],
        width.x5 = wid[k, 3], width.x3 = wid[k, 4], check.names = FALSE)
    cat(sprintf("coverage tau = %.1f done\n", tau), file = stderr())
    # The level's rows at once on stderr: a long run shows its first level while it goes on.
    cat(utils::capture.output(fmt(do.call(rbind, rows))), sep = "\n", file = stderr())
  }
  do.call(rbind, rows)
}

# ---------------------------------------------------------------------------------------
# Study C, cost: one process, one fit at a time (no workers), the median of two
# replicates of the lasso path (nlambda = 50), BIC over it, and the SCAD and MCP paths on
# the same lambdas.

cost_study <- function(settings = list(c(200, 50), c(400, 500), c(1000, 2000)), reps = 2L) {
  rows <- list()
  for (st in settings) for (tau in c(0.5, 0.9)) {
    t <- vapply(seq_len(reps), function(r) {
      d <- simulate(st[1], st[2], 5000 + r)
      lasso <- timed(kestav(d$x, d$y, tau = tau, nlambda = 50))
      bic <- timed(kestav.ic(lasso$value, "BIC"))
      scad <- timed(kestav(d$x, d$y, tau = tau, lambda = lasso$value$lambda, penalty = "scad"))
      mcp <- timed(kestav(d$x, d$y, tau = tau, lambda = lasso$value$lambda, penalty = "mcp"))
      c(lasso = lasso$time, bic = bic$time, scad = scad$time, mcp = mcp$time,
        scad.steps = sum(scad$value$lla$steps > 0))
    }, double(5))
    m <- apply(t, 1, median)
    rows[[length(rows) + 1L]] <- data.frame(n = st[1], p = st[2], tau = tau,
      lasso.s = m[["lasso"]], bic.s = m[["bic"]], scad.s = m[["scad"]], mcp.s = m[["mcp"]],
      scad.over.lasso = m[["scad"]] / m[["lasso"]], mcp.over.lasso = m[["mcp"]] / m[["lasso"]],
      lambdas.refitted = m[["scad.steps"]])
  }
  do.call(rbind, rows)
}

# A markdown table of a data frame, numbers to 3 significant digits.
fmt <- function(df) {
  num <- vapply(df, is.double, TRUE)
  df[num] <- lapply(df[num], function(v) ifelse(is.na(v), "", format(signif(v, 3))))
  cat("|", paste(names(df), collapse = " | "), "|\n")
  cat("|", paste(rep("---", ncol(df)), collapse = " | "), "|\n")
  for (i in seq_len(nrow(df)))
    cat("|", paste(vapply(df[i, ], as.character, ""), collapse = " | "), "|\n")
  cat("\n")
}

if (identical(Sys.getenv("KESTAV_SIM_PART"), "estimation")) {
  cat("Study A: estimation error, support recovery and cost (means over replicates; times",
      "are medians in seconds, ratio to the lasso path)\n")
  fmt(estimation_study())
  quit(save = "no")
}
if (identical(Sys.getenv("KESTAV_SIM_PART"), "coverage")) {
  # KESTAV_SIM_DESIGNS="400x100" runs one design (n x p, and x the bootstrap's resamples:
  # none when left out; at n = 400 the bootstrap would take 90% of the time)
  design_list <- Sys.getenv("KESTAV_SIM_DESIGNS", "200x50x100,400x100")
  reps <- as.integer(Sys.getenv("KESTAV_SIM_REPS", "500"))
  designs <- lapply(strsplit(strsplit(design_list, ",")[[1]], "x"), as.numeric)
  for (design in designs) {
    start <- proc.time()[["elapsed"]]
    cat(sprintf(paste("Study B: coverage of 95%% intervals (n = %d, p = %d, %d replicates",
                      "per level).\n"), design[1], design[2], reps),
        "cover.*: the share of replicates whose interval holds the true slope (no interval",
        "counts as not covered); zero.x3: the share whose report for the zero x3 holds 0",
        "(not selected, or an interval covering 0); widths: medians over the replicates",
        "with an interval\n\n")
    fmt(coverage_study(design[1], design[2], reps = reps,
                       nboot = if (length(design) > 2L) design[3] else 0,
                       only = Sys.getenv("KESTAV_SIM_ONLY")))
    cat(sprintf("%.0f s on %d workers\n\n", proc.time()[["elapsed"]] - start, cores))
  }
  quit(save = "no")
}
if (identical(Sys.getenv("KESTAV_SIM_PART"), "selection")) {
  # KESTAV_SIM_DESIGNS="200x50x500" (n x p x replicates), KESTAV_SIM_TAUS="0.9,0.5"
  design_list <- Sys.getenv("KESTAV_SIM_DESIGNS", "200x50x500,400x500x500")
  designs <- lapply(strsplit(strsplit(design_list, ",")[[1]], "x"), as.numeric)
  taus <- as.numeric(strsplit(Sys.getenv("KESTAV_SIM_TAUS", "0.9,0.5"), ",")[[1]])
  start <- proc.time()[["elapsed"]]
  cat("Study D: selection by each rule (means over replicates, with standard errors)\n\n")
  fmt(selection_study(designs, taus))
  cat(sprintf("%.0f s on %d workers\n\n", proc.time()[["elapsed"]] - start, cores))
  quit(save = "no")
}
if (identical(Sys.getenv("KESTAV_SIM_PART"), "cost")) {
  cat("Study C: cost, seconds (medians of 2), one fit at a time\n")
  fmt(cost_study())
  quit(save = "no")
}
if (nzchar(Sys.getenv("KESTAV_SIM_QUICK"))) {
  fmt(estimation_study(list(c(200, 50, 4))))
  fmt(coverage_study(reps = 6, nboot = 10))
  quit(save = "no")
}
if (nzchar(Sys.getenv("KESTAV_SIM_QUICK_COVERAGE"))) {
  fmt(coverage_study(reps = 8, nboot = 20))
  quit(save = "no")
}
start <- proc.time()[["elapsed"]]
cat("Study A: estimation error, support recovery and cost (means over replicates; times",
    "are medians in seconds, ratio to the lasso path)\n")
fmt(estimation_study())
cat("\nStudy B: coverage of 95% intervals (n = 200, p = 10); zero.x3: the share of",
    "replicates whose report for the zero x3 holds 0 (not selected, or an interval",
    "covering 0); widths are medians over the replicates with an interval\n")
fmt(coverage_study())
cat(sprintf("\n%.0f s in all on %d workers\n", proc.time()[["elapsed"]] - start, cores))
