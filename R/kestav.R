# Fitting a penalized quantile-regression path: argument checks, the call of the compiled
# routine kestav_path_, and the conversion of its compressed result into an R object.
#
# The routine is called through .Call (path_call in R/engine.R, src/host/rcall.cpp), which
# never writes R's vectors: the design is read in place whenever kestav_path_design_ can fit
# the call and copied once otherwise (kestav_path_ prepares its design in place), the
# factor vectors the routine clamps are copied, and the results come back in new vectors.
# So the caller's objects are never touched.

# Solver settings in one place; their defaults and the experiment behind them are
# documented in kestav.control.Rd (figures in doc/defaults.md). The default of epscd follows
# eps: when the inner coordinate descent stops coarser than the ADMM stopping rule asks
# for, the rule is never met and the path runs into maxiter at its small lambdas.
# crossover, max.pivots, gap.tol, screen and early.stop are the extended routine's
# settings; crossover = FALSE gives the fits of qraenet_ and qraenetv_.
kestav.control <- function(sigma = NULL, eps = c(3e-6, 3e-6), epscd = NULL, gamma = 1,
                           maxiter = NULL, scale.y = TRUE, crossover = TRUE,
                           max.pivots = 10000L, gap.tol = 1e-9, screen = TRUE,
                           early.stop = FALSE, threads = 0L, on.interrupt = c("stop", "keep"),
                           row.blocks = 1e5) {
  if (!is.null(sigma)) {
    check_real(sigma, "sigma", len = NA)
    if (any(sigma <= 0)) stop("'sigma' must be positive", call. = FALSE)
  }
  check_real(eps, "eps", len = 2L)
  if (any(eps <= 0)) stop("'eps' must hold two positive tolerances", call. = FALSE)
  if (is.null(epscd)) epscd <- default_epscd(eps)
  check_real(epscd, "epscd")
  if (epscd < option_bound("epscd"))
    stop(sprintf("'epscd' must be at least %g", option_bound("epscd")), call. = FALSE)
  check_real(gamma, "gamma")
  if (gamma <= 0) stop("'gamma' must be positive", call. = FALSE)
  if (!is.null(maxiter)) maxiter <- check_count(maxiter, "maxiter", min = 1L)
  check_flag(scale.y, "scale.y")
  check_flag(crossover, "crossover")
  max.pivots <- check_count(max.pivots, "max.pivots", min = 0L)
  check_real(gap.tol, "gap.tol")
  if (gap.tol <= 0) stop("'gap.tol' must be positive", call. = FALSE)
  check_flag(screen, "screen")
  check_flag(early.stop, "early.stop")
  on.interrupt <- match_choice(on.interrupt, c("stop", "keep"), "on.interrupt")
  threads <- check_count(threads, "threads", min = 0L)
  if (!is.numeric(row.blocks) || length(row.blocks) != 1L || is.na(row.blocks) ||
      row.blocks < 2)
    stop("'row.blocks' must be a number of rows of at least 2, or Inf", shown_value(row.blocks),
         call. = FALSE)
  structure(list(sigma = sigma, eps = as.double(eps), epscd = as.double(epscd),
                 gamma = as.double(gamma), maxiter = maxiter, scale.y = scale.y,
                 crossover = crossover, max.pivots = max.pivots,
                 gap.tol = as.double(gap.tol), screen = screen, early.stop = early.stop,
                 threads = threads, on.interrupt = on.interrupt,
                 row.blocks = as.double(row.blocks)),
            class = "kestav.control")
}

# One tenth of the absolute ADMM tolerance, squared (the inner loop compares squared
# changes), and never below the smallest value the routine accepts.
default_epscd <- function(eps) max((eps[1L] / 10)^2, option_bound("epscd"))

# The per-lambda ADMM penalty when the user gives none, in the units of the response the
# routine sees (unit mean absolute deviation when scale.y is on): sigma = 3 / nobs for the
# coordinate-descent solver, and the proximal weight 0.01 * nobs (the routine uses
# 0.01 * nobs / eigmax) for the linearized one.
default_sigma <- function(solver, nobs) {
  if (solver == "cd") 3 / nobs else 0.01 * nobs
}

# The iteration limit per lambda when the user gives none: the linearized solver needs
# many more, but much cheaper, iterations than the coordinate-descent one.
default_maxiter <- function(solver) if (solver == "cd") 100000L else 1000000L

# The control settings with the solver's defaults filled in where the user gave none.
solver_control <- function(control, solver) {
  if (is.null(control$maxiter)) control$maxiter <- default_maxiter(solver)
  control
}

