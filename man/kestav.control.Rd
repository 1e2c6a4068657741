\name{kestav.control}
\alias{kestav.control}
\title{Solver settings of a KESTAV fit}
\description{
  Collects the settings of the ADMM solvers, checks them and returns them for the
  \code{control} argument of \code{\link{kestav}} and \code{\link{cv.kestav}}. The defaults
  are provisional: they converge on the examples of the package.
}
\usage{
kestav.control(sigma = NULL, eps = c(1e-4, 1e-4), epscd = 1e-10, gamma = 1,
               maxiter = 20000L, scale.y = TRUE)
}
\arguments{
  \item{sigma}{the ADMM penalty parameter, one value for all lambdas or one per lambda.
    \code{NULL} chooses the solver's default: 0.01 for \code{solver = "cd"}, and
    \code{0.03 * nobs} for \code{solver = "linearized"}, where the value is the proximal
    weight from which the routine derives its penalty \code{sigma / eigmax}
    (\code{eigmax} the largest eigenvalue of the Gram matrix of the prepared design).
    Both act in the units of the response the routine sees (see \code{scale.y}).}
  \item{eps}{the absolute and the relative tolerance of the ADMM stopping rule. The
    linearized solver multiplies both by \eqn{\sqrt{eigmax \cdot 10^{-4}}}{sqrt(eigmax *
    1e-4)} when \code{eigmax} exceeds 10000.}
  \item{epscd}{the tolerance of the inner coordinate-descent loop of \code{solver = "cd"},
    at least \code{1e-30}.}
  \item{gamma}{the positive step factor of the dual update of \code{solver = "linearized"}.}
  \item{maxiter}{the iteration limit per lambda value.}
  \item{scale.y}{if \code{TRUE}, the routines fit the response divided by its mean
    absolute deviation from the median, and the results are scaled back exactly; see
    \code{\link{kestav}}.}
}
\value{A list of class \code{"kestav.control"}.}
\examples{
ctl <- kestav.control(eps = c(1e-6, 1e-6), maxiter = 50000)
fit <- kestav(as.matrix(mtcars[, -1]), mtcars$mpg, nlambda = 10, control = ctl)
fit$niter
}
\keyword{regression}
