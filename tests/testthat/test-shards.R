# Paths over row blocks held by socket workers on this machine (kestav.shards()), against
# kestav() on the stacked rows: the same objectives and supports at the same lambdas, every
# fit certified; the repair rounds; and the faults, each named by its shard.

# A socket cluster of k workers on the loopback interface for the code, stopped afterwards.
with_cluster <- function(k, code) {
  cl <- parallel::makePSOCKcluster(rep("localhost", k), timeout = 120)
  on.exit(try(parallel::stopCluster(cl), silent = TRUE))
  code(cl)
}

# A load function for the row blocks ending at the indices in cuts. Its environment holds
# the data alone, so that it is sent to the workers without the test's frames.
block_loader <- function(x, y, cuts, weights = NULL, offset = NULL) {
  load <- function(i) {
    if (inherits(x, "Matrix")) loadNamespace("Matrix")
    r <- seq.int(cuts[i] + 1L, cuts[i + 1L])
    c(list(x = x[r, , drop = FALSE], y = y[r]),
      if (!is.null(weights)) list(weights = weights[r]),
      if (!is.null(offset)) list(offset = offset[r]))
  }
  environment(load) <- list2env(list(x = x, y = y, cuts = cuts, weights = weights,
                                     offset = offset), parent = globalenv())
  load
}

shard_data <- function(n = 240, p = 5, seed = 7) {
  set.seed(seed)
  x <- matrix(stats::rnorm(n * p), n, p, dimnames = list(NULL, paste0("v", seq_len(p))))
  y <- drop(x %*% c(1, -1, 0.5, rep(0, p - 3))) + stats::rnorm(n)
  list(x = x, y = y, w = stats::rexp(n), offset = stats::rnorm(n),
       cuts = c(0L, 1L, round(n / 3), n))  # uneven blocks, the first of one row
}

# The shards' path and kestav() on the stacked rows at the same lambdas agree.
expect_same_path <- function(fit, x, y, args, weights = NULL, offset = NULL) {
  ref <- do.call(KESTAV::kestav, c(list(x, y, weights = weights, offset = offset,
                                        lambda = fit$lambda), args))
  expect_true(all(ref$exact))
  expect_true(all(fit$exact))
  expect_lt(max(abs(fit$objective - ref$objective) / abs(ref$objective)), 1e-9)
  expect_equal(as.matrix(fit$beta != 0), as.matrix(ref$beta != 0), ignore_attr = TRUE)
  expect_lt(max(abs(fit$loss - ref$loss) / ref$loss), 1e-9)
  invisible(ref)
}

test_that("paths over socket workers equal the stacked fits, case by case", {
  d <- shard_data()
  xs <- Matrix::rsparsematrix(240, 5, 0.3, dimnames = list(NULL, paste0("v", 1:5)))
  ys <- as.vector(xs %*% c(1, -1, 0, 0, 1)) + stats::rnorm(240)
  cases <- list(
    plain = list(y = d$y, args = list(tau = 0.5)),
    ties = list(y = round(d$y), args = list(tau = 0.5)),
    weights = list(y = d$y, w = d$w, args = list(tau = 0.7)),
    offset = list(y = d$y, o = d$offset, args = list(tau = 0.4)),
    low_tau = list(y = d$y, args = list(tau = 0.02)),
    high_tau = list(y = d$y, args = list(tau = 0.98)),
    penalties = list(y = d$y, args = list(tau = 0.5, lam2 = 0.05,
                                          penalty.factor = c(1, 2, 1, 1, 0.5))),
    raw_scale = list(y = d$y, args = list(tau = 0.3, standardize = FALSE)),
    sparse = list(x = xs, y = ys, args = list(tau = 0.5)))
  with_cluster(3, function(cl) {
    for (name in names(cases)) {
      cs <- cases[[name]]
      x <- if (is.null(cs$x)) d$x else cs$x
      sh <- kestav.shards(cl, block_loader(x, cs$y, d$cuts, cs$w, cs$o))
      args <- c(cs$args, list(nlambda = 20))
      fit <- do.call(KESTAV::kestav, c(list(sh), args))
      expect_s3_class(fit, "kestav")
      expect_equal(fit$nobs, 240)
      expect_true(fit$shards$passes <= 10, label = name)
      expect_same_path(fit, x, cs$y, cs$args, cs$w, cs$o)
    }
  })
})