# One function for both interfaces: the matrix interface kestav(x, y, ...) and, when the
# first argument (or 'formula') is a formula, the formula interface kestav(formula, data,
# ...) of formula.R, which reads weights, offset, subset and na.action in 'data' as lm()
# does. It is no S3 generic, so that kestav.control() and kestav.taus() are not taken for
# methods of it.
kestav <- function(x, y, tau = 0.5, lam2 = 0, nlambda = 100L,
                   lambda.min.ratio = if (nobs > nvars) 1e-4 else 0.05, lambda = NULL,
                   penalty.factor = rep(1, nvars), pf2 = rep(1, nvars), exclude = NULL,
                   standardize = TRUE, intercept = TRUE, solver = c("cd", "linearized"),
                   dfmax = nvars + 1L, pmax = nvars, control = kestav.control(),
                   trace = FALSE, weights = NULL, offset = NULL, alpha = NULL,
                   keep.data = TRUE, progress = interactive(), formula, data, subset,
                   na.action, contrasts = NULL, penalty = c("lasso", "scad", "mcp"),
                   concavity = NULL, lla.steps = 1L) {
  # Rows held by shards (kestav.shards()) are fitted where they are: shards.R.
  if (!missing(x) && inherits(x, "kestav.shards")) {
    cl <- match.call()
    cl[[1L]] <- kestav_shards_path
    return(eval(cl, parent.frame()))
  }
  if (formula_requested(missing(x), if (!missing(x)) x, match.call()))
    return(eval(formula_redirect(match.call(), "kestav"), parent.frame()))
  given <- list(data = !missing(data), subset = !missing(subset),
                na.action = !missing(na.action), contrasts = !is.null(contrasts))
  if (any(unlist(given)))
    stop(sprintf("%s belong%s to the formula interface kestav(formula, data, ...)",
                 paste(sQuote(names(given)[unlist(given)]), collapse = ", "),
                 if (sum(unlist(given)) > 1L) "" else "s"), call. = FALSE)
  this.call <- match.call()
  penalty <- check_penalty(penalty, concavity, lla.steps)  # penalty.R
  x_given <- x
  inp <- as_inputs(x, y, solver)
  x <- inp$x
  nobs <- nrow(x)
  nvars <- ncol(x)
  check_flag(keep.data, "keep.data")
  cols <- design_names(x)
  penalty.factor <- factors_by_name(penalty.factor, cols, "penalty.factor")
  exclude <- exclude_by_name(exclude, cols)
  offset <- check_offset(offset, nobs)
  # The check loss of y - offset - b0 - x'beta is that of the working response y - offset.
  yw <- if (is.null(offset)) inp$y else inp$y - offset
  glmnet_mix <- !is.null(alpha)
  if (glmnet_mix) {
    alpha <- check_alpha(alpha, lam2, is.null(lambda))
    # glmnet's penalty factor multiplies both parts of its penalty.
    if (missing(pf2)) pf2 <- penalty.factor
    if (penalty$name != "lasso" && alpha < 1)
      stop("'penalty' = \"", penalty$name, "\" takes no 'alpha' below 1", call. = FALSE)
  }
  pf2 <- factors_by_name(pf2, cols, "pf2")
  delayed <- missing(progress) || isTRUE(attr(progress, "delayed"))
  d <- check_path_args(x, yw, tau, lam2, nlambda, lambda.min.ratio, lambda,
                       penalty.factor, pf2, exclude, standardize, intercept, dfmax, pmax,
                       control, trace, weights = weights, progress = progress)
  d$progress <- progress_code(progress, delayed)
  # The data stay in the fit for exact refits, fitted() and residuals(). A double matrix
  # is kept as the caller's object, so that the fit shares its memory instead of holding
  # a copy with generated column names. The names are there even when empty, so that
  # fit$x never matches another element partially (fit$xlevels of a formula fit).
  with_data <- function(fit) {
    fit$names.given <- !is.null(colnames(x_given))
    fit[c("x", "y", "weights", "offset")] <- if (keep.data) {
      list(if (is.matrix(x_given) && is.double(x_given)) x_given else x, inp$y, weights,
           offset)
    } else {
      list(NULL)
    }
    fit$call <- this.call
    fit
  }
  # Very tall data: the path over the rows as one block (shards.R), where it applies: the
  # lasso (the LLA steps run on the engine's path), and rows that are not mostly ties (the
  # engine merges those into weighted rows, far cheaper than bands of degenerate rows).
  # Identical rows are merged once, when first needed: the tall route's choice, the lasso
  # path and every LLA step take the same merge (of the rescaled design where it differs).
  delayedAssign("tied", tied_rows_of(x, yw, d))
  if (penalty$name == "lasso" && tall_route_applies(x, d, inp$solver, glmnet_mix, control) &&
      is.null(tied)) {
    fit <- tall_path(x, inp$y, weights, offset, d, inp$solver, penalty.factor, pf2, exclude,
                     lam2, lambda.min.ratio, lambda, control)
    if (!is.null(fit)) return(with_data(fit))
  }
  scaled <- rescale_extreme(x, standardize)
  if (!is.null(scaled$divisor)) delayedAssign("tied", tied_rows_of(scaled$x, yw, d))
  fit <- if (glmnet_mix && alpha < 1) fit_mixed_path(scaled$x, yw, d, inp$solver, alpha)
         else fit_path(scaled$x, yw, d, inp$solver, merged = tied)
  # Folded concave penalties: LLA steps from the lasso path (penalty.R).
  if (penalty$name != "lasso")
    fit <- lla_path(fit, scaled$x, yw, d, inp$solver, penalty, merged = tied)
  fit <- unscale_fit(fit, scaled$divisor)
  fit["alpha"] <- list(alpha)
  fit$control <- solver_control(d$control, inp$solver)
  fit$has.offset <- !is.null(offset)
  fit$has.weights <- !is.null(weights)
  with_data(fit)
}

# ---------------------------------------------------------------------------------------
# Conversions and checks of the arguments. Every error names the argument.

# The design, the response and the solver of kestav() and kestav.taus(), checked.
as_inputs <- function(x, y, solver) {
  solver <- tryCatch(match.arg(solver, c("cd", "linearized")), error = function(e)
    stop("'solver' must be \"cd\" or \"linearized\"", shown_value(solver), call. = FALSE))
  x <- as_design(x)
  list(x = x, y = as_response(y, nrow(x)), solver = solver)
}

