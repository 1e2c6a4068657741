\name{cv.kestav.taus}
\alias{cv.kestav.taus}
\alias{print.cv.kestav.taus}
\alias{coef.cv.kestav.taus}
\alias{predict.cv.kestav.taus}
\alias{plot.cv.kestav.taus}
\title{Cross-validation at several quantile levels}
\description{
  K-fold cross-validation of the paths of \code{\link{kestav.taus}}: one split of the
  observations for every level, and a curve, a \code{lambda.min} and a
  \code{lambda.1se} per level.
}
\usage{
cv.kestav.taus(x, y, tau = c(0.1, 0.25, 0.5, 0.75, 0.9), ...,
               type.measure = c("check", "mae", "mse"), nfolds = 10L, foldid = NULL,
               parallel = NULL, keep = FALSE, progress = interactive(), trace = FALSE)

\method{print}{cv.kestav.taus}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{coef}{cv.kestav.taus}(object, s = c("lambda.1se", "lambda.min"), ...)
\method{predict}{cv.kestav.taus}(object, newx, s = c("lambda.1se", "lambda.min"),
        rearrange = FALSE, newoffset = NULL, newdata = NULL, ...)
\method{plot}{cv.kestav.taus}(x, main = NULL, ...)
}
\arguments{
  \item{x, y}{the design and the response, as for \code{\link{kestav}}, or a formula
    with its \code{data} (the formula interface of \code{\link{kestav}}, with
    \code{weights}, \code{offset}, \code{subset}, \code{na.action} and
    \code{contrasts}). In the methods, \code{x} is a result of \code{cv.kestav.taus}.}
  \item{tau}{the quantile levels, as for \code{\link{kestav.taus}}.}
  \item{\dots}{further arguments of \code{\link{kestav.taus}} (\code{lam2},
    \code{nlambda}, \code{lambda}, \code{solver}, \code{control}, \code{weights},
    \code{offset}, \dots); in \code{print} and \code{plot}, passed on (to
    \code{print.data.frame} or \code{\link{plot.cv.kestav}}); \code{coef} and
    \code{predict} refuse any other argument.}
  \item{type.measure, nfolds, foldid, parallel, keep, progress, trace}{as for
    \code{\link{cv.kestav}}: the fit of all the data shows the display of
    \code{\link{kestav.taus}}, then the folds move a bar.}
  \item{digits}{significant digits of the printed table.}
  \item{object}{a result of \code{cv.kestav.taus}.}
  \item{s}{\code{"lambda.1se"} (the default) or \code{"lambda.min"}: every level at its
    own choice; or lambda values, the same for every level (as for
    \code{\link{coef.kestav.taus}}).}
  \item{newx}{new observations with the columns of the design.}
  \item{newoffset}{the offset of the new observations, needed when the fits have one.}
  \item{newdata}{for a fit of the formula interface, a data frame of new observations
    (see \code{\link{predict.kestav}}).}
  \item{rearrange}{if \code{TRUE}, the predicted quantiles of every observation are
    sorted across the levels (see \code{\link{predict.kestav.taus}}).}
  \item{main}{an optional title over all panels.}
}
\details{
  The levels are fitted to all the data by \code{\link{kestav.taus}} on their common
  lambda sequence. The folds are drawn once; every fold is then fitted at every level on
  that sequence without its observations, and scored as \code{\link{cv.kestav}} scores
  it (with \code{type.measure = "check"} each level by the check loss at its own
  \eqn{\tau}{tau}). So the curve of a level is the one that \code{cv.kestav(x, y, tau =
  t, lambda = fit$lambda, foldid = cv$foldid)} gives, and the levels' curves are
  comparable fold by fold. Each level gets its own \code{lambda.min} and
  \code{lambda.1se}: the levels of a quantile process need not share the amount of
  shrinkage that predicts them best.

  Observation weights and offsets (through \code{\dots}, or columns of \code{data} for a
  formula) are split with the observations, as in \code{\link{cv.kestav}}: every fold is
  fitted with the weights and offsets of its training observations and scored by the
  weighted measure of its held-out ones, at every level.
}
\value{
  An object of class \code{"cv.kestav.taus"}, a list with
  \item{lambda, tau}{the common lambda sequence (up to the last lambda fitted in every
    fold at every level) and the levels.}
  \item{cvm, cvsd, cvup, cvlo, nzero}{matrices with a row per lambda and a column per
    level, as the vectors of \code{\link{cv.kestav}}.}
  \item{name, type.measure}{the measure.}
  \item{kestav.taus.fit}{the fit of \code{kestav.taus} to all the data.}
  \item{lambda.min, lambda.1se}{the choices of every level, named by level.}
  \item{index}{the indices of the choices, a row each and a column per level.}
  \item{foldid, call}{the fold labels and the call.}
  \item{fit.preval}{with \code{keep = TRUE}, the out-of-fold linear predictors as an
    array [observation, lambda, level].}
  \code{coef} and \code{predict} at \code{"lambda.min"} or \code{"lambda.1se"} return a
  matrix with a column per level; \code{plot} draws one cross-validation curve per level.
}
\seealso{\code{\link{kestav.taus}}, \code{\link{cv.kestav}}.}
\examples{
x <- as.matrix(mtcars[, c("wt", "hp", "qsec", "am")])
set.seed(3)
cvt <- cv.kestav.taus(x, mtcars$mpg, tau = c(0.25, 0.5, 0.75), nlambda = 15, nfolds = 4)
cvt
coef(cvt, s = "lambda.min")
predict(cvt, x[1:3, ], rearrange = TRUE)
plot(cvt)
}
\keyword{regression}