test_that("the default path starts at the stacked fit's lambda_max on continuous data", {
  d <- shard_data(n = 300, seed = 3)
  with_cluster(2, function(cl) {
    sh <- kestav.shards(cl, block_loader(d$x, d$y, c(0L, 120L, 300L)))
    fit <- KESTAV::kestav(sh, tau = 0.35)
    ref <- KESTAV::kestav(d$x, d$y, tau = 0.35)
    expect_equal(fit$lambda, ref$lambda, tolerance = 1e-12)
    expect_lt(max(abs(fit$objective - ref$objective) / ref$objective), 1e-9)
    # Every pass is logged with the bytes it moved; the rows gathered are at most all rows
    # plus the pilot's and the quantile's.
    traffic <- fit$shards$bytes
    expect_equal(nrow(traffic), fit$shards$passes)
    expect_true(all(traffic$sent > 0 & traffic$received > 0))
    expect_lte(fit$shards$rows.gathered, 300 + fit$shards$pilot.rows + 300)
    # With weights, lambda_max comes from the first fit's unique dual point.
    wfit <- KESTAV::kestav(kestav.shards(cl, block_loader(d$x, d$y, c(0L, 120L, 300L),
                                                          weights = d$w)),
                           tau = 0.35, nlambda = 5)
    expect_equal(wfit$lambda, KESTAV::kestav(d$x, d$y, weights = d$w, tau = 0.35,
                                             nlambda = 5)$lambda, tolerance = 1e-12)
    # The methods of a fit work without its data.
    nx <- d$x[1:4, ]
    expect_equal(predict(fit, nx, s = 0.01), predict(ref, nx, s = 0.01), tolerance = 1e-6)
    expect_equal(as.matrix(coef(fit, s = 0.02)), as.matrix(coef(ref, s = 0.02)),
                 tolerance = 1e-6)
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off(), add = TRUE)
    expect_silent(plot(fit))
    # Row blocks of this process take the same route.
    local <- KESTAV::kestav(kestav.shards(2, block_loader(d$x, d$y, c(0L, 120L, 300L))),
                            tau = 0.35)
    expect_equal(local$objective, fit$objective, tolerance = 1e-12)
    for (limit in list(list(dfmax = 2), list(pmax = 3)))
      expect_error(do.call(KESTAV::kestav, c(list(sh), limit)),
                   "'dfmax' and 'pmax' do not limit paths over shards")
  })
})

test_that("workers that take their residuals a few rows at a time give the same path", {
  d <- shard_data(n = 400, seed = 19)
  with_cluster(2, function(cl) {
    load <- block_loader(d$x, d$y, c(0L, 150L, 400L), weights = d$w)
    whole <- KESTAV::kestav(kestav.shards(cl, load), tau = 0.6, nlambda = 20)
    # Blocks of 7 rows (about 7 * 20 residuals) on a shard of 150 and one of 250 rows.
    parallel::clusterCall(cl, function() options(KESTAV.residual.block = 140))
    # A pilot of 12 rows forces repair rounds, whose wrong-sign rows come from many blocks.
    sh <- kestav.shards(cl, load, pilot.size = 12, band = 0.2)
    fit <- KESTAV::kestav(sh, tau = 0.6, nlambda = 20)
    expect_gt(fit$shards$rounds, 1L)
    expect_same_path(fit, d$x, d$y, list(tau = 0.6), weights = d$w)
    expect_equal(fit$objective, whole$objective, tolerance = 1e-12)
    parallel::clusterCall(cl, function() options(KESTAV.residual.block = NULL))
  })
})

