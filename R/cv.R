# K-fold cross-validation of a path: every fold is fitted on the lambda sequence of the fit
# to all the data and scored on its held-out observations by the check loss at the same
# tau, the absolute error or the squared error, weighted by the observation weights when
# the fit has them. cv.kestav.taus() runs the same folds for several quantile levels.

cv.kestav <- function(x, y, ..., type.measure = c("check", "mae", "mse"), nfolds = 10L,
                      foldid = NULL, parallel = NULL, keep = FALSE, progress = interactive(),
                      trace = FALSE) {
  if (formula_requested(missing(x), if (!missing(x)) x, match.call()))
    return(eval(formula_redirect(match.call(), "cv.kestav"), parent.frame()))
  this.call <- match.call()
  measure <- match_choice(type.measure, c("check", "mae", "mse"), "type.measure")
  check_flag(keep, "keep")
  check_flag(progress, "progress")
  check_flag(trace, "trace")
  delayed <- missing(progress) || isTRUE(attr(progress, "delayed"))
  x <- as_design(x)
  nobs <- nrow(x)
  y <- as_response(y, nobs)
  args <- list(...)
  case <- cv_case(args, nobs)
  foldid <- check_folds(foldid, nfolds, nobs)
  engine <- fold_engine(parallel)

  # The fit to all the data shows the engine's own display along its path; the folds
  # then move a bar of their own.
  if (trace) cat("full data\n")
  fit <- do.call(kestav, c(list(x = x, y = y), args,
                           list(progress = progress_for_fit(progress, delayed), trace = trace)))
  fit$call <- this.call
  res <- cv_run(x, y, args, case, fit$tau, fit$lambda, foldid, engine, measure, keep,
                progress, trace = trace, delay = if (delayed) progress_delay else 0)
  lambda <- fit$lambda[res$keep]
  cvm <- res$cvm[, 1L]
  cvsd <- res$cvsd[, 1L]
  pick <- cv_choice(cvm, cvsd)
  out <- list(lambda = lambda, cvm = cvm, cvsd = cvsd, cvup = cvm + cvsd, cvlo = cvm - cvsd,
              nzero = fit$df[res$keep], name = measure_name(measure, fit$tau),
              type.measure = measure, kestav.fit = fit, lambda.min = lambda[pick[1L]],
              lambda.1se = lambda[pick[2L]],
              index = matrix(pick, 2L, dimnames = list(c("min", "1se"), "Lambda")),
              foldid = foldid, call = this.call)
  if (keep) out$fit.preval <- res$preval[, , 1L, drop = TRUE]
  if (keep && is.null(dim(out$fit.preval)))
    out$fit.preval <- matrix(out$fit.preval, nobs)
  class(out) <- "cv.kestav"
  out
}

