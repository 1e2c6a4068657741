\name{predict.kestav}
\alias{predict.kestav}
\alias{coef.kestav}
\title{Predictions and coefficients of a KESTAV path}
\description{
  Linear predictors, coefficients or the sets of nonzero coefficients of a fitted path at
  the fitted lambdas or at any other lambda values, interpolated between the fits or
  refitted exactly.
}
\usage{
\method{predict}{kestav}(object, newx, s = NULL,
        type = c("link", "response", "coefficients", "nonzero"),
        exact = FALSE, newoffset = NULL, newdata = NULL, ...)
\method{coef}{kestav}(object, s = NULL, exact = FALSE, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{kestav}}.}
  \item{newx}{a matrix (or data frame, or \pkg{Matrix} object) of new observations with
    the columns of the design; needed for \code{type = "link"} and \code{"response"}
    unless \code{newdata} is given. When the fit's design had column names and
    \code{newx} has column names, the columns are matched by name (in any order, extra
    columns left aside, a missing one an error that names it); otherwise by position.
    For a fit of the formula interface a data frame is taken as \code{newdata}.}
  \item{s}{lambda values at which to evaluate; \code{NULL} gives every fitted lambda.}
  \item{type}{\code{"link"} (the same as \code{"response"}): the fitted conditional
    quantiles \eqn{o + b_0 + x^\top\beta}{offset + b0 + x'beta}; \code{"coefficients"}:
    intercept and coefficients; \code{"nonzero"}: the indices of the nonzero
    coefficients.}
  \item{exact}{if \code{TRUE}, the fits at \code{s} are refitted rather than
    interpolated (see Details). Ignored when \code{s} is \code{NULL}.}
  \item{newoffset}{the offset of the new observations, one per row: required when the
    fit has an offset (for a formula fit, only for the part given by its \code{offset}
    argument), refused when it has none.}
  \item{newdata}{for a fit of the formula interface, a data frame of new observations
    holding the variables of the formula; the design is built with the fit's terms,
    factor levels and contrasts, and the \code{offset()} terms of the formula are
    evaluated in it.}
  \item{\dots}{with \code{exact = TRUE}: \code{x}, \code{y}, \code{weights} and
    \code{offset}, the data to refit on when the fit was made with
    \code{keep.data = FALSE} (as given to \code{\link{kestav}}; for a formula fit
    \code{x} is its design, \code{object$beta}'s rows). Otherwise not used.}
}
\details{
  A value of \code{s} between two fitted lambdas gives the linear interpolation, on the
  lambda scale, of the two neighbouring fits. A value above the largest lambda gives the
  first fit (every penalized coefficient 0, the exact solution there), and a value below
  the smallest gives the last fit. Without a quadratic part the path is piecewise linear
  in lambda, so the interpolation is exact between fits without a kink of the path between
  them, and only there.

  With \code{exact = TRUE} the fits at \code{s} come from a new path with the fit's
  settings (\code{tau}, penalties, solver, \code{\link{kestav.control}}) on a caller's
  lambda sequence made of the fitted lambdas above the smallest value of \code{s} and the
  values of \code{s}, so that every refit starts warm from the fit before it, as
  \pkg{glmnet} does. The data are those the fit keeps (\code{keep.data = TRUE} in
  \code{\link{kestav}}), or else those passed in \code{\dots}; a fit with weights or an
  offset needs them again.
}
\value{
  For \code{"link"}: a matrix with one row per new observation and one column per value
  of \code{s}. For \code{"coefficients"}: a sparse matrix with the intercept in its first
  row. For \code{"nonzero"}: an integer vector of predictor indices, or a list of them when
  \code{s} has several values.
}
\seealso{\code{\link{kestav}}, \code{\link{fitted.kestav}}, \code{\link{predict.cv.kestav}}.}
\examples{
x <- as.matrix(mtcars[, -1])
fit <- kestav(x, mtcars$mpg, nlambda = 20)
predict(fit, x[1:3, ], s = c(0.5, 0.05))
predict(fit, x[1:3, rev(colnames(x))], s = 0.05)    # columns matched by name
coef(fit, s = 0.05)
coef(fit, s = 0.05, exact = TRUE)
predict(fit, s = 0.05, type = "nonzero")

# a formula fit predicts from a data frame
fitf <- kestav(mpg ~ wt + factor(gear), data = mtcars, nlambda = 10)
predict(fitf, newdata = data.frame(wt = c(2.5, 3), gear = c(4, 5)), s = 0.01)
}
\keyword{regression}
