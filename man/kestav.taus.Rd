\name{kestav.taus}
\alias{kestav.taus}
\alias{print.kestav.taus}
\alias{coef.kestav.taus}
\alias{predict.kestav.taus}
\title{Penalized quantile-regression paths at several quantile levels}
\description{
  Fits the path of \code{\link{kestav}} for every quantile level of \code{tau} on one
  common lambda sequence, so that the fits of all levels can be compared at any lambda,
  and returns them as one object that \code{coef}, \code{predict}, \code{print} and
  \code{\link[=plot.kestav.taus]{plot}} understand level by level.
}
\usage{
kestav.taus(x, y, tau = c(0.1, 0.25, 0.5, 0.75, 0.9), lam2 = 0, nlambda = 100L,
            lambda.min.ratio = if (nobs > nvars) 1e-4 else 0.05, lambda = NULL,
            penalty.factor = rep(1, nvars), pf2 = rep(1, nvars), exclude = NULL,
            standardize = TRUE, intercept = TRUE, solver = c("cd", "linearized"),
            pmax = nvars, control = kestav.control(), trace = FALSE,
            progress = interactive(), weights = NULL, offset = NULL,
            penalty = c("lasso", "scad", "mcp"), concavity = NULL, lla.steps = 1L, ...)

\method{print}{kestav.taus}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{coef}{kestav.taus}(object, s = NULL, tau = NULL, ...)
\method{predict}{kestav.taus}(object, newx, s = NULL, tau = NULL,
        type = c("link", "response", "coefficients"), rearrange = FALSE,
        newoffset = NULL, newdata = NULL, ...)
}
\arguments{
  \item{x, y}{the design and the response, as for \code{\link{kestav}}; or a formula as
    the first argument (or \code{formula =}) with \code{data}, \code{subset},
    \code{na.action} and \code{contrasts}, and \code{weights} and \code{offset} read in
    \code{data}: the formula interface of \code{\link{kestav}}, for every level. Or
    \code{x} a \code{\link{kestav.shards}} object alone: every level fitted where the rows
    are held (no \code{y}, \code{weights} or \code{offset}; the fit keeps no data).}
  \item{tau}{the quantile levels, distinct values strictly between 0 and 1; they are
    sorted. In \code{coef} and \code{predict}: the levels to return (a subset of the
    fitted ones; \code{NULL} for all).}
  \item{lam2, penalty.factor, pf2, exclude, standardize, intercept, solver, pmax,
    control}{as for \code{\link{kestav}}, the same for every level.}
  \item{trace}{if \code{TRUE}, the routine's progress line for every fitted lambda, as
    for \code{\link{kestav}}, with a line \code{"tau = 0.25"} (and so on) before the
    lines of each level.}
  \item{weights, offset}{observation weights and an offset, as for \code{\link{kestav}},
    the same for every level (the common lambda sequence is that of the weighted working
    response \code{y - offset}); bootstrap resamples keep each observation's weight and
    offset.}
  \item{newoffset}{in \code{predict}: the offset of the new observations, needed when the
    fits have an offset (and refused when they have none).}
  \item{newdata}{in \code{predict}, for a fit of the formula interface: a data frame of
    new observations (see \code{\link{predict.kestav}}); a data frame given as
    \code{newx} is taken as such.}
  \item{progress}{if \code{TRUE}, a progress bar on the standard error stream counts the
    fitted levels (\dQuote{tau 2 of 5}) and shows the elapsed time, a line per level,
    and between its lines each level's path shows the engine's display of its lambdas
    (\dQuote{lambda 37 of 100}, as for \code{\link{kestav}}; not with \code{trace}). The
    default, \code{interactive()}, shows them in interactive sessions only, and only once
    they have run for two seconds.}
  \item{nlambda, lambda.min.ratio}{the length of the computed sequence and the ratio of
    its smallest to its largest value (raised to at least \code{1e-6}); the default is
    that of \code{\link{kestav}}.}
  \item{lambda}{an optional strictly decreasing sequence of non-negative lambda values for
    every level; it replaces the computed sequence.}
  \item{digits}{significant digits of the printed table.}
  \item{object}{a fit from \code{kestav.taus}.}
  \item{s}{lambda values at which to evaluate; \code{NULL} gives every lambda of the
    sequence. Values between lambdas interpolate as in \code{\link{predict.kestav}}. A criterion name (\code{"BIC"}, \code{"SIC"}, \code{"AIC"},
    \code{"HBIC"}) takes every level at the lambda that
    \code{\link{kestav.ic}} selects for it: a column per level.}
  \item{newx}{a matrix (or data frame, or \pkg{Matrix} object) of new observations with
    the columns of the design.}
  \item{type}{\code{"link"} (the same as \code{"response"}): the fitted conditional
    quantiles; \code{"coefficients"}: the same as \code{coef}.}
  \item{rearrange}{if \code{TRUE}, the predicted quantiles of every observation (at every
    value of \code{s}) are sorted across the levels; see Details. The default
    \code{FALSE} returns the levels' fits as they are.}
  \item{penalty, concavity, lla.steps}{the penalty of every level, as for
    \code{\link{kestav}}: the lasso, or SCAD or MCP by LLA steps from each level's lasso
    path.}
  \item{\dots}{not used; \code{kestav.taus}, \code{coef} and \code{predict} refuse any
    argument they do not know (\code{print} passes them to \code{print.data.frame}).}
}
\details{
  \strong{The common lambda sequence.} The lambda-only mode of the compiled routine gives,
  for every level \eqn{\tau}{tau}, the largest useful lambda \eqn{\lambda_{max}(\tau)}{
  lambda_max(tau)}, at which every coefficient with a positive \code{penalty.factor} is 0.
  The sequence starts at the largest of them and falls geometrically, in \code{nlambda}
  values, to \code{lambda.min.ratio} times it; every level is then fitted by
  \code{\link{kestav}} with this sequence as its \code{lambda}. So the first fit of every
  level has all penalized coefficients 0 (for the level with the largest
  \eqn{\lambda_{max}}{lambda_max}, fitted at exactly its own value, up to the solver's
  tolerance), and the sequence reaches as low for every level
  as the computed sequence of the level with the largest \eqn{\lambda_{max}}{lambda_max}
  (the levels near 0.5 as a rule). Because the sequence is given to \code{kestav}, each
  level's fit is exactly the one that \code{kestav(x, y, tau = t, lambda = fit$lambda,
  ...)} returns, and the early end of a computed path after \code{dfmax} nonzero
  coefficients does not apply (there is no \code{dfmax} argument).

  \strong{Warnings and errors} of the fit of one level carry its level, for example
  \code{"tau = 0.1: iteration limit ..."}. A level whose path ended early has no fit below
  its last lambda: \code{coef} and \code{predict} give \code{NA} for it there.

  \strong{Shapes.} \code{coef} and \code{predict} return, for one value of \code{s}, a
  matrix with a column per level (rows: the intercept and the coefficients, or the rows of
  \code{newx}); for several values of \code{s}, an array with the dimensions
  [row, \code{s}, level]. The columns of a level are named \code{"tau=0.25"} and so on.
  Quantile curves of different levels are fitted separately and may cross.

  \strong{Rearrangement.} Where the fitted quantiles of an observation decrease somewhere
  in \eqn{\tau}{tau} (the curves cross), \code{rearrange = TRUE} replaces them by the
  monotone rearrangement of Chernozhukov, Fernandez-Val and Galichon (2010): the
  quantile function of the observation's fitted values, which on a finite grid of levels
  means sorting its predicted quantiles and assigning them to the levels in increasing
  order of \eqn{\tau}{tau}. The result is nondecreasing in \eqn{\tau}{tau}, a
  permutation of the fitted values of each observation, unchanged where they were
  already monotone, and never farther (in any \eqn{L^p}{Lp} distance over the grid)
  from a monotone true quantile function than the fitted values. Levels asked for in
  \code{tau} in another order keep that order of columns; levels without a fit
  (\code{NA}) keep their place and the others are sorted among themselves.
}
\references{
  Chernozhukov, V., Fernandez-Val, I. and Galichon, A. (2010). Quantile and probability
  curves without crossing. \emph{Econometrica} 78, 1093--1125.
}
\value{
  \code{kestav.taus} returns an object of class \code{"kestav.taus"}, a list with
  \item{fits}{the \code{"kestav"} fit of every level, named \code{"tau=..."}.}
  \item{tau}{the levels, sorted.}
  \item{lambda}{the common lambda sequence.}
  \item{lambda.max}{\eqn{\lambda_{max}(\tau)}{lambda_max(tau)} of every level
    (\code{NA} when \code{lambda} was supplied).}
  \item{lambda.computed}{whether the sequence was computed.}
  \item{nobs, solver, call}{the number of observations, the solver and the call.}
  \item{x, y, args}{the design, the response and the settings every level was fitted
    with, for refits such as the bootstrap of \code{\link{plot.kestav.taus}}.}
  \code{print} shows, per level, the number of fits, the nonzero coefficients and the
  in-sample check loss at its smallest lambda, the iterations, the routine's code and the
  number of fits certified exact.
}
\seealso{
  \code{\link{plot.kestav.taus}} for the quantile-process plot,
  \code{\link{cv.kestav.taus}} for cross-validation, \code{\link{kestav}},
  \code{\link{kestav.control}}.
}
\examples{
x <- as.matrix(mtcars[, -1])
y <- mtcars$mpg
fits <- kestav.taus(x, y, tau = c(0.25, 0.5, 0.75), nlambda = 20)
fits
coef(fits, s = 0.05)                      # a column per level
predict(fits, x[1:3, ], s = 0.05)         # conditional quartiles and median
predict(fits, x[1:3, ], s = 0.05, rearrange = TRUE)   # sorted in tau
dim(predict(fits, x[1:3, ], s = c(0.2, 0.05)))
coef(fits, s = 0.05, tau = 0.5)
}
\keyword{regression}