# A double matrix stays the caller's object (no copy: the engine reads it in place), a
# dgCMatrix stays sparse and any other Matrix becomes one.
as_design <- function(x) {
  if (inherits(x, "Matrix")) return(as_sparse_design(x))
  if (is.data.frame(x)) {
    ok <- vapply(x, function(v) is.numeric(v) && is.null(dim(v)), logical(1))
    if (!all(ok))
      stop(sprintf("'x': column %s of the data frame is not numeric",
                   sQuote(names(x)[which(!ok)[1L]])), call. = FALSE)
    x <- as.matrix(x)
  }
  if (!is.matrix(x) || !is.numeric(x))
    stop("'x' must be a numeric matrix, a data frame of numeric columns or a Matrix object",
         call. = FALSE)
  if (nrow(x) < 2L) stop("'x' must have at least two observations (rows)", call. = FALSE)
  if (ncol(x) < 1L) stop("'x' must have at least one predictor (column)", call. = FALSE)
  # range() finds NA and infinite values in one pass without a logical copy of x.
  if (anyNA(x) || !all(is.finite(range(x))))
    stop("'x' contains NA, NaN or infinite values", call. = FALSE)
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}

as_sparse_design <- function(x) {
  if (!inherits(x, "dgCMatrix")) {
    x <- tryCatch(methods::as(methods::as(methods::as(x, "CsparseMatrix"), "generalMatrix"),
                              "dMatrix"),
                  error = function(e) stop("'x': this Matrix class cannot be made a dgCMatrix",
                                           call. = FALSE))
  }
  if (nrow(x) < 2L) stop("'x' must have at least two observations (rows)", call. = FALSE)
  if (ncol(x) < 1L) stop("'x' must have at least one predictor (column)", call. = FALSE)
  problem <- sparse_layout_problem(x)
  if (!is.null(problem)) stop(sprintf("'x' is not a valid dgCMatrix: %s", problem), call. = FALSE)
  if (length(x@x) && (anyNA(x@x) || !all(is.finite(range(x@x)))))
    stop("'x' contains NA, NaN or infinite values", call. = FALSE)
  x
}

# What is wrong with the slots of a dgCMatrix, or NULL when they form a consistent
# compressed-column layout: ncol + 1 column starts from 0, never decreasing, up to the entry
# count; as many row indices as values; every row index in 0 ... nrow - 1 and increasing
# within its column. Slots assigned with @<- are never validated by the Matrix package, and
# the engine would read such a layout out of bounds. Nothing here copies the matrix beyond
# one vector of row-index differences.
sparse_layout_problem <- function(x) {
  p <- x@p
  i <- x@i
  nnz <- length(i)
  if (length(p) != ncol(x) + 1L)
    return(sprintf("%d column starts for %d columns (need ncol + 1)", length(p), ncol(x)))
  if (anyNA(p) || p[1L] != 0L) return("the column starts do not begin at 0")
  if (is.unsorted(p)) return("the column starts decrease")
  if (p[length(p)] != nnz)
    return(sprintf("the column starts end at %d but there are %d row indices", p[length(p)], nnz))
  if (length(x@x) != nnz)
    return(sprintf("%d values for %d row indices", length(x@x), nnz))
  if (nnz == 0L) return(NULL)
  if (anyNA(i) || min(i) < 0L || max(i) >= nrow(x))
    return(sprintf("row indices outside 0 ... %d", nrow(x) - 1L))
  # Within a column the row indices increase strictly; the steps from one column's last
  # entry to the next one's first (at the 0-based positions p[2 ... ncol] - 1 of diff(i))
  # may go down.
  step_up <- diff(i) > 0L
  starts <- p[-c(1L, length(p))]
  starts <- starts[starts >= 1L & starts < nnz]
  step_up[starts] <- TRUE
  if (!all(step_up)) {
    k <- which(!step_up)[1L]
    return(sprintf("row indices unsorted or repeated in column %d",
                   findInterval(k, p)))
  }
  NULL
}

# x %*% beta as a dense matrix, for a sparse beta. A base matrix x meets a dense beta
# (nvars x fits), as the Matrix method for a base matrix times a dgCMatrix would first copy
# x; a Matrix x keeps its own product.
design_product <- function(x, beta) {
  if (is.matrix(x)) x %*% as.matrix(beta) else as.matrix(x %*% beta)
}

# The names of the design's columns: its own, or V1, V2, ... when it has none.
design_names <- function(x) {
  names <- colnames(x)
  if (is.null(names)) paste0("V", seq_len(ncol(x))) else names
}

as_response <- function(y, nobs) {
  if (is.matrix(y) || is.data.frame(y)) {
    if (NCOL(y) != 1L) stop("'y' must be a vector or a one-column matrix", call. = FALSE)
    y <- y[, 1L, drop = TRUE]
  }
  if (!is.numeric(y) || !is.null(dim(y)))
    stop("'y' must be a numeric vector", call. = FALSE)
  if (length(y) != nobs)
    stop(sprintf("'y' has length %d but 'x' has %d rows", length(y), nobs), call. = FALSE)
  if (anyNA(y) || any(!is.finite(y)))
    stop("'y' contains NA, NaN or infinite values", call. = FALSE)
  as.double(y)
}

check_real <- function(v, name, len = 1L) {
  if (!is.numeric(v) || (!is.na(len) && length(v) != len) || length(v) == 0L)
    stop(sprintf("'%s' must be %s%s", name,
                 if (is.na(len)) "a numeric vector" else if (len == 1L) "a number"
                 else sprintf("a numeric vector of length %d", len), shown_value(v)),
         call. = FALSE)
  if (anyNA(v) || any(!is.finite(v)))
    stop(sprintf("'%s' must be finite (no NA, NaN or Inf)", name), call. = FALSE)
  invisible(v)
}

