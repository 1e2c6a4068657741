\name{kestav}
\alias{kestav}
\title{Fit a penalized quantile-regression path}
\description{
  Fits linear quantile regression with an elastic-net type penalty along a decreasing
  sequence of lambda values, with warm starts from one lambda to the next, by one of two
  ADMM solvers of the compiled library.
}
\usage{
kestav(x, y, tau = 0.5, lam2 = 0, nlambda = 100L,
       lambda.min.ratio = if (nobs > nvars) 0.01 else 0.05, lambda = NULL,
       penalty.factor = rep(1, nvars), pf2 = rep(1, nvars), exclude = NULL,
       standardize = TRUE, intercept = TRUE, solver = c("cd", "linearized"),
       dfmax = nvars + 1L, pmax = nvars, control = kestav.control(),
       trace = FALSE)
}
\arguments{
  \item{x}{the design: a numeric matrix (\code{nobs} rows, \code{nvars} columns), a data
    frame of numeric columns, or a matrix of the \pkg{Matrix} package (made dense). It
    must have at least two rows and no \code{NA}, \code{NaN} or infinite value.}
  \item{y}{the response, a numeric vector of length \code{nobs} (or a one-column matrix).}
  \item{tau}{the quantile level, strictly between 0 and 1.}
  \item{lam2}{the non-negative weight of the quadratic part of the penalty. It is not
    multiplied by lambda.}
  \item{nlambda}{the number of lambda values of a computed sequence.}
  \item{lambda.min.ratio}{the ratio of the smallest to the largest lambda of a computed
    sequence, in (0, 1); values below \code{1e-6} are raised to \code{1e-6}.}
  \item{lambda}{an optional strictly decreasing sequence of non-negative lambda values;
    it replaces the computed sequence. Supply it when the computed one is unsuitable.}
  \item{penalty.factor}{non-negative L1 factors, one per predictor; 0 leaves a predictor
    without L1 penalty. At least one usable predictor (see Details) needs a positive
    factor.}
  \item{pf2}{non-negative factors of the quadratic part, one per predictor.}
  \item{exclude}{indices of predictors to leave out of the model (their coefficients are
    0).}
  \item{standardize}{if \code{TRUE}, every predictor is scaled to unit (population)
    standard deviation before fitting; the coefficients are always returned on the
    scale of \code{x}.}
  \item{intercept}{if \code{TRUE}, an unpenalized intercept is fitted.}
  \item{solver}{\code{"cd"}: ADMM with exact coordinate descent over the coefficients in
    every iteration (routine \code{qraenet_}); \code{"linearized"}: linearized ADMM with
    one proximal-gradient step per iteration (routine \code{qraenetv_}).}
  \item{dfmax}{a computed path ends (normally) after the first fit with more than
    \code{dfmax} nonzero coefficients.}
  \item{pmax}{the largest number of predictors that may ever enter along the path;
    beyond it the path ends with a warning. It is also the number of rows of the
    compiled routine's coefficient array.}
  \item{control}{solver settings, see \code{\link{kestav.control}}.}
  \item{trace}{if \code{TRUE}, the routine prints a progress line after every lambda.}
}
\details{
  For each lambda value the fit minimizes over the intercept \eqn{b_0} and the
  coefficients \eqn{\beta}{beta}
  \deqn{\frac{1}{n}\sum_i \rho_\tau(y_i - b_0 - x_i^\top\beta) + \lambda \sum_j
    \mathrm{pf}_j |\beta_j| + \frac{\mathrm{lam2}}{2} \sum_j \mathrm{pf2}_j \beta_j^2}{
    (1/n) sum_i rho_tau(y_i - b0 - x_i'beta) + lambda sum_j pf_j |beta_j|
    + lam2/2 sum_j pf2_j beta_j^2}
  with the check loss \eqn{\rho_\tau(u) = u(\tau - I(u < 0))}{rho_tau(u) = u (tau - I(u < 0))}.
  With \code{standardize = TRUE} the penalty acts on the coefficients of the standardized
  predictors, that is on \eqn{\beta_j s_j}{beta_j s_j} with \eqn{s_j} the population
  standard deviation of predictor \eqn{j}.

  A predictor is usable when it takes two different values and is not excluded. Constant
  predictors get coefficient 0.

  \strong{The lambda sequence.} Without \code{lambda}, the sequence starts at the largest
  useful value \eqn{\lambda_{max}}{lambda_max}, at which every coefficient with a positive
  \code{penalty.factor} is 0, and falls geometrically to
  \code{lambda.min.ratio * lambda_max}. The compiled routines store their first lambda as
  a placeholder (9.9e30); in the returned object it is replaced by
  \eqn{\lambda_{max} = \lambda_2 / \alpha}{lambda_max = lambda_2 / alpha} with
  \eqn{\alpha}{alpha} = \code{lambda.min.ratio^(1 / (nlambda - 1))}, so that plots against
  log lambda, interpolation between lambdas and cross-validation use a finite value. The
  first fit is the solution for every lambda at or above that value.

  \strong{Scale of the response.} The problem is equivariant in the scale of \code{y},
  while the ADMM penalty and the tolerances act in the units of the response. With
  \code{scale.y = TRUE} in \code{\link{kestav.control}} (the default) the routines fit
  \code{y / s}, with \code{s} the mean absolute deviation of \code{y} from its median, and
  \code{lam2 * s} in place of \code{lam2}; the intercepts and coefficients are multiplied
  back by \code{s}, which gives the solution for \code{y} at the same lambdas exactly.

  \strong{Errors and warnings.} Every argument is checked before the compiled code runs,
  and an error names the argument. A failure of the routine becomes an error that says
  its cause in words. A path that ends early (iteration limit, or more than \code{pmax}
  predictors entered) gives a warning saying at which lambda and why, and the fits before
  that lambda are returned. A computed sequence that collapses to (nearly) 0 after its
  first value (all residuals of the first fit have one sign, as when \code{tau} is close
  to 0 or 1 for the sample size) gives a warning; supply \code{lambda} then. A design
  whose usable columns (plus one for the intercept) need more than 2 GiB as one array of
  doubles is rejected: one work array of the routines is limited to \eqn{2^{31} - 1}
  bytes.

  The caller's \code{x}, \code{y} and factor vectors are never modified.
}
\value{
  An object of class \code{"kestav"}, a list with
  \item{a0}{the intercepts, one per fit.}
  \item{beta}{the coefficients, a sparse \code{nvars} x \code{length(lambda)} matrix of
    class \code{"dgCMatrix"}, on the scale of \code{x}.}
  \item{lambda}{the lambda values of the fits (see Details for the first one).}
  \item{df}{the number of nonzero coefficients of each fit.}
  \item{dim}{the dimension of \code{beta}.}
  \item{nobs}{the number of observations.}
  \item{tau, lam2}{the quantile level and the quadratic weight.}
  \item{loss}{the in-sample mean check loss of each fit.}
  \item{niter}{the total number of ADMM iterations over the path.}
  \item{errflag}{the routine's code: 0, or the negative code of a path that ended early.}
  \item{solver}{the solver used.}
  \item{lambda.computed}{whether the lambda sequence was computed.}
  \item{settings}{the settings used: \code{sigma} per fit (for the linearized solver the
    ADMM penalty it used, \code{sigma / eigmax}), \code{eps} (the linearized solver may
    have scaled it), \code{epscd}, \code{gamma}, \code{maxiter}, \code{scale.y} (the
    factor \code{s}), \code{eigmax}, \code{lambda.min.ratio}, and the penalty and
    exclusion arguments.}
  \item{call}{the call.}
}
\seealso{
  \code{\link{kestav.control}}, \code{\link{predict.kestav}}, \code{\link{plot.kestav}},
  \code{\link{print.kestav}}, \code{\link{cv.kestav}}, \code{\link{kestav.taus}} for
  several quantile levels on one lambda sequence.
}
\examples{
x <- as.matrix(mtcars[, -1])
y <- mtcars$mpg
fit <- kestav(x, y, tau = 0.5, nlambda = 30, lambda.min.ratio = 0.01)
fit
coef(fit, s = 0.1)

# the upper quartile with a quadratic part, by the linearized solver
fit75 <- kestav(x, y, tau = 0.75, lam2 = 0.01, nlambda = 20, solver = "linearized")
fit75$df
}
\keyword{regression}
