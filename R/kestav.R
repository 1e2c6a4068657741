# Fitting a penalized quantile-regression path: argument checks, the call of the compiled
# entry point, and the conversion of its compressed result into an R object.
#
# The compiled routines overwrite x, pfl1, pfl2, lminratio, eps and sigma in place. .C()
# hands them copies of every argument, so the caller's objects are never touched.

# Solver settings in one place; their defaults and the experiment behind them are
# documented in kestav.control.Rd (figures in doc/defaults.md). The default of epscd follows
# eps: when the inner coordinate descent stops coarser than the ADMM stopping rule asks
# for, the rule is never met and the path runs into maxiter at its small lambdas.
kestav.control <- function(sigma = NULL, eps = c(3e-6, 3e-6), epscd = NULL, gamma = 1,
                           maxiter = NULL, scale.y = TRUE) {
  if (!is.null(sigma)) {
    check_real(sigma, "sigma", len = NA)
    if (any(sigma <= 0)) stop("'sigma' must be positive", call. = FALSE)
  }
  check_real(eps, "eps", len = 2L)
  if (any(eps <= 0)) stop("'eps' must hold two positive tolerances", call. = FALSE)
  if (is.null(epscd)) epscd <- default_epscd(eps)
  check_real(epscd, "epscd")
  if (epscd < 1e-30) stop("'epscd' must be at least 1e-30", call. = FALSE)
  check_real(gamma, "gamma")
  if (gamma <= 0) stop("'gamma' must be positive", call. = FALSE)
  if (!is.null(maxiter)) maxiter <- check_count(maxiter, "maxiter", min = 1L)
  check_flag(scale.y, "scale.y")
  structure(list(sigma = sigma, eps = as.double(eps), epscd = as.double(epscd),
                 gamma = as.double(gamma), maxiter = maxiter, scale.y = scale.y),
            class = "kestav.control")
}

# One tenth of the absolute ADMM tolerance, squared (the inner loop compares squared
# changes), and never below the smallest value the routine accepts.
default_epscd <- function(eps) max((eps[1L] / 10)^2, 1e-30)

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

kestav <- function(x, y, tau = 0.5, lam2 = 0, nlambda = 100L,
                   lambda.min.ratio = if (nobs > nvars) 0.01 else 0.05, lambda = NULL,
                   penalty.factor = rep(1, nvars), pf2 = rep(1, nvars), exclude = NULL,
                   standardize = TRUE, intercept = TRUE, solver = c("cd", "linearized"),
                   dfmax = nvars + 1L, pmax = nvars, control = kestav.control(),
                   trace = FALSE) {
  this.call <- match.call()
  solver <- tryCatch(match.arg(solver), error = function(e)
    stop("'solver' must be \"cd\" or \"linearized\"", call. = FALSE))
  x <- as_design(x)
  nobs <- nrow(x)
  nvars <- ncol(x)
  y <- as_response(y, nobs)
  d <- check_path_args(x, y, tau, lam2, nlambda, lambda.min.ratio, lambda, penalty.factor,
                       pf2, exclude, standardize, intercept, dfmax, pmax, control, trace)
  fit <- fit_path(x, y, d, solver)
  fit$call <- this.call
  fit
}

# ---------------------------------------------------------------------------------------
# Conversions and checks of the arguments. Every error names the argument.

as_design <- function(x) {
  if (inherits(x, "Matrix")) x <- as.matrix(x)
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
  if (anyNA(x) || any(!is.finite(x)))
    stop("'x' contains NA, NaN or infinite values", call. = FALSE)
  if (is.null(colnames(x))) colnames(x) <- paste0("V", seq_len(ncol(x)))
  storage.mode(x) <- "double"
  x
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
    stop(sprintf("'%s' must be %s", name,
                 if (is.na(len)) "a numeric vector" else if (len == 1L) "a number"
                 else sprintf("a numeric vector of length %d", len)), call. = FALSE)
  if (anyNA(v) || any(!is.finite(v)))
    stop(sprintf("'%s' must be finite (no NA, NaN or Inf)", name), call. = FALSE)
  invisible(v)
}

check_count <- function(v, name, min = 0L) {
  if (!is.numeric(v) || length(v) != 1L || is.na(v) || !is.finite(v) || v != round(v) ||
      v < min || v > .Machine$integer.max)
    stop(sprintf("'%s' must be a whole number of at least %d", name, min), call. = FALSE)
  as.integer(v)
}

