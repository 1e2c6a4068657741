# Bad input of the R interface, each case in a fresh R process: every one must end in an
# R error that names the argument (or says what is wrong), and none may take the process
# down. One process runs the whole table, each case caught on its own; the cases that
# would exhaust memory or run compiled code and forked workers to failure get a process
# of their own and must end with an ordinary error (status 1, not a signal).

robust_rscript <- file.path(R.home("bin"), "Rscript")

# The library this session loaded KESTAV from goes first on the child's library path.
robust_env <- function() {
  lib <- dirname(system.file(package = "KESTAV"))
  paste0("R_LIBS=", shQuote(paste(c(lib, Sys.getenv("R_LIBS")[nzchar(Sys.getenv("R_LIBS"))]),
                                  collapse = .Platform$path.sep)))
}

# Runs R code in a fresh process; returns the exit status and everything it printed.
robust_run <- function(code) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(code, script)
  out <- suppressWarnings(system2(robust_rscript, c("--vanilla", shQuote(script)),
                                  stdout = TRUE, stderr = TRUE, env = robust_env()))
  list(status = if (is.null(attr(out, "status"))) 0L else attr(out, "status"), out = out)
}

# The data and fitted objects every case may use.
robust_setup <- c(
  "suppressPackageStartupMessages(library(KESTAV))",
  "set.seed(1)",
  "x <- matrix(rnorm(60), 20, 3, dimnames = list(NULL, c('a', 'b', 'c')))",
  "y <- drop(x %*% c(1, -1, 0.5)) + rnorm(20)",
  "fit <- kestav(x, y, nlambda = 5)",
  "cvf <- cv.kestav(x, y, nlambda = 5, nfolds = 3)",
  "mt <- kestav.taus(x, y, tau = c(0.25, 0.5), nlambda = 5)")