# Several quantile levels: the fit of kestav.taus() to all the data, and every fold fitted
# at every level on its common lambda sequence, with the same split for all levels. Each
# level gets its own curve and its own lambda.min and lambda.1se.
cv.kestav.taus <- function(x, y, tau = c(0.1, 0.25, 0.5, 0.75, 0.9), ...,
                           type.measure = c("check", "mae", "mse"), nfolds = 10L,
                           foldid = NULL, parallel = NULL, keep = FALSE,
                           progress = interactive(), trace = FALSE) {
  if (formula_requested(missing(x), if (!missing(x)) x, match.call()))
    return(eval(formula_redirect(match.call(), "cv.kestav.taus"), parent.frame()))
  this.call <- match.call()
  measure <- match_choice(type.measure, c("check", "mae", "mse"), "type.measure")
  check_flag(keep, "keep")
  check_flag(progress, "progress")
  check_flag(trace, "trace")
  delayed <- missing(progress) || isTRUE(attr(progress, "delayed"))
  x <- as_design(x)
  nobs <- nrow(x)
  y <- as_response(y, nobs)
  args <- list(...)
  case <- cv_case(args, nobs)
  foldid <- check_folds(foldid, nfolds, nobs)
  engine <- fold_engine(parallel)

  if (trace) cat("full data\n")
  full <- do.call(kestav.taus, c(list(x = x, y = y, tau = tau, trace = trace,
                                      progress = progress_for_fit(progress, delayed)), args))
  full$call <- this.call
  for (k in seq_along(full$fits)) full$fits[[k]]$call <- this.call
  res <- cv_run(x, y, args, case, full$tau, full$lambda, foldid, engine, measure, keep,
                progress, trace = trace, delay = if (delayed) progress_delay else 0)
  lambda <- full$lambda[res$keep]
  labels <- names(full$fits)
  pick <- vapply(seq_along(full$tau), function(k) cv_choice(res$cvm[, k], res$cvsd[, k]),
                 integer(2))
  dimnames(pick) <- list(c("min", "1se"), labels)
  dimnames(res$cvm) <- dimnames(res$cvsd) <- list(NULL, labels)
  nzero <- vapply(full$fits, function(f) {
    v <- rep(NA_integer_, length(lambda))
    n <- min(length(f$df), length(lambda))
    v[seq_len(n)] <- f$df[seq_len(n)]
    v
  }, integer(length(lambda)))
  if (is.null(dim(nzero))) nzero <- matrix(nzero, length(lambda), dimnames = list(NULL, labels))
  out <- list(lambda = lambda, tau = full$tau, cvm = res$cvm, cvsd = res$cvsd,
              cvup = res$cvm + res$cvsd, cvlo = res$cvm - res$cvsd, nzero = nzero,
              name = measure_name(measure, full$tau), type.measure = measure,
              kestav.taus.fit = full,
              lambda.min = stats::setNames(lambda[pick[1L, ]], labels),
              lambda.1se = stats::setNames(lambda[pick[2L, ]], labels),
              index = pick, foldid = foldid, call = this.call)
  if (keep) {
    out$fit.preval <- res$preval
    dimnames(out$fit.preval) <- list(NULL, NULL, labels)
  }
  class(out) <- "cv.kestav.taus"
  out
}

# The arguments meant for kestav() that the folds must split with the observations:
# observation weights and offsets, checked for their length here so that a fold never
# subsets a vector of the wrong one.
cv_case <- function(args, nobs) {
  for (nm in c("weights", "offset")) {
    v <- args[[nm]]
    if (!is.null(v) && (!is.numeric(v) || length(v) != nobs))
      stop(sprintf("'%s' must be a numeric vector with one value per observation (%d)",
                   nm, nobs), call. = FALSE)
  }
  list(weights = if (is.null(args$weights)) NULL else as.double(args$weights),
       offset = if (is.null(args$offset)) NULL else as.double(args$offset))
}

measure_name <- function(measure, tau) {
  switch(measure,
         check = if (length(tau) == 1L) sprintf("Check loss (tau = %s)", format(tau))
                 else "Check loss",
         mae = "Mean absolute error",
         mse = "Mean squared error")
}

# The held-out loss of every observation (rows) at every lambda (columns).
held_loss <- function(measure, u, tau) {
  switch(measure, check = check_loss(u, tau), mae = abs(u), mse = u^2)
}

# The indices of lambda.min (the smallest mean, the largest lambda among ties) and of
# lambda.1se (the largest lambda within one standard error of that minimum).
cv_choice <- function(cvm, cvsd) {
  imin <- which(cvm <= min(cvm))[1L]
  c(imin, which(cvm <= cvm[imin] + cvsd[imin])[1L])
}

