\name{summary.kestav.taus}
\alias{summary.kestav.taus}
\alias{print.summary.kestav.taus}
\alias{fitted.kestav.taus}
\alias{residuals.kestav.taus}
\alias{deviance.kestav.taus}
\alias{tidy.kestav.taus}
\alias{glance.kestav.taus}
\alias{augment.kestav.taus}
\alias{summary.cv.kestav}
\alias{print.summary.cv.kestav}
\alias{fitted.cv.kestav}
\alias{residuals.cv.kestav}
\alias{deviance.cv.kestav}
\alias{augment.cv.kestav}
\alias{summary.cv.kestav.taus}
\alias{print.summary.cv.kestav.taus}
\alias{fitted.cv.kestav.taus}
\alias{residuals.cv.kestav.taus}
\alias{deviance.cv.kestav.taus}
\alias{tidy.cv.kestav.taus}
\alias{glance.cv.kestav.taus}
\alias{augment.cv.kestav.taus}
\title{The methods of several quantile levels and of cross-validations}
\description{
  The fits of \code{\link{kestav.taus}}, \code{\link{cv.kestav}} and
  \code{\link{cv.kestav.taus}} answer the methods of a single path of
  \code{\link{kestav}}: \code{print}, \code{summary}, \code{coef}, \code{predict},
  \code{fitted}, \code{residuals}, \code{deviance}, \code{plot} and the \pkg{broom}
  family's \code{tidy}, \code{glance} and \code{augment}. Where a single path gives one
  value or one row, several levels give one per level: a column, an array dimension or a
  \code{tau} column. A cross-validation answers at its chosen lambda, every level at its
  own.
}
\usage{
\method{summary}{kestav.taus}(object, s = NULL, ...)
\method{print}{summary.kestav.taus}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{fitted}{kestav.taus}(object, s = NULL, tau = NULL, ...)
\method{residuals}{kestav.taus}(object, s = NULL, tau = NULL, ...)
\method{deviance}{kestav.taus}(object, ...)
\method{tidy}{kestav.taus}(x, return_zeros = FALSE, ...)
\method{glance}{kestav.taus}(x, ...)
\method{augment}{kestav.taus}(x, newx = NULL, newy = NULL, s = NULL, tau = NULL,
        data = NULL, newoffset = NULL, newdata = NULL, ...)

\method{summary}{cv.kestav}(object, s = c("lambda.1se", "lambda.min"), se = NULL,
        level = 0.95, ...)
\method{print}{summary.cv.kestav}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{fitted}{cv.kestav}(object, s = c("lambda.1se", "lambda.min"), ...)
\method{residuals}{cv.kestav}(object, s = c("lambda.1se", "lambda.min"), ...)
\method{deviance}{cv.kestav}(object, ...)
\method{augment}{cv.kestav}(x, newx = NULL, s = c("lambda.1se", "lambda.min"), ...)

\method{summary}{cv.kestav.taus}(object, ...)
\method{print}{summary.cv.kestav.taus}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{fitted}{cv.kestav.taus}(object, s = c("lambda.1se", "lambda.min"), ...)
\method{residuals}{cv.kestav.taus}(object, s = c("lambda.1se", "lambda.min"), ...)
\method{deviance}{cv.kestav.taus}(object, ...)
\method{tidy}{cv.kestav.taus}(x, ...)
\method{glance}{cv.kestav.taus}(x, ...)
\method{augment}{cv.kestav.taus}(x, newx = NULL, newy = NULL,
        s = c("lambda.1se", "lambda.min"), data = NULL, newoffset = NULL,
        newdata = NULL, ...)
}
\arguments{
  \item{object, x}{a fit of \code{\link{kestav.taus}}, \code{\link{cv.kestav}} or
    \code{\link{cv.kestav.taus}} (for the \code{print} methods, its summary).}
  \item{s}{for \code{kestav.taus}: lambda values (\code{NULL}: every lambda; for
    \code{summary} and \code{augment} one value, by default the smallest). For the
    cross-validations: \code{"lambda.1se"} (the default) or \code{"lambda.min"}, each
    level at its own choice, or one lambda value for all.}
  \item{se, level}{for \code{cv.kestav}: with \code{se} given, the summary is the table of
    standard errors and intervals of the fit to all the data at the choice \code{s}
    (\code{se} and \code{level} as for \code{\link{confint.kestav}}).}
  \item{tau}{levels to return, among the fitted ones (\code{NULL}: all).}
  \item{return_zeros}{as for \code{\link{tidy.kestav}}.}
  \item{newx, newy, data, newoffset, newdata}{as for \code{\link{augment.kestav}}: new
    observations (a matrix, or new data for a formula fit), their responses, a frame to
    add the columns to and their offsets; without them the data the fit carries.}
  \item{digits}{significant digits of the printed tables.}
  \item{\dots}{for the \code{cv.kestav} methods, passed to the method of its fit to all
    the data (\code{\link{fitted.kestav}}, \code{\link{augment.kestav}}, \dots); otherwise
    not used. An argument a method does not know is an error that names it.}
}
\value{
  \item{summary}{for several levels: a table with a row per level at \code{s} (nonzero
    coefficients, in-sample check loss, pseudo-R1, certificate) and the coefficients
    nonzero at some level, a column per level; for a cross-validation: the table of its
    \code{print} and the coefficients at its choices.}
  \item{fitted, residuals}{for \code{kestav.taus}, an array [observation, s, level] (one
    value of \code{s}: a matrix with a column per level); for \code{cv.kestav}, as for
    \code{\link{fitted.kestav}}; for \code{cv.kestav.taus}, a matrix with a column per
    level.}
  \item{deviance}{the in-sample mean check loss: for several levels, a matrix with a row
    per lambda and a column per level (\code{NA} below the end of a level's path); for
    \code{cv.kestav}, that of its full fit per lambda.}
  \item{tidy, glance}{the frames of \code{\link{tidy.kestav}} and
    \code{\link{glance.kestav}} (of \code{\link{tidy.cv.kestav}} for the curves) with a
    first column \code{tau}, a block of rows per level.}
  \item{augment}{the frame of \code{\link{augment.kestav}} once per level, with the
    column \code{.tau}: one row per observation and level.}
}
\seealso{\code{\link{kestav.taus}}, \code{\link{cv.kestav}}, \code{\link{cv.kestav.taus}},
  \code{\link{summary.kestav}}, \code{\link{fitted.kestav}}, \code{\link{tidy.kestav}}.}
\examples{
x <- as.matrix(mtcars[, c("wt", "hp", "qsec")])
fits <- kestav.taus(x, mtcars$mpg, tau = c(0.25, 0.5, 0.75), nlambda = 10)
summary(fits, s = 0.05)
dim(fitted(fits))
deviance(fits)[1:3, ]
set.seed(2)
cv <- cv.kestav(mpg ~ wt + hp + factor(cyl), data = mtcars, nlambda = 10, nfolds = 4)
summary(cv)
head(residuals(cv))
}
\keyword{regression}