# label, code, and a pattern the error message must match.
robust_cases <- matrix(ncol = 3, byrow = TRUE, c(
  # the design
  "x NULL", "kestav(NULL, y)", "'x' must be a numeric matrix",
  "x character", "kestav(matrix(letters[1:20], 20), y)", "'x' must be a numeric matrix",
  "x logical", "kestav(x > 0, y)", "'x' must be a numeric matrix",
  "x complex", "kestav(x + 0i, y)", "'x' must be a numeric matrix",
  "x list", "kestav(as.list(x), y)", "'x' must be a numeric matrix",
  "x NA", "{x[3, 2] <- NA; kestav(x, y)}", "'x' contains NA",
  "x NaN", "{x[1, 1] <- NaN; kestav(x, y)}", "'x' contains NA",
  "x Inf", "{x[5, 3] <- -Inf; kestav(x, y)}", "'x' contains NA, NaN or infinite",
  "x one row", "kestav(x[1, , drop = FALSE], y[1])", "'x' must have at least two",
  "x no rows", "kestav(x[0, ], y[0])", "'x' must have at least two",
  "x no columns", "kestav(x[, 0], y)", "'x' must have at least one predictor",
  "x factor column", "kestav(data.frame(a = x[, 1], f = gl(2, 10)), y)", "'x': column .f.",
  "x empty data frame", "kestav(data.frame(), numeric(0))", "'x' must be a numeric matrix",
  "x all constant", "kestav(matrix(1, 20, 3), y)", "all predictors are constant",
  # the response
  "y NULL", "kestav(x, NULL)", "'y' must be a numeric vector",
  "y short", "kestav(x, y[-1])", "'y' has length 19 but 'x' has 20 rows",
  "y long", "kestav(x, c(y, 1))", "'y' has length 21",
  "y character", "kestav(x, as.character(y))", "'y' must be a numeric vector",
  "y factor", "kestav(x, factor(y))", "'y' must be a numeric vector",
  "y two columns", "kestav(x, cbind(y, y))", "'y' must be a vector or a one-column matrix",
  "y NA", "{y[2] <- NA; kestav(x, y)}", "'y' contains NA",
  "y Inf", "{y[2] <- Inf; kestav(x, y)}", "'y' contains NA",
  "y list", "kestav(x, as.list(y))", "'y' must be a numeric vector",
  # the other arguments
  "tau 0", "kestav(x, y, tau = 0)", "'tau' must lie strictly between 0 and 1",
  "tau 1", "kestav(x, y, tau = 1)", "'tau' must lie strictly between 0 and 1",
  "tau NA", "kestav(x, y, tau = NA_real_)", "'tau' must be finite",
  "tau two", "kestav(x, y, tau = c(0.2, 0.5))", "'tau' must be a number",
  "tau text", "kestav(x, y, tau = '0.5')", "'tau' must be a number",
  "lam2 negative", "kestav(x, y, lam2 = -1)", "'lam2' must be non-negative",
  "lam2 Inf", "kestav(x, y, lam2 = Inf)", "'lam2' must be finite",
  "nlambda 0", "kestav(x, y, nlambda = 0)", "'nlambda' must be a whole number",
  "nlambda fraction", "kestav(x, y, nlambda = 2.5)", "'nlambda' must be a whole number",
  "nlambda beyond integers", "kestav(x, y, nlambda = 1e10)", "'nlambda' must be a whole number",
  "nlambda NA", "kestav(x, y, nlambda = NA)", "'nlambda' must be a whole number",
  "lambda.min.ratio 0", "kestav(x, y, lambda.min.ratio = 0)", "'lambda.min.ratio' must lie",
  "lambda.min.ratio NaN", "kestav(x, y, lambda.min.ratio = NaN)", "'lambda.min.ratio' must be finite",
  "lambda increasing", "kestav(x, y, lambda = c(0.1, 0.2))", "'lambda' must be strictly decreasing",
  "lambda repeated", "kestav(x, y, lambda = c(0.1, 0.1))", "'lambda' must be strictly decreasing",
  "lambda negative", "kestav(x, y, lambda = c(0.1, -0.1))", "'lambda' must be non-negative",
  "lambda NaN", "kestav(x, y, lambda = c(0.1, NaN))", "'lambda' must be finite",
  "lambda empty", "kestav(x, y, lambda = numeric(0))", "'lambda' must be a numeric vector",
  "lambda text", "kestav(x, y, lambda = 'a')", "'lambda' must be a numeric vector",
  "penalty.factor length", "kestav(x, y, penalty.factor = 1)", "'penalty.factor' must be a numeric vector of length 3",
  "penalty.factor negative", "kestav(x, y, penalty.factor = c(1, -1, 1))", "'penalty.factor' must be non-negative",
  "penalty.factor NA", "kestav(x, y, penalty.factor = c(1, NA, 1))", "'penalty.factor' must be finite",
  "penalty.factor all 0", "kestav(x, y, penalty.factor = c(0, 0, 0))", "positive 'penalty.factor'",
  "pf2 negative", "kestav(x, y, pf2 = c(1, 1, -2))", "'pf2' must be non-negative",
  "pf2 length", "kestav(x, y, pf2 = c(1, 1))", "'pf2' must be a numeric vector of length 3",
  "exclude 0", "kestav(x, y, exclude = 0)", "'exclude' holds indices outside 1 ... 3",
  "exclude large", "kestav(x, y, exclude = 1e9)", "'exclude' holds indices outside",
  "exclude fraction", "kestav(x, y, exclude = 1.5)", "'exclude' must be a vector of predictor indices",
  "exclude NA", "kestav(x, y, exclude = NA)", "'exclude' must be a vector of predictor indices",
  "exclude text", "kestav(x, y, exclude = 'zz')", "'exclude' names no column of x: .zz.",
  "exclude all", "kestav(x, y, exclude = 1:3)", "all predictors are constant or excluded",
  "standardize NA", "kestav(x, y, standardize = NA)", "'standardize' must be TRUE or FALSE",
  "standardize two", "kestav(x, y, standardize = c(TRUE, FALSE))", "'standardize' must be TRUE or FALSE",
  "intercept text", "kestav(x, y, intercept = 'yes')", "'intercept' must be TRUE or FALSE",
  "trace NA", "kestav(x, y, trace = NA)", "'trace' must be TRUE or FALSE",
  "solver unknown", "kestav(x, y, solver = 'newton')", "'solver' must be",
  "solver NA", "kestav(x, y, solver = NA)", "'solver' must be",
  "dfmax negative", "kestav(x, y, dfmax = -1)", "'dfmax' must be a whole number",
  "pmax 0", "kestav(x, y, pmax = 0)", "'pmax' must be a whole number of at least 1",
  "pmax NA", "kestav(x, y, pmax = NA)", "'pmax' must be a whole number",
  "control list", "kestav(x, y, control = list(maxiter = 5))", "'control' must be made by kestav.control",
  "sigma length", "kestav(x, y, nlambda = 5, control = kestav.control(sigma = c(1, 2)))", "'sigma' in 'control' must have length 1 or 5",
  "iteration limit at the first lambda", "kestav(x, y, control = kestav.control(maxiter = 1, crossover = FALSE))", "iteration limit of 1 reached at lambda 1 of 100; no fit was completed",
  # kestav.control()
  "sigma 0", "kestav.control(sigma = 0)", "'sigma' must be positive",
  "sigma NaN", "kestav.control(sigma = NaN)", "'sigma' must be finite",
  "sigma Inf", "kestav.control(sigma = Inf)", "'sigma' must be finite",
  "eps one value", "kestav.control(eps = 1e-4)", "'eps' must be a numeric vector of length 2",
  "eps 0", "kestav.control(eps = c(0, 1e-4))", "'eps' must hold two positive",
  "eps Inf", "kestav.control(eps = c(1e-4, Inf))", "'eps' must be finite",
  "epscd tiny", "kestav.control(epscd = 1e-31)", "'epscd' must be at least 1e-30",
  "epscd negative", "kestav.control(epscd = -1)", "'epscd' must be at least 1e-30",
  "epscd NA", "kestav.control(epscd = NA_real_)", "'epscd' must be finite",
  "gamma 0", "kestav.control(gamma = 0)", "'gamma' must be positive",
  "gamma text", "kestav.control(gamma = 'a')", "'gamma' must be a number",
  "maxiter 0", "kestav.control(maxiter = 0)", "'maxiter' must be a whole number of at least 1",
  "maxiter beyond integers", "kestav.control(maxiter = 3e9)", "'maxiter' must be a whole number",
  "scale.y NA", "kestav.control(scale.y = NA)", "'scale.y' must be TRUE or FALSE",
  "crossover NA", "kestav.control(crossover = NA)", "'crossover' must be TRUE or FALSE",
  "crossover number", "kestav.control(crossover = 1)", "'crossover' must be TRUE or FALSE",
  "max.pivots negative", "kestav.control(max.pivots = -1)", "'max.pivots' must be a whole number of at least 0",
  "max.pivots fraction", "kestav.control(max.pivots = 2.5)", "'max.pivots' must be a whole number",
  "max.pivots NA", "kestav.control(max.pivots = NA)", "'max.pivots' must be a whole number",
  "gap.tol 0", "kestav.control(gap.tol = 0)", "'gap.tol' must be positive",
  "gap.tol negative", "kestav.control(gap.tol = -1e-9)", "'gap.tol' must be positive",
  "gap.tol Inf", "kestav.control(gap.tol = Inf)", "'gap.tol' must be finite",
  "gap.tol NaN", "kestav.control(gap.tol = NaN)", "'gap.tol' must be finite",
  "gap.tol two", "kestav.control(gap.tol = c(1e-9, 1e-8))", "'gap.tol' must be a number",
  # cv.kestav()
  "nfolds 1", "cv.kestav(x, y, nfolds = 1)", "'nfolds' must be a whole number of at least 2",
  "nfolds too many", "cv.kestav(x, y, nfolds = 21)", "'nfolds' \\(21\\) exceeds the number of observations",
  "foldid length", "cv.kestav(x, y, foldid = 1:3)", "'foldid' must hold one whole-number fold label per observation",
  "foldid one fold", "cv.kestav(x, y, foldid = rep(1, 20))", "'foldid' must name at least two folds",
  "foldid NA", "cv.kestav(x, y, foldid = c(NA, rep(1:2, length.out = 19)))", "'foldid' must hold",
  "foldid leaves one", "cv.kestav(x, y, foldid = c(rep(1, 19), 2))", "'foldid': every fold must leave at least two",
  "parallel text", "cv.kestav(x, y, parallel = 'yes')", "'parallel' must be NULL, a cluster",
  "parallel 0.5", "cv.kestav(x, y, parallel = 0.5)", "'parallel' must be NULL, a cluster",
  "trace twice", "cv.kestav(x, y, trace = FALSE, lam2 = 0, nlambda = 5, trace = TRUE)", "formal argument .trace. matched by multiple",
  "cv bad tau", "cv.kestav(x, y, tau = 2)", "'tau' must lie strictly between 0 and 1",
  "cv bad x", "cv.kestav('x', y)", "'x' must be a numeric matrix",
  # kestav.taus()
  "taus repeated", "kestav.taus(x, y, tau = c(0.5, 0.5))", "'tau' must not repeat a level",
  "taus outside", "kestav.taus(x, y, tau = c(0.2, 1))", "'tau' must lie strictly between 0 and 1",
  "taus empty", "kestav.taus(x, y, tau = numeric(0))", "'tau' must be a numeric vector",
  "taus NA", "kestav.taus(x, y, tau = c(0.3, NA))", "'tau' must be finite",
  "taus text", "kestav.taus(x, y, tau = 'a')", "'tau' must be a numeric vector",
  "taus bad lambda", "kestav.taus(x, y, lambda = c(0.1, 0.3))", "'lambda' must be strictly decreasing",
  "taus bad solver", "kestav.taus(x, y, solver = 'x')", "'solver' must be",
  "taus bad x", "kestav.taus(x[, 0], y)", "'x' must have at least one predictor",
  "taus bad control", "kestav.taus(x, y, control = 1)", "'control' must be made by kestav.control",
  "taus iteration limit", "kestav.taus(x, y, lambda = c(0.1, 0.01), control = kestav.control(maxiter = 1, crossover = FALSE))", "ERROR tau = 0.1: iteration limit of 1 reached at lambda 1 of 2",
  "taus sequence iteration limit", "kestav.taus(x, y, control = kestav.control(maxiter = 1, crossover = FALSE))", "iteration limit of 1 reached at lambda 1",
  # predict, coef and plot of a path
  "coef s negative", "coef(fit, s = -1)", "'s' must be a vector of non-negative, finite lambda values",
  "coef s NA", "coef(fit, s = NA)", "'s' must be a vector of non-negative",
  "coef s Inf", "coef(fit, s = Inf)", "'s' must be a vector of non-negative",
  "coef s text", "coef(fit, s = 'a')", "'s' must be a vector of non-negative",
  "coef s empty", "coef(fit, s = numeric(0))", "'s' must be a vector of non-negative",
  "predict newx missing", "predict(fit)", "'newx' is needed",
  "predict newx NULL", "predict(fit, NULL)", "'newx' must be a numeric matrix",
  "predict newx columns", "predict(fit, x[, 1:2])", "'newx' has 2 columns but the model has 3 predictors",
  "predict newx text", "predict(fit, matrix('a', 2, 3))", "'newx' must be a numeric matrix",
  "predict newx list", "predict(fit, list(1, 2, 3))", "'newx' must be a numeric matrix",
  "predict newx vector", "predict(fit, c(1, 2))", "'newx' must be a numeric matrix",
  "predict newx data frame text", "predict(fit, data.frame(a = 'u', b = 1, c = 2))", "'newx' must be a numeric matrix",
  "predict s negative", "predict(fit, x, s = -0.1)", "'s' must be a vector of non-negative",
  "predict type", "predict(fit, x, type = 'class')", "'type' must be one of",
  "plot xvar", "plot(fit, xvar = 'deviance')", "'xvar' must be one of",
  "cv coef s name", "coef(cvf, s = 'lambda.best')", "'s' must be one of",
  "cv predict s negative", "predict(cvf, x, s = -1)", "'s' must be a vector of non-negative",
  "cv predict newx columns", "predict(cvf, x[, 1])", "'newx' must be a numeric matrix",
  # predict, coef and plot of several levels
  "taus coef tau not fitted", "coef(mt, s = 0.1, tau = 0.3)", "'tau' must be among the fitted levels",
  "taus coef tau NA", "coef(mt, tau = NA_real_)", "'tau' must be finite",
  "taus coef s negative", "coef(mt, s = -1)", "'s' must be a vector of non-negative",
  "taus predict newx columns", "predict(mt, x[, 1:2], s = 0.1)", "'newx' has 2 columns",
  "taus predict newx missing", "predict(mt, s = 0.1)", "'newx' is needed",
  "taus predict type", "predict(mt, x, type = 'nonzero')", "'type' must be one of",
  "taus plot several s", "plot(mt, s = c(0.1, 0.2))", "'s' must be one lambda value",
  "taus plot s NA", "plot(mt, s = NA)", "'s' must be a vector of non-negative",
  "taus plot vars name", "plot(mt, vars = 'zz')", "'vars': .zz. is not a predictor",
  "taus plot vars index", "plot(mt, vars = 7)", "'vars' must name predictors or hold indices in 1 ... 3"
))