# match.arg() with an error that names the argument; a unique abbreviation is accepted.
match_choice <- function(arg, choices, name) {
  if (identical(arg, choices)) return(choices[1L])
  k <- if (is.character(arg) && length(arg) == 1L && !is.na(arg)) pmatch(arg, choices)
       else NA_integer_
  if (is.na(k))
    stop(sprintf("'%s' must be one of %s", name,
                 paste0("\"", choices, "\"", collapse = ", ")), call. = FALSE)
  choices[k]
}

check_flag <- function(v, name) {
  if (!is.logical(v) || length(v) != 1L || is.na(v))
    stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
  invisible(v)
}

# Checks everything the routines would otherwise misread or stumble over and returns the
# settings in the form the routines take.
check_path_args <- function(x, y, tau, lam2, nlambda, lambda.min.ratio, lambda,
                            penalty.factor, pf2, exclude, standardize, intercept, dfmax, pmax,
                            control, trace) {
  nobs <- nrow(x)
  nvars <- ncol(x)
  check_real(tau, "tau")
  if (tau <= 0 || tau >= 1) stop("'tau' must lie strictly between 0 and 1", call. = FALSE)
  check_real(lam2, "lam2")
  if (lam2 < 0) stop("'lam2' must be non-negative", call. = FALSE)
  check_flag(standardize, "standardize")
  check_flag(intercept, "intercept")
  check_flag(trace, "trace")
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
  # R allocates the result arrays before the routine runs (and zero-fills them, so that
  # an over-committing system may kill the session rather than refuse): they are held to
  # the 2 GiB that one work array of the routines may take.
  out_bytes <- 8 * as.double(nlambda) * (pmax + 5)
  if (out_bytes > max_work_bytes)
    stop(sprintf(paste0("'nlambda' and 'pmax': the results of %.0f lambdas with pmax = %d ",
                        "need %.3g GiB, more than the 2 GiB KESTAV allows; use fewer lambdas ",
                        "or a smaller pmax"), as.double(nlambda), pmax, out_bytes / 2^30),
         call. = FALSE)

  # A predictor takes part when it has two different values and is not excluded; the
  # routines screen the same way, so the traps below are seen before any call.
  varies <- vapply(seq_len(nvars), function(j) any(x[, j] != x[1L, j]), logical(1))
  usable <- varies
  usable[exclude] <- FALSE
  if (!any(usable))
    stop("all predictors are constant or excluded", call. = FALSE)
  if (!any(usable & penalty.factor > 0))
    stop("no usable predictor has a positive 'penalty.factor' (every positive factor ",
         "belongs to a constant or excluded predictor, or none is positive), so the L1 ",
         "penalty would act on nothing and every computed lambda after the first would be 0",
         call. = FALSE)
  check_work_size(nobs, sum(usable) + intercept, nvars)

  # With every quadratic factor 0 the quadratic part vanishes whatever lam2 is; the
  # routines insist on one positive factor, so the same problem is passed as lam2 = 0.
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
       usable = usable, standardize = standardize, intercept = intercept, dfmax = dfmax,
       pmax = pmax, control = control, trace = trace)
}

# Both solvers keep the usable columns (plus a row of ones for the intercept) in one work
# array; a single work array is limited to 2^31 - 1 bytes, and a larger request comes back
# as the allocation failure 5014 although memory may be plentiful.
max_work_bytes <- 2^31 - 1

check_work_size <- function(nobs, ncols, nvars) {
  bytes <- 8 * as.double(nobs) * ncols
  if (bytes > max_work_bytes || as.double(nobs) * nvars > .Machine$integer.max)
    stop(sprintf(paste0("the design is too large for KESTAV: %d observations x %d columns ",
                        "need %.3g GiB in one work array, and one work array is limited ",
                        "to 2 GiB (2^31 - 1 bytes); use fewer observations or predictors"),
                 nobs, as.integer(ncols), bytes / 2^30), call. = FALSE)
  invisible(TRUE)
}

# ---------------------------------------------------------------------------------------
# The call of the entry point.

# A robust scale of the response: the problem is equivariant in the scale of y, while the
# ADMM penalty and the tolerances act in its units, so the routines see y / s.
response_scale <- function(y) {
  s <- mean(abs(y - stats::median(y)))
  if (!is.finite(s) || s <= 0) 1 else s
}

