# Several quantile levels on one lambda sequence: the fits, their coefficients and
# predictions per level, and the quantile-process plot.
#
# Every level is fitted by kestav() on the same caller's lambdas, so that a lambda means
# the same penalty for every level and the coefficients can be compared across levels at
# any lambda. The sequence starts at the largest lambda_max over the levels: at its first
# value every penalized coefficient of every level is 0.

kestav.taus <- function(x, y, tau = c(0.1, 0.25, 0.5, 0.75, 0.9), lam2 = 0, nlambda = 100L,
                        lambda.min.ratio = if (nobs > nvars) 1e-4 else 0.05, lambda = NULL,
                        penalty.factor = rep(1, nvars), pf2 = rep(1, nvars), exclude = NULL,
                        standardize = TRUE, intercept = TRUE, solver = c("cd", "linearized"),
                        pmax = nvars, control = kestav.control(), trace = FALSE,
                        progress = interactive(), weights = NULL, offset = NULL,
                        penalty = c("lasso", "scad", "mcp"), concavity = NULL, lla.steps = 1L,
                        ...) {
  # Rows held by shards (kestav.shards()) are fitted where they are: shards.R.
  if (!missing(x) && inherits(x, "kestav.shards")) {
    cl <- match.call()
    cl[[1L]] <- kestav_shards_taus
    return(eval(cl, parent.frame()))
  }
  if (formula_requested(missing(x), if (!missing(x)) x, match.call()))
    return(eval(formula_redirect(match.call(), "kestav.taus"), parent.frame()))
  # R's checks take a function named kestav.<something> for a method of kestav(); the dots
  # such a method needs take nothing, so a misspelt argument is still an error.
  if (...length()) {
    nm <- names(list(...))
    if (is.null(nm)) nm <- rep("", ...length())
    shown <- ifelse(nzchar(nm), sQuote(nm), sprintf("(unnamed argument %d)", seq_along(nm)))
    stop(sprintf("unknown argument%s of kestav.taus(): %s", if (length(nm) > 1L) "s" else "",
                 paste(shown, collapse = ", ")), call. = FALSE)
  }
  this.call <- match.call()
  check_flag(progress, "progress")
  check_flag(trace, "trace")
  delayed <- missing(progress) || isTRUE(attr(progress, "delayed"))
  data <- as_inputs(x, y, solver)
  x <- data$x
  y <- data$y
  solver <- data$solver
  nobs <- nrow(x)
  nvars <- ncol(x)
  cols <- design_names(x)
  penalty.factor <- factors_by_name(penalty.factor, cols, "penalty.factor")
  pf2 <- factors_by_name(pf2, cols, "pf2")
  exclude <- exclude_by_name(exclude, cols)
  tau <- check_taus(tau)
  # Every level weighs the observations alike and has the same offset; the sequence is that
  # of the working response y - offset, as each level's fit sees it.
  offset <- check_offset(offset, nobs)
  yw <- if (is.null(offset)) y else y - offset

  # The checks of one level cover every other argument; the sequence comes from the
  # lambda-only mode of the routine, level by level.
  setup <- function(t, lambda)
    check_path_args(x, yw, t, lam2, nlambda, lambda.min.ratio, lambda, penalty.factor, pf2,
                    exclude, standardize, intercept, nvars + 1L, pmax, control, trace,
                    weights = weights)
  lmax <- rep(NA_real_, length(tau))
  if (is.null(lambda)) {
    xs <- rescale_extreme(x, standardize)$x
    seqs <- lapply(tau, function(t) lambda_sequence(xs, yw, setup(t, NULL), solver))
    lmax <- vapply(seqs, function(q) q$lambda[1L], 0)
    top <- which.max(lmax)
    lambda <- seqs[[top]]$lambda
    check_lambda_max(seqs[[top]]$info)
  } else {
    setup(tau[1L], lambda)
  }

  # The settings every level shares, kept for refits (the bootstrap of the plot).
  args <- list(lam2 = lam2, penalty.factor = penalty.factor, pf2 = pf2, exclude = exclude,
               standardize = standardize, intercept = intercept, solver = solver,
               pmax = pmax, control = control, weights = weights, offset = offset,
               penalty = check_penalty(penalty, concavity, lla.steps)$name,  # penalty.R
               concavity = concavity, lla.steps = lla.steps)
  # The trace lines of the routine say nothing of the level; a header line before each
  # level's lines does. Between the bar's steps each level's path shows the engine's own
  # display (without the trace), so that the bar writes whole lines, as does the trace.
  bar <- progress_bar(length(tau), "tau", progress, lines = TRUE,
                      delay = if (delayed) progress_delay else 0)
  on.exit(bar$close(), add = TRUE)
  bar$tick(0L)
  level_progress <- if (trace) FALSE else progress_for_fit(progress, delayed)
  # With on.interrupt = "keep", an interrupt ends the levels: those finished (and the
  # finished fits of the level it stopped) are returned.
  keep_interrupted <- identical(control$on.interrupt, "keep")
  fits <- vector("list", length(tau))
  for (j in seq_along(tau)) {
    t <- tau[j]
    if (trace) cat(sprintf("tau = %s\n", format(t)))
    relabel <- function(cond) sprintf("tau = %s: %s", format(t), conditionMessage(cond))
    fit <- withCallingHandlers(
      tryCatch(do.call(kestav, c(list(x = x, y = y, tau = t, lambda = lambda, trace = trace,
                                      progress = level_progress), args)),
               error = function(e) stop(relabel(e), call. = FALSE),
               interrupt = function(e) if (keep_interrupted && j > 1L) e else signal_interrupt()),
      warning = function(w) {
        warning(relabel(w), call. = FALSE)
        invokeRestart("muffleWarning")
      })
    stopped <- inherits(fit, "interrupt") || isTRUE(fit$interrupted)
    if (!inherits(fit, "interrupt")) fits[[j]] <- fit
    bar$tick(j)
    if (stopped) {
      done <- if (inherits(fit, "interrupt")) j - 1L else j
      if (done < length(tau))
        warning(sprintf("interrupted at level tau = %s; the levels %s are returned",
                        format(t), paste(format(tau[seq_len(done)]), collapse = ", ")),
                call. = FALSE)
      tau <- tau[seq_len(done)]
      lmax <- lmax[seq_len(done)]
      fits <- fits[seq_len(done)]
      break
    }
  }
  names(fits) <- tau_labels(tau)
  for (k in seq_along(fits)) fits[[k]]$call <- this.call

  out <- list(fits = fits, tau = tau, lambda = lambda, lambda.max = lmax,
              lambda.computed = all(!is.na(lmax)), nobs = nobs, solver = solver,
              x = x, y = y, args = args, call = this.call)
  class(out) <- "kestav.taus"
  out
}

