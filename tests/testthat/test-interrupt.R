# An interrupt (SIGINT, as Ctrl-C sends it) during a long fit reaches R as a condition of
# class "interrupt", and the session goes on fitting afterwards. The fit runs in a child
# R process, which this test interrupts; the deadline only bounds a hung child and is no
# measure of how fast the engine reacts (scripts/bench-interrupt.sh measures that).

test_that("SIGINT during a long fit is an interrupt condition, and a second fit works after it", {
  skip_on_os("windows")
  skip_if_not(is.element("interrupted", names(KESTAV:::error_codes())),
              "the compiled engine does not stop on an interrupt in this build")
  status <- tempfile(fileext = ".txt")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(status, script)), add = TRUE)
  writeLines(c(
    "suppressPackageStartupMessages(library(KESTAV))",
    sprintf("status <- %s", deparse(status)),
    "mark <- function(s) cat(s, '\\n', sep = '', file = status, append = TRUE)",
    "mark(paste('pid', Sys.getpid()))",
    "set.seed(1)",
    "x <- matrix(rnorm(1000 * 3000), 1000)",
    "y <- drop(x[, 1:10] %*% rnorm(10)) + rnorm(1000)",
    "mark('fitting')",
    # fits one after another, so that the signal finds one running however fast it is
    "res <- tryCatch({ for (i in 1:100) kestav(x, y); 'finished' },",
    "                interrupt = function(e) 'interrupted')",
    "mark(res)",
    "small <- kestav(x[1:60, 1:8], y[1:60], nlambda = 5)",
    "if (inherits(small, 'kestav') && length(small$lambda) == 5L) mark('second fit ok')"),
    script)
  lib <- dirname(system.file(package = "KESTAV"))
  libs <- paste(c(lib, Sys.getenv("R_LIBS")[nzchar(Sys.getenv("R_LIBS"))]),
                collapse = .Platform$path.sep)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          env = paste0("R_LIBS=", shQuote(libs)), wait = FALSE, stdout = FALSE, stderr = FALSE)
  lines <- function() if (file.exists(status)) trimws(readLines(status, warn = FALSE)) else character(0)
  wait_for <- function(what, seconds = 60) {
    deadline <- Sys.time() + seconds
    while (Sys.time() < deadline && !any(what %in% lines())) Sys.sleep(0.1)
    any(what %in% lines())
  }
  expect_true(wait_for("fitting"), label = "the child started its fit")
  pid <- as.integer(sub("^pid ", "", grep("^pid ", lines(), value = TRUE)[1]))
  # the child is ours: make sure it does not outlive the test
  on.exit(if (!("second fit ok" %in% lines())) tools::pskill(pid, tools::SIGKILL), add = TRUE)
  Sys.sleep(1)                      # well inside the compiled fit by now
  expect_true(tools::pskill(pid, tools::SIGINT))
  expect_true(wait_for(c("interrupted", "finished")))
  expect_false("finished" %in% lines())
  expect_true("interrupted" %in% lines())
  expect_true(wait_for("second fit ok"), label = paste(lines(), collapse = " | "))
})
