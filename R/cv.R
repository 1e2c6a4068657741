# K-fold cross-validation of a path: every fold is fitted on the lambda sequence of the fit
# to all the data and scored by the held-out check loss at the same tau.

cv.kestav <- function(x, y, ..., nfolds = 10L, foldid = NULL, parallel = NULL,
                      trace = FALSE) {
  this.call <- match.call()
  check_flag(trace, "trace")
  x <- as_design(x)
  nobs <- nrow(x)
  y <- as_response(y, nobs)
  args <- list(...)
  if (!is.null(args$trace)) stop("'trace' of cv.kestav() switches its progress bar; ",
                                 "pass it once", call. = FALSE)
  foldid <- check_folds(foldid, nfolds, nobs)
  engine <- fold_engine(parallel)

  fit <- do.call(kestav, c(list(x = x, y = y), args))
  fit$call <- this.call
  # Every fold uses the lambdas of the full fit, so that their losses line up.
  args$lambda <- fit$lambda
  args$nlambda <- NULL
  args$lambda.min.ratio <- NULL
  data <- list(x = x, y = y, args = args, tau = fit$tau, nlambda = length(fit$lambda))

  folds <- sort(unique(foldid))
  tasks <- lapply(folds, function(k) which(foldid == k))
  results <- run_folds(tasks, data, engine, trace)

  # A forked worker that dies leaves no list but the error text of parallel::mclapply.
  failed <- vapply(results, function(r) !is.list(r) || !is.null(r$error), logical(1))
  if (any(failed)) {
    k <- which(failed)[1L]
    why <- if (is.list(results[[k]])) results[[k]]$error else as.character(results[[k]])
    stop(sprintf("fitting fold %s failed: %s", format(folds[k]), why), call. = FALSE)
  }
  for (k in seq_along(results))
    for (w in results[[k]]$warnings)
      warning(sprintf("fold %s: %s", format(folds[k]), w), call. = FALSE)

  cvraw <- do.call(rbind, lapply(results, `[[`, "loss"))
  complete <- colSums(is.na(cvraw)) == 0
  nkeep <- if (all(complete)) length(complete) else which(!complete)[1L] - 1L
  if (nkeep == 0L) stop("no lambda was fitted in every fold", call. = FALSE)
  if (nkeep < length(complete))
    warning(sprintf("only the first %d of %d lambdas were fitted in every fold; the curve ends there",
                    nkeep, length(complete)), call. = FALSE)
  keep <- seq_len(nkeep)
  cvraw <- cvraw[, keep, drop = FALSE]

  # The folds' mean losses, weighted by fold size; the standard error treats the folds as
  # the replicates.
  wt <- lengths(tasks)
  cvm <- colSums(wt * cvraw) / sum(wt)
  dev <- sweep(cvraw, 2L, cvm)
  cvsd <- sqrt(colSums(wt * dev^2) / sum(wt) / (length(tasks) - 1L))

  lambda <- fit$lambda[keep]
  imin <- which(cvm <= min(cvm))[1L]
  i1se <- which(cvm <= cvm[imin] + cvsd[imin])[1L]
  out <- list(lambda = lambda, cvm = cvm, cvsd = cvsd, cvup = cvm + cvsd, cvlo = cvm - cvsd,
              nzero = fit$df[keep], name = sprintf("Check loss (tau = %s)", format(fit$tau)),
              kestav.fit = fit, lambda.min = lambda[imin], lambda.1se = lambda[i1se],
              index = matrix(c(imin, i1se), 2L, dimnames = list(c("min", "1se"), "Lambda")),
              foldid = foldid, call = this.call)
  class(out) <- "cv.kestav"
  out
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
# of cores (forked workers where the platform has them, else a local socket cluster).
fold_engine <- function(parallel) {
  if (is.null(parallel) || isFALSE(parallel)) return(list(kind = "serial", size = 1L))
  if (inherits(parallel, "cluster")) return(list(kind = "cluster", cl = parallel,
                                                 size = length(parallel)))
  if (is.numeric(parallel) && length(parallel) == 1L && !is.na(parallel) &&
      parallel >= 1 && parallel == round(parallel)) {
    if (parallel == 1) return(list(kind = "serial", size = 1L))
    kind <- if (.Platform$OS.type == "windows") "socket" else "fork"
    return(list(kind = kind, size = as.integer(parallel)))
  }
  stop("'parallel' must be NULL, a cluster from parallel::makeCluster() or a number of cores",
       call. = FALSE)
}

# Runs cv_fold on every task. With a progress bar the tasks go out in rounds of one per
# worker, and the bar moves after each round.
run_folds <- function(tasks, data, engine, trace) {
  if (engine$kind == "socket") {
    engine$cl <- parallel::makePSOCKcluster(engine$size)
    on.exit(parallel::stopCluster(engine$cl), add = TRUE)
    engine$kind <- "cluster"
  }
  lib <- dirname(getNamespaceInfo("KESTAV", "path"))
  run <- switch(engine$kind,
    serial = function(ts) lapply(ts, cv_fold, data = data),
    fork = function(ts) parallel::mclapply(ts, cv_fold, data = data, mc.cores = engine$size),
    cluster = function(ts) parallel::parLapply(engine$cl, ts, remote_fold, data = data,
                                               lib = lib))
  rounds <- if (trace) split(seq_along(tasks), ceiling(seq_along(tasks) / engine$size))
            else list(seq_along(tasks))
  if (trace) {
    bar <- utils::txtProgressBar(min = 0, max = length(tasks), style = 3)
    on.exit(close(bar), add = TRUE)
  }
  results <- vector("list", length(tasks))
  done <- 0L
  for (r in rounds) {
    results[r] <- run(tasks[r])
    done <- done + length(r)
    if (trace) utils::setTxtProgressBar(bar, done)
  }
  results
}

# The function a cluster worker runs. It lives in the global environment, so sending it
# does not require the worker to have KESTAV on its search path already; it loads the
# package from the master's library first and then from the worker's own.
remote_fold <- function(held, data, lib) {
  if (!isNamespaceLoaded("KESTAV")) loadNamespace("KESTAV", lib.loc = c(lib, .libPaths()))
  get("cv_fold", envir = asNamespace("KESTAV"))(held, data)
}
environment(remote_fold) <- globalenv()

# Fits one fold without its held-out observations and returns their mean check loss per
# lambda (NA where the path ended early), the warnings of the fit, or its error.
cv_fold <- function(held, data) {
  warns <- character(0)
  res <- tryCatch(withCallingHandlers({
    fit <- do.call(kestav, c(list(x = data$x[-held, , drop = FALSE], y = data$y[-held]),
                             data$args))
    eta <- predict.kestav(fit, data$x[held, , drop = FALSE])
    loss <- rep(NA_real_, data$nlambda)
    loss[seq_len(ncol(eta))] <- colMeans(check_loss(data$y[held] - eta, data$tau))
    list(loss = loss)
  }, warning = function(w) {
    warns <<- c(warns, conditionMessage(w))
    invokeRestart("muffleWarning")
  }), error = function(e) list(error = conditionMessage(e)))
  res$warnings <- warns
  res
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
