\name{kestav.shards}
\alias{kestav.shards}
\alias{print.kestav.shards}
\title{Exact penalized quantile-regression paths over rows held by cluster workers}
\description{
  \code{kestav.shards} runs a load function on every worker of a cluster of the
  \pkg{parallel} package (socket workers on this or other hosts, or MPI workers) and keeps
  the rows it returns there. \code{kestav(sh, ...)} then fits the penalized path of
  \code{\link{kestav}} on all rows together while the rows stay where they are: only
  column sums, a subsample, the rows near the fits and the fits themselves cross the
  network. The fits are those of \code{kestav} on the stacked rows, each certified.
}
\usage{
kestav.shards(cl, load, pilot.size = NULL, band = 3, max.rounds = 6L,
              timeout = Inf)

\method{print}{kestav.shards}(x, ...)
}
\arguments{
  \item{cl}{a cluster made by \code{\link[parallel]{makeCluster}} (for example
    \code{makePSOCKcluster(c("host1", "host2"))}); shard \code{i} lives on worker
    \code{i}. A whole number instead keeps that many row blocks in this process.}
  \item{load}{a function of the shard number \code{i}, run on worker \code{i}, returning a
    list with elements \code{x} (a numeric matrix or a \code{dgCMatrix}, the same columns
    and column names on every shard), \code{y} and optionally \code{weights} and
    \code{offset} (on every shard or on none). It is sent to the workers with its
    environment; a worker need not have \pkg{KESTAV} installed, but needs \pkg{Matrix}
    for a sparse \code{x}.}
  \item{pilot.size}{the number of rows of the pilot's subsample; \code{NULL}:
    \eqn{n^{2/3} p^{1/3}}.}
  \item{band}{the half-width of the band around the pilot fit, in standard errors of the
    pilot's quantile level: rows whose residual under the pilot lies within it are
    gathered.}
  \item{max.rounds}{the largest number of verification rounds; fits still uncertified after
    them are returned with \code{exact = FALSE} and their certified gap.}
  \item{timeout}{the longest wait, in seconds, for the socket workers' replies to one pass
    over the shards; a worker that has not answered by then ends the call with an error
    naming its shard.}
  \item{x}{a \code{kestav.shards} object.}
  \item{...}{not used.}
}
\details{
  \code{kestav(sh, tau = , ...)} takes the arguments of \code{kestav(x, y, ...)} except
  \code{y}, \code{weights} and \code{offset} (they come from \code{load}), \code{alpha},
  \code{keep.data}, the limits \code{dfmax} and \code{pmax}, and the formula interface. A computed lambda sequence needs an
  intercept and positive penalty factors on the used predictors; otherwise supply
  \code{lambda}.

  The route: one pass of column sums and a sketch of the response gives the centres and
  scales of the predictors; a second gathers a random subsample (the pilot's rows) and
  counts weights at the sketch's points, and a third gathers the few rows around the
  weighted \eqn{\tau}-quantile of the response, which gives the first fit and
  \eqn{\lambda_{max}} exactly. A pilot path fitted on the subsample splits the lambdas into
  segments; in one pass every shard classifies its rows against the pilot fits of each
  segment and sends the rows in the band, while the rows certainly below or above enter
  as two weighted pseudo-rows (their total weight and weighted means of \code{x} and
  \code{y - offset}). Each segment's path is fitted exactly by \code{kestav} on its band
  rows and pseudo-rows. The check loss being convex, the reduced objective is never above
  the full one, so one verification pass over the shards, which computes every fit's full
  objective, also bounds its distance to the optimum; it is 0 when no row of a pseudo-row
  lies on the wrong side of the fit. Rows on the wrong side join the band and their
  segment is fitted again; when they are more than 2\% of its band, the band is drawn anew
  around the current fits, twice as wide, keeping its rows. Every row crosses the network
  at most once per fit.

  Where a worker fails (its \code{load} or a pass raises an error, or it dies), the call
  stops with an error naming the shard; every worker's reply is read, so that the
  cluster's other workers stay usable. A worker that died is noticed at once (its
  connection closes); one that hangs is given up after \code{timeout} seconds. Its late
  reply is recognized as such (every reply carries its pass's token) and passed over, so
  the worker serves again once it has answered. (The cluster's own \code{timeout}, an
  argument of \code{makePSOCKcluster}, also ends a worker that waits that long between
  passes.) The caller's objects are never modified.

  MPI workers: a cluster of \pkg{snow}'s \code{makeMPIcluster} (\pkg{Rmpi}) serves as
  well, for example with \code{mpirun -np 5 Rscript script.R}, where rank 0 runs the
  script and the others \code{snow:::workLoop(snow:::makeMPImaster())}, rank 0 taking
  \code{cl <- snow::makeMPIcluster()}. MPI gives no timeout, and a rank that dies ends
  the MPI job.

  Several quantile levels: \code{\link{kestav.taus}(sh, tau = , ...)} takes the arguments
  of \code{kestav.taus(x, y, ...)} with the exceptions above and fits every level by
  \code{kestav(sh, tau = , lambda = )} on one lambda sequence, the computed one of the
  level with the largest \eqn{\lambda_{max}} (three passes per level find it), as on a
  matrix. Its result is a \code{"kestav.taus"} object without the data.

  A pilot that drew fewer than two rows starts from the null model (every row then joins
  the band); a reduced problem of one row with weight is solved without the engine (with
  an intercept, its optimum has every coefficient 0 and the row's response as intercept).
}
\value{
  \code{kestav.shards}: an object of class \code{"kestav.shards"} describing the shards
  (\code{rows}, \code{nvars}, \code{names}). \code{kestav(sh, ...)}: a \code{"kestav"}
  fit as from \code{\link{kestav}}, without the data (\code{fitted} and \code{residuals}
  need them), whose \code{objective}, \code{loss} and \code{gap} are computed over all
  rows, with the element \code{shards}: \code{passes} (calls that read every row of the
  shards), \code{rounds} (verification rounds), \code{rows.gathered}, \code{pilot.rows},
  \code{segments}, \code{band.rows} per segment and \code{bytes}, the bytes sent to and
  received from the workers per pass.
}
\seealso{\code{\link{kestav}}, \code{\link[parallel]{makePSOCKcluster}}}
\examples{
set.seed(1)
x <- matrix(rnorm(3000 * 5), 3000, 5)
y <- drop(x \%*\% c(1, -1, 0.5, 0, 0)) + rnorm(3000)
cuts <- c(0, 1000, 3000)
load <- function(i) {
  r <- (cuts[i] + 1):cuts[i + 1]
  list(x = x[r, ], y = y[r])
}
sh <- kestav.shards(2, load)      # two row blocks in this process
fit <- kestav(sh, tau = 0.5, nlambda = 20)
fit$shards$passes
all(fit$exact)
\dontrun{
cl <- parallel::makePSOCKcluster(c("host1", "host2"))
sh <- kestav.shards(cl, function(i) readRDS(sprintf("/data/part\%d.rds", i)))
fit <- kestav(sh, tau = 0.9)
parallel::stopCluster(cl)
}
}
