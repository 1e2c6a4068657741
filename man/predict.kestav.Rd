\name{predict.kestav}
\alias{predict.kestav}
\alias{coef.kestav}
\title{Predictions and coefficients of a KESTAV path}
\description{
  Linear predictors, coefficients or the sets of nonzero coefficients of a fitted path at
  the fitted lambdas or at any other lambda values.
}
\usage{
\method{predict}{kestav}(object, newx, s = NULL,
        type = c("link", "response", "coefficients", "nonzero"), ...)
\method{coef}{kestav}(object, s = NULL, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{kestav}}.}
  \item{newx}{a matrix (or data frame, or \pkg{Matrix} object) of new observations with
    the columns of the design; needed for \code{type = "link"} and \code{"response"}.}
  \item{s}{lambda values at which to evaluate; \code{NULL} gives every fitted lambda.}
  \item{type}{\code{"link"} (the same as \code{"response"}): the fitted conditional
    quantiles \eqn{b_0 + x^\top\beta}{b0 + x'beta}; \code{"coefficients"}: intercept and
    coefficients; \code{"nonzero"}: the indices of the nonzero coefficients.}
  \item{\dots}{not used.}
}
\details{
  A value of \code{s} between two fitted lambdas gives the linear interpolation, on the
  lambda scale, of the two neighbouring fits. A value above the largest lambda gives the
  first fit (every penalized coefficient 0, the exact solution there), and a value below
  the smallest gives the last fit.
}
\value{
  For \code{"link"}: a matrix with one row per row of \code{newx} and one column per value
  of \code{s}. For \code{"coefficients"}: a sparse matrix with the intercept in its first
  row. For \code{"nonzero"}: an integer vector of predictor indices, or a list of them when
  \code{s} has several values.
}
\seealso{\code{\link{kestav}}, \code{\link{predict.cv.kestav}}.}
\examples{
x <- as.matrix(mtcars[, -1])
fit <- kestav(x, mtcars$mpg, nlambda = 20)
predict(fit, x[1:3, ], s = c(0.5, 0.05))
coef(fit, s = 0.05)
predict(fit, s = 0.05, type = "nonzero")
}
\keyword{regression}