check_count <- function(v, name, min = 0L) {
  if (!is.numeric(v) || length(v) != 1L || is.na(v) || !is.finite(v) || v != round(v) ||
      v < min || v > .Machine$integer.max)
    stop(sprintf("'%s' must be a whole number of at least %d%s", name, min, shown_value(v)),
         call. = FALSE)
  as.integer(v)
}

# match.arg() with an error that names the argument; a unique abbreviation is accepted.
match_choice <- function(arg, choices, name) {
  if (identical(arg, choices)) return(choices[1L])
  k <- if (is.character(arg) && length(arg) == 1L && !is.na(arg)) pmatch(arg, choices)
       else NA_integer_
  if (is.na(k))
    stop(sprintf("'%s' must be one of %s%s", name,
                 paste0("\"", choices, "\"", collapse = ", "), shown_value(arg)), call. = FALSE)
  choices[k]
}

# An offset: one finite number per observation, added to the linear predictor.
check_offset <- function(offset, nobs) {
  if (is.null(offset)) return(NULL)
  if (is.matrix(offset) && ncol(offset) == 1L) offset <- offset[, 1L]
  if (!is.numeric(offset) || !is.null(dim(offset)))
    stop("'offset' must be a numeric vector", call. = FALSE)
  if (length(offset) != nobs)
    stop(sprintf("'offset' has length %d but there are %d observations", length(offset), nobs),
         call. = FALSE)
  if (anyNA(offset) || any(!is.finite(offset)))
    stop("'offset' contains NA, NaN or infinite values", call. = FALSE)
  as.double(offset)
}

# Observation weights: non-negative, finite, one per observation, not all 0.
check_weights <- function(weights, nobs) {
  if (is.null(weights)) return(NULL)
  if (is.matrix(weights) && ncol(weights) == 1L) weights <- weights[, 1L]
  if (!is.numeric(weights) || !is.null(dim(weights)))
    stop("'weights' must be a numeric vector", call. = FALSE)
  if (length(weights) != nobs)
    stop(sprintf("'weights' has length %d but there are %d observations", length(weights),
                 nobs), call. = FALSE)
  if (anyNA(weights)) stop("'weights' contains NA or NaN values", call. = FALSE)
  if (any(!is.finite(weights))) stop("'weights' contains infinite values", call. = FALSE)
  if (any(weights < 0)) stop("'weights' must be non-negative", call. = FALSE)
  if (!any(weights > 0)) stop("'weights' are all 0", call. = FALSE)
  as.double(weights)
}

# The weights as the engine takes them, or NULL for the unweighted problem. Only their
# ratios matter, as the loss is divided by their sum; they are passed summing to nobs, so
# that the loss has the scale (1/n) sum_i rho_tau(r_i) of an unweighted fit. Equal weights
# are the unweighted problem and are passed as none.
engine_weights <- function(weights, nobs) {
  if (is.null(weights) || all(weights == weights[1L])) return(NULL)
  if (!"weights" %in% names(formals(path_call)))
    stop("'weights': the compiled engine of this build does not take observation weights",
         call. = FALSE)
  weights * (nobs / sum(weights))
}

# glmnet's mixing parameter: the penalty lambda * (alpha |b|_1 + (1 - alpha) / 2 |b|^2).
check_alpha <- function(alpha, lam2, computed) {
  check_real(alpha, "alpha")
  if (alpha < 0 || alpha > 1) stop("'alpha' must lie in [0, 1]", call. = FALSE)
  if (lam2 != 0)
    stop("give either 'alpha' (the quadratic level follows lambda) or 'lam2' (one fixed ",
         "quadratic level), not both", call. = FALSE)
  if (alpha == 0 && computed)
    stop("'alpha' = 0 leaves no L1 penalty to compute a lambda sequence from; supply ",
         "'lambda' or use 'lam2'", call. = FALSE)
  as.double(alpha)
}

# glmnet's convention: penalty factors rescaled to sum to the number of predictors, so
# that lambda keeps its meaning whatever their overall size (factors of 2 everywhere give
# the fits of factors of 1). A vector without a positive entry is left to the checks.
rescale_factors <- function(f) {
  total <- sum(f)
  if (total > 0) f * (length(f) / total) else f
}

check_flag <- function(v, name) {
  if (!is.logical(v) || length(v) != 1L || is.na(v))
    stop(sprintf("'%s' must be TRUE or FALSE%s", name, shown_value(v)), call. = FALSE)
  invisible(v)
}

# The value a message refuses, briefly: ", not <value>" for a short atomic value, the
# class and length otherwise.
shown_value <- function(v) {
  if (is.null(v)) return(", not NULL")
  if (is.atomic(v) && is.null(dim(v)) && length(v) >= 1L && length(v) <= 3L) {
    txt <- if (is.character(v)) encodeString(v, quote = "\"") else format(v, digits = 4)
    return(sprintf(", not %s", paste(txt, collapse = ", ")))
  }
  sprintf(", not a %s of length %d", class(v)[1L], length(v))
}

