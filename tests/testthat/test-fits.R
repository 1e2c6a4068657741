# The fits R receives, judged in R's terms: coefficients on the caller's scale predict what
# the prepared-scale fits predict, and no small move of one coefficient lowers the
# penalized objective (the penalty acts on the prepared predictors, so on the caller's
# scale pfl1 carries the column's scale s and pfl2 carries s^2).

lambdas <- c(0.4, 0.2, 0.1, 0.05, 0.02)

test_that("converted fits and prepared-scale fits give the same fitted values", {
  d <- test_data()
  for (solver in c("qraenet", "qraenetv")) for (stdflag in 0:1) {
    a <- entry_args(solver, d$x, d$y, nlambda = 5L, lminratio = 1, lambdas = lambdas,
                    stdflag = stdflag)
    raw <- kestav(solver, modifyList(a, list(lamonly = 1L)))  # caller's lambdas: fitted, unconverted
    conv <- kestav(solver, a)
    what <- sprintf("%s, stdflag %d", solver, stdflag)
    expect_identical(c(raw$errflag, conv$errflag, raw$nfit, conv$nfit), c(0L, 0L, 5L, 5L))
    xp <- matrix(raw$x, nrow(d$x))  # the design as the routine prepared it
    for (l in 1:5) {
      expect_values(conv$b0[l] + d$x %*% coefs(conv, l), raw$b0[l] + xp %*% coefs(raw, l),
                    paste(what, "fit", l), tol = 1e-10)
    }
    if (stdflag == 0) {
      expect_values(conv$beta, raw$beta, paste(what, "coefficients not divided"))
    }
  }
})

test_that("each fit minimizes the penalized check loss on the caller's data", {
  d <- test_data()
  s <- apply(d$x, 2, pop_sd)
  pfl1 <- c(1, 0.5, 1, 2)
  pfl2 <- c(1, 1, 0, 1)
  for (tau in c(0.3, 0.5)) {
    obj <- list()
    for (solver in c("qraenet", "qraenetv")) {
      a <- entry_args(solver, d$x, d$y, tau = tau, nlambda = 5L, lminratio = 1,
                      lambdas = lambdas, pfl1 = pfl1, pfl2 = pfl2, eps = c(1e-9, 1e-9))
      res <- kestav(solver, a)
      expect_identical(res$errflag, 0L)
      expect_identical(res$lamout, lambdas)
      obj[[solver]] <- vapply(1:5, function(l) {
        f <- function(b0, b) objective(b0, b, d$x, d$y, tau, lambdas[l], a$lam2, pfl1 * s,
                                       pfl2 * s^2)
        b <- coefs(res, l)
        f0 <- f(res$b0[l], b)
        for (h in c(1e-2, 1e-4)) for (j in 0:4) for (sg in c(-1, 1)) {
          moved <- c(res$b0[l], b)
          moved[j + 1] <- moved[j + 1] + sg * h
          expect_gte(f(moved[1], moved[-1]) - f0, -1e-7)
        }
        f0
      }, 0)
    }
    # Two different algorithms reach the same minimum.
    expect_values(obj$qraenet, obj$qraenetv, paste("objectives at tau", tau), tol = 1e-7)
  }
})
