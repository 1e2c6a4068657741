\name{predict.cv.kestav}
\alias{predict.cv.kestav}
\alias{coef.cv.kestav}
\title{Predictions and coefficients at a cross-validated lambda}
\description{
  Predictions and coefficients of the full fit of a cross-validation at
  \code{lambda.1se}, at \code{lambda.min}, or at any lambda values.
}
\usage{
\method{predict}{cv.kestav}(object, newx, s = c("lambda.1se", "lambda.min"), ...)
\method{coef}{cv.kestav}(object, s = c("lambda.1se", "lambda.min"), ...)
}
\arguments{
  \item{object}{a result of \code{\link{cv.kestav}}.}
  \item{newx}{new observations, as for \code{\link{predict.kestav}}.}
  \item{s}{\code{"lambda.1se"} (the default), \code{"lambda.min"}, or lambda values.}
  \item{\dots}{passed to \code{\link{predict.kestav}} (for example \code{type},
    \code{newoffset}, or \code{newdata} for a cross-validation made with a formula); an
    argument it does not know is an error.}
}
\value{As for \code{\link{predict.kestav}} and \code{\link{coef.kestav}}.}
\examples{
x <- as.matrix(mtcars[, -1])
set.seed(7)
cv <- cv.kestav(x, mtcars$mpg, nlambda = 20, nfolds = 4)
predict(cv, x[1:3, ], s = "lambda.min")
coef(cv)
}
\keyword{regression}