test_that("every bad argument of the interface is an R error that names it, in one fresh process", {
  res <- tempfile()
  on.exit(unlink(res))
  code <- c(robust_setup, "pdf(NULL)",
            sprintf("res <- %s", deparse(res)),
            "cases <- list(", paste0("  ", vapply(seq_len(nrow(robust_cases)), function(i)
              sprintf("c(%s, %s)", deparse(robust_cases[i, 1]), deparse(robust_cases[i, 2])), ""),
              collapse = ",\n"), ")",
            "for (cs in cases) {",
            "  cat('START', cs[1], '\\n', file = res, append = TRUE)",
            # a fresh environment per case: a case that changes x changes its own copy
            "  msg <- tryCatch({ eval(parse(text = cs[2]), new.env()); 'NO ERROR' },",
            "                  error = function(e) paste('ERROR', conditionMessage(e)))",
            "  cat('CASE', cs[1], '\\t', gsub('\\n', ' ', msg), '\\n', file = res, append = TRUE)",
            "}",
            "cat('DONE\\n', file = res, append = TRUE)")
  run <- robust_run(code)
  lines <- if (file.exists(res)) readLines(res) else character(0)
  expect_identical(run$status, 0L, label = paste(c(run$out, tail(lines, 1)), collapse = "\n"))
  expect_identical(tail(lines, 1), "DONE")
  got <- grep("^CASE ", lines, value = TRUE)
  labels <- sub("^CASE (.*) \t.*$", "\\1", got)
  msgs <- sub("^CASE .* \t (.*) $", "\\1", got)
  expect_identical(labels, robust_cases[, 1])
  for (i in seq_len(nrow(robust_cases))) {
    k <- match(robust_cases[i, 1], labels)
    expect_match(msgs[k], "^ERROR ", label = robust_cases[i, 1])
    expect_match(msgs[k], robust_cases[i, 3], label = robust_cases[i, 1])
  }
})