# Checks everything the routines would otherwise misread or stumble over and returns the
# settings in the form the routines take.
check_path_args <- function(x, y, tau, lam2, nlambda, lambda.min.ratio, lambda,
                            penalty.factor, pf2, exclude, standardize, intercept, dfmax, pmax,
                            control, trace, weights = NULL, progress = FALSE,
                            glmnet = TRUE) {
  nobs <- nrow(x)
  nvars <- ncol(x)
  check_real(tau, "tau")
  if (tau <= 0 || tau >= 1)
    stop(sprintf("'tau' must lie strictly between 0 and 1, not %s", format(tau)), call. = FALSE)
  check_real(lam2, "lam2")
  if (lam2 < 0) stop("'lam2' must be non-negative", call. = FALSE)
  check_flag(standardize, "standardize")
  check_flag(intercept, "intercept")
  check_flag(trace, "trace")
  check_flag(progress, "progress")
  weights <- check_weights(weights, nobs)
  if (!inherits(control, "kestav.control"))
    stop("'control' must be made by kestav.control()", call. = FALSE)

  if (is.null(lambda)) {
    nlambda <- check_count(nlambda, "nlambda", min = 1L)
    check_real(lambda.min.ratio, "lambda.min.ratio")
    if (lambda.min.ratio <= 0 || lambda.min.ratio >= 1)
      stop("'lambda.min.ratio' must lie strictly between 0 and 1", call. = FALSE)
    lambdas <- double(nlambda)
    lminratio <- as.double(lambda.min.ratio)
  } else {
    check_real(lambda, "lambda", len = NA)
    if (any(lambda < 0)) stop("'lambda' must be non-negative", call. = FALSE)
    if (length(lambda) > 1L && any(diff(lambda) >= 0))
      stop("'lambda' must be strictly decreasing", call. = FALSE)
    lambdas <- as.double(lambda)
    nlambda <- length(lambdas)
    lminratio <- 1  # a ratio of 1 makes the routines take the caller's lambdas
  }

  check_real(penalty.factor, "penalty.factor", len = nvars)
  if (any(penalty.factor < 0)) stop("'penalty.factor' must be non-negative", call. = FALSE)
  check_real(pf2, "pf2", len = nvars)
  if (any(pf2 < 0)) stop("'pf2' must be non-negative", call. = FALSE)
  if (glmnet) {
    penalty.factor <- rescale_factors(penalty.factor)
    pf2 <- rescale_factors(pf2)
  }

  if (is.null(exclude) || length(exclude) == 0L) {
    exclude <- integer(0)
  } else {
    if (!is.numeric(exclude) || anyNA(exclude) || any(exclude != round(exclude)))
      stop("'exclude' must be a vector of predictor indices", call. = FALSE)
    if (any(exclude < 1 | exclude > nvars))
      stop(sprintf("'exclude' holds indices outside 1 ... %d", nvars), call. = FALSE)
    exclude <- sort(unique(as.integer(exclude)))
  }

  dfmax <- check_count(dfmax, "dfmax", min = 0L)
  pmax <- min(check_count(pmax, "pmax", min = 1L), nvars)
  # A dense design holds at most 2^31 - 1 elements for the routine; a dgCMatrix is checked
  # where the solver is known (path_call), as only a dense copy of it is held to that.
  if (!inherits(x, "dgCMatrix") && as.double(nobs) * nvars > .Machine$integer.max)
    stop(sprintf(paste0("'x' has %.0f entries (%d x %d), more than the 2^31 - 1 that .C() ",
                        "can pass to the compiled routine"), as.double(nobs) * nvars, nobs,
                 nvars), call. = FALSE)
  # R allocates the result arrays before the routine runs (and zero-fills them, so that
  # an over-committing system may kill the session rather than refuse): they are held to
  # 2 GiB in all.
  out_bytes <- as.double(nlambda) * (8 * (pmax + 7) + 4 * 4)
  if (out_bytes > max_result_bytes)
    stop(sprintf(paste0("'nlambda' and 'pmax': the results of %.0f lambdas with pmax = %d ",
                        "need %.3g GiB, more than the 2 GiB KESTAV allocates for them; use ",
                        "fewer lambdas or a smaller pmax"), as.double(nlambda), pmax,
                 out_bytes / 2^30), call. = FALSE)

  # With every quadratic factor 0 the quadratic part vanishes whatever lam2 is; the
  # routine insists on one positive factor, so the same problem is passed as lam2 = 0.
  if (all(pf2 == 0)) {
    lam2 <- 0
    pf2 <- rep(1, nvars)
  }

  sigma <- control$sigma
  if (!is.null(sigma) && !(length(sigma) %in% c(1L, nlambda)))
    stop(sprintf("'sigma' in 'control' must have length 1 or %d (one per lambda)", nlambda),
         call. = FALSE)

  list(tau = as.double(tau), lam2 = as.double(lam2), nlambda = nlambda,
       lminratio = lminratio, lambdas = lambdas, computed = is.null(lambda),
       pf1 = as.double(penalty.factor), pf2 = as.double(pf2), exclude = exclude,
       standardize = standardize, intercept = intercept, dfmax = dfmax, pmax = pmax,
       control = control, trace = trace, progress = progress,
       weights = engine_weights(weights, nobs))
}

# The response as the routine sees it: centred by its median when there is an intercept
# (which absorbs the shift) and divided by its mean absolute deviation from the median
# (scale.y), both weighted when there are weights. The problem is equivariant in both,
# while the ADMM penalty and the tolerances act in the units of the response; the fit is
# mapped back by a0 = s * b0 + m, beta = s * b.
response_transform <- function(y, intercept, scale.y, weights = NULL) {
  if (is.null(weights)) {
    med <- stats::median(y)
    s <- mean(abs(y - med))
  } else {
    med <- weighted_quantile(y, weights, 0.5)
    s <- sum(weights * abs(y - med)) / sum(weights)
  }
  if (!scale.y || !is.finite(s) || s <= 0) s <- 1
  list(m = if (intercept) med else 0, s = s)
}

