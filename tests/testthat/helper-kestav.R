# Helpers of the R tests: the routines' argument lists as R must pass them (integers
# as.integer, reals as.double, in the routines' order), the call styles, the results of a
# path in R's terms, and the standalone library's recorded calls.

kestav_routines <- c("chkvars", "standardize", "normalize", "lmaxgram", "qraenet",
                     "qraenetpath", "qraenetv", "qraenetvpath")

# .C finds a routine under its symbol name, .Fortran under the name without the trailing
# underscore; both with PACKAGE = "KESTAV" and by searching every loaded DLL. NAOK = TRUE
# lets NA, NaN and Inf through to the compiled code, as the tests of non-finite input need.
call_styles <- list(
  C = function(name, args)
    do.call(.C, c(list(paste0(name, "_")), args, list(NAOK = TRUE, PACKAGE = "KESTAV"))),
  C_search = function(name, args)
    do.call(.C, c(list(paste0(name, "_")), args, list(NAOK = TRUE))),
  Fortran = function(name, args)
    do.call(.Fortran, c(list(name), args, list(NAOK = TRUE, PACKAGE = "KESTAV"))),
  Fortran_search = function(name, args)
    do.call(.Fortran, c(list(name), args, list(NAOK = TRUE)))
)

kestav <- function(name, args, style = "C") call_styles[[style]](name, args)

# Arguments of the entry points qraenet_ ("qraenet") and qraenetv_ ("qraenetv") for the
# raw design x and response y, with empty output arrays.
entry_args <- function(solver, x, y, tau = 0.5, lam2 = 0.125, pfl1 = rep(1, ncol(x)),
                       pfl2 = rep(1, ncol(x)), exclude = 0L, maxdf = ncol(x),
                       maxvars = ncol(x), nlambda = 6L, lminratio = 0.05,
                       lambdas = double(nlambda), eps = c(1e-7, 1e-7), stdflag = 1L,
                       intflag = 1L, maxiter = 100000L, sigma = NULL, lamonly = 0L,
                       epscd = 1e-12, gamma = 1, trace = 0L) {
  args <- list(
    tau = as.double(tau), lam2 = as.double(lam2), nobs = nrow(x), nvars = ncol(x),
    x = as.double(x), y = as.double(y), exclude = as.integer(exclude),
    pfl1 = as.double(pfl1), pfl2 = as.double(pfl2), maxdf = as.integer(maxdf),
    maxvars = as.integer(maxvars), nlambda = as.integer(nlambda),
    lminratio = as.double(lminratio), lambdas = as.double(lambdas), eps = as.double(eps),
    stdflag = as.integer(stdflag), intflag = as.integer(intflag),
    maxiter = as.integer(maxiter), nfit = 0L, b0 = double(nlambda),
    beta = double(maxvars * nlambda), betaidx = integer(maxvars),
    betacnt = integer(nlambda), lamout = double(nlambda), niter = 0L, errflag = 0L)
  if (solver == "qraenet") {
    if (is.null(sigma)) sigma <- rep(0.0625, nlambda)
    c(args, list(sigma = as.double(sigma), lamonly = as.integer(lamonly),
                 epscd = as.double(epscd), trace = as.integer(trace)))
  } else {
    if (is.null(sigma)) sigma <- rep(0.0625 * nrow(x), nlambda)
    c(args, list(sigma = as.double(sigma), gamma = as.double(gamma),
                 lamonly = as.integer(lamonly), eigmax = 0, trace = as.integer(trace)))
  }
}

# Arguments of the path engines qraenetpath_ and qraenetvpath_ on a prepared design: the
# entry point's list with `usable` in the place of `exclude`, without the flags, and the
# engine's own tail (`maj` for the first solver, `eigmax` for the second).
path_args <- function(solver, x, y, usable, maj = NULL, eigmax = NULL, intflag = 1L, ...) {
  e <- entry_args(if (solver == "qraenetpath") "qraenet" else "qraenetv", x, y,
                  intflag = intflag, ...)
  head <- e[1:26]
  head$exclude <- NULL
  head$stdflag <- NULL
  head$intflag <- NULL
  head <- append(head, list(usable = as.integer(usable)), after = 6)
  if (solver == "qraenetpath") {
    c(head, list(intflag = as.integer(intflag), sigma = e$sigma, lamonly = e$lamonly,
                 maj = as.double(maj), epscd = e$epscd, trace = e$trace))
  } else {
    c(head, list(intflag = as.integer(intflag), eigmax = as.double(eigmax), sigma = e$sigma,
                 gamma = e$gamma, lamonly = e$lamonly, trace = e$trace))
  }
}

