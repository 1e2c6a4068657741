\name{tidy.kestav}
\alias{tidy.kestav}
\alias{glance.kestav}
\alias{augment.kestav}
\alias{tidy.cv.kestav}
\alias{glance.cv.kestav}
\title{Tidy summaries of KESTAV fits and cross-validations}
\description{
  Methods for the generics \code{tidy}, \code{glance} and \code{augment} of the
  \pkg{generics} package (which \pkg{broom} re-exports), with the columns that
  \pkg{broom} gives for elastic-net paths. They are registered when \pkg{generics} is
  loaded; \pkg{KESTAV} itself needs neither package.
}
\usage{
\method{tidy}{kestav}(x, return_zeros = FALSE, conf.int = FALSE, conf.level = 0.95,
        s = NULL, se = "nid", ...)
\method{glance}{kestav}(x, ...)
\method{augment}{kestav}(x, newx = NULL, newy = NULL, s = NULL, data = NULL,
        newoffset = NULL, newdata = NULL, ...)
\method{tidy}{cv.kestav}(x, ...)
\method{glance}{cv.kestav}(x, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{kestav}} or a result of \code{\link{cv.kestav}}.}
  \item{return_zeros}{if \code{TRUE}, a row for every coefficient at every step, zeros
    included.}
  \item{newx}{observations to predict, as for \code{\link{predict.kestav}}; \code{NULL}
    takes the design the fit carries (an error when it carries none).}
  \item{newy}{the responses of \code{newx}, for the residuals; with \code{newx = NULL}
    the fit's own response.}
  \item{conf.int}{if \code{TRUE}, \code{tidy} gives one row per coefficient at one
    selected lambda with its standard error and interval (see
    \code{\link{confint.kestav}}) instead of the path.}
  \item{conf.level}{the confidence level of the intervals.}
  \item{se}{the method of the intervals: \code{"rank"}, \code{"nid"} (the default),
    \code{"ker"}, \code{"boot"}, \code{"procedure"} or \code{"orthogonal"} (the
    coefficients named by \code{parm} through \code{\dots}), as for
    \code{\link{confint.kestav}}.}
  \item{s}{one lambda value; \code{NULL} takes the smallest lambda of the path
    (\code{augment}), and the lambda of BIC for \code{tidy(conf.int = TRUE)}, which also
    takes a criterion name.}
  \item{data}{an optional data frame with a row per row of \code{newx}, to which the
    columns are added; by default the columns of \code{newx}.}
  \item{newoffset}{the offsets of \code{newx}, added to the linear predictor; with
    \code{newx = NULL} the fit's own.}
  \item{newdata}{for a fit of the formula interface, a data frame of new observations:
    the design is built from it as for \code{\link{predict.kestav}}, the columns are added
    to it, and \code{.resid} uses its response when it holds one. A data frame given as
    \code{newx} to a formula fit is taken as \code{newdata}.}
  \item{\dots}{passed to the inference by \code{tidy(conf.int = TRUE)} (\code{nboot},
    \code{parallel}, \code{seed}, \dots); else not used.}
}
\value{
  A tibble when the \pkg{tibble} package is installed, else a data frame.
  \code{tidy.kestav} with \code{conf.int = TRUE}: the table of
  \code{\link{confint.kestav}} (\code{term}, \code{estimate}, \code{std.error},
  \code{conf.low}, \code{conf.high}, and \code{selected} for \code{se = "procedure"})
  with the \code{lambda} and the \code{method}. Otherwise
  \code{tidy.kestav}: one row per nonzero coefficient (the intercept included) and step,
  with columns \code{term}, \code{step} (the index of the lambda), \code{estimate},
  \code{lambda} and \code{dev.ratio} (the pseudo-\eqn{R^1}{R1} of the step, see
  \code{\link{print.kestav}}).
  \code{glance.kestav}: one row with \code{nullloss} (the null model's mean check loss,
  the counterpart of a null deviance), \code{npasses} (the ADMM iterations of the path)
  and \code{nobs}.
  \code{augment.kestav}: \code{data} (or the columns of \code{newx}) with \code{.fitted},
  the fitted conditional quantiles at \code{s}, and \code{.resid}, the response less
  \code{.fitted}, when the response is known.
  \code{tidy.cv.kestav}: one row per lambda with \code{lambda}, \code{estimate} (the
  cross-validated measure), \code{std.error}, \code{conf.low} and \code{conf.high} (one
  standard error either side) and \code{nzero}.
  \code{glance.cv.kestav}: one row with \code{lambda.min}, \code{lambda.1se} and
  \code{nobs}.
}
\seealso{\code{\link{kestav}}, \code{\link{cv.kestav}}, \code{\link{summary.kestav}}.}
\examples{
fit <- kestav(as.matrix(mtcars[, -1]), mtcars$mpg, nlambda = 10)
if (requireNamespace("generics", quietly = TRUE)) {
  print(generics::tidy(fit))
  print(generics::glance(fit))
  print(generics::augment(fit, newx = as.matrix(mtcars[1:3, -1]), newy = mtcars$mpg[1:3]))
}
}
\keyword{models}