check_taus <- function(tau) {
  check_real(tau, "tau", len = NA)
  if (any(tau <= 0 | tau >= 1))
    stop("'tau' must lie strictly between 0 and 1", call. = FALSE)
  if (anyDuplicated(tau)) stop("'tau' must not repeat a level", call. = FALSE)
  sort(as.double(tau))
}

tau_labels <- function(tau) paste0("tau=", vapply(tau, format, "", digits = 6))

# The computed sequence of one level, lambda_max first, from the routine's lambda-only
# mode (lambda does not depend on the location or scale of y), with the routine's info.
lambda_sequence <- function(x, y, d, solver) {
  d$control <- solver_control(d$control, solver)
  # The routine's trace of this lambda-only call would precede every level's header.
  d$trace <- FALSE
  out <- solve_path(x, y, d, solver, lamonly = TRUE, lambdas = double(d$nlambda))
  if (out$errflag != 0L) stop(describe_error(out$errflag, d, out$info), call. = FALSE)
  list(lambda = out$lamout[seq_len(d$nlambda)], info = out$info)
}

# The positions of the requested levels among the fitted ones.
match_taus <- function(object, tau) {
  if (is.null(tau)) return(seq_along(object$tau))
  check_real(tau, "tau", len = NA)
  k <- vapply(tau, function(t) {
    hit <- which(abs(object$tau - t) <= 1e-10)
    if (length(hit)) hit[1L] else NA_integer_
  }, integer(1))
  if (anyNA(k))
    stop(sprintf("'tau' must be among the fitted levels (%s)",
                 paste(format(object$tau), collapse = ", ")), call. = FALSE)
  k
}