# A weighted tau-quantile of v: a minimizer q of sum_i w_i rho_tau(v_i - q). Where the
# minimizers form an interval (the cumulative weight reaches tau * sum(w) exactly at a data
# point) it is the interval's midpoint, so that equal weights give stats::median at
# tau = 0.5 and whole-number weights the median of the data with rows repeated.
weighted_quantile <- function(v, w, tau) {
  keep <- w > 0
  v <- v[keep]
  w <- w[keep]
  o <- order(v)
  v <- v[o]
  cw <- cumsum(w[o])
  target <- tau * cw[length(cw)]
  slack <- 1e-12 * cw[length(cw)]
  lo <- v[which(cw >= target - slack)[1L]]
  hi <- v[which(cw > target + slack)[1L]]
  if (is.na(hi)) hi <- lo
  (lo + hi) / 2
}

# The call with the settings of d on the transformed response; the results of the
# routine (see path_call) and the transformation.
# The rows of a dense design merged where that pays: rows equal in x and in the working
# response y become their first one, with the total weight of the group (weights NULL:
# 1 each). NULL when fewer than a quarter of the rows are repeats, for a sparse design, or
# when the design has more columns than a tied design commonly has. Candidates are the rows
# equal in a fixed linear combination of their entries; the groups are then checked entry
# by entry, and any mismatch leaves the rows as they are.
tied_row_primes <- local({
  v <- 2:400
  v[vapply(v, function(k) all(k %% seq_len(floor(sqrt(k)))[-1L] != 0), logical(1))]
})
merge_tied_rows <- function(x, y, weights, max_columns = 64L) {
  if (!is.matrix(x) || ncol(x) > max_columns || nrow(x) < 8L) return(NULL)
  # Square roots of distinct primes: no whole-number combination of them vanishes, so
  # rows of small integers (the common tied design) differ in the key unless equal.
  roots <- sqrt(tied_row_primes[seq_len(ncol(x) + 1L)])
  key <- drop(x %*% roots[-1L]) + roots[1L] * y
  first <- !duplicated(key)
  if (sum(first) > 0.75 * nrow(x)) return(NULL)
  group <- match(key, key[first])
  rep_row <- which(first)[group]
  if (!identical(y, y[rep_row]) || !all(x == x[rep_row, , drop = FALSE])) return(NULL)
  w <- if (is.null(weights)) rep(1, nrow(x)) else weights
  list(x = x[first, , drop = FALSE], y = y[first],
       weights = as.double(rowsum(w, group, reorder = FALSE)))
}

# The rows merge_tied_rows() merges for a path with the settings d (none without the
# crossover: the plain ADMM fits are those of the rows as given).
tied_rows_of <- function(x, y, d) {
  if (isTRUE(d$control$crossover)) merge_tied_rows(x, y, d$weights)
}

solve_path <- function(x, y, d, solver, lamonly = FALSE, nlambda = d$nlambda,
                       lminratio = d$lminratio, lambdas = d$lambdas,
                       merged = tied_rows_of(x, y, d)) {
  ctl <- d$control
  tr <- response_transform(y, d$intercept, ctl$scale.y, d$weights)
  # Identical observations have identical residuals at every fit: one row carrying their
  # total weight (`merged`) has the same loss, and pivots on tied rows are degenerate ones.
  if (!is.null(merged)) {
    x <- merged$x
    y <- merged$y
    d$weights <- merged$weights
  }
  sigma <- if (is.null(ctl$sigma)) default_sigma(solver, nrow(x)) else ctl$sigma
  # Dividing y by s divides b0 and beta by s at the same lambda when lam2 is multiplied
  # by s: the check loss and the L1 term are homogeneous of degree 1, the quadratic of 2.
  ys <- (y - tr$m) / tr$s
  out <- if (is.null(d$weights)) {
    path_call(x, ys, d, solver, d$lam2 * tr$s, sigma, lamonly = lamonly, nlambda = nlambda,
              lminratio = lminratio, lambdas = lambdas)
  } else {
    path_call(x, ys, d, solver, d$lam2 * tr$s, sigma, lamonly = lamonly, nlambda = nlambda,
              lminratio = lminratio, lambdas = lambdas, weights = d$weights)
  }
  out$transform <- tr
  out$sigma.given <- sigma
  # The merged rows, whose weighted loss is the loss of the rows as given.
  out$rows <- merged
  out
}

# The errflag of a path call (solve_path's out) as fit_path reports it: an error where no
# stored fit is valid, a warning where the path ended early. Returns the code, 0 for a kept
# interrupt (no early end of the path: note_interrupt() reports it).
path_errflag <- function(out, d) {
  err <- out$errflag
  if (!keeps_fits(err) || (err != 0L && out$nfit == 0L))
    stop(describe_error(err, d, out$info), call. = FALSE)
  if (isTRUE(out$interrupted)) err <- 0L
  if (err < 0L) warning(describe_error(err, d, out$info), call. = FALSE)
  err
}

# The nonzero coefficients of the stored fits `keep` in the compressed layout of a path
# call, on the scale of the response (s): predictor i, fit j and value x. Fit m holds
# betacnt[m] coefficients, the k-th of predictor betaidx[k], in column m of the pmax rows.
path_entries <- function(out, keep, pmax, s) {
  cnt <- out$betacnt[keep]
  k <- sequence(cnt)
  cols <- rep(keep, cnt)
  vals <- matrix(out$beta, pmax)[cbind(k, cols)] * s
  nz <- vals != 0
  list(i = out$betaidx[k][nz], j = cols[nz], x = vals[nz])
}