# Fits the folds at every level of taus on the lambdas of the full fit and combines their
# losses: cvm and cvsd (a column per level) on the lambdas fitted in every fold (keep), and
# the out-of-fold predictions [observation, lambda, level] when asked for.
cv_run <- function(x, y, args, case, taus, lambda, foldid, engine, measure, keep, progress,
                   trace = FALSE, delay = 0) {
  nobs <- nrow(x)
  # Every fold uses the lambdas of the full fit, so that their losses line up.
  args$lambda <- lambda
  args$nlambda <- NULL
  args$lambda.min.ratio <- NULL
  args$weights <- NULL
  args$offset <- NULL
  args$tau <- NULL
  # The folds' bar shows their progress; their own fits show none.
  args$progress <- FALSE
  args$trace <- trace
  folds <- sort(unique(foldid))
  data <- list(x = x, y = y, args = args, taus = taus, nlambda = length(lambda),
               measure = measure, keep = keep, weights = case$weights, offset = case$offset,
               nfolds = length(folds))
  tasks <- lapply(seq_along(folds), function(k) structure(which(foldid == folds[k]), fold = k))
  bar <- progress_bar(length(tasks), "fold", progress, lines = trace, delay = delay)
  results <- run_tasks(tasks, "cv_fold", data, engine, bar)

  # A forked worker that dies leaves no list but a line of text (see fork_tasks).
  failed <- vapply(results, function(r) !is.list(r) || !is.null(r$error), logical(1))
  if (any(failed)) {
    k <- which(failed)[1L]
    why <- if (is.list(results[[k]])) results[[k]]$error else as.character(results[[k]])
    stop(sprintf("fitting fold %s failed: %s", format(folds[k]), why), call. = FALSE)
  }
  for (k in seq_along(results))
    for (w in results[[k]]$warnings)
      warning(sprintf("fold %s: %s", format(folds[k]), w), call. = FALSE)

  # raw[fold, lambda, level]
  nl <- length(lambda)
  nt <- length(taus)
  raw <- array(vapply(results, function(r) r$loss, double(nl * nt)), c(nl, nt, length(tasks)))
  raw <- aperm(raw, c(3L, 1L, 2L))
  complete <- apply(!is.na(raw), 2L, all)
  nkeep <- if (all(complete)) nl else which(!complete)[1L] - 1L
  if (nkeep == 0L) stop("no lambda was fitted in every fold", call. = FALSE)
  if (nkeep < nl)
    warning(sprintf("only the first %d of %d lambdas were fitted in every fold; the curve ends there",
                    nkeep, nl), call. = FALSE)
  keepl <- seq_len(nkeep)

  # The folds' mean losses, weighted by the folds' total weights (their sizes without
  # weights); the standard error treats the folds as the replicates.
  wt <- vapply(results, function(r) r$weight, 0)
  cvm <- cvsd <- matrix(NA_real_, nkeep, nt)
  for (j in seq_len(nt)) {
    r <- raw[, keepl, j, drop = FALSE]
    dim(r) <- dim(r)[1:2]
    cvm[, j] <- colSums(wt * r) / sum(wt)
    dev <- sweep(r, 2L, cvm[, j])
    cvsd[, j] <- sqrt(colSums(wt * dev^2) / sum(wt) / (length(tasks) - 1L))
  }
  preval <- NULL
  if (keep) {
    preval <- array(NA_real_, c(nobs, nkeep, nt))
    for (k in seq_along(tasks))
      preval[tasks[[k]], , ] <- results[[k]]$preval[, keepl, , drop = FALSE]
  }
  list(cvm = cvm, cvsd = cvsd, keep = keepl, preval = preval)
}

check_folds <- function(foldid, nfolds, nobs) {
  if (is.null(foldid)) {
    nfolds <- check_count(nfolds, "nfolds", min = 2L)
    if (nfolds > nobs)
      stop(sprintf("'nfolds' (%d) exceeds the number of observations (%d)", nfolds, nobs),
           call. = FALSE)
    return(sample(rep_len(seq_len(nfolds), nobs)))
  }
  if (!is.numeric(foldid) || length(foldid) != nobs || anyNA(foldid) ||
      any(foldid != round(foldid)))
    stop(sprintf("'foldid' must hold one whole-number fold label per observation (%d)", nobs),
         call. = FALSE)
  sizes <- table(foldid)
  if (length(sizes) < 2L) stop("'foldid' must name at least two folds", call. = FALSE)
  if (any(nobs - sizes < 2L))
    stop("'foldid': every fold must leave at least two observations to fit on", call. = FALSE)
  as.integer(foldid)
}