test_that("inputs that would exhaust memory or fail in compiled code or forked workers end in a plain error", {
  cases <- list(
    # without the check R would zero-fill about 20 GiB of result arrays first
    list(code = "kestav(x, y, nlambda = 3e8)",
         pattern = "'nlambda' and 'pmax': the results of 300000000 lambdas with pmax = 3 need"),
    # the routine runs and reports its iteration limit at the first lambda
    list(code = "kestav(x, y, solver = 'linearized', control = kestav.control(maxiter = 1, crossover = FALSE))",
         pattern = "iteration limit of 1 reached at lambda 1"),
    # a fold whose training part has only constant predictors, in forked workers
    list(code = c("x[1:10, ] <- 0", "x[11:20, ] <- 1",
                  "cv.kestav(x, y, foldid = rep(1:2, each = 10), parallel = 2)"),
         pattern = "fitting fold 1 failed: all predictors are constant or excluded"))
  if (.Platform$OS.type != "unix") cases[[3]] <- NULL
  for (cs in cases) {
    run <- robust_run(c(robust_setup[1:4], cs$code, "cat('SURVIVED\\n')"))
    label <- paste(cs$code, collapse = "; ")
    expect_identical(run$status, 1L, label = label)
    out <- paste(run$out, collapse = "\n")
    expect_match(out, "Error", label = label)
    expect_match(out, cs$pattern, label = label)
    expect_no_match(out, "SURVIVED|caught segfault|address|Traceback")
  }
})
