# errflag as R receives it, and non-finite values passed with NAOK = TRUE. (5014 needs a
# refused allocation and 88888 a failing dsyevr; neither can be forced from R, and the C++
# tests cover both.)

test_that("the entry points report 7777, 10000 and 9999 and leave R's arrays alone", {
  d <- test_data()
  p <- ncol(d$x)
  constant <- matrix(rep(c(1, 2, 3, 4), each = nrow(d$x)), ncol = p)
  cases <- list(
    list(what = "all constant", code = 7777L, x = constant),
    list(what = "one observation", code = 7777L, x = d$x[1, , drop = FALSE], y = d$y[1]),
    list(what = "all excluded", code = 7777L, exclude = c(4L, 4L, 3L, 2L, 1L)),
    list(what = "pfl1 without a positive entry", code = 10000L, pfl1 = c(0, -1, 0, 0)),
    list(what = "pfl2 without a positive entry", code = 10000L, pfl2 = c(0, 0, 0, -2)),
    list(what = "a sigma of zero", code = 9999L, sigma = c(1, 0, 1, 1, 1, 1))
  )
  for (solver in c("qraenet", "qraenetv")) for (cs in cases) {
    x <- if (is.null(cs$x)) d$x else cs$x
    y <- if (is.null(cs$y)) d$y else cs$y
    a <- entry_args(solver, x, y,
                    exclude = if (is.null(cs$exclude)) 0L else cs$exclude,
                    pfl1 = if (is.null(cs$pfl1)) rep(1, p) else cs$pfl1,
                    pfl2 = if (is.null(cs$pfl2)) rep(1, p) else cs$pfl2,
                    sigma = cs$sigma)
    res <- kestav(solver, a)
    what <- paste(solver, cs$what)
    expect_identical(res$errflag, cs$code, label = what)
    expect_identical(res$nfit, 0L, label = what)
    expect_identical(res$pfl1, a$pfl1, label = what)
    expect_identical(res$pfl2, a$pfl2, label = what)
    if (cs$code != 9999L) expect_identical(res$x, a$x, label = what)
  }
})

test_that("a nonzero errflag on entry returns at once", {
  d <- test_data()
  for (solver in c("qraenet", "qraenetv")) {
    a <- entry_args(solver, d$x, d$y)
    a$errflag <- 3L
    res <- kestav(solver, a)
    expect_identical(res, a, label = solver)
  }
})

test_that("the path engines report 9999 for sigma, epscd or eigmax they cannot use", {
  d <- test_data()
  x <- scale(d$x) * sqrt(nrow(d$x) / (nrow(d$x) - 1))
  maj <- colMeans(x^2)
  u <- rep(1L, 4)
  bad <- list(
    "qraenetpath sigma < 0" = path_args("qraenetpath", x, d$y, u, maj = maj,
                                        sigma = c(-1, rep(0.0625, 5))),
    "qraenetpath epscd < 1e-30" = path_args("qraenetpath", x, d$y, u, maj = maj,
                                            epscd = 1e-31),
    "qraenetvpath sigma = 0" = path_args("qraenetvpath", x, d$y, u, eigmax = 50,
                                         sigma = double(6)),
    "qraenetvpath eigmax = 0" = path_args("qraenetvpath", x, d$y, u, eigmax = 0)
  )
  for (what in names(bad)) {
    res <- kestav(sub(" .*", "", what), bad[[what]])
    expect_identical(res$errflag, 9999L, label = what)
    expect_identical(res$nfit, 0L, label = what)
  }
})

test_that("a path that ends early returns the fits before it, on the caller's scale", {
  d <- test_data()
  for (solver in c("qraenet", "qraenetv")) {
    full <- kestav(solver, entry_args(solver, d$x, d$y, nlambda = 8L))
    expect_identical(full$errflag, 0L)
    # The first value (9.9e30) needs few iterations; a limit between that and the
    # iterations of the whole path ends the path at some later m with -m.
    short <- kestav(solver, entry_args(solver, d$x, d$y, nlambda = 8L, maxiter = 150L))
    m <- -short$errflag
    # Only predictor 1 may enter: the second one to enter ends the path with -10000 - m.
    narrow <- kestav(solver, entry_args(solver, d$x, d$y, nlambda = 8L, maxvars = 1L))
    mv <- -10000L - narrow$errflag
    for (cut in list(list(res = short, m = m, what = "maxiter"),
                     list(res = narrow, m = mv, what = "maxvars"))) {
      what <- paste(solver, cut$what)
      expect_true(cut$m >= 2 && cut$m <= 8, label = paste(what, "m =", cut$m))
      expect_identical(cut$res$nfit, cut$m - 1L, label = what)
      for (l in seq_len(cut$res$nfit)) {
        expect_values(coefs(cut$res, l), coefs(full, l), paste(what, "fit", l))
        expect_values(cut$res$b0[l], full$b0[l], paste(what, "b0", l))
      }
    }
  }
})

test_that("NA, NaN and Inf in any argument come back as an ordinary result", {
  # One call per routine from the fixture; each argument in turn gets a non-finite first
  # element (NA for integers, where R passes INT_MIN). errflag itself is left alone.
  seen <- character()
  for (cl in read_fixture()) {
    if (cl$routine %in% seen) next
    seen <- c(seen, cl$routine)
    for (name in setdiff(names(cl$input), "errflag")) {
      v <- cl$input[[name]]
      for (bad in if (is.integer(v)) list(NA_integer_) else list(NA_real_, NaN, Inf, -Inf)) {
        input <- cl$input
        input[[name]][1] <- bad
        if ("maxiter" %in% names(input) && name != "maxiter") input$maxiter <- 2000L
        what <- paste(cl$routine, name, format(bad))
        res <- kestav(cl$routine, input)
        expect_identical(lengths(res), lengths(input), label = what)
        expect_identical(vapply(res, typeof, ""), vapply(input, typeof, ""), label = what)
        if (!is.null(res$errflag)) expect_false(is.na(res$errflag), label = what)
      }
    }
  }
  expect_setequal(seen, kestav_routines)
  # Without NAOK R itself refuses them before the call.
  expect_error(.C("lmaxgram_", 2L, 1L, c(1, NA), 0, 0L), "NA/NaN/Inf")
})