# How the folds run: in this session, on a cluster of the parallel package, or on a number
# of cores (forked workers where the platform has them, else a local socket cluster);
# TRUE means every core of this machine.
fold_engine <- function(parallel) {
  if (is.null(parallel) || isFALSE(parallel)) return(list(kind = "serial", size = 1L))
  if (inherits(parallel, "cluster")) return(list(kind = "cluster", cl = parallel,
                                                 size = length(parallel)))
  if (isTRUE(parallel)) {
    parallel <- parallel::detectCores()
    if (is.na(parallel)) parallel <- 1L
  }
  if (is.numeric(parallel) && length(parallel) == 1L && !is.na(parallel) &&
      parallel >= 1 && parallel == round(parallel)) {
    if (parallel == 1) return(list(kind = "serial", size = 1L))
    kind <- if (.Platform$OS.type == "windows") "socket" else "fork"
    return(list(kind = kind, size = as.integer(parallel)))
  }
  stop(paste0("'parallel' must be NULL, a cluster from parallel::makeCluster(), a number of ",
              "cores or TRUE (every core)"), call. = FALSE)
}

# The threads of each fit when `workers` fits run side by side: the cores divided among
# them, at least 1.
worker_threads <- function(workers) {
  cores <- parallel::detectCores()
  if (is.na(cores)) cores <- 1L
  max(1L, as.integer(cores %/% max(1L, workers)))
}

# Runs the namespace function fun on every task. Forked workers take the next task as
# each finishes (fork_tasks). On a cluster, with a progress bar, the tasks go out in
# rounds of one per worker and the bar moves after each round; without one they go out at
# once, which balances the load best.
run_tasks <- function(tasks, fun, data, engine, bar) {
  if (engine$kind == "socket") {
    engine$cl <- parallel::makePSOCKcluster(engine$size)
    on.exit(parallel::stopCluster(engine$cl), add = TRUE)
    engine$kind <- "cluster"
  }
  lib <- dirname(getNamespaceInfo("KESTAV", "path"))
  f <- get(fun, envir = asNamespace("KESTAV"))
  # Workers side by side share the cores: each fit gets its share of threads.
  share <- worker_threads(engine$size)
  in_worker <- function(task, data) {
    old <- options(KESTAV.worker.threads = share)
    on.exit(options(old))
    f(task, data)
  }
  run <- switch(engine$kind,
    serial = function(ts) lapply(ts, f, data = data),
    cluster = function(ts) parallel::parLapply(engine$cl, ts, remote_task, routine = fun,
                                               data = data, lib = lib, threads = share))
  on.exit(bar$close(), add = TRUE)
  bar$tick(0L)
  if (engine$kind == "fork") return(fork_tasks(tasks, in_worker, data, engine$size, bar))
  rounds <- if (bar$on) split(seq_along(tasks), ceiling(seq_along(tasks) / engine$size))
            else list(seq_along(tasks))
  results <- vector("list", length(tasks))
  done <- 0L
  for (r in rounds) {
    results[r] <- run(tasks[r])
    done <- done + length(r)
    bar$tick(done)
  }
  results
}

# The tasks on forked workers, at most 'size' at a time, each worker started as another
# finishes, so that the bar moves with every task. The master waits in short slices, so
# that an interrupt reaches it at once; whichever way it leaves (an interrupt, an error),
# the workers still running are killed and reaped, and the session is usable at once.
fork_tasks <- function(tasks, f, data, size, bar) {
  results <- vector("list", length(tasks))
  running <- list()
  on.exit(stop_workers(running), add = TRUE)
  next_task <- 1L
  done <- 0L
  while (done < length(tasks)) {
    while (length(running) < size && next_task <= length(tasks)) {
      k <- next_task
      job <- parallel::mcparallel(f(tasks[[k]], data = data), mc.set.seed = FALSE)
      running[[as.character(job$pid)]] <- list(job = job, task = k)
      next_task <- next_task + 1L
    }
    got <- parallel::mccollect(lapply(running, `[[`, "job"), wait = FALSE, timeout = 0.1)
    for (pid in names(got)) {
      k <- running[[pid]]$task
      r <- got[[pid]]
      # NULL: the worker ended without a result (it died).
      results[[k]] <- if (is.null(r)) "the worker process ended without a result"
                      else if (inherits(r, "try-error")) as.character(r) else r
      running[[pid]] <- NULL
      done <- done + 1L
      bar$tick(done)
    }
  }
  results
}

