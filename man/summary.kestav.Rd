\name{summary.kestav}
\alias{summary.kestav}
\alias{print.summary.kestav}
\title{Summary of a KESTAV path}
\description{
  The settings of a fitted path, its certificate, the table of \code{\link{print.kestav}}
  and the nonzero coefficients at one lambda value.
}
\usage{
\method{summary}{kestav}(object, s = NULL, se = NULL, level = 0.95, ...)
\method{print}{summary.kestav}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{object}{a fit from \code{\link{kestav}}.}
  \item{s}{one lambda value at which to show the coefficients; \code{NULL} (the default)
    takes the smallest lambda of the path. Values between the path's lambdas are
    interpolated as in \code{\link{predict.kestav}}. A criterion name such as
    \code{"BIC"} takes the lambda \code{\link{kestav.ic}} selects; with \code{se},
    \code{NULL} means \code{"BIC"}.}
  \item{se}{\code{NULL} (the default) for the summary of the path; otherwise a method of
    inference at \code{s}, \code{"rank"}, \code{"nid"}, \code{"ker"}, \code{"boot"}
    \code{"procedure"} or \code{"orthogonal"}, and the summary is that of
    \code{\link{confint.kestav}} (further arguments such as \code{nboot}, \code{parallel},
    \code{seed}, and \code{parm} for \code{"orthogonal"}, go through \code{\dots}). What
    each method covers, and its coverage measured in a simulation, is in
    \code{\link{confint.kestav}}.}
  \item{level}{the confidence level of the intervals with \code{se}.}
  \item{x}{a result of \code{summary.kestav}.}
  \item{digits}{significant digits.}
  \item{\dots}{with \code{se}, passed to the inference (see
    \code{\link{confint.kestav}}); else not used by \code{summary}; passed to
    \code{print.data.frame} by \code{print}.}
}
\value{
  \code{summary} returns an object of class \code{"summary.kestav"}, a list with
  \item{call, tau, lam2, solver}{of the fit.}
  \item{nfits, iterations}{the number of fits and the ADMM iterations of the path.}
  \item{certificate}{the line on certified fits that \code{print} shows.}
  \item{table}{the data frame of \code{print}: \code{Df}, \code{Lambda}, \code{Loss},
    \code{R1}.}
  \item{nullloss}{the null model's mean check loss.}
  \item{s, df}{the lambda of the coefficients and their number of nonzero predictors.}
  \item{dev.ratio, loss}{the pseudo-\eqn{R^1}{R1} and the loss at \code{s} when it is one
    of the path's lambdas, else \code{NA}.}
  \item{coefficients}{the intercept and the nonzero coefficients at \code{s}.}
  \code{print} returns \code{x} invisibly. With \code{se}, an object of class
  \code{"summary.kestav.inference"} instead, see \code{\link{confint.kestav}}.
}
\seealso{\code{\link{print.kestav}}, \code{\link{coef.kestav}}.}
\examples{
fit <- kestav(as.matrix(mtcars[, -1]), mtcars$mpg, nlambda = 20)
summary(fit)
summary(fit, s = 0.1)$coefficients
}
\keyword{regression}
