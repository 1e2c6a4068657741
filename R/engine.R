# The one call into the compiled extended path routine, its layouts and its codes.

# The largest total size of the result arrays that R allocates for one call.
max_result_bytes <- 2^31 - 1

# ---------------------------------------------------------------------------------------
# The call of kestav_path_.

# The library's own tables of the extended options and of the errflag codes
# (kestav_options_ and kestav_code_table_, kestav.h), read once per session: a data frame
# of one row per option or code, with the names decoded from their NUL-padded slots.
read_library_table <- function(routine, columns) {
  call <- function(rows, name_size)
    do.call(.C, c(list(routine, sizes = c(rows, name_size), names = raw(rows * name_size)),
                  lapply(columns, function(make) make(rows)), PACKAGE = "KESTAV"))
  sizes <- call(0L, 0L)$sizes
  out <- call(sizes[1L], sizes[2L])
  slots <- matrix(out$names, sizes[2L])
  names <- vapply(seq_len(sizes[1L]), function(r) rawToChar(slots[slots[, r] != 0, r]), "")
  data.frame(name = names, out[names(columns)], stringsAsFactors = FALSE)
}

library_tables <- local({
  tables <- NULL
  function() {
    if (is.null(tables)) {
      tables <<- list(
        options = read_library_table("kestav_options_", list(
          kind = integer, index = integer, lowest = double, highest = double,
          flags = integer, defaults = double)),
        codes = read_library_table("kestav_code_table_", list(
          value = integer, kind = integer, keeps_fits = integer)))
    }
    tables
  }
})

# The names of one option array, in the order of its indices (kind 0: iopt, 1: ropt).
option_names <- function(kind) {
  o <- library_tables()$options
  o <- o[o$kind == kind, ]
  o$name[order(o$index)]
}

# The layouts of the per-fit and info arrays (kestav.h: KESTAV_FIT_* and KESTAV_INFO_*), by
# name in the order of their indices; the option arrays' come from the library's table.
path_layout <- list(
  fit_int = c("iterations", "pivots", "exact", "working_set", "kkt_rounds"),
  fit_real = c("gap", "objective"),
  info = c("lambda_max", "lambda_bound", "lminratio", "eps_abs", "eps_rel", "eigmax",
           "niter", "inner_passes", "refused_bytes"))

# The smallest (or largest) value the routine accepts for an option, from its table.
option_bound <- function(name, side = c("lowest", "highest")) {
  o <- library_tables()$options
  o[[match.arg(side)]][match(name, o$name)]
}

# The routine's error codes by name.
error_codes <- function() {
  codes <- library_tables()$codes
  stats::setNames(codes$value, codes$name)
}

# Whether the fits stored before errflag err are valid (the library's rule, per code in its
# table): 0, every negative code, and the positive codes that say so.
keeps_fits <- function(err) {
  if (err <= 0L) return(TRUE)
  codes <- library_tables()$codes
  isTRUE(codes$keeps_fits[match(err, codes$value)] == 1L)
}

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
               as.double(d$pf2), as.integer(iopt[option_names(0L)]),
               as.double(ropt[option_names(1L)]), as.double(rep_len(lambdas, nlambda)), sigma,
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