stop_workers <- function(running) {
  if (!length(running)) return(invisible(NULL))
  jobs <- lapply(running, `[[`, "job")
  tools::pskill(vapply(jobs, `[[`, integer(1), "pid"), tools::SIGKILL)
  suppressWarnings(parallel::mccollect(jobs, wait = TRUE))
  invisible(NULL)
}

# The function a cluster worker runs. It lives in the global environment, so sending it
# does not require the worker to have KESTAV on its search path already; it loads the
# package from the master's library first and then from the worker's own.
remote_task <- function(task, routine, data, lib, threads) {
  if (!isNamespaceLoaded("KESTAV")) loadNamespace("KESTAV", lib.loc = c(lib, .libPaths()))
  old <- options(KESTAV.worker.threads = threads)
  on.exit(options(old))
  get(routine, envir = asNamespace("KESTAV"))(task, data)
}
environment(remote_task) <- globalenv()

# The value of expr as a task's result for run_tasks(): the warnings it raised, muffled
# here to be reported once by the master, in $warnings, or list(error =) with the first
# error's message.
task_result <- function(expr) {
  warns <- character(0)
  res <- tryCatch(withCallingHandlers(expr, warning = function(w) {
    warns <<- c(warns, conditionMessage(w))
    invokeRestart("muffleWarning")
  }), error = function(e) list(error = conditionMessage(e)))
  res$warnings <- warns
  res
}

# Fits one fold without its held-out observations at every level and returns their
# weighted mean loss per lambda and level (NA where the path ended early), the fold's
# total weight, the out-of-fold predictions when asked for, the warnings of the fits, or
# the first error.
cv_fold <- function(held, data) {
  nl <- data$nlambda
  nt <- length(data$taus)
  w <- if (is.null(data$weights)) rep(1, length(held)) else data$weights[held]
  off <- if (is.null(data$offset)) 0 else data$offset[held]
  args <- data$args
  if (!is.null(data$weights)) args$weights <- data$weights[-held]
  if (!is.null(data$offset)) args$offset <- data$offset[-held]
  xh <- data$x[held, , drop = FALSE]
  task_result({
    loss <- matrix(NA_real_, nl, nt)
    preval <- if (data$keep) array(NA_real_, c(length(held), nl, nt))
    for (j in seq_len(nt)) {
      args$tau <- data$taus[j]
      if (isTRUE(args$trace))
        cat(sprintf("fold %d of %d%s\n", attr(held, "fold"), data$nfolds,
                    if (nt > 1L) sprintf(", tau = %s", format(data$taus[j])) else ""))
      fit <- do.call(kestav, c(list(x = data$x[-held, , drop = FALSE], y = data$y[-held]),
                               args))
      # The linear predictor from the coefficients and the held-out offsets, whatever
      # predict() does with offsets.
      eta <- as.matrix(xh %*% fit$beta) + rep(fit$a0, each = length(held)) + off
      m <- ncol(eta)
      u <- data$y[held] - eta
      loss[seq_len(m), j] <- colSums(w * held_loss(data$measure, u, data$taus[j])) / sum(w)
      if (data$keep) preval[, seq_len(m), j] <- eta
    }
    list(loss = loss, weight = sum(w), preval = preval)
  })
}

