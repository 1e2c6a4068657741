# Run under mpirun by test-shards.R: rank 0 fits paths over shards held by the other ranks
# (an MPI cluster of the snow package, which parallel's functions drive), the others serve
# as its workers. Arguments: the data (an .rds file), the result file, the file that says
# the cluster started.
args <- commandArgs(trailingOnly = TRUE)
if (Rmpi::mpi.comm.rank(0L) > 0L) {
  sink(file("/dev/null", "w"))
  snow:::workLoop(snow:::makeMPImaster())
  Rmpi::mpi.quit()
}
d <- readRDS(args[1])
cl <- snow::makeMPIcluster()
writeLines(paste(class(cl), collapse = " "), args[3])
result <- tryCatch({
  suppressPackageStartupMessages(library(KESTAV))
  loader <- function(weights) {
    load <- function(i) {
      r <- seq.int(cuts[i] + 1L, cuts[i + 1L])
      c(list(x = x[r, , drop = FALSE], y = y[r]), if (!is.null(w)) list(weights = w[r]))
    }
    environment(load) <- list2env(list(x = d$x, y = d$y, cuts = d$cuts, w = weights),
                                  parent = globalenv())
    load
  }
  sh <- kestav.shards(cl, loader(NULL))
  fit <- kestav(sh, tau = 0.3, nlambda = 15)
  wfit <- kestav(kestav.shards(cl, loader(d$w)), tau = 0.7, nlambda = 10)
  bad <- function(i) if (i == 2L) stop("no such file") else list(x = d$x, y = d$y)
  environment(bad) <- list2env(list(d = d), parent = globalenv())
  failed <- tryCatch({
    kestav.shards(cl, bad)
    "no error"
  }, error = conditionMessage)
  list(workers = length(cl), pids = unlist(parallel::clusterCall(cl, Sys.getpid)),
       fit = fit, wfit = wfit, failed = failed,
       after = kestav(sh, tau = 0.3, nlambda = 15)$objective)
}, error = function(e) list(error = conditionMessage(e)))
saveRDS(result, args[2])
parallel::stopCluster(cl)
Rmpi::mpi.quit()
