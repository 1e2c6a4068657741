# The progress line goes through R's intpr: the label on its own line, then the lambda
# index as R prints an integer vector, once for every fitted lambda value.

progress_lines <- function(m) {
  as.vector(rbind("Number of lambdas completed: ", sprintf("[1] %d", m)))
}

test_that("trace = 1 prints the label and the index of every fitted lambda on R's console", {
  d <- test_data()
  xp <- scale(d$x) * sqrt(nrow(d$x) / (nrow(d$x) - 1))
  runs <- list(
    qraenet = entry_args("qraenet", d$x, d$y, nlambda = 11L, trace = 1L),
    qraenetv = entry_args("qraenetv", d$x, d$y, nlambda = 11L, trace = 1L),
    qraenetpath = path_args("qraenetpath", xp, d$y, rep(1L, 4), maj = colMeans(xp^2),
                            nlambda = 11L, trace = 1L),
    qraenetvpath = path_args("qraenetvpath", xp, d$y, rep(1L, 4), eigmax = 60,
                             nlambda = 11L, trace = 1L)
  )
  for (routine in names(runs)) for (style in c("C", "Fortran_search")) {
    out <- capture.output(res <- kestav(routine, runs[[routine]], style))
    expect_identical(res$errflag, 0L, label = routine)
    expect_identical(res$nfit, 11L, label = routine)
    expect_identical(out, progress_lines(1:11), label = paste(routine, style))
    quiet <- capture.output(invisible(kestav(routine, modifyList(runs[[routine]], list(trace = 0L)))))
    expect_identical(quiet, character(0), label = routine)
  }
})

test_that("lambda-only mode prints nothing past the first fit", {
  d <- test_data()
  a <- entry_args("qraenet", d$x, d$y, nlambda = 7L, lamonly = 1L, trace = 1L)
  out <- capture.output(res <- kestav("qraenet", a))
  expect_identical(res$nfit, 7L)
  expect_identical(out, progress_lines(1))
})