# Intercept and coefficients as an array [coefficient, s, tau]. A level whose path ended
# early has no fit below its last lambda: NA there rather than a fit of another lambda.
coef_array <- function(object, s, tau) {
  k <- match_taus(object, tau)
  labels <- if (is.null(s)) paste0("s", seq_along(object$lambda) - 1L)
  s <- if (is.null(s)) object$lambda else check_s(s)
  if (is.null(labels)) labels <- paste0("s", seq_along(s))
  rows <- c("(Intercept)", rownames(object$fits[[1L]]$beta))
  out <- array(NA_real_, c(length(rows), length(s), length(k)),
               list(rows, labels, names(object$fits)[k]))
  for (i in seq_along(k)) {
    fit <- object$fits[[k[i]]]
    cf <- as.matrix(coef_at(fit, s))
    if (fit$errflag < 0L) cf[, s < min(fit$lambda)] <- NA_real_
    out[, , i] <- cf
  }
  out
}

# One value of s drops the s dimension: a column per level.
drop_s <- function(a) {
  if (dim(a)[2L] != 1L) return(a)
  matrix(a[, 1L, ], dim(a)[1L], dim(a)[3L], dimnames = dimnames(a)[c(1L, 3L)])
}

coef.kestav.taus <- function(object, s = NULL, tau = NULL, ...) {
  reject_dots(list(...), "coef() of a kestav.taus fit")
  if (is.character(s)) return(selected_taus(object, s, tau))  # one lambda per level (ic.R)
  drop_s(coef_array(object, s, tau))
}

predict.kestav.taus <- function(object, newx, s = NULL, tau = NULL,
                                type = c("link", "response", "coefficients"),
                                rearrange = FALSE, newoffset = NULL, newdata = NULL, ...) {
  reject_dots(list(...), "predict() of a kestav.taus fit")
  type <- match_choice(type, c("link", "response", "coefficients"), "type")
  check_flag(rearrange, "rearrange")
  if (is.character(s)) {  # every level at the lambda its criterion selects (ic.R)
    if (type == "coefficients") return(selected_taus(object, s, tau))
    if (missing(newx)) stop("'newx' is needed for type \"", type, "\"", call. = FALSE)
    eta <- selected_taus(object, s, tau, newx, newoffset)
    return(if (rearrange) rearrange_quantiles(eta, object$tau[match_taus(object, tau)]) else eta)
  }
  cf <- coef_array(object, s, tau)
  if (type == "coefficients") return(drop_s(cf))
  if (missing(newx) && is.null(newdata))
    stop("'newx' is needed for type \"", type, "\"", call. = FALSE)
  built <- new_design(object$fits[[1L]], if (!missing(newx)) newx, newdata, newoffset)
  eta <- design_levels(built, cf)
  if (rearrange) eta <- rearrange_quantiles(eta, object$tau[match_taus(object, tau)])
  drop_s(eta)
}

# The linear predictors [observation, s, level] of the design and offset 'built' (see
# new_design) under the coefficients cf [coefficient, s, level].
design_levels <- function(built, cf) {
  newx <- built$x
  eta <- array(NA_real_, c(nrow(newx), dim(cf)[2L], dim(cf)[3L]),
               c(list(rownames(newx)), dimnames(cf)[2:3]))
  for (i in seq_len(dim(cf)[3L])) {
    b <- cf[, , i, drop = FALSE]
    dim(b) <- dim(b)[1:2]
    eta[, , i] <- as.matrix(newx %*% b[-1L, , drop = FALSE]) + rep(b[1L, ], each = nrow(newx))
  }
  eta + built$offset
}

# The monotone rearrangement of Chernozhukov, Fernandez-Val and Galichon: the conditional
# quantile function of every observation replaced by its sorted version. On a finite grid
# of levels it sorts the predicted quantiles of each observation (and each lambda) in the
# order of tau; levels without a fit (NA) keep their place and the others are sorted
# among themselves. eta is [observation, level] or [observation, s, level]; tau names the
# level of every slice of the last dimension, in any order.
rearrange_quantiles <- function(eta, tau) {
  o <- order(tau)
  sort_rows <- function(m) {
    v <- m[, o, drop = FALSE]
    for (i in seq_len(nrow(v))) {
      ok <- !is.na(v[i, ])
      v[i, ok] <- sort(v[i, ok])
    }
    m[, o] <- v
    m
  }
  if (length(dim(eta)) == 2L) return(sort_rows(eta))
  for (k in seq_len(dim(eta)[2L])) {
    m <- eta[, k, , drop = FALSE]
    dim(m) <- dim(m)[c(1L, 3L)]
    eta[, k, ] <- sort_rows(m)
  }
  eta
}

