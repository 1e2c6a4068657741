# How R finds the eight routines, the extended path routines kestav_path_ and
# kestav_path_design_, the table of error codes kestav_codes_ and the package's own .Call
# entry: the tables, the registered arity and types, and no dynamic lookup of anything else
# in KESTAV.so.

test_that("every routine is registered for .C and .Fortran with its argument count", {
  counts <- c(chkvars = 4L, standardize = 9L, normalize = 10L, lmaxgram = 5L,
              qraenet = 30L, qraenetpath = 30L, qraenetv = 31L, qraenetvpath = 30L,
              kestav_path = 24L, kestav_codes = 1L, kestav_path_design = 27L,
              kestav_options = 8L, kestav_code_table = 5L)
  reg <- getDLLRegisteredRoutines("KESTAV")
  c_table <- vapply(reg$.C, `[[`, 0L, "numParameters")
  fortran_table <- vapply(reg$.Fortran, `[[`, 0L, "numParameters")
  expect_equal(c_table, setNames(counts, paste0(names(counts), "_")))
  expect_equal(fortran_table, counts)
  expect_equal(vapply(reg$.Call, `[[`, 0L, "numParameters"), c(kestav_path_call = 15L))
  expect_length(reg$.External, 0)
})

test_that("R rejects a wrong argument count or type before the routine runs", {
  expect_error(.C("lmaxgram_", 2L, 1L, c(1, 3), 0), "number of arguments")
  expect_error(.Fortran("lmaxgram", 2, 1L, c(1, 3), 0, 0L), "type")       # nobs double
  expect_error(.C("lmaxgram_", 2L, 1L, c(1L, 3L), 0, 0L), "type")          # x integer
  d <- test_data()
  args <- entry_args("qraenet", d$x, d$y)
  args$maxiter <- 100000                                                   # double
  expect_error(kestav("qraenet", args), "type")
})

test_that("kestav_codes_ gives the nine codes of kestav.h, and the interface words the failures", {
  codes <- .C("kestav_codes_", codes = integer(9), PACKAGE = "KESTAV")$codes
  expect_identical(codes, c(5014L, 7777L, 9999L, 10000L, 88888L, -10000L, 8888L, -20000L,
                            -30000L))
  expect_identical(.Fortran("kestav_codes", integer(9), PACKAGE = "KESTAV")[[1]], codes)
  # The code table holds them in that order, then the iteration limit's base 0; the codes
  # that keep their fits are the negative ones and the interrupt.
  table <- KESTAV:::library_tables()$codes
  expect_identical(table$value, c(codes, 0L))
  expect_identical(table$name[table$keeps_fits == 1L],
                   c("maxvars_exceeded_base", "interrupted", "set_capacity_exceeded_base",
                     "fit_not_finite_base", "iteration_limit_base"))
  expect_identical(vapply(c(codes, -3L), KESTAV:::keeps_fits, TRUE),
                   c(FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE, TRUE))
  d <- list(nlambda = 7L, pmax = 2L, control = list(maxiter = 50L))
  info <- list(refused_bytes = 0)
  words <- vapply(c(codes[1:5], -3L, codes[6] - 4L, codes[8] - 5L, codes[9] - 2L), function(e)
    KESTAV:::describe_error(e, d, info), "")
  expect_false(any(grepl("unknown failure", words)))
  expect_identical(anyDuplicated(words), 0L)
  expect_match(words[6], "iteration limit of 50 reached at lambda 3 of 7")
  expect_match(words[7], "more than pmax = 2 predictors entered at lambda 4 of 7")
  expect_match(words[8], "working set outgrew the predictors it can hold at lambda 5 of 7")
  expect_match(words[9], "fit at lambda 2 of 7 are not finite .*; the first fit is returned")
})

test_that("kestav_path_ refuses an option out of its range with 9999 and writes nothing", {
  d <- test_data()
  n <- nrow(d$x); p <- ncol(d$x); nl <- 4L
  # iopt and ropt from the library's table: its defaults, and the settings that have none
  o <- KESTAV:::library_tables()$options
  i <- function(name) match(name, KESTAV:::option_names(0L))
  r <- function(name) match(name, KESTAV:::option_names(1L))
  iopt <- as.integer(o$defaults[o$kind == 0L][order(o$index[o$kind == 0L])])
  iopt[i(c("maxdf", "maxvars", "nlambda", "max_pivots", "screen", "threads"))] <-
    c(p + 1L, p, nl, 20L, 0L, 2L)
  ropt <- o$defaults[o$kind == 1L][order(o$index[o$kind == 1L])]
  ropt[r("lminratio")] <- 0.05
  call <- function(iopt, ropt, w = rep(1, n))
    .C("kestav_path_", 0.5, 0, n, p, as.double(d$x), d$y, w, 0L, rep(1, p), rep(1, p),
       iopt = iopt, ropt = ropt, double(nl), rep(0.1, nl), nfit = 0L, b0 = double(nl),
       double(p * nl), integer(p), integer(nl), lamout = double(nl),
       fit_real = double(2 * nl), fit_int = integer(5 * nl), info = double(9),
       errflag = 0L, NAOK = TRUE, PACKAGE = "KESTAV")
  good <- call(iopt, ropt)
  expect_identical(good$errflag, 0L)
  expect_identical(good$nfit, nl)
  bad <- list(solver = replace(iopt, i("solver"), 2L),
              crossover = replace(iopt, i("crossover"), 2L),
              pivots = replace(iopt, i("max_pivots"), -1L),
              weighted = replace(iopt, i("weighted"), 2L),
              threads = replace(iopt, i("threads"), -1L))
  bad$gap_tol_0 <- list(iopt, replace(ropt, r("gap_tol"), 0))
  bad$gap_tol_negative <- list(iopt, replace(ropt, r("gap_tol"), -1e-9))
  weighted <- replace(iopt, i("weighted"), 1L)
  expect_identical(call(weighted, ropt, c(0, rep(2, n - 1)))$errflag, 0L)
  bad$weights_all_0 <- list(weighted, ropt, rep(0, n))
  bad$weights_negative <- list(weighted, ropt, c(-1, rep(1, n - 1)))
  bad$weights_infinite <- list(weighted, ropt, c(Inf, rep(1, n - 1)))
  for (k in names(bad)) {
    r <- if (is.list(bad[[k]])) do.call(call, bad[[k]]) else call(bad[[k]], ropt)
    expect_identical(r$errflag, 9999L, label = k)
    expect_identical(c(r$nfit, r$b0, r$lamout, r$fit_real, r$fit_int),
                     rep(0, 1 + 2 * nl + 2 * nl + 5 * nl), label = k)
    if (!startsWith(k, "gap_tol") && k != "pivots")
      expect_identical(r$info, double(9), label = k)
  }
})

test_that("only the registered names resolve", {
  expect_error(.C("qraenet", PACKAGE = "KESTAV"), "not available|not in load table")       # .Fortran name
  expect_error(.Fortran("qraenet_", PACKAGE = "KESTAV"), "not available|not in load table")
  expect_error(.C("dsyevr_", PACKAGE = "KESTAV"), "not available|not in load table")       # linked, not ours
  expect_error(.C("R_init_KESTAV", PACKAGE = "KESTAV"), "not available|not in load table")
})