# One call of qraenet_ or qraenetv_ on y already divided by the scale. Returns the list
# that .C() gives back (the routines' outputs in it).
call_entry <- function(x, ys, d, solver, lam2, sigma, lamonly = FALSE, nlambda = d$nlambda,
                       lminratio = d$lminratio, lambdas = d$lambdas) {
  ctl <- d$control
  nlambda <- as.integer(nlambda)
  sigma <- rep_len(as.double(sigma), nlambda)
  exclude <- as.integer(c(length(d$exclude), d$exclude))
  if (solver == "cd") {
    .C("qraenet_", tau = d$tau, lam2 = as.double(lam2), nobs = nrow(x), nvars = ncol(x),
       x = x, y = ys, exclude = exclude, pfl1 = d$pf1, pfl2 = d$pf2, maxdf = d$dfmax,
       maxvars = d$pmax, nlambda = nlambda, lminratio = as.double(lminratio),
       lambdas = as.double(lambdas), eps = ctl$eps, stdflag = as.integer(d$standardize),
       intflag = as.integer(d$intercept), maxiter = ctl$maxiter, nfit = 0L,
       b0 = double(nlambda), beta = double(d$pmax * nlambda), betaidx = integer(d$pmax),
       betacnt = integer(nlambda), lamout = double(nlambda), niter = 0L, errflag = 0L,
       sigma = sigma, lamonly = as.integer(lamonly), epscd = ctl$epscd,
       trace = as.integer(d$trace), PACKAGE = "KESTAV")
  } else {
    .C("qraenetv_", tau = d$tau, lam2 = as.double(lam2), nobs = nrow(x), nvars = ncol(x),
       x = x, y = ys, exclude = exclude, pfl1 = d$pf1, pfl2 = d$pf2, maxdf = d$dfmax,
       maxvars = d$pmax, nlambda = nlambda, lminratio = as.double(lminratio),
       lambdas = as.double(lambdas), eps = ctl$eps, stdflag = as.integer(d$standardize),
       intflag = as.integer(d$intercept), maxiter = ctl$maxiter, nfit = 0L,
       b0 = double(nlambda), beta = double(d$pmax * nlambda), betaidx = integer(d$pmax),
       betacnt = integer(nlambda), lamout = double(nlambda), niter = 0L, errflag = 0L,
       sigma = sigma, gamma = ctl$gamma, lamonly = as.integer(lamonly), eigmax = 0,
       trace = as.integer(d$trace), PACKAGE = "KESTAV")
  }
}

fit_path <- function(x, y, d, solver) {
  nobs <- nrow(x)
  nvars <- ncol(x)
  d$control <- solver_control(d$control, solver)
  ctl <- d$control
  s <- if (ctl$scale.y) response_scale(y) else 1
  sigma <- if (is.null(ctl$sigma)) default_sigma(solver, nobs) else ctl$sigma
  # Dividing y by s divides b0 and beta by s at the same lambda when lam2 is multiplied
  # by s: the check loss and the L1 term are homogeneous of degree 1, the quadratic of 2.
  out <- call_entry(x, y / s, d, solver, d$lam2 * s, sigma)
  err <- out$errflag
  nfit <- out$nfit
  if (err > 0L || (err < 0L && nfit == 0L)) stop(describe_error(err, d, nobs), call. = FALSE)
  if (err < 0L) warning(describe_error(err, d, nobs), call. = FALSE)

  keep <- seq_len(nfit)
  lambda <- out$lamout[keep]
  if (d$computed) {
    # lamout(1) holds the placeholder 9.9e30; the largest useful lambda, at which every
    # penalized coefficient is already 0, replaces it.
    lambda[1L] <- if (nfit >= 2L) {
      lambda[2L] / out$lminratio^(1 / (d$nlambda - 1))
    } else {
      # Only the first fit is stored (one lambda, or a path that ended at the second), so
      # the lambda-only mode of a two-value sequence yields lambda_max.
      call_entry(x, y / s, d, solver, d$lam2 * s, sigma, lamonly = TRUE, nlambda = 2L,
                 lambdas = double(2L))$lamout[1L]
    }
    check_collapse(x, d, lambda)
  }

  cnt <- out$betacnt[keep]
  bmat <- matrix(out$beta, d$pmax, d$nlambda)
  rows <- unlist(lapply(keep, function(m) out$betaidx[seq_len(cnt[m])]))
  cols <- rep(keep, cnt)
  vals <- unlist(lapply(keep, function(m) bmat[seq_len(cnt[m]), m])) * s
  nz <- vals != 0
  beta <- Matrix::sparseMatrix(i = rows[nz], j = cols[nz], x = vals[nz],
                               dims = c(nvars, nfit),
                               dimnames = list(colnames(x), paste0("s", keep - 1L)))
  a0 <- out$b0[keep] * s
  names(a0) <- colnames(beta)

  # The linearized solver writes the ADMM penalty it used, sigma / eigmax, into sigma.
  sigma.used <- out$sigma[keep]
  fit <- list(a0 = a0, beta = beta, lambda = lambda, df = as.integer(Matrix::colSums(beta != 0)),
              dim = dim(beta), nobs = nobs, tau = d$tau, lam2 = d$lam2,
              loss = in_sample_loss(x, y, a0, beta, d$tau), niter = out$niter,
              errflag = err, solver = solver, lambda.computed = d$computed,
              settings = list(sigma = sigma.used, eps = out$eps, epscd = ctl$epscd,
                              gamma = ctl$gamma, maxiter = ctl$maxiter, scale.y = s,
                              eigmax = if (solver == "linearized") out$eigmax else NA_real_,
                              lambda.min.ratio = if (d$computed) out$lminratio else NA_real_,
                              standardize = d$standardize, intercept = d$intercept,
                              penalty.factor = d$pf1, pf2 = d$pf2, exclude = d$exclude,
                              dfmax = d$dfmax, pmax = d$pmax))
  class(fit) <- "kestav"
  fit
}