fit_path <- function(x, y, d, solver, warn = TRUE, merged = tied_rows_of(x, y, d)) {
  nobs <- nrow(x)
  nvars <- ncol(x)
  d$control <- solver_control(d$control, solver)
  ctl <- d$control
  out <- solve_path(x, y, d, solver, merged = merged)
  err <- path_errflag(out, d)
  interrupted <- isTRUE(out$interrupted)
  nfit <- out$nfit
  info <- out$info
  s <- out$transform$s

  keep <- seq_len(nfit)
  lambda <- out$lamout[keep]
  # lamout(1) of a computed sequence holds the placeholder 9.9e30; the largest useful
  # lambda, at which every penalized coefficient is already 0, replaces it.
  if (d$computed) {
    check_lambda_max(info)
    lambda[1L] <- info$lambda_max
  }

  e <- path_entries(out, keep, d$pmax, s)
  beta <- Matrix::sparseMatrix(i = e$i, j = e$j, x = e$x, dims = c(nvars, nfit),
                               dimnames = list(design_names(x), paste0("s", keep - 1L)))
  a0 <- out$b0[keep] * s + out$transform$m
  names(a0) <- colnames(beta)

  # The linearized solver uses the ADMM penalty sigma / eigmax.
  sigma.used <- rep_len(as.double(out$sigma.given), length(out$lamout))[keep]
  eigmax <- if (solver == "linearized") info$eigmax else NA_real_
  if (solver == "linearized") sigma.used <- sigma.used / eigmax
  fits <- out$fits
  fit <- list(a0 = a0, beta = beta, lambda = lambda,
              df = as.integer(Matrix::colSums(beta != 0)), dim = dim(beta), nobs = nobs,
              tau = d$tau, lam2 = d$lam2,
              loss = if (is.null(out$rows)) in_sample_loss(x, y, a0, beta, d$tau, d$weights)
                     else in_sample_loss(out$rows$x, out$rows$y, a0, beta, d$tau,
                                         out$rows$weights),
              gap = fits$gap[keep] * s, exact = fits$exact[keep] == 1L,
              pivots = fits$pivots[keep], iterations = fits$iterations[keep],
              working.set = fits$working_set[keep], kkt.rounds = fits$kkt_rounds[keep],
              objective = fits$objective[keep] * s, niter = as.integer(info$niter),
              errflag = err, solver = solver, lambda.computed = d$computed,
              settings = list(sigma = sigma.used, eps = c(info$eps_abs, info$eps_rel),
                              epscd = ctl$epscd, gamma = ctl$gamma, maxiter = ctl$maxiter,
                              scale.y = s, shift.y = out$transform$m, eigmax = eigmax,
                              lambda.min.ratio = if (!d$computed) NA_real_
                                                 else if (d$nlambda == 1L) d$lminratio
                                                 else info$lminratio,
                              crossover = ctl$crossover, max.pivots = ctl$max.pivots,
                              screen = !isFALSE(ctl$screen),
                              early.stop = isTRUE(ctl$early.stop),
                              gap.tol = ctl$gap.tol,
                              standardize = d$standardize, intercept = d$intercept,
                              penalty.factor = d$pf1, pf2 = d$pf2, exclude = d$exclude,
                              dfmax = d$dfmax, pmax = d$pmax))
  fit <- add_null_loss(fit, y, d)
  class(fit) <- "kestav"
  if (interrupted) fit <- note_interrupt(fit, d$nlambda)
  if (warn) warn_uncertified(fit)
  fit
}

# An interrupted path kept (on.interrupt = "keep"): its finished fits, marked and noted.
note_interrupt <- function(fit, nlambda) {
  fit$interrupted <- TRUE
  warning(sprintf(paste0("interrupted at lambda %d of %d; the %d finished fit%s %s returned ",
                         "(on.interrupt = \"keep\")"), length(fit$lambda) + 1L, nlambda,
                  length(fit$lambda), if (length(fit$lambda) == 1L) "" else "s",
                  if (length(fit$lambda) == 1L) "is" else "are"),
          call. = FALSE)
  fit
}

# glmnet's mixed penalty lambda * (alpha sum_j pf_j |b_j| + (1 - alpha) / 2 sum_j pf2_j b_j^2):
# the engine's L1 level is lambda * alpha and its quadratic level moves with it, which its
# penalty schedule follows along one path, each fit warm from the one before. A computed
# sequence is the engine's on the L1 level (its lambda_max, divided by alpha, is glmnet's:
# the quadratic part has no slope at 0) with the level (1 - alpha) / alpha times it; the
# caller's lambdas give their levels one by one (alpha = 0 leaves no L1 level to scale).
# The engine ends the path by its dfmax and pmax rules as for any path.
fit_mixed_path <- function(x, y, d, solver, alpha) {
  l1 <- d
  if (d$computed) {
    l1$lam2 <- (1 - alpha) / alpha
    l1$lam2.mode <- "ratio"
  } else {
    l1$lambdas <- d$lambdas * alpha
    l1$lam2 <- d$lambdas * (1 - alpha)
    l1$lam2.mode <- "levels"
  }
  fit <- fit_path(x, y, l1, solver, warn = FALSE)
  fit$lambda <- fit$lambda / alpha
  if (!d$computed) fit$lambda <- d$lambdas[seq_along(fit$lambda)]
  # One fixed quadratic level, as lam2 means elsewhere, there is not; each fit's own is in
  # lam2.path.
  fit$lam2 <- NA_real_
  fit$lam2.path <- fit$lambda * (1 - alpha)
  warn_uncertified(fit)
  fit
}

check_loss <- function(u, tau) u * (tau - (u < 0))

# The mean check loss of each fit, weighted when there are weights; y is the working
# response (the response less the offset).
in_sample_loss <- function(x, y, a0, beta, tau, weights = NULL) {
  # Only the predictors that some fit holds: along a path on wide data they are a small
  # part of the design.
  held <- which(Matrix::rowSums(beta != 0) > 0)
  if (length(held) < ncol(x)) {
    x <- x[, held, drop = FALSE]
    beta <- beta[held, , drop = FALSE]
  }
  eta <- design_product(x, beta) + rep(a0, each = nrow(x))
  u <- check_loss(y - eta, tau)
  if (is.null(weights)) colMeans(u) else colSums(weights * u) / sum(weights)
}

