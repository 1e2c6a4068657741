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

# SIGINT to an R session whose cross-validation runs its folds on forked workers: the
# session gets the interrupt condition (it does not wait for the folds to finish), no
# worker outlives it and the next fit works. The fold bar on the child's error stream
# says when the folds have started.
test_that("SIGINT during parallel folds stops the workers and leaves the session usable", {
  skip_on_os("windows")
  skip_if_not(is.element("interrupted", names(KESTAV:::error_codes())),
              "the compiled engine does not stop on an interrupt in this build")
  status <- tempfile(fileext = ".txt")
  errors <- tempfile(fileext = ".txt")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(status, errors, script)), add = TRUE)
  writeLines(c(
    "suppressPackageStartupMessages(library(KESTAV))",
    sprintf("status <- %s", deparse(status)),
    "mark <- function(s) cat(s, '\\n', sep = '', file = status, append = TRUE)",
    # the processes whose parent is this session (live workers or unreaped ones)
    "children <- function() sum(vapply(list.files('/proc', pattern = '^[0-9]+$'), function(p) {",
    "  s <- tryCatch(readLines(file.path('/proc', p, 'stat'), warn = FALSE)[1], error = function(e) '')",
    "  isTRUE(sub('^[0-9]+ \\\\(.*\\\\) . ([0-9]+) .*$', '\\\\1', s) == as.character(Sys.getpid()))",
    "}, logical(1)))",
    "mark(paste('pid', Sys.getpid()))",
    "set.seed(1)",
    "x <- matrix(rnorm(800 * 2000), 800)",
    "y <- drop(x[, 1:10] %*% rnorm(10)) + rnorm(800)",
    "mark('fitting')",
    "res <- tryCatch({ cv.kestav(x, y, nfolds = 4, parallel = 2, progress = TRUE, dfmax = ncol(x)); 'finished' },",
    "                interrupt = function(e) 'interrupted')",
    "mark(res)",
    "mark(paste('children', children()))",
    "small <- cv.kestav(x[1:60, 1:8], y[1:60], nlambda = 5, nfolds = 3, parallel = 2)",
    "if (inherits(small, 'cv.kestav') && length(small$lambda) == 5L) mark('second fit ok')"),
    script)
  lib <- dirname(system.file(package = "KESTAV"))
  libs <- paste(c(lib, Sys.getenv("R_LIBS")[nzchar(Sys.getenv("R_LIBS"))]),
                collapse = .Platform$path.sep)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          env = paste0("R_LIBS=", shQuote(libs)), wait = FALSE, stdout = FALSE,
          stderr = errors)
  lines <- function() if (file.exists(status)) trimws(readLines(status, warn = FALSE)) else character(0)
  bar <- function() file.exists(errors) &&
    any(grepl("fold 0 of 4", readLines(errors, warn = FALSE), fixed = TRUE))
  wait_until <- function(ok, seconds) {
    deadline <- Sys.time() + seconds
    while (Sys.time() < deadline && !ok()) Sys.sleep(0.1)
    ok()
  }
  expect_true(wait_until(function() "fitting" %in% lines(), 60), label = "the child started")
  pid <- as.integer(sub("^pid ", "", grep("^pid ", lines(), value = TRUE)[1]))
  on.exit(if (!("second fit ok" %in% lines())) tools::pskill(pid, tools::SIGKILL), add = TRUE)
  expect_true(wait_until(bar, 120), label = "the folds started")
  Sys.sleep(0.5)                    # the workers are inside their first folds
  expect_true(tools::pskill(pid, tools::SIGINT))
  # a fold takes several seconds; a bound well below the folds' time still leaves room
  # for a loaded machine
  expect_true(wait_until(function() any(c("interrupted", "finished") %in% lines()), 30))
  expect_identical(intersect(c("interrupted", "finished"), lines()), "interrupted")
  expect_true(wait_until(function() any(grepl("^children ", lines())), 30))
  expect_true("children 0" %in% lines(), label = paste(lines(), collapse = " | "))
  expect_true(wait_until(function() "second fit ok" %in% lines(), 60),
              label = paste(lines(), collapse = " | "))
})

# With on.interrupt = "keep" an interrupted path returns the fits it finished, with a
# warning that says so; the default stays an interrupt.
test_that("an interrupted path can be kept with its finished fits", {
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
    # wide enough that the path outlasts the 2 s before the signal (about 4.5 s on 15 cores)
    "x <- matrix(rnorm(800 * 4000), 800)",
    "y <- drop(x[, 1:10] %*% rnorm(10)) + rnorm(800)",
    "ctl <- kestav.control(on.interrupt = 'keep')",
    "mark('fitting')",
    "msg <- ''",
    "fit <- withCallingHandlers(kestav(x, y, dfmax = ncol(x), control = ctl),",
    "  warning = function(w) { msg <<- conditionMessage(w); invokeRestart('muffleWarning') })",
    "mark(sprintf('kept %d %s', length(fit$lambda), isTRUE(fit$interrupted)))",
    "mark(msg)",
    "ref <- kestav(x, y, lambda = fit$lambda, dfmax = ncol(x))",
    "mark(sprintf('same %s', isTRUE(all.equal(ref$beta, fit$beta, tolerance = 1e-8))))"),
    script)
  lib <- dirname(system.file(package = "KESTAV"))
  libs <- paste(c(lib, Sys.getenv("R_LIBS")[nzchar(Sys.getenv("R_LIBS"))]),
                collapse = .Platform$path.sep)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          env = paste0("R_LIBS=", shQuote(libs)), wait = FALSE, stdout = FALSE, stderr = FALSE)
  lines <- function() if (file.exists(status)) trimws(readLines(status, warn = FALSE)) else character(0)
  wait_until <- function(ok, seconds) {
    deadline <- Sys.time() + seconds
    while (Sys.time() < deadline && !ok()) Sys.sleep(0.1)
    ok()
  }
  expect_true(wait_until(function() "fitting" %in% lines(), 60))
  pid <- as.integer(sub("^pid ", "", grep("^pid ", lines(), value = TRUE)[1]))
  on.exit(if (!any(grepl("^same", lines()))) tools::pskill(pid, tools::SIGKILL), add = TRUE)
  Sys.sleep(2)                      # some lambdas of the path are done by now
  expect_true(tools::pskill(pid, tools::SIGINT))
  expect_true(wait_until(function() any(grepl("^same", lines())), 120),
              label = paste(lines(), collapse = " | "))
  kept <- grep("^kept ", lines(), value = TRUE)
  n <- as.integer(strsplit(kept, " ")[[1]][2])
  expect_true(n >= 1L && n < 100L, label = kept)
  expect_match(kept, "TRUE$")
  expect_true(any(grepl("interrupted at lambda .* finished fits? (is|are) returned", lines())))
  # the kept fits are those of the same path run to its end on their lambdas
  expect_true("same TRUE" %in% lines(), label = paste(lines(), collapse = " | "))
})
