# How R finds the eight routines: both tables, the registered arity and types, and no
# dynamic lookup of anything else in KESTAV.so.

test_that("every routine is registered for .C and .Fortran with its argument count", {
  counts <- c(chkvars = 4L, standardize = 9L, normalize = 10L, lmaxgram = 5L,
              qraenet = 30L, qraenetpath = 30L, qraenetv = 31L, qraenetvpath = 30L)
  reg <- getDLLRegisteredRoutines("KESTAV")
  c_table <- vapply(reg$.C, `[[`, 0L, "numParameters")
  fortran_table <- vapply(reg$.Fortran, `[[`, 0L, "numParameters")
  expect_equal(c_table, setNames(counts, paste0(names(counts), "_")))
  expect_equal(fortran_table, counts)
  expect_length(reg$.Call, 0)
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

test_that("only the registered names resolve", {
  expect_error(.C("qraenet", PACKAGE = "KESTAV"), "not available|not in load table")       # .Fortran name
  expect_error(.Fortran("qraenet_", PACKAGE = "KESTAV"), "not available|not in load table")
  expect_error(.C("dsyevr_", PACKAGE = "KESTAV"), "not available|not in load table")       # linked, not ours
  expect_error(.C("R_init_KESTAV", PACKAGE = "KESTAV"), "not available|not in load table")
})
