\name{plot.kestav}
\alias{plot.kestav}
\title{Coefficient paths of a KESTAV fit}
\description{
  Draws the coefficient of every predictor that is nonzero somewhere on the path, against
  log lambda, the L1 norm of the coefficient vector or the pseudo-\eqn{R^1}{R1}.
}
\usage{
\method{plot}{kestav}(x, xvar = c("lambda", "norm", "dev"), label = TRUE, main = NULL, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{kestav}}.}
  \item{xvar}{\code{"lambda"}: natural log of lambda (fits at lambda 0 are left out);
    \code{"norm"}: the L1 norm of the coefficients; \code{"dev"}: the
    pseudo-\eqn{R^1}{R1}, the fraction of the null model's check loss that the fit
    removes (see \code{\link{print.kestav}}; an error for a fit that carries neither it
    nor its response).}
  \item{label}{\code{TRUE}: the paths are labelled with their predictors' names at the
    end with the most nonzero coefficients, all of them when at most 20 are drawn, else
    the 10 largest there; a number \code{k}: the \code{k} paths with the largest absolute
    coefficients at that end; \code{FALSE} or 0: no labels.}
  \item{main}{an optional title, drawn above the top axis.}
  \item{\dots}{graphical parameters passed to \code{\link[graphics]{matplot}} (for
    example \code{col}, \code{lty} or \code{lwd}).}
}
\details{
  The axis at the top gives the number of nonzero coefficients.

  \strong{Colours.} The paths take the colours of the qualitative palette
  \code{grDevices::hcl.colors(8, "Dark 3")} (fewer when fewer paths are drawn), recycled
  with the next line type (solid, dashed, dotted, \dots) for every further eight paths,
  so that up to 48 paths differ in colour or line type.

  \strong{Labels.} Labels are written beside the end of their paths in the order of the
  paths' end values and at least one line of text (1.15 times the height of a letter)
  apart: where paths end close together, as many do near zero, the labels are moved
  apart by as little as possible in the least-squares sense and joined to their paths by
  a thin line.
}
\value{
  Invisibly, \code{NULL} without labels, else a data frame with a row per label:
  \code{term}, \code{end} (the coefficient at the labelled end) and \code{y} (the height
  of its label).
}
\seealso{\code{\link{kestav}}, \code{\link{plot.cv.kestav}}.}
\examples{
fit <- kestav(as.matrix(mtcars[, -1]), mtcars$mpg, nlambda = 20)
plot(fit)
plot(fit, xvar = "norm", main = "mtcars, median regression")
plot(fit, xvar = "dev", label = 3)
}
\keyword{hplot}