# A progress bar on the standard error stream: "fold 3 of 10", a bar and the elapsed
# time, redrawn in place, or one line per step when lines = TRUE (where other output, such
# as the routine's trace, shares the console). Off, its methods do nothing.
progress_bar <- function(total, unit, on, lines = FALSE, width = 30L, delay = 0) {
  if (!on || total < 1L) return(list(on = FALSE, tick = function(done, label = NULL) NULL,
                                     close = function() NULL))
  start <- proc.time()[["elapsed"]]
  shown <- FALSE
  tick <- function(done, label = NULL) {
    # A delayed bar first shows once the work has run for 'delay' seconds.
    if (!shown && proc.time()[["elapsed"]] - start < delay) return(invisible(NULL))
    k <- round(width * done / total)
    what <- if (is.null(label)) sprintf("%s %d of %d", unit, done, total) else label
    txt <- sprintf("%s |%s%s| %3.0f%%, elapsed %s", what, strrep("=", k),
                   strrep(" ", width - k), 100 * done / total,
                   format_elapsed(proc.time()[["elapsed"]] - start))
    cat(if (lines) "" else "\r", txt, if (lines) "\n", sep = "", file = stderr())
    shown <<- TRUE
    utils::flush.console()
  }
  close <- function() if (shown && !lines) cat("\n", file = stderr())
  list(on = TRUE, tick = tick, close = close)
}

format_elapsed <- function(sec) {
  if (sec < 60) return(sprintf("%.1f s", sec))
  sprintf("%d min %02.0f s", as.integer(sec %/% 60), sec %% 60)
}

print.cv.kestav <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Measure: %s, %d folds\n\n", x$name, length(unique(x$foldid))))
  i <- x$index[, 1L]
  tab <- data.frame(Lambda = signif(x$lambda[i], digits), Index = i,
                    Measure = signif(x$cvm[i], digits), SE = signif(x$cvsd[i], digits),
                    Nonzero = x$nzero[i], row.names = c("min", "1se"))
  print(tab, digits = digits, ...)
  invisible(x)
}

cv_s <- function(object, s) {
  if (is.character(s)) {
    s <- match_choice(s, c("lambda.1se", "lambda.min"), "s")
    return(object[[s]])
  }
  check_s(s)
}

coef.cv.kestav <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  coef.kestav(object$kestav.fit, s = cv_s(object, s), ...)
}

predict.cv.kestav <- function(object, newx, s = c("lambda.1se", "lambda.min"), ...) {
  predict.kestav(object$kestav.fit, newx = newx, s = cv_s(object, s), ...)
}

plot.cv.kestav <- function(x, main = NULL, ...) {
  ok <- x$lambda > 0
  if (!any(ok)) stop("no lambda of the curve is positive", call. = FALSE)
  h <- log(x$lambda[ok])
  cvm <- x$cvm[ok]
  lo <- x$cvlo[ok]
  up <- x$cvup[ok]
  opts <- utils::modifyList(list(xlab = "Log Lambda", ylab = x$name, ylim = range(lo, up),
                                 pch = 20, col = "red"), list(...))
  do.call(graphics::plot, c(list(h, cvm), opts))
  bars <- up > lo
  graphics::arrows(h[bars], lo[bars], h[bars], up[bars], angle = 90, code = 3,
                   length = 0.03, col = "grey50")
  graphics::points(h, cvm, pch = opts$pch, col = opts$col)
  at <- pretty(h)
  at <- at[at >= min(h) & at <= max(h)]
  graphics::axis(3, at = at, labels = x$nzero[ok][vapply(at, function(a) which.min(abs(h - a)),
                                                          integer(1))])
  graphics::abline(v = log(c(x$lambda.min, x$lambda.1se)), lty = 3)
  if (!is.null(main)) graphics::title(main = main, line = 2.5)
  invisible(NULL)
}

# ---------------------------------------------------------------------------------------
# Methods of the cross-validation at several levels. At "lambda.min" or "lambda.1se" every
# level is taken at its own choice; numeric s means the same lambdas for every level.

