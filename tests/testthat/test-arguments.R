# What the routines write into R's arrays, checked against R's own arithmetic. .C copies
# its arguments, so every change shows in the returned list (and only there).

# The design of test_data() with a constant column added as predictor 5.
with_constant <- function() {
  d <- test_data()
  d$x <- cbind(d$x, 2.5)
  d
}

prepared <- function(x, usable, centre, scale) {
  for (j in which(usable)) {
    v <- x[, j]
    s <- pop_sd(v)
    if (centre) v <- v - mean(v)
    if (scale) v <- v / s
    x[, j] <- v
  }
  x
}

test_that("chkvars_, standardize_ and normalize_ prepare columns as R computes them", {
  d <- with_constant()
  x <- d$x
  x[1, 3] <- NaN  # a column starting with NaN still varies
  n <- nrow(x)
  p <- ncol(x)
  chk <- kestav("chkvars", list(n, p, as.double(x), integer(p)))
  expect_identical(chk[[4]], c(1L, 1L, 1L, 1L, 0L))

  x <- d$x
  usable <- c(1L, 1L, 0L, 1L, 0L)  # predictor 3 left out as if excluded
  for (intflag in 0:1) for (stdflag in 0:1) {
    what <- sprintf("intflag %d, stdflag %d", intflag, stdflag)
    want <- prepared(x, usable == 1, intflag == 1, stdflag == 1)
    st <- kestav("standardize", list(n, p, as.double(x), usable, stdflag, intflag,
                                     rep(-1, p), rep(-1, p), rep(-1, p)))
    nm <- kestav("normalize", list(n, p, as.double(x), usable, stdflag, intflag,
                                   rep(-1, p), rep(-1, p), -1, 0L))
    for (res in list(st, nm)) {
      expect_values(res[[3]], as.double(want), paste(what, "x"))
      expect_values(res[[7]], ifelse(usable == 1, intflag * colMeans(x), -1), paste(what, "xmean"))
      expect_values(res[[8]], ifelse(usable == 1 & stdflag == 1, apply(x, 2, pop_sd), -1),
                    paste(what, "xnorm"))
    }
    # maj is the mean square of each prepared column; normalize_'s eigmax the largest
    # eigenvalue of the Gram matrix of the prepared columns (after a column of ones).
    expect_values(st[[9]], ifelse(usable == 1, colMeans(want^2), -1), paste(what, "maj"))
    z <- cbind(if (intflag == 1) 1, want[, usable == 1])
    expect_values(nm[[9]], max(eigen(crossprod(z), symmetric = TRUE)$values),
                  paste(what, "eigmax"))
    expect_identical(nm[[10]], 0L)
  }
})

test_that("lmaxgram_ returns the largest eigenvalue of A'A for tall and wide A", {
  set.seed(3)
  for (dims in list(c(9L, 4L), c(3L, 8L), c(5L, 5L))) {
    a <- matrix(rnorm(prod(dims)), dims[1])
    res <- kestav("lmaxgram", list(dims[1], dims[2], as.double(a), 0, 0L))
    expect_values(res[[4]], max(eigen(crossprod(a), symmetric = TRUE)$values),
                  paste(dims, collapse = "x"))
    expect_identical(res[[3]], as.double(a))
    expect_identical(res[[5]], 0L)
  }
})

test_that("the entry points change x, pfl1, pfl2, lminratio in place, qraenetv_ also sigma", {
  d <- with_constant()
  pfl1 <- c(1, -0.5, 1, 2, 1)
  pfl2 <- c(-1, 1, 1, 1, 0.5)
  for (solver in c("qraenet", "qraenetv")) {
    a <- entry_args(solver, d$x, d$y, pfl1 = pfl1, pfl2 = pfl2, lminratio = 1e-8)
    res <- kestav(solver, a)
    expect_identical(res$errflag, 0L)
    want <- prepared(d$x, c(rep(TRUE, 4), FALSE), TRUE, TRUE)
    expect_values(res$x, as.double(want), paste(solver, "x"))
    expect_identical(res$pfl1, pmax(pfl1, 0))
    expect_identical(res$pfl2, pmax(pfl2, 0))
    expect_identical(res$lminratio, 1e-6)
    expect_identical(res$y, a$y)
    if (solver == "qraenetv") {
      eig <- max(eigen(crossprod(cbind(1, want[, 1:4])), symmetric = TRUE)$values)
      expect_values(res$eigmax, eig, "eigmax")
      expect_lt(eig, 10000)  # eps is then left as it is
      expect_identical(res$eps, a$eps)
      fitted <- seq_len(res$nfit)
      expect_values(res$sigma[fitted], a$sigma[fitted] / res$eigmax, "sigma")
    } else {
      expect_identical(res$sigma, a$sigma)
    }
  }
  # A ratio at or above 1 selects the caller's lambdas and stays; one in (1e-6, 1) stays.
  for (ratio in c(1, 0.05)) {
    res <- kestav("qraenet", entry_args("qraenet", d$x, d$y, lminratio = ratio,
                                        lambdas = rep(0.1, 6)))
    expect_identical(res$lminratio, ratio)
  }
})

test_that("qraenetv_ scales eps with the square root of a large eigmax", {
  d <- test_data()
  x <- d$x * 40  # unscaled, the Gram eigenvalue passes 10000
  a <- entry_args("qraenetv", x, d$y, stdflag = 0L, nlambda = 3L, maxiter = 200L)
  res <- kestav("qraenetv", a)
  expect_gt(res$eigmax, 10000)
  expect_values(res$eps, a$eps * sqrt(res$eigmax * 1e-4), "eps")
  centred <- sweep(x, 2, colMeans(x))
  expect_values(res$x, as.double(centred), "x centred, not scaled")
})

test_that("the path engines change maj (first) and sigma, eps (second) in place", {
  d <- test_data()
  xp <- prepared(d$x, rep(TRUE, 4), TRUE, TRUE)
  maj <- colMeans(xp^2)
  res <- kestav("qraenetpath", path_args("qraenetpath", xp, d$y, rep(1L, 4), maj = maj))
  expect_identical(res$errflag, 0L)
  expect_values(res$maj, maj * nrow(xp), "maj")
  expect_identical(res$x, as.double(xp))

  for (k in c(1, 20)) {  # 20 puts eigmax above 10000
    xk <- xp * k
    eigmax <- max(eigen(crossprod(cbind(1, xk)), symmetric = TRUE)$values)
    expect_identical(eigmax > 10000, k == 20)
    a <- path_args("qraenetvpath", xk, d$y, rep(1L, 4), eigmax = eigmax)
    res <- kestav("qraenetvpath", a)
    expect_identical(res$eigmax, eigmax)
    expect_values(res$eps, a$eps * if (eigmax > 10000) sqrt(eigmax * 1e-4) else 1, "eps")
    fitted <- seq_len(res$nfit)
    expect_gt(res$nfit, 0)
    expect_values(res$sigma[fitted], a$sigma[fitted] / eigmax, "sigma")
    expect_identical(res$sigma[-fitted], a$sigma[-fitted])
  }
})
