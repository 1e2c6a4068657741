# Helpers of the tests of the R interface (kestav(), cv.kestav() and their methods). The
# names carry the prefix iface_ so that they stay apart from the routine-level helpers.

# A small design with predictors on different scales and a heavy-tailed response.
iface_data <- function(nobs = 40, seed = 3) {
  set.seed(seed)
  x <- cbind(a = rnorm(nobs), b = runif(nobs, -2, 2), c = rnorm(nobs, 3, 5),
             d = rexp(nobs), e = rnorm(nobs))
  y <- 10 + 4 * x[, "a"] - x[, "c"] / 2 + 3 * rt(nobs, df = 3)
  list(x = x, y = y)
}

iface_check_loss <- function(u, tau) u * (tau - (u < 0))

iface_pop_sd <- function(v) sqrt(mean((v - mean(v))^2))

# The penalized objective on the caller's scale. With standardize = TRUE the routines
# penalize the coefficients of the standardized predictors, that is b_j * sd_j.
iface_objective <- function(b0, b, x, y, tau, lambda, lam2, w1, w2) {
  mean(iface_check_loss(y - b0 - drop(x %*% b), tau)) + lambda * sum(w1 * abs(b)) +
    lam2 / 2 * sum(w2 * b^2)
}

iface_python <- "/usr/bin/python3"

iface_skip_without_scipy <- function() {
  ok <- file.exists(iface_python) &&
    identical(suppressWarnings(system2(iface_python, c("-c", shQuote("import scipy.optimize")),
                                       stdout = FALSE, stderr = FALSE)), 0L)
  if (!ok) testthat::skip("python3 with scipy (HiGHS) is not available")
}

# One problem for tests/testthat/qr_reference.py: mode "lp" or "kkt" and the named items.
iface_problem <- function(mode, ...) list(mode = mode, items = list(...))

# Solves the problems in one run of the script (starting Python is the slow part) and
# returns one value per problem.
iface_reference <- function(problems) {
  inp <- tempfile(fileext = ".txt")
  out <- tempfile(fileext = ".txt")
  on.exit(unlink(c(inp, out)))
  block <- function(pr) c(paste("mode", pr$mode), vapply(names(pr$items), function(k)
    paste(k, paste(format(as.double(pr$items[[k]]), digits = 17), collapse = " ")), ""), "---")
  writeLines(unlist(lapply(problems, block)), inp)
  status <- system2(iface_python, c(shQuote(testthat::test_path("qr_reference.py")),
                                    shQuote(inp), shQuote(out)))
  stopifnot(status == 0L)
  as.double(readLines(out))
}