test_that("a poor pilot is repaired: wrong-sign rows join the band until the fits certify", {
  d <- shard_data(n = 400, seed = 11)
  with_cluster(2, function(cl) {
    sh <- kestav.shards(cl, block_loader(d$x, d$y, c(0L, 150L, 400L)), pilot.size = 12,
                        band = 0.2)
    fit <- KESTAV::kestav(sh, tau = 0.5, nlambda = 25)
    expect_gt(fit$shards$rounds, 1L)
    expect_same_path(fit, d$x, d$y, list(tau = 0.5))
    # With one round only, the wrong signs stay: no fit of theirs is called exact, and
    # their certified gap bounds the distance to the optimum.
    one <- kestav.shards(cl, block_loader(d$x, d$y, c(0L, 150L, 400L)), pilot.size = 12,
                         band = 0.2, max.rounds = 1)
    f1 <- suppressWarnings(KESTAV::kestav(one, tau = 0.5, nlambda = 25))
    ref <- KESTAV::kestav(d$x, d$y, tau = 0.5, lambda = f1$lambda)
    expect_false(all(f1$exact))
    expect_true(all(f1$objective - ref$objective <= f1$gap + 1e-12))
    expect_true(all(f1$objective[!f1$exact] > ref$objective[!f1$exact] - 1e-12))
  })
})

test_that("bad shards and failing workers give errors naming the shard; the cluster stays usable", {
  d <- shard_data(n = 60, seed = 5)
  cuts <- c(0L, 20L, 40L, 60L)
  good <- block_loader(d$x, d$y, cuts)
  altered <- function(change) {
    f <- function(i) change(good(i), i)
    environment(f) <- list2env(list(good = good, change = change), parent = globalenv())
    f
  }
  with_cluster(3, function(cl) {
    x0 <- d$x
    cases <- list(
      list(altered(function(b, i) if (i == 2) stop("disk unreadable") else b),
           "shard 2: load\\(2\\) failed: disk unreadable"),
      list(altered(function(b, i) { if (i == 3) b$x <- b$x[, -1]; b }),
           "shard 3 has 4 columns but shard 1 has 5"),
      list(altered(function(b, i) { if (i == 2) colnames(b$x)[1] <- "w"; b }),
           "shard 2's column names differ"),
      list(altered(function(b, i) { if (i == 1) { b$x <- b$x[0, ]; b$y <- b$y[0] }; b }),
           "shard 1: the shard is empty"),
      list(altered(function(b, i) { if (i == 3) b$y <- b$y[-1]; b }),
           "shard 3: y must be a numeric vector of length 20"),
      list(altered(function(b, i) { if (i == 2) b$weights <- rep(1, 20); b }),
           "shard 2 has weights but shard 1 has none"))
    for (cs in cases) expect_error(kestav.shards(cl, cs[[1]]), cs[[2]])
    expect_identical(d$x, x0)
    # A worker whose data went bad between loading and fitting.
    sh <- kestav.shards(cl, good)
    parallel::clusterCall(cl[2], function() {
      e <- get(".kestav.shards", globalenv())
      for (k in ls(e)) e[[k]]$yw <- "gone"
      NULL
    })
    expect_error(KESTAV::kestav(sh, nlambda = 5), "^shard 2: ")
    expect_equal(unlist(parallel::clusterCall(cl, function() 7)), rep(7, 3))
    fit <- KESTAV::kestav(kestav.shards(cl, good), nlambda = 5)
    expect_true(all(fit$exact))
  })
})

test_that("a worker that dies during the path ends the fit with an error naming it", {
  d <- shard_data(n = 30000, p = 10, seed = 9)
  with_cluster(3, function(cl) {
    sh <- kestav.shards(cl, block_loader(d$x, d$y, c(0L, 10000L, 20000L, 30000L)))
    pid <- parallel::clusterCall(cl[3], Sys.getpid)[[1]]
    system(sprintf("(sleep 0.5; kill -9 %d) >/dev/null 2>&1 &", pid))
    took <- system.time(
      expect_error(KESTAV::kestav(sh, tau = 0.5), "^shard 3: the worker"))[["elapsed"]]
    expect_lt(took, 60)
    expect_equal(unlist(parallel::clusterCall(cl[1:2], function() 7)), c(7, 7))
  })
})