# Coefficients of stored fit l as a full vector of nvars entries, from the compressed
# layout (beta is maxvars x nlambda; row k belongs to predictor betaidx[k]).
coefs <- function(res, l) {
  b <- double(res$nvars)
  cnt <- res$betacnt[l]
  if (cnt > 0) {
    beta <- matrix(res$beta, nrow = res$maxvars)
    b[res$betaidx[seq_len(cnt)]] <- beta[seq_len(cnt), l]
  }
  b
}

# The penalized check-loss objective of one fit on the caller's data.
objective <- function(b0, b, x, y, tau, lambda, lam2, pfl1, pfl2) {
  u <- y - b0 - drop(x %*% b)
  mean(u * (tau - (u < 0))) + lambda * sum(pfl1 * abs(b)) + lam2 / 2 * sum(pfl2 * b^2)
}

# Population centring and scaling of a column, written out independently of the library.
pop_sd <- function(v) sqrt(mean((v - mean(v))^2))

# Elementwise comparison: integers exactly, reals up to rounding (1e-9 relative, absolute
# below 1), NaN matching NaN and infinities matching by sign.
expect_values <- function(got, want, what, tol = 1e-9) {
  if (length(got) != length(want) || is.integer(got) != is.integer(want)) {
    return(expect(FALSE, sprintf("%s: length or type differs", what)))
  }
  if (is.integer(want)) {
    ok <- !is.na(got == want) & got == want | is.na(got) & is.na(want)
  } else {
    finite <- is.finite(got) & is.finite(want)
    close <- finite & abs(got - want) <= tol * pmax(1, abs(got), abs(want))
    same_inf <- is.infinite(got) & is.infinite(want) & sign(got) == sign(want)
    same_na <- is.nan(got) == is.nan(want) & is.na(got) & is.na(want)
    ok <- close | same_inf | same_na
  }
  bad <- head(which(!ok), 5)
  expect(length(bad) == 0,
         sprintf("%s differs at %s: got %s, want %s", what, paste(bad, collapse = ","),
                 paste(format(got[bad], digits = 17), collapse = " "),
                 paste(format(want[bad], digits = 17), collapse = " ")))
}

# The standalone library's calls, written by tests/fixtures/make_fixtures.cpp: a list of
# calls, each with the routine (without underscore), a label, and the argument lists before
# (input) and after (output) the call.
read_fixture <- function(path = test_path("..", "fixtures", "standalone_calls.txt")) {
  lines <- readLines(path)
  lines <- lines[!startsWith(lines, "#")]
  words <- strsplit(lines, " ", fixed = TRUE)
  values <- function(w, type) if (type == "i") as.integer(w[-1]) else as.double(w[-1])
  calls <- list()
  k <- 1
  while (k <= length(words)) {
    head <- words[[k]]
    stopifnot(head[1] == "call")
    cl <- list(routine = sub("_$", "", head[2]), label = head[3], input = list(),
               output = list())
    k <- k + 1
    while (k <= length(words) && words[[k]][1] == "arg") {
      a <- words[[k]]
      input <- values(words[[k + 1]], a[3])
      stopifnot(length(input) == as.integer(a[4]))
      out <- words[[k + 2]]
      cl$input[[a[2]]] <- input
      cl$output[[a[2]]] <- if (identical(out, c("out", "="))) input else values(out, a[3])
      k <- k + 3
    }
    calls[[length(calls) + 1]] <- cl
  }
  calls
}

# The R test data: a small design with predictors on different scales and a response with
# heavy-tailed noise.
test_data <- function(nobs = 40, seed = 11) {
  set.seed(seed)
  x <- cbind(rnorm(nobs), runif(nobs, -2, 2), rnorm(nobs, 3, 5), rexp(nobs))
  y <- 1 + 2 * x[, 1] - x[, 3] / 5 + rt(nobs, df = 3)
  list(x = x, y = y)
}
