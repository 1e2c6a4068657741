\name{cv.kestav}
\alias{cv.kestav}
\title{Cross-validation of a KESTAV path}
\description{
  K-fold cross-validation of a penalized quantile-regression path by the held-out check
  loss at the quantile level of the fit, the absolute error or the squared error. The
  folds can run in parallel.
}
\usage{
cv.kestav(x, y, ..., type.measure = c("check", "mae", "mse"), nfolds = 10L,
          foldid = NULL, parallel = NULL, keep = FALSE, progress = interactive(),
          trace = FALSE)
}
\arguments{
  \item{x, y}{the design and the response, as for \code{\link{kestav}}; or a formula
    as the first argument (or \code{formula =}) with its \code{data} (a data frame in the
    place of \code{y} is the data), which uses the formula interface of
    \code{\link{kestav}}: \code{data}, \code{weights}, \code{offset}, \code{subset},
    \code{na.action} and \code{contrasts} as there, and \code{predict(cv, newdata = )}.}
  \item{\dots}{further arguments of \code{\link{kestav}} (\code{tau}, \code{lam2},
    \code{lambda}, \code{solver}, \code{control}, \code{weights}, \code{offset},
    \code{penalty}, \code{concavity}, \code{lla.steps}, \dots), and those of the formula
    interface; a SCAD or MCP penalty is fitted the same way in every fold.}
  \item{type.measure}{the held-out measure: \code{"check"}, the mean check loss at the
    fit's \code{tau} (the default); \code{"mae"}, the mean absolute error; \code{"mse"},
    the mean squared error.}
  \item{nfolds}{the number of folds, at least 2 and at most the number of observations;
    used when \code{foldid} is \code{NULL}. The observations are assigned at random (set
    the seed for a reproducible split).}
  \item{foldid}{an optional vector with the fold label of every observation.}
  \item{parallel}{\code{NULL} or \code{FALSE} (the folds run one after another in this
    session), \code{TRUE} (every core of this machine, \code{parallel::detectCores()}), a
    number of cores (forked workers through \code{\link[parallel]{mcparallel}},
    a new one started as each finishes; on Windows a local socket cluster), or a cluster made by \code{\link[parallel]{makeCluster}}
    (which may span several machines; the workers load \pkg{KESTAV} from the library this
    session loaded it from, or else from their own libraries).}
  \item{keep}{if \code{TRUE}, the out-of-fold linear predictors are returned in
    \code{fit.preval}.}
  \item{progress}{if \code{TRUE}, the fit to all the data shows the engine's display of
    its path (\dQuote{lambda 37 of 100}, see \code{\link{kestav}}), and then a progress
    bar on the standard error stream counts the fitted folds (\dQuote{fold 3 of 10}) and
    shows the elapsed time; with workers it moves as each fold finishes. The default,
    \code{interactive()}, shows both in interactive sessions only, and only once they
    have run for two seconds.}
  \item{trace}{if \code{TRUE}, the routine's line after every fitted lambda of every fit,
    as for \code{\link{kestav}}, each fit under a header line (\dQuote{full data},
    \dQuote{fold 3 of 10}) on the standard output; the bar then writes whole lines.}
}
\details{
  An interrupt (Ctrl-C) stops the cross-validation within a fraction of a second, also
  with forked workers: they are killed and reaped, and the session is usable at once.

  The path is first fitted to all the data. Every fold is then fitted without its
  observations on the lambda sequence of that fit, and the measure of the held-out
  observations is computed at every lambda. The curve \code{cvm} is the mean of the
  folds' measures weighted by the folds' total observation weights (their sizes without
  weights), and \code{cvsd} its standard error, with the folds as the replicates.
  \code{lambda.min} is the lambda of the smallest \code{cvm}; \code{lambda.1se} the
  largest lambda whose \code{cvm} is within one standard error of that minimum.

  \strong{Weights and offsets.} When \code{weights} or \code{offset} are passed to
  \code{kestav} through \code{\dots} (vectors with one value per observation), every
  fold is fitted with the values of its training observations, its held-out linear
  predictor includes their offsets, and the held-out measure is the weighted mean
  \eqn{\sum_i w_i L_i / \sum_i w_i}{sum(w * L) / sum(w)} over them.

  The folds' fits do not depend on how they are run, so the results with and without
  \code{parallel} are identical. Warnings of a fold's fit are passed on with the fold's
  label; when a fold's path ends early the curve ends at the last lambda fitted in every
  fold. \code{\link{cv.kestav.taus}} cross-validates several quantile levels on one
  split.
}
\value{
  An object of class \code{"cv.kestav"}, a list with
  \item{lambda}{the lambda values.}
  \item{cvm, cvsd}{the cross-validated measure and its standard error.}
  \item{cvup, cvlo}{\code{cvm + cvsd} and \code{cvm - cvsd}.}
  \item{nzero}{the number of nonzero coefficients of the full fit at every lambda.}
  \item{name, type.measure}{the name of the measure and its code.}
  \item{kestav.fit}{the fit to all the data.}
  \item{lambda.min, lambda.1se}{the two choices of lambda.}
  \item{index}{the indices of \code{lambda.min} and \code{lambda.1se} in \code{lambda}.}
  \item{foldid}{the fold labels used.}
  \item{fit.preval}{with \code{keep = TRUE}: the out-of-fold linear predictor (offset
    included) of every observation (rows) at every lambda (columns), from the fit of the
    fold that held it out.}
  \item{call}{the call.}
}
\seealso{
  \code{\link{kestav}}, \code{\link{cv.kestav.taus}}, \code{\link{plot.cv.kestav}},
  \code{\link{predict.cv.kestav}}, \code{\link{tidy.cv.kestav}}.
}
\examples{
x <- as.matrix(mtcars[, -1])
set.seed(7)
cv <- cv.kestav(x, mtcars$mpg, nlambda = 20, nfolds = 4, keep = TRUE)
cv
coef(cv, s = "lambda.min")
dim(cv$fit.preval)
cv.kestav(x, mtcars$mpg, nlambda = 20, foldid = cv$foldid, type.measure = "mae")
\donttest{
# the same folds on a socket cluster of two workers give identical results
cl <- parallel::makeCluster(2)
cv2 <- cv.kestav(x, mtcars$mpg, nlambda = 20, foldid = cv$foldid, parallel = cl)
parallel::stopCluster(cl)
identical(cv$cvm, cv2$cvm)
}
}
\keyword{regression}