test_that("a worker that hangs is given up after the timeout, naming its shard; it serves again", {
  d <- shard_data(n = 60, seed = 29)
  good <- block_loader(d$x, d$y, c(0L, 30L, 60L))
  stuck <- function(i) {
    if (i == 2L) Sys.sleep(8)
    good(i)
  }
  environment(stuck) <- list2env(list(good = good), parent = globalenv())
  with_cluster(2, function(cl) {
    took <- system.time(expect_error(kestav.shards(cl, stuck, timeout = 2),
                                     "^shard 2: the worker did not answer within 2 s"))
    expect_lt(took[["elapsed"]], 6)
    # The first worker serves at once; the second once its late reply (read and passed
    # over) has come.
    expect_true(all(KESTAV::kestav(kestav.shards(cl[1], good), nlambda = 5)$exact))
    fit <- KESTAV::kestav(kestav.shards(cl, good), nlambda = 5)
    expect_same_path(fit, d$x, d$y, list(nlambda = 5))
  })
  expect_error(kestav.shards(2, good, timeout = 0), "'timeout' must be a positive number")
})

test_that("several levels on shards share the stacked levels' lambda sequence and fits", {
  d <- shard_data(n = 240, seed = 13)
  taus <- c(0.15, 0.5, 0.85)
  with_cluster(2, function(cl) {
    sh <- kestav.shards(cl, block_loader(d$x, d$y, d$cuts[c(1, 3, 4)], weights = d$w))
    fit <- kestav.taus(sh, tau = taus, nlambda = 12)
    ref <- kestav.taus(d$x, d$y, tau = taus, nlambda = 12, weights = d$w)
    expect_s3_class(fit, "kestav.taus")
    expect_equal(fit$tau, ref$tau)
    # The sequence of the level with the largest lambda_max, found from the shards' sums.
    expect_equal(fit$lambda, ref$lambda, tolerance = 1e-12)
    expect_equal(fit$lambda.max, ref$lambda.max, tolerance = 1e-12)
    for (k in seq_along(taus))
      expect_same_path(fit$fits[[k]], d$x, d$y, list(tau = taus[k]), weights = d$w)
    expect_equal(coef(fit, s = 0.03), coef(ref, s = 0.03), tolerance = 1e-6)
    expect_equal(predict(fit, d$x[1:3, ], s = 0.03), predict(ref, d$x[1:3, ], s = 0.03),
                 tolerance = 1e-6)
    # An error of one level names it.
    expect_error(kestav.taus(sh, tau = c(0.2, 0.6), nlambda = 5,
                             penalty.factor = c(0, 1, 1, 1, 1)), "^tau = 0.2: ")
  })
})

test_that("a pilot that drew fewer than two rows still gives the exact path", {
  # With a pilot of 2 rows expected, the draw holds 0 or 1 rows for some seeds; the band
  # then takes every row.
  d <- shard_data(n = 300, p = 4, seed = 17)
  sh <- kestav.shards(2, block_loader(d$x, d$y, c(0L, 100L, 300L)), pilot.size = 2)
  drawn <- integer(0)
  for (seed in 1:6) {
    set.seed(seed)
    fit <- KESTAV::kestav(sh, tau = 0.4, nlambda = 8)
    drawn <- c(drawn, fit$shards$pilot.rows)
    expect_same_path(fit, d$x, d$y, list(tau = 0.4))
  }
  expect_true(any(drawn == 0L) && any(drawn == 1L))
})

