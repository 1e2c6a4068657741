\name{cv.kestav}
\alias{cv.kestav}
\title{Cross-validation of a KESTAV path}
\description{
  K-fold cross-validation of a penalized quantile-regression path with the held-out check
  loss at the quantile level of the fit. The folds can run in parallel.
}
\usage{
cv.kestav(x, y, ..., nfolds = 10L, foldid = NULL, parallel = NULL, trace = FALSE)
}
\arguments{
  \item{x, y}{the design and the response, as for \code{\link{kestav}}.}
  \item{\dots}{further arguments of \code{\link{kestav}} (\code{tau}, \code{lam2},
    \code{lambda}, \code{solver}, \code{control}, \dots).}
  \item{nfolds}{the number of folds, at least 2 and at most the number of observations;
    used when \code{foldid} is \code{NULL}. The observations are assigned at random (set
    the seed for a reproducible split).}
  \item{foldid}{an optional vector with the fold label of every observation.}
  \item{parallel}{\code{NULL} (the folds run one after another in this session), a
    cluster made by \code{\link[parallel]{makeCluster}} (which may span several machines;
    the workers load \pkg{KESTAV} from the library this session loaded it from, or else
    from their own libraries), or a number of cores (forked workers through
    \code{\link[parallel]{mclapply}}; on Windows a local socket cluster).}
  \item{trace}{if \code{TRUE}, a progress bar counts the fitted folds.}
}
\details{
  The path is first fitted to all the data. Every fold is then fitted without its
  observations on the lambda sequence of that fit, and the mean check loss of the held-out
  observations is computed at every lambda. The curve \code{cvm} is the mean of the folds'
  losses weighted by fold size, and \code{cvsd} its standard error, with the folds as the
  replicates. \code{lambda.min} is the lambda of the smallest \code{cvm};
  \code{lambda.1se} the largest lambda whose \code{cvm} is within one standard error of
  that minimum.

  The folds' fits do not depend on how they are run, so the results with and without
  \code{parallel} are identical. Warnings of a fold's fit are passed on with the fold's
  label; when a fold's path ends early the curve ends at the last lambda fitted in every
  fold.
}
\value{
  An object of class \code{"cv.kestav"}, a list with
  \item{lambda}{the lambda values.}
  \item{cvm, cvsd}{the cross-validated mean check loss and its standard error.}
  \item{cvup, cvlo}{\code{cvm + cvsd} and \code{cvm - cvsd}.}
  \item{nzero}{the number of nonzero coefficients of the full fit at every lambda.}
  \item{name}{the name of the measure.}
  \item{kestav.fit}{the fit to all the data.}
  \item{lambda.min, lambda.1se}{the two choices of lambda.}
  \item{index}{the indices of \code{lambda.min} and \code{lambda.1se} in \code{lambda}.}
  \item{foldid}{the fold labels used.}
  \item{call}{the call.}
}
\seealso{
  \code{\link{kestav}}, \code{\link{plot.cv.kestav}}, \code{\link{predict.cv.kestav}}.
}
\examples{
x <- as.matrix(mtcars[, -1])
set.seed(7)
cv <- cv.kestav(x, mtcars$mpg, nlambda = 20, nfolds = 4)
cv
coef(cv, s = "lambda.min")
\donttest{
# the same folds on a socket cluster of two workers give identical results
cl <- parallel::makeCluster(2)
cv2 <- cv.kestav(x, mtcars$mpg, nlambda = 20, foldid = cv$foldid, parallel = cl)
parallel::stopCluster(cl)
identical(cv$cvm, cv2$cvm)
}
}
\keyword{regression}