print.kestav.taus <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  nl <- length(x$lambda)
  cat(sprintf("%d quantile levels on %d lambda%s from %s to %s, solver \"%s\"\n\n",
              length(x$tau), nl, if (nl > 1L) "s" else "", format(max(x$lambda), digits = digits),
              format(min(x$lambda), digits = digits), x$solver))
  last <- function(f, v) v[length(f$lambda)]
  tab <- data.frame(
    Tau = x$tau,
    Fits = vapply(x$fits, function(f) length(f$lambda), integer(1)),
    Df = vapply(x$fits, function(f) last(f, f$df), integer(1)),
    Loss = signif(vapply(x$fits, function(f) last(f, f$loss), 0), digits),
    Iterations = vapply(x$fits, function(f) as.integer(f$niter), integer(1)),
    Code = vapply(x$fits, function(f) as.integer(f$errflag), integer(1)),
    Exact = vapply(x$fits, function(f) sum(f$exact), integer(1)),
    row.names = NULL)
  cat("Df and Loss at the smallest lambda of each level:\n")
  print(tab, digits = digits, ...)
  invisible(x)
}

# The quantile process at one lambda: one panel per coefficient, the coefficient against
# tau. Without 'vars', the intercept and every predictor that is nonzero at some level.
# With nboot > 0, pointwise percentile bands of an xy-pairs bootstrap (see boot_process).
plot.kestav.taus <- function(x, s = min(x$lambda), vars = NULL, main = NULL, nboot = 0L,
                             level = 0.95, parallel = NULL, progress = interactive(), ...) {
  s <- check_s(s)
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  nboot <- check_count(nboot, "nboot", min = 0L)
  check_real(level, "level")
  if (level <= 0 || level >= 1) stop("'level' must lie strictly between 0 and 1", call. = FALSE)
  check_flag(progress, "progress")
  engine <- fold_engine(parallel)
  cf <- coef(x, s = s)
  tau <- x$tau
  fitted <- colSums(is.na(cf)) == 0
  if (!any(fitted))
    stop("no level has a fit at 's': every path ended above it", call. = FALSE)
  if (!all(fitted)) {
    warning(sprintf("the path of level%s %s ended above 's'; left out",
                    if (sum(!fitted) > 1L) "s" else "", paste(format(tau[!fitted]), collapse = ", ")),
            call. = FALSE)
    cf <- cf[, fitted, drop = FALSE]
    tau <- tau[fitted]
  }
  if (is.null(vars)) {
    rows <- c(1L, 1L + which(rowSums(cf[-1L, , drop = FALSE] != 0) > 0))
  } else {
    names_x <- rownames(cf)[-1L]
    if (is.character(vars)) {
      bad <- setdiff(vars, names_x)
      if (length(bad)) stop(sprintf("'vars': %s is not a predictor", sQuote(bad[1L])),
                            call. = FALSE)
      j <- match(vars, names_x)
    } else if (is.numeric(vars) && !anyNA(vars) && all(vars == round(vars)) &&
               all(vars >= 1 & vars <= length(names_x))) {
      j <- as.integer(vars)
    } else {
      stop(sprintf("'vars' must name predictors or hold indices in 1 ... %d",
                   length(names_x)), call. = FALSE)
    }
    rows <- c(1L, 1L + unique(j))
  }
  bands <- NULL
  if (nboot > 0L) {
    if (is.null(x$x) || is.null(x$y))
      stop("'nboot': the fit carries no data to resample (refit it with this version of ",
           "kestav.taus())", call. = FALSE)
    bands <- boot_process(x, s, tau, nboot, level, engine, progress)
  }
  if (is.null(main))
    main <- paste0(sprintf("Coefficients across tau, penalized at lambda = %s",
                           format(s, digits = 3)),
                   if (nboot > 0L) sprintf(" (%s%% pointwise bootstrap bands, %d resamples)",
                                           format(100 * level), nboot))
  op <- graphics::par(mfrow = grDevices::n2mfrow(length(rows)), mar = c(4, 4, 2, 1),
                      oma = c(0, 0, 2, 0))
  on.exit(graphics::par(op))
  opts <- utils::modifyList(list(type = "b", pch = 20, xlab = "tau", ylab = "Coefficient"),
                            list(...))
  for (r in rows) {
    lim <- range(cf[r, ], if (!is.null(bands)) c(bands$lower[r, ], bands$upper[r, ]),
                 na.rm = TRUE)
    ropts <- if (is.null(opts$ylim)) c(opts, list(ylim = lim)) else opts
    do.call(graphics::plot, c(list(tau, cf[r, ], main = rownames(cf)[r]), ropts))
    if (!is.null(bands)) {
      lo <- bands$lower[r, ]
      up <- bands$upper[r, ]
      ok <- !is.na(lo) & !is.na(up)
      graphics::polygon(c(tau[ok], rev(tau[ok])), c(lo[ok], rev(up[ok])),
                        col = grDevices::adjustcolor("grey60", alpha.f = 0.4), border = NA)
      do.call(graphics::lines, c(list(tau, cf[r, ]), opts[intersect(names(opts),
                                                                     c("type", "pch", "col", "lty", "lwd"))]))
    }
    graphics::abline(h = 0, col = "grey60", lty = 3)
  }
  graphics::mtext(main, outer = TRUE, line = 0.5, font = 2)
  out <- cf[rows, , drop = FALSE]
  if (!is.null(bands)) {
    attr(out, "lower") <- bands$lower[rows, , drop = FALSE]
    attr(out, "upper") <- bands$upper[rows, , drop = FALSE]
    attr(out, "nboot") <- nboot
    attr(out, "failed") <- bands$failed
  }
  invisible(out)
}