test_that("kestav() on tall data takes the row-block route where it applies, with the engine's fit", {
  set.seed(21)
  n <- 6000
  x <- matrix(stats::rnorm(n * 6), n, 6, dimnames = list(NULL, paste0("c", 1:6)))
  y <- drop(x[, 1:3] %*% c(1, -1, 0.5)) + stats::rt(n, 3)
  xs <- Matrix::rsparsematrix(n, 6, 0.4)
  ys <- as.vector(xs %*% c(1, 0, -1, 0, 0, 0.5)) + stats::rnorm(n)
  w <- stats::rexp(n)
  o <- stats::rnorm(n)
  tall <- kestav.control(row.blocks = 1000)
  cases <- list(
    plain = list(x = x, y = y, args = list(tau = 0.5, nlambda = 20)),
    weights_offset = list(x = x, y = y, args = list(tau = 0.3, nlambda = 15, weights = w,
                                                   offset = o)),
    factors = list(x = x, y = y, args = list(tau = 0.8, nlambda = 10,
                                             penalty.factor = c(1, 1, 2, 1, 1, 0.5))),
    given = list(x = x, y = y, args = list(tau = 0.6, lambda = c(0.05, 0.01, 0.001))),
    sparse = list(x = xs, y = ys, args = list(tau = 0.5, nlambda = 10)))
  for (name in names(cases)) {
    cs <- cases[[name]]
    seed <- .Random.seed
    fit <- do.call(KESTAV::kestav, c(list(cs$x, cs$y, control = tall), cs$args))
    expect_identical(.Random.seed, seed)
    stats::runif(1)
    again <- do.call(KESTAV::kestav, c(list(cs$x, cs$y, control = tall), cs$args))
    expect_identical(again$objective, fit$objective)
    ref <- do.call(KESTAV::kestav, c(list(cs$x, cs$y), cs$args))
    expect_false(is.null(fit$settings$row.blocks), label = name)
    expect_null(ref$settings$row.blocks)
    expect_identical(names(fit), names(ref))
    expect_s3_class(fit, "kestav")
    expect_true(all(fit$exact) && all(ref$exact), label = name)
    expect_equal(fit$lambda, ref$lambda, tolerance = 1e-12)
    expect_lt(max(abs(fit$objective - ref$objective) / abs(ref$objective)), 1e-9)
    expect_equal(as.matrix(fit$beta != 0), as.matrix(ref$beta != 0))
    expect_true(all(fit$gap <= 1e-9 * pmax(1, abs(fit$objective))), label = name)
    # The data are kept: fitted values and exact refits below the first lambda (the
    # intercept at lambda_max may be any of the tied quantiles).
    k <- length(fit$lambda)
    expect_equal(fitted(fit)[, k], fitted(ref)[, k], tolerance = 1e-6, ignore_attr = TRUE)
    s <- fit$lambda[k] * 1.5
    expect_equal(as.matrix(coef(fit, s = s, exact = TRUE)),
                 as.matrix(coef(ref, s = s, exact = TRUE)), tolerance = 1e-6)
  }
  # Calls outside the route's reach are fitted by the engine.
  engine <- list(list(intercept = FALSE, lambda = c(0.1, 0.01)), list(alpha = 0.5),
                 list(solver = "linearized", nlambda = 3), list(dfmax = 2),
                 list(penalty.factor = c(0, 1, 1, 1, 1, 1), nlambda = 3),
                 list(penalty = "scad", nlambda = 3))
  for (a in engine) {
    fit <- suppressWarnings(do.call(KESTAV::kestav, c(list(x, y, control = tall), a)))
    expect_null(fit$settings$row.blocks)
  }
  # so are mostly tied rows, which the engine merges into weighted ones
  tied <- matrix(rbinom(6000 * 3, 1, 0.5), 6000)
  fit <- KESTAV::kestav(tied, rpois(6000, 2) + tied[, 1], nlambda = 3, control = tall)
  expect_null(fit$settings$row.blocks)
  fit <- KESTAV::kestav(x, y, nlambda = 3, control = kestav.control(row.blocks = Inf))
  expect_null(fit$settings$row.blocks)
  # A thread count is no reason to leave the route, and the fits do not depend on it.
  one <- KESTAV::kestav(x, y, nlambda = 5, control = kestav.control(row.blocks = 1000,
                                                                    threads = 1))
  two <- KESTAV::kestav(x, y, nlambda = 5, control = kestav.control(row.blocks = 1000,
                                                                    threads = 2))
  expect_false(is.null(one$settings$row.blocks))
  fields <- c("a0", "beta", "objective", "gap")
  expect_identical(one[fields], two[fields])
  expect_error(kestav.control(row.blocks = 1), "'row.blocks' must be")
})