# The loss of the fit without predictors and the pseudo-R^1 of Koenker and Machado,
# 1 - loss / nullloss, as fit_measures() computes them (measures.R), on the working
# response y.
add_null_loss <- function(fit, y, d) {
  fit$nullloss <- null_loss(y, d$tau, weights = d$weights, intercept = d$intercept)
  fit$dev.ratio <- pseudo_r1(fit$loss, fit$nullloss)
  fit
}

# The certified duality gap relative to the objective (NaN where no gap is known; 0 for a
# zero gap, also at a zero objective, and for the slightly negative gaps of rounding).
relative_gap <- function(gap, objective) {
  ifelse(is.na(gap), NaN, ifelse(gap <= 0, 0, gap / abs(objective)))
}

# A fit counts as converged when it is a certified optimal vertex or its certified gap is
# at most 1e-6 of its objective. Only fits with a known gap can be judged; the others pass.
warn_uncertified <- function(fit, tol = 1e-6) {
  rel <- relative_gap(fit$gap, fit$objective)
  bad <- !fit$exact & !is.na(rel) & rel > tol
  if (any(bad))
    warning(sprintf(paste0("%d of %d fits are neither certified exact nor within a ",
                           "relative duality gap of %g (the worst gap is %.3g of its ",
                           "objective); tighten 'eps' or raise 'maxiter' in ",
                           "kestav.control()"),
                    sum(bad), length(bad), tol, max(rel[bad])), call. = FALSE)
  invisible(bad)
}

# What the routine found about the largest lambda of a computed sequence. lambda_bound is
# the largest value lambda_max can take on the design; 0 means that no usable predictor
# has a positive L1 factor. A lambda_max far below a positive bound means that all
# residuals of the first fit share one sign: the derivative of the check loss is then the
# same for every observation, and on centred predictors its correlation with each of them
# is 0 up to rounding.
check_lambda_max <- function(info) {
  if (info$lambda_max == 0 && !(info$lambda_bound > 0))
    stop("no usable predictor has a positive 'penalty.factor' (every positive factor ",
         "belongs to a constant or excluded predictor, or none is positive), so the L1 ",
         "penalty would act on nothing and every computed lambda after the first would be 0",
         call. = FALSE)
  if (info$lambda_max <= 1e-8 * info$lambda_bound)
    warning(sprintf(paste0("the computed lambda sequence collapsed to (nearly) 0 after its ",
                           "first value (largest lambda %.3g): all residuals of the first ",
                           "fit have the same sign, as happens when 'tau' is close to 0 or ",
                           "1 for the sample size; supply a decreasing sequence in ",
                           "'lambda' instead"), info$lambda_max), call. = FALSE)
  invisible(NULL)
}

# The routine's error codes in words; info is the routine's info array.
describe_error <- function(err, d, info) {
  codes <- error_codes()
  if (err > 0L) {
    alloc <- codes[["alloc_failure"]]
    if (err %% alloc == 0L) {
      k <- err %/% alloc
      bytes <- info$refused_bytes
      why <- if (is.finite(bytes) && bytes > 0)
        sprintf(paste0("one work array of %.3g GiB was refused (out of memory or beyond ",
                       "the 2 GiB per array limit)"), bytes / 2^30)
      else "out of memory or beyond the 2 GiB per array limit"
      return(sprintf("the compiled routine could not obtain %d work array%s: %s (code %d)",
                     k, if (k > 1L) "s" else "", why, err))
    }
    reasons <- c(
      no_usable_predictor = "all predictors are constant or excluded",
      invalid_argument = "the compiled routine refused a setting as out of range",
      no_positive_factor = "no predictor has a positive 'penalty.factor' or a positive 'pf2'",
      eigen_failure = "the largest-eigenvalue computation (LAPACK dsyevr) failed on this design")
    k <- match(err, codes[names(reasons)])
    msg <- if (is.na(k)) "unknown failure of the compiled routine" else reasons[[k]]
    return(sprintf("%s (code %d)", msg, err))
  }
  # A negative code is base - m for the lambda value m, base the nearest of the table's
  # bases above it (kind 2: KESTAV_CODE_BASE).
  table <- library_tables()$codes
  bases <- table$value[table$kind == 2L]
  base <- min(bases[bases > err])
  kind <- table$name[match(base, table$value)]
  m <- base - err
  not_finite <- kind == "fit_not_finite_base"
  buffered <- kind == "set_capacity_exceeded_base"
  where <- sprintf("at lambda %d of %d", m, d$nlambda)
  kept <- if (m == 1L) "no fit was completed" else if (m == 2L) "the first fit is returned"
          else sprintf("the first %d fits are returned", m - 1L)
  if (not_finite)
    return(sprintf(paste0("the coefficients of the fit %s are not finite on the scale of ",
                          "'x' (predictors and response of scales too far apart, or data ",
                          "that are not finite); %s"), where, kept))
  if (buffered)
    return(sprintf(paste0("the working set outgrew the predictors it can hold %s; %s ",
                          "(a larger 'lambda.min.ratio' ends the path sooner)"), where, kept))
  if (kind == "iteration_limit_base")
    return(sprintf("iteration limit of %d reached %s; %s (raise 'maxiter' or change 'sigma' in kestav.control())",
                   d$control$maxiter, where, kept))
  sprintf("more than pmax = %d predictors entered %s; %s (raise 'pmax')", d$pmax, where, kept)
}