# Pointwise percentile bands of the coefficients across the levels tau at the lambda s:
# nboot xy-pairs resamples (rows of x with their y, drawn with replacement in this
# session, so that the bands do not depend on how the refits run), each refitted at every
# level at the same lambda with the settings of the fit, and the (1 - level) / 2 and
# (1 + level) / 2 quantiles of every coefficient over the resamples. A refit that fails is
# left out (and counted in 'failed'); its warnings are passed on once, counted.
boot_process <- function(object, s, tau, nboot, level, engine, progress) {
  n <- nrow(object$x)
  draws <- lapply(seq_len(nboot), function(b) sample.int(n, n, replace = TRUE))
  data <- list(x = object$x, y = object$y, args = object$args, taus = tau, lambda = s)
  bar <- progress_bar(nboot, "resample", progress)
  res <- run_tasks(draws, "boot_fit", data, engine, bar)
  ok <- bootstrap_succeeded(res)
  # boot[coefficient, level, resample]
  p <- nrow(object$fits[[1L]]$beta) + 1L
  boot <- array(vapply(res[ok], `[[`, double(p * length(tau)), "coef"),
                c(p, length(tau), sum(ok)))
  q <- function(prob) apply(boot, c(1L, 2L), stats::quantile, probs = prob, na.rm = TRUE,
                            names = FALSE)
  rows <- c("(Intercept)", rownames(object$fits[[1L]]$beta))
  lower <- q((1 - level) / 2)
  upper <- q((1 + level) / 2)
  dimnames(lower) <- dimnames(upper) <- list(rows, tau_labels(tau))
  list(lower = lower, upper = upper, failed = sum(!ok))
}

# Which of the bootstrap refits res (results of task_result()) succeeded; their warnings
# are passed on once, counted, the failures counted in a warning, and an error when none
# succeeded.
bootstrap_succeeded <- function(res) {
  ok <- vapply(res, function(r) is.list(r) && is.null(r$error), logical(1))
  warns <- unlist(lapply(res[ok], `[[`, "warnings"))
  if (length(warns))
    warning(sprintf("%d warnings in the bootstrap refits, the first: %s", length(warns),
                    warns[1L]), call. = FALSE)
  if (!any(ok)) {
    why <- if (is.list(res[[1L]])) res[[1L]]$error else as.character(res[[1L]])
    stop(sprintf("every bootstrap refit failed, the first: %s", why), call. = FALSE)
  }
  if (!all(ok))
    warning(sprintf("%d of %d bootstrap refits failed and are left out", sum(!ok),
                    length(res)), call. = FALSE)
  ok
}

# One bootstrap refit: the resampled rows at every level at the one lambda; intercept and
# coefficients as [coefficient, level].
boot_fit <- function(rows, data) {
  task_result({
    # A resampled observation keeps its weight and its offset.
    args <- data$args
    for (nm in c("weights", "offset")) if (!is.null(args[[nm]])) args[[nm]] <- args[[nm]][rows]
    cf <- vapply(data$taus, function(t) {
      fit <- do.call(kestav, c(list(x = data$x[rows, , drop = FALSE], y = data$y[rows],
                                    tau = t, lambda = data$lambda, progress = FALSE), args))
      c(fit$a0[1L], as.matrix(fit$beta)[, 1L])
    }, double(ncol(data$x) + 1L))
    list(coef = cf)
  })
}