# MPI workers: mpirun starts this R process's peer ranks on the loopback, rank 0 fits over
# shards held by the others (tests/testthat/mpi-shards.R). Skipped where Rmpi, snow or Open
# MPI's mpirun is missing, or where MPI cannot start its ranks; a hung run is killed.
test_that("paths over MPI workers equal the stacked fits; a failing load names its shard", {
  skip_on_os("windows")
  # Loading Rmpi here would make this process an MPI singleton, whose environment then
  # leads the mpirun below astray: only whether it is installed is asked.
  skip_if(!nzchar(system.file(package = "Rmpi")) || !nzchar(system.file(package = "snow")),
          "Rmpi or snow is not installed")
  mpirun <- Sys.which("mpirun")
  skip_if(!nzchar(mpirun) || !nzchar(Sys.which("timeout")), "no mpirun or timeout")
  skip_if_not(any(grepl("Open MPI", suppressWarnings(system2(mpirun, "--version",
                                                             stdout = TRUE, stderr = TRUE)))),
              "mpirun is not Open MPI's")
  d <- shard_data(n = 300, seed = 23)
  d$cuts <- c(0L, 1L, 110L, 300L)
  files <- tempfile(c("data", "result", "started"), fileext = c(".rds", ".rds", ""))
  on.exit(unlink(files), add = TRUE)
  saveRDS(d, files[1])
  lib <- dirname(system.file(package = "KESTAV"))
  libs <- paste(unique(c(lib, .libPaths())), collapse = .Platform$path.sep)
  # Root may run the ranks here (test containers); shared memory between the ranks needs
  # no ptrace rights with single copies off.
  env <- c(paste0("R_LIBS=", shQuote(libs)), "OMPI_ALLOW_RUN_AS_ROOT=1",
           "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1", "OMPI_MCA_btl_vader_single_copy_mechanism=none",
           "OMPI_MCA_btl=self,vader")
  status <- system2("timeout", c("-k", "10", "180", shQuote(mpirun), "--oversubscribe",
                                 "-np", "4", shQuote(file.path(R.home("bin"), "Rscript")),
                                 "--vanilla", shQuote(test_path("mpi-shards.R")),
                                 shQuote(files[1:3])),
                    env = env, stdout = TRUE, stderr = TRUE)
  log <- paste(utils::tail(status, 20), collapse = "\n")
  status <- if (is.null(attr(status, "status"))) 0L else attr(status, "status")
  skip_if(!file.exists(files[3]), paste("MPI did not start its ranks:", log))
  expect_true(file.exists(files[2]), label = paste("the MPI run gave a result:", log))
  res <- readRDS(files[2])
  expect_null(res$error)
  expect_identical(readLines(files[3]), "MPIcluster cluster")
  expect_equal(res$workers, 3L)
  expect_length(unique(res$pids), 3L)
  expect_equal(status, 0L)
  expect_same_path(res$fit, d$x, d$y, list(tau = 0.3))
  expect_same_path(res$wfit, d$x, d$y, list(tau = 0.7), weights = d$w)
  expect_lte(res$fit$shards$passes, 10)
  expect_match(res$failed, "^shard 2: load\\(2\\) failed: no such file")
  expect_equal(res$after, res$fit$objective)
})