# The cross-validation of one level as a "cv.kestav" object, for printing and plotting.
cv_level <- function(object, k) {
  full <- object$kestav.taus.fit
  out <- list(lambda = object$lambda, cvm = object$cvm[, k], cvsd = object$cvsd[, k],
              cvup = object$cvup[, k], cvlo = object$cvlo[, k], nzero = object$nzero[, k],
              name = if (object$type.measure == "check")
                       sprintf("Check loss (tau = %s)", format(object$tau[k]))
                     else object$name,
              type.measure = object$type.measure, kestav.fit = full$fits[[k]],
              lambda.min = object$lambda.min[[k]], lambda.1se = object$lambda.1se[[k]],
              index = object$index[, k, drop = FALSE], foldid = object$foldid,
              call = object$call)
  out$nzero[is.na(out$nzero)] <- 0L
  class(out) <- "cv.kestav"
  out
}

print.cv.kestav.taus <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Measure: %s, %d folds, %d quantile levels on one split\n\n", x$name,
              length(unique(x$foldid)), length(x$tau)))
  k <- seq_along(x$tau)
  i <- x$index["min", ]
  j <- x$index["1se", ]
  tab <- data.frame(Tau = x$tau, lambda.min = signif(x$lambda[i], digits),
                    Measure.min = signif(x$cvm[cbind(i, k)], digits),
                    Nonzero.min = x$nzero[cbind(i, k)],
                    lambda.1se = signif(x$lambda[j], digits),
                    Measure.1se = signif(x$cvm[cbind(j, k)], digits),
                    Nonzero.1se = x$nzero[cbind(j, k)], row.names = NULL)
  print(tab, digits = digits, ...)
  invisible(x)
}

coef.cv.kestav.taus <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  reject_dots(list(...), "coef() of a cv.kestav.taus fit")
  full <- object$kestav.taus.fit
  if (!is.character(s)) return(coef.kestav.taus(full, s = s))
  s <- match_choice(s, c("lambda.1se", "lambda.min"), "s")
  cf <- vapply(seq_along(full$tau), function(k)
    coef.kestav.taus(full, s = object[[s]][[k]], tau = full$tau[k])[, 1L],
    double(nrow(full$fits[[1L]]$beta) + 1L))
  colnames(cf) <- names(full$fits)
  cf
}

predict.cv.kestav.taus <- function(object, newx, s = c("lambda.1se", "lambda.min"),
                                   rearrange = FALSE, newoffset = NULL, newdata = NULL, ...) {
  reject_dots(list(...), "predict() of a cv.kestav.taus fit")
  full <- object$kestav.taus.fit
  if (!is.character(s))
    return(predict.kestav.taus(full, if (!missing(newx)) newx, s = s, rearrange = rearrange,
                               newoffset = newoffset, newdata = newdata))
  if (missing(newx) && is.null(newdata)) stop("'newx' is needed", call. = FALSE)
  check_flag(rearrange, "rearrange")
  cf <- coef.cv.kestav.taus(object, s = s)
  built <- new_design(full$fits[[1L]], if (!missing(newx)) newx, newdata, newoffset)
  eta <- as.matrix(built$x %*% cf[-1L, , drop = FALSE]) + rep(cf[1L, ], each = nrow(built$x)) +
    built$offset
  dimnames(eta) <- list(rownames(built$x), colnames(cf))
  if (rearrange) eta <- rearrange_quantiles(eta, full$tau)
  eta
}

plot.cv.kestav.taus <- function(x, main = NULL, ...) {
  op <- graphics::par(mfrow = grDevices::n2mfrow(length(x$tau)), mar = c(4, 4, 4, 1),
                      oma = c(0, 0, if (is.null(main)) 0 else 2, 0))
  on.exit(graphics::par(op))
  for (k in seq_along(x$tau)) {
    lev <- cv_level(x, k)
    plot.cv.kestav(lev, ylab = lev$name, ...)
  }
  if (!is.null(main)) graphics::mtext(main, outer = TRUE, line = 0.5, font = 2)
  invisible(NULL)
}
