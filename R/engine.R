# The one call into the compiled extended path routine, its layouts and its codes.

# The largest total size of the result arrays that R allocates for one call.
max_result_bytes <- 2^31 - 1

# ---------------------------------------------------------------------------------------
# The call of kestav_path_.

# The layouts of its option, per-fit and info arrays (kestav.h: KESTAV_IOPT_*,
# KESTAV_ROPT_*, KESTAV_FIT_* and KESTAV_INFO_*), by name in the order of their indices.
path_layout <- list(
  iopt = c("solver", "maxdf", "maxvars", "nlambda", "stdflag", "intflag", "maxiter",
           "lamonly", "trace", "crossover", "max_pivots", "progress", "screen", "early_stop",
           "weighted", "buffer_columns", "threads", "pfl1_schedule", "lam2_schedule"),
  ropt = c("lminratio", "eps_abs", "eps_rel", "epscd", "gamma", "gap_tol"),
  fit_int = c("iterations", "pivots", "exact", "working_set", "kkt_rounds"),
  fit_real = c("gap", "objective"),
  info = c("lambda_max", "lambda_bound", "lminratio", "eps_abs", "eps_rel", "eigmax",
           "niter", "inner_passes", "refused_bytes"))

# The routine's error codes, asked of kestav_codes_ once per session.
error_codes <- local({
  codes <- NULL
  function() {
    if (is.null(codes)) {
      codes <<- stats::setNames(
        .C("kestav_codes_", codes = integer(9L), PACKAGE = "KESTAV")$codes,
        c("alloc_failure", "no_usable_predictor", "invalid_argument", "no_positive_factor",
          "eigen_failure", "maxvars_exceeded_base", "interrupted",
          "set_capacity_exceeded_base", "fit_not_finite_base"))
    }
    codes
  }
})

# The user pressed Ctrl-C during the call. The engine noticed (its check consumed R's
# pending interrupt, so that R's jump never crossed the compiled code) and returned early
# with all its memory released; here the interrupt reaches R as R would have delivered it:
# a condition of class "interrupt" for the calling handlers (tryCatch(interrupt = )), and
# when none takes it, a return to the top level as after any Ctrl-C.
signal_interrupt <- function() {
  signalCondition(structure(class = c("interrupt", "condition"),
                            list(message = "interrupted", call = NULL)))
  invokeRestart("abort")
}

# The threads of one fit: the control's (0: every core the process may use, which the
# routine finds out), at most the share of the cores that run_tasks() gives each worker
# when fits run side by side, so that the workers' threads do not outnumber the cores.
fit_threads <- function(threads) {
  threads <- if (is.null(threads)) 0L else as.integer(threads)
  share <- getOption("KESTAV.worker.threads")
  if (is.null(share)) return(threads)
  if (threads == 0L) as.integer(share) else min(threads, as.integer(share))
}

# One path fit on the transformed response ys, for either solver, with the observation
# weights w (NULL: none; checked by the caller, the routine refuses invalid ones with 9999).
# x is a double matrix or a dgCMatrix; the .Call entry (src/host/rcall.cpp) reads it in
# place, and so do the routines whenever they can (kestav_path_design_: the "cd" solver with
# the crossover and screening on); otherwise kestav_path_ fits a dense copy made there.
# Returns the outputs of the routine: the compressed fits, the per-fit results of the
# stored fits (a list of vectors named as in path_layout), info (named) and errflag.
# A penalty schedule (kestav.h): d$pf1 a matrix of ncol(x) rows and a column per lambda,
# and `lam2` one level per lambda (d$lam2.mode "levels") or the ratio of the quadratic
# level to lambda ("ratio").
path_call <- function(x, ys, d, solver, lam2, sigma, lamonly = FALSE, nlambda = d$nlambda,
                      lminratio = d$lminratio, lambdas = d$lambdas, weights = NULL) {
  ctl <- d$control
  nlambda <- as.integer(nlambda)
  iopt <- c(solver = if (solver == "cd") 0L else 1L, maxdf = d$dfmax, maxvars = d$pmax,
            nlambda = nlambda, stdflag = as.integer(d$standardize),
            intflag = as.integer(d$intercept), maxiter = ctl$maxiter,
            lamonly = as.integer(lamonly), trace = as.integer(d$trace),
            crossover = as.integer(ctl$crossover), max_pivots = ctl$max.pivots,
            progress = progress_code(d$progress), screen = as.integer(!isFALSE(ctl$screen)),
            early_stop = as.integer(isTRUE(ctl$early.stop)),
            weighted = as.integer(!is.null(weights)), buffer_columns = 0L,
            threads = fit_threads(ctl$threads), pfl1_schedule = as.integer(is.matrix(d$pf1)),
            lam2_schedule = if (is.null(d$lam2.mode)) 0L
                            else match(d$lam2.mode, c("level", "levels", "ratio")) - 1L)
  ropt <- c(lminratio = lminratio, eps_abs = ctl$eps[1L], eps_rel = ctl$eps[2L],
            epscd = ctl$epscd, gamma = ctl$gamma, gap_tol = ctl$gap.tol)
  sparse <- inherits(x, "dgCMatrix")
  in_place <- solver == "cd" && isTRUE(as.logical(ctl$crossover)) && !isFALSE(ctl$screen)
  if (sparse && !in_place && as.double(nrow(x)) * ncol(x) > .Machine$integer.max)
    stop(sprintf(paste0("'x' has %.0f entries (%d x %d): a dense copy of more than 2^31 - 1 ",
                        "is refused; the \"cd\" solver with the crossover and screening on ",
                        "reads the sparse matrix in place"),
                 as.double(nrow(x)) * ncol(x), nrow(x), ncol(x)), call. = FALSE)
  sigma <- rep_len(as.double(sigma), nlambda)
  out <- .Call("kestav_path_call", if (sparse) x@x else x, if (sparse) x@p else NULL,
               if (sparse) x@i else NULL, dim(x), as.double(ys),
               if (is.null(weights)) 0 else as.double(weights),
               as.integer(c(length(d$exclude), d$exclude)), as.double(d$pf1),
               as.double(d$pf2), as.integer(iopt[path_layout$iopt]),
               as.double(ropt[path_layout$ropt]), as.double(rep_len(lambdas, nlambda)), sigma,
               as.double(d$tau), as.double(lam2), PACKAGE = "KESTAV")
  interrupted <- identical(out$errflag, error_codes()[["interrupted"]])
  # With on.interrupt = "keep" an interrupted path that finished some fits ends as a
  # path ended early: its fits are returned (the caller notes the interrupt).
  if (interrupted && !(identical(ctl$on.interrupt, "keep") && !lamonly && out$nfit > 0L))
    signal_interrupt()
  stored <- if (lamonly) 0L else out$nfit
  per_fit <- function(v, names) {
    m <- matrix(v, length(names))[, seq_len(stored), drop = FALSE]
    stats::setNames(lapply(seq_along(names), function(k) m[k, ]), names)
  }
  list(nfit = out$nfit, b0 = out$b0, beta = out$beta, betaidx = out$betaidx,
       betacnt = out$betacnt, lamout = out$lamout, sigma = sigma,
       fits = c(per_fit(out$fit_int, path_layout$fit_int),
                per_fit(out$fit_real, path_layout$fit_real)),
       info = stats::setNames(as.list(out$info), path_layout$info), errflag = out$errflag,
       interrupted = interrupted)
}