check_loss <- function(u, tau) u * (tau - (u < 0))

in_sample_loss <- function(x, y, a0, beta, tau) {
  eta <- as.matrix(x %*% beta) + rep(a0, each = nrow(x))
  colMeans(check_loss(y - eta, tau))
}

# A computed sequence collapses when all residuals of the first fit share one sign: the
# derivative of the check loss is then the same for every observation, and on centred
# predictors its correlation with each of them is 0 up to rounding. The test compares
# the largest lambda with the largest value it can take, max(tau, 1 - tau) times the mean
# absolute prepared predictor over its L1 factor.
check_collapse <- function(x, d, lambda) {
  j <- which(d$usable & d$pf1 > 0)
  xj <- x[, j, drop = FALSE]
  centred <- sweep(xj, 2L, colMeans(xj))
  # The routines centre only with an intercept but always scale by the standard deviation.
  if (d$intercept) xj <- centred
  if (d$standardize) xj <- sweep(xj, 2L, sqrt(colMeans(centred^2)), "/")
  bound <- max(colMeans(abs(xj)) / d$pf1[j]) * max(d$tau, 1 - d$tau)
  if (lambda[1L] <= 1e-8 * bound)
    warning(sprintf(paste0("the computed lambda sequence collapsed to (nearly) 0 after its ",
                           "first value (largest lambda %.3g): all residuals of the first ",
                           "fit have the same sign, as happens when 'tau' is close to 0 or ",
                           "1 for the sample size; supply a decreasing sequence in ",
                           "'lambda' instead"), lambda[1L]), call. = FALSE)
  invisible(NULL)
}

# The routines' error codes in words.
describe_error <- function(err, d, nobs) {
  nl <- d$nlambda
  if (err > 0L) {
    if (err %% 5014L == 0L) {
      k <- err %/% 5014L
      ncols <- sum(d$usable) + d$intercept
      if (8 * as.double(nobs) * ncols > max_work_bytes)
        return(sprintf(paste0("the design is too large for KESTAV: one work array would need ",
                              "more than 2 GiB (2^31 - 1 bytes), the limit of a single work ",
                              "array (code %d)"), err))
      return(sprintf("the compiled routine could not obtain %d work array%s: out of memory (code %d)",
                     k, if (k > 1L) "s" else "", err))
    }
    msg <- switch(as.character(err),
      "7777" = "all predictors are constant or excluded",
      "9999" = "a solver setting is invalid ('epscd' below 1e-30, or a 'sigma' that is not positive)",
      "10000" = "no positive entry in 'penalty.factor' or in 'pf2'",
      "88888" = "the largest-eigenvalue computation (LAPACK dsyevr) failed on this design",
      "unknown failure of the compiled routine")
    return(sprintf("%s (code %d)", msg, err))
  }
  m <- if (err > -10000L) -err else -10000L - err
  where <- sprintf("at lambda %d of %d", m, nl)
  kept <- if (m == 1L) "no fit was completed" else if (m == 2L) "the first fit is returned"
          else sprintf("the first %d fits are returned", m - 1L)
  if (err > -10000L)
    return(sprintf("iteration limit of %d reached %s; %s (raise 'maxiter' or change 'sigma' in kestav.control())",
                   d$control$maxiter, where, kept))
  sprintf("more than pmax = %d predictors entered %s; %s (raise 'pmax')", d$pmax, where, kept)
}
