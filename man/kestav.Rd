\name{kestav}
\alias{kestav}
\title{Fit a penalized quantile-regression path}
\description{
  Fits linear quantile regression with an elastic-net type penalty along a decreasing
  sequence of lambda values, with warm starts from one lambda to the next, by one of two
  ADMM solvers of the compiled library. By default every fit is first taken to its
  optimal vertex and certified there (crossover, see \code{\link{kestav.control}}), and
  every fit reports its certified duality gap. The design comes as a matrix
  (\code{kestav(x, y, ...)}) or from a formula and a data frame
  (\code{kestav(y ~ ., data, ...)}, with \code{subset} and \code{na.action} as for
  \code{\link{lm}}), with optional observation weights and an offset.
}
\usage{
kestav(x, y, tau = 0.5, lam2 = 0, nlambda = 100L,
       lambda.min.ratio = if (nobs > nvars) 1e-4 else 0.05, lambda = NULL,
       penalty.factor = rep(1, nvars), pf2 = rep(1, nvars), exclude = NULL,
       standardize = TRUE, intercept = TRUE, solver = c("cd", "linearized"),
       dfmax = nvars + 1L, pmax = nvars, control = kestav.control(),
       trace = FALSE, weights = NULL, offset = NULL, alpha = NULL,
       keep.data = TRUE, progress = interactive(), formula, data, subset,
       na.action, contrasts = NULL, penalty = c("lasso", "scad", "mcp"),
       concavity = NULL, lla.steps = 1L)
}
\arguments{
  \item{x}{the design: a numeric matrix (\code{nobs} rows, \code{nvars} columns), a data
    frame of numeric columns, or a matrix of the \pkg{Matrix} package, kept sparse as a
    \code{dgCMatrix} (other classes are converted to one). It must have at least two rows
    and no \code{NA}, \code{NaN} or infinite value. A double matrix or a
    \code{dgCMatrix} is read in place, never copied, when the solver is \code{"cd"} with
    the crossover and screening on (the defaults): over a double matrix the engine then
    forms only the centred and scaled columns of the working sets, in a buffer of at most
    \eqn{\max(64, 2^{30}/(8\,nobs))}{max(64, 2^30 / (8 nobs))} columns; over a
    \code{dgCMatrix} it forms no column at all and reads the stored entries, the centring
    and scaling applied implicitly, with working sets of at most 8000 predictors (4000
    with a quadratic penalty). A path whose working set outgrows its size ends there, with
    a warning. Other settings fit a dense copy, which may hold at most
    \eqn{2^{31} - 1}{2^31 - 1} entries; a \code{dgCMatrix} read in place may have more. A formula in its place selects the formula interface (see \code{formula}).
    Columns with values so large that their sums of squares could overflow (beyond about
    \eqn{\sqrt{DBL\_MAX/nobs}/16}{sqrt(DBL_MAX / nobs) / 16}, some \eqn{10^{152}}{1e152})
    are divided by a power of 2 before the engine sees them, which changes no
    standardized fit, and their coefficients by the same power after; with
    \code{standardize = FALSE} such columns are refused by name.}
  \item{y}{the response, a numeric vector of length \code{nobs} (or a one-column matrix).
    With a formula first, a data frame in this place is the \code{data}, as in
    \code{lm(y ~ x, df)}.}
  \item{tau}{the quantile level, strictly between 0 and 1.}
  \item{lam2}{the non-negative weight of the quadratic part of the penalty. It is not
    multiplied by lambda.}
  \item{nlambda}{the number of lambda values of a computed sequence.}
  \item{lambda.min.ratio}{the ratio of the smallest to the largest lambda of a computed
    sequence, in (0, 1); values below \code{1e-6} are raised to \code{1e-6}. The default
    is \code{1e-4} when there are more observations than predictors (the habit of
    \pkg{glmnet}): with certified vertex fits the small lambdas cost little, and the path
    reaches close to the unpenalized fit. Otherwise it is \code{0.05}, since with
    \eqn{p \ge n}{p >= n} the fits at small lambdas interpolate the data.}
  \item{lambda}{an optional strictly decreasing sequence of non-negative lambda values;
    it replaces the computed sequence. Supply it when the computed one is unsuitable.}
  \item{penalty.factor}{non-negative L1 factors, one per predictor; 0 leaves a predictor
    without L1 penalty. At least one usable predictor (see Details) needs a positive
    factor. They are rescaled to sum to the number of predictors (glmnet's convention).}
  \item{pf2}{non-negative factors of the quadratic part, one per predictor, rescaled
    likewise.}
  \item{exclude}{indices of predictors to leave out of the model (their coefficients are
    0).
    \code{penalty.factor}, \code{pf2} and \code{exclude} may name columns instead:
    a named factor vector (\code{penalty.factor = c(lstat = 0)}) sets the factors of
    the columns it names, in any order, and leaves the factor 1 to the others; a
    character \code{exclude} names the columns to leave out. A name that is no column of
    the design (for a formula, of its model matrix) is an error.}
  \item{standardize}{if \code{TRUE}, every predictor is scaled to unit (population)
    standard deviation before fitting; the coefficients are always returned on the
    scale of \code{x}.}
  \item{intercept}{if \code{TRUE}, an unpenalized intercept is fitted.}
  \item{solver}{\code{"cd"}: ADMM with exact coordinate descent over the coefficients in
    every iteration; \code{"linearized"}: linearized ADMM with one proximal-gradient step
    per iteration. Both run in the compiled routine \code{kestav_path_}; with
    \code{crossover = FALSE} in \code{control} its fits are those of \code{qraenet_} and
    \code{qraenetv_} respectively.}
  \item{dfmax}{a computed path ends (normally) after the first fit with more than
    \code{dfmax} nonzero coefficients. The default \code{nvars + 1} sets no limit of the
    caller's, and on wide or sparse data the path then ends by its own default (see
    \emph{Where a computed path ends} in Details); \code{dfmax = nvars} asks for the whole
    computed path.}
  \item{pmax}{the largest number of predictors that may ever enter along the path;
    beyond it the path ends with a warning. It is also the number of rows of the
    compiled routine's coefficient array.}
  \item{control}{solver settings, see \code{\link{kestav.control}}.}
  \item{trace}{if \code{TRUE}, the routine prints a line on the console after every
    fitted lambda. Every fitting function of the package takes \code{trace} in this one
    meaning (\code{\link{cv.kestav}}, \code{\link{kestav.taus}} and
    \code{\link{cv.kestav.taus}} print a header line naming each of their fits).}
  \item{weights}{optional observation weights, one per observation: finite, non-negative
    and not all 0. The loss becomes the weighted mean check loss (see Details); an
    observation of weight 0 has no influence on the fit. Only their ratios matter. In the
    formula interface, a name of \code{data} (as in \code{\link{lm}}).}
  \item{offset}{an optional known part of the linear predictor, one finite number per
    observation: the fit is made on \code{y - offset}, and predictions add an offset
    again (\code{newoffset} of \code{\link{predict.kestav}}). The formula interface also
    takes \code{offset()} terms in the formula; both kinds add up.}
  \item{alpha}{\pkg{glmnet}'s mixing parameter in [0, 1], an alternative to
    \code{lam2}: the penalty becomes \eqn{\lambda \sum_j \mathrm{pf}_j (\alpha|\beta_j| +
    (1-\alpha)\beta_j^2/2)}{lambda sum_j pf_j (alpha |beta_j| + (1 - alpha) beta_j^2 / 2)},
    with the penalty factors rescaled as \pkg{glmnet} does. \code{NULL} (the default)
    keeps the penalty of \code{lam2}. See \sQuote{glmnet's conventions} in Details for
    what it costs.}
  \item{keep.data}{if \code{TRUE} (the default), the fit keeps \code{x}, \code{y},
    \code{weights} and \code{offset}, for exact refits (\code{exact = TRUE} in
    \code{\link{coef.kestav}}), \code{\link{fitted.kestav}} and
    \code{\link{residuals.kestav}}, and for the default scale of the criteria of
    \code{\link{kestav.ic}} (\code{s = "BIC"}), which reads the residuals. Keeping them costs no copy in memory (a double matrix
    is the caller's object), but saving the fit (\code{\link{saveRDS}}, \code{\link{save}})
    saves the design with it; \code{FALSE} leaves them out.}
  \item{progress}{\code{TRUE} or \code{FALSE}: whether the compiled routine shows how far
    along the path it is (\dQuote{lambda 37 of 100, 4.1 s}) on the standard error
    stream. The default, \code{interactive()}, shows it in interactive sessions only and
    only once a fit has run for two seconds, so that quick fits stay silent; an explicit
    \code{TRUE} shows it at once. Every fitting function of the package follows this
    convention (folds and levels get a bar of their own).}
  \item{formula}{a model formula \code{response ~ terms}, as for \code{\link{lm}}, as
    the first argument or named; the other arguments are then those of the matrix
    interface from \code{tau} on, with \code{weights} and \code{offset} read in
    \code{data} first (as \code{\link{lm}} does), and \code{x} and \code{y} come from
    the formula.
    Factors are expanded into dummy columns by \code{\link{model.matrix}} with the
    contrasts in force; the intercept of the formula is the \code{intercept} of the fit
    and never a column of the design: \code{y ~ x - 1} or \code{y ~ 0 + x} fits none.}
  \item{data}{a data frame (or list or environment) holding the variables of
    \code{formula}; by default the environment of the formula. \code{data},
    \code{subset}, \code{na.action} and \code{contrasts} belong to the formula
    interface: the matrix interface refuses them.}
  \item{subset}{an optional expression or index selecting the observations to fit, as
    for \code{\link{lm}}.}
  \item{na.action}{what to do with observations that have \code{NA} in a variable of the
    formula, the weights or the offset; by default \code{getOption("na.action")}
    (usually \code{\link{na.omit}}).}
  \item{contrasts}{an optional list of contrasts for factors, as for
    \code{\link{model.matrix}}.}
  \item{penalty}{the L1 penalty (\code{"lasso"}, the default) or a folded concave one,
    \code{"scad"} (Fan and Li 2001) or \code{"mcp"} (Zhang 2010), fitted by local linear
    approximation; see \sQuote{Nonconvex penalties}.}
  \item{concavity}{the concavity parameter \eqn{a} of SCAD (above 2, default 3.7) or MCP
    (above 1, default 3); ignored by the lasso. (It is not \code{gamma} of
    \code{\link{kestav.control}}, the solver's relaxation.)}
  \item{lla.steps}{the largest number of LLA steps per lambda (default 1, the one-step
    estimator); the steps stop early once the weights repeat.}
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

  On very tall data (from \code{row.blocks} observations, \eqn{10^5} by default; see
  \code{\link{kestav.control}}) the path is fitted over the rows as one row block, as by
  \code{\link{kestav.shards}}, where the call allows it: the same exact fits, certified,
  in a fraction of the time.

  A predictor is usable when it takes two different values and is not excluded. Constant
  predictors get coefficient 0. The compiled routine screens the predictors; when none is
  usable it fails and \code{kestav} reports it.

  \strong{The lambda sequence.} Without \code{lambda}, the sequence starts at the largest
  useful value \eqn{\lambda_{max}}{lambda_max}, at which every coefficient with a positive
  \code{penalty.factor} is 0, and falls geometrically to
  \code{lambda.min.ratio * lambda_max}. The compiled routine stores its first lambda as
  a placeholder (9.9e30) and reports \eqn{\lambda_{max}}{lambda_max}, computed from the
  residuals of the first fit; in the returned object it replaces the placeholder, so that
  plots against log lambda, interpolation between lambdas and cross-validation use a
  finite value. The first fit is the solution for every lambda at or above that value.
  When no usable predictor has a positive \code{penalty.factor},
  \eqn{\lambda_{max}}{lambda_max} is 0 and a computed sequence is an error (a caller's
  \code{lambda} is fitted, the penalty then acting on nothing).

  \strong{Where a computed path ends.} With more usable predictors \eqn{p} than
  observations \eqn{n}, or with sparse data (at most 10\% of the entries of the usable
  columns nonzero, whether \code{x} is a dense matrix or a \code{dgCMatrix}), and
  \code{dfmax} at its default, a computed path ends after the first fit with more than
  \eqn{\max(\lfloor n / (2 \ln p) \rfloor, 50)}{max(floor(n / (2 log p)), 50)} nonzero
  coefficients (when that is below \eqn{p}; below 50 nonzeros a vertex costs next to
  nothing, and on small data the bound would end paths after a handful). An L1 penalty recovers
  a support of \eqn{s} predictors only from about \eqn{n > 2 s \ln(p - s)}{n > 2 s log(p - s)}
  observations on; fits with more nonzeros are no estimate of a sparse model, and their
  exact vertices cost nearly all of the time of a longer path. On a dense
  \eqn{2000 \times 5000}{2000 x 5000} design with 10 active predictors the limit is 117:
  the path ends after 66 fits (140 nonzeros) in 1.5 s, where the whole path of 100 fits
  (1272 nonzeros) took 340 s; its 10-fold cross-validation takes 11 s, finds its minimum
  at 91 nonzeros with all 10 active predictors, the same as with a limit of 200 or 400
  nonzeros (\pkg{glmnet}'s lasso: 1.3 s for the path, 7 s for its cross-validation, 96
  nonzeros at its minimum). The loss explained by the fits (\code{early.stop} in
  \code{\link{kestav.control}}) keeps growing there by about 0.3\% of the null loss per
  fit, so it does not end such a path. On a \eqn{20000 \times 15000}{20000 x 15000} sparse
  design (density \code{5e-4}, 20 active columns) the limit is 1039 and the path of 50
  lambdas ends at its fifth fit (1929 nonzeros at 0.47 \eqn{\lambda_{max}}{lambda_max}),
  where \pkg{glmnet}'s cross-validation finds no predictor at all. With many active
  predictors the cross-validated minimum can lie past the limit (30 of 5000 active on the
  same dense design: at 402 nonzeros, its one-standard-error choice at 99); a larger
  \code{dfmax} reaches it, at the cost of those fits. A caller's
  \code{lambda} is always fitted in full, and \code{dfmax} below \code{nvars + 1}
  replaces the default limit; the fits of \code{alpha < 1}, one call per lambda, end by
  \code{dfmax} only.

  \strong{Certified fits.} With \code{crossover = TRUE} (the default of
  \code{\link{kestav.control}}) the routine tries, at every lambda, to reach the fit's
  optimal vertex from the warm start by at most \code{max.pivots} pivots and to certify
  it; otherwise ADMM iterates and the attempt is repeated. A fit ends certified exact
  (optimal to rounding), or when its certified duality gap falls below \code{gap.tol}
  relative to its objective, or when the ADMM stopping rule of \code{eps} holds. The gap
  of every fit is an upper bound on the distance of its objective to the optimum
  (\code{NaN} when no certificate was computed). With \code{lam2 > 0} the optimum is no
  vertex, and the fits are ADMM fits with their gaps.

  \strong{Location and scale of the response.} The problem is equivariant in the location
  of \code{y} (with an intercept) and in its scale, while the ADMM penalty and the
  tolerances act in the units of the response. With an intercept the routine fits
  \code{y - m}, \code{m} the median of \code{y}, and the intercepts get \code{m} back.
  With \code{scale.y = TRUE} in \code{\link{kestav.control}} (the default) the response
  is also divided by \code{s}, the mean absolute deviation of \code{y} from its median,
  and \code{lam2 * s} replaces \code{lam2}; intercepts and coefficients are multiplied
  back by \code{s}. So \code{y + c} gives the same coefficients and lambdas and the
  intercepts plus \code{c}, and \code{c * y} (with \code{lam2 / c}) gives \code{c} times
  the intercepts and coefficients at the same lambdas, up to rounding.

  \strong{Errors and warnings.} Every argument is checked before the compiled code runs,
  and an error names the argument. A failure of the routine becomes an error that says
  its cause in words. A path that ends early (iteration limit, or more than \code{pmax}
  predictors entered) gives a warning saying at which lambda and why, and the fits before
  that lambda are returned. A computed sequence that collapses to (nearly) 0 after its
  first value (all residuals of the first fit have one sign, as when \code{tau} is close
  to 0 or 1 for the sample size; the routine's \eqn{\lambda_{max}}{lambda_max} is then at
  most \code{1e-8} times the largest value it can take on the design) gives a warning;
  supply \code{lambda} then. Fits whose duality gap is known and neither certified exact
  nor at most \code{1e-6} of their objective give one warning saying how many and the
  worst relative gap. A work array that the routine cannot obtain (out of memory, or
  beyond its limit of \eqn{2^{31} - 1}{2^31 - 1} bytes per array) is an error that gives
  the size refused.

  The caller's \code{x}, \code{y} and factor vectors are never modified.

  \strong{Weights and offset.} With weights \eqn{w_i} the loss of the objective is
  \eqn{\sum_i w_i \rho_\tau(r_i) / \sum_i w_i}{sum_i w_i rho_tau(r_i) / sum_i w_i},
  with \eqn{r_i = y_i - o_i - b_0 - x_i^\top\beta}{r_i = y_i - o_i - b0 - x_i'beta} and
  \eqn{o_i} the offset (0 without one); whole-number weights give the fit of the data
  with every row repeated as often as its weight says. The centre \code{m} of the
  response (see above) is then the weighted median and \code{s} the weighted mean
  absolute deviation from it. Equal weights are the unweighted problem. Weights need a
  compiled engine that takes them; a build without it refuses unequal weights with an
  error.

  \strong{The formula interface.} \code{kestav(y ~ ., data)} builds the model frame and
  the design as \code{\link{lm}} does and fits them by the matrix interface, so a formula,
  a data frame of numeric columns and the matrix of the same columns give the same fit.
  An argument that \code{kestav} does not know is an error, in either interface.
  The terms, the levels of the factors and the contrasts stay in the fit, and
  \code{predict(fit, newdata = )} builds the design of new data from them.

  \strong{glmnet's conventions.} \code{penalty.factor} and \code{pf2} are rescaled to
  sum to the number of predictors, as \pkg{glmnet} does, so that lambda keeps its meaning
  whatever the size of the factors (factors of 2 everywhere give the fits of factors of
  1). Without \code{alpha}, \code{lam2} is one quadratic level for the whole path. With
  \code{alpha}, the fits are those of \pkg{glmnet}'s parametrization (\code{pf2} then
  defaults to \code{penalty.factor}, as one factor multiplies both parts of
  \pkg{glmnet}'s penalty), and the lambda values are \pkg{glmnet}'s: the computed sequence starts at the
  largest useful L1 level divided by \code{alpha}, and each fit has L1 level
  \eqn{\lambda\alpha}{lambda * alpha} and quadratic level
  \eqn{\lambda(1-\alpha)}{lambda * (1 - alpha)} (\code{fit$lam2.path} holds one per fit,
  and \code{fit$lam2} is \code{NA}: there is no one fixed level).
  \code{alpha = 1} is the path of the L1 penalty with the rescaled factors.
  The engine follows the quadratic level along one path (its penalty schedule), each fit
  warm from the one before, and ends the path by \code{dfmax} and \code{pmax} as any
  path. \code{alpha = 0} needs a caller's \code{lambda}.
}
\section{Nonconvex penalties}{
  With \code{penalty = "scad"} or \code{"mcp"} the fit at each lambda approaches
  \deqn{\frac{1}{W}\sum_i w_i\rho_\tau(y_i - b_0 - x_i^\top\beta) + \sum_j
    p_{\lambda v_j}(|s_j\beta_j|)}{(1/W) sum_i w_i rho_tau(y_i - b0 - x_i'beta) +
    sum_j p_{lambda v_j}(|s_j beta_j|)}
  (plus the quadratic part of \code{lam2}), with \eqn{v_j} the penalty factors (after
  their rescaling to sum to \code{nvars}) and \eqn{s_j} the scale that standardization
  divides predictor \eqn{j} by (its weighted population standard deviation; 1 with
  \code{standardize = FALSE}), so that the penalty acts on the standardized coefficients
  as the lasso's does. The derivatives are, for \eqn{t \ge 0},
  SCAD: \eqn{p'_\lambda(t) = \lambda}{p'(t) = lambda} for \eqn{t \le \lambda}{t <= lambda},
  \eqn{(a\lambda - t)_+/(a-1)}{(a lambda - t)_+ / (a - 1)} above;
  MCP: \eqn{p'_\lambda(t) = (\lambda - t/a)_+}{p'(t) = (lambda - t / a)_+}.

  A local linear approximation (LLA) step replaces the penalty by its tangent at the
  current coefficients \eqn{\tilde\beta}{beta0}: the weighted lasso with factors
  \eqn{p'_{\lambda v_j}(|s_j\tilde\beta_j|)/\lambda}{p'_{lambda v_j}(|s_j beta0_j|) / lambda},
  which majorizes the nonconvex objective, so each step lowers it. Each step is an exact
  fit of the engine at that lambda with these factors passed as they are (not rescaled
  to sum to \code{nvars} as \code{penalty.factor} is), with its certificate. Factors
  that are 0 leave their coefficients unpenalized; when every factor is 0 the step is
  the unpenalized quantile regression. The first step starts from the lasso fit at the
  same lambda (the path is the lasso path first), which is the one-step estimator of Fan,
  Xue and Zou (2014, Annals of Statistics), with the strong oracle property under their
  conditions; further steps (\code{lla.steps}) start from the previous one and stop once
  the factors repeat. Where the factors are those of the lasso (every penalized
  coefficient 0, or all within the part where the SCAD slope is flat) the lasso fit
  stands. Each step is one path of the engine over the lambdas, with the step's own
  factors at every lambda (the engine's penalty schedule), each fit warm from the one
  above. A one-step SCAD path took 2.1, 2.1, 4.0 and 1.75 times the lasso path on designs
  of 200 x 50, 400 x 500, 500 x 500 and 1000 x 2000 at \code{tau = 0.5}, and 2.9 and 2.7
  times on 400 x 500 and 1000 x 2000 at \code{tau = 0.9} (\file{bench/schedule_cost.R},
  one thread): the step's fits at neighbouring lambdas are further apart in pivots than
  the lasso's, most of all where the fits approach interpolation (500 x 500: 3,704 pivots
  against 1,532). Starting each step fit from the lasso fit at its own lambda instead
  took about three times the pivots.

  The fit records in \code{lla}: \code{penalty}, \code{concavity}, \code{max.steps},
  \code{steps} (the steps taken at each lambda; 0 where the lasso fit stood),
  \code{objective} (the nonconvex objective of each fit), \code{lasso.a0} and
  \code{lasso.beta} (the lasso path the steps started from). \code{gap}, \code{exact}
  and \code{objective} of the fit are those of the last weighted lasso step.

  \strong{The adaptive lasso} (Zou 2006) is one weighted lasso step by the same route,
  with \code{penalty.factor = 1 / abs(beta_init)^g} from an initial fit (coefficients
  that are 0 get an infinite factor: give them \code{exclude} instead). The factors are
  rescaled to sum to \code{nvars}, which changes only the scale of lambda, not the path.
  One fixed factor vector is the ordinary weighted lasso path of the engine, warm along
  the lambdas, the route every LLA step takes with its factors.
  Choose its lambda by \code{\link{kestav.ic}} or \code{\link{cv.kestav}}.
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
  \item{tau, lam2}{the quantile level and the quadratic weight (\code{NA} with
    \code{alpha}).}
  \item{loss}{the in-sample mean check loss of each fit (weighted with weights, of
    \eqn{y - o - b_0 - x^\top\beta}{y - offset - b0 - x'beta} with an offset \eqn{o}{offset}); \code{\link{deviance.kestav}}
    returns it.}
  \item{nullloss}{the loss of the fit without predictors: the intercept alone (the
    weighted \code{tau}-quantile of \code{y - offset}) with an intercept, the offset
    alone without one.}
  \item{dev.ratio}{for each fit \code{1 - loss / nullloss}, the pseudo-\eqn{R^1} of Koenker
    and Machado (\code{NA} where the null loss is 0).}
  \item{gap}{the certified duality gap of each fit, on the scale of \code{y}: an upper
    bound on the distance of its objective to the optimum; \code{NaN} when unknown.}
  \item{exact}{for each fit, whether it is a certified optimal vertex.}
  \item{pivots}{the vertex pivots of each fit.}
  \item{iterations}{the ADMM iterations of each fit.}
  \item{working.set}{the number of predictors the last solve of each fit worked on
    (all usable ones without screening, see \code{\link{kestav.control}}).}
  \item{kkt.rounds}{the full optimality checks of each fit (0 without screening): more
    than one means the working set missed a predictor that the check then added.}
  \item{objective}{the penalized objective of each fit (see Details), on the scale of
    \code{y}; for the first fit of a computed sequence, at the placeholder lambda, the
    loss alone.}
  \item{niter}{the total number of ADMM iterations over the path.}
  \item{errflag}{the routine's code: 0, or the negative code of a path that ended early.}
  \item{interrupted}{\code{TRUE} for a path interrupted by the user and kept with its
    finished fits (\code{on.interrupt = "keep"} in \code{\link{kestav.control}});
    absent otherwise.}
  \item{solver}{the solver used.}
  \item{lambda.computed}{whether the lambda sequence was computed.}
  \item{settings}{the settings used: \code{sigma} per fit (for the linearized solver the
    ADMM penalty it used, \code{sigma / eigmax}), \code{eps} (the linearized solver may
    have scaled it), \code{epscd}, \code{gamma}, \code{maxiter}, \code{scale.y} (the
    factor \code{s}), \code{shift.y} (the median \code{m} subtracted, 0 without an
    intercept), \code{eigmax}, \code{lambda.min.ratio}, \code{crossover},
    \code{max.pivots}, \code{gap.tol}, and the penalty and
    exclusion arguments.}
  \item{alpha}{the mixing parameter, \code{NULL} without one.}
  \item{lam2.path}{with \code{alpha}: the quadratic level of each fit,
    \code{lambda * (1 - alpha)}.}
  \item{control}{the solver settings of \code{\link{kestav.control}} used, with the
    solver's defaults filled in (an exact refit uses them).}
  \item{has.offset, has.weights}{whether the fit has an offset and weights.}
  \item{names.given}{whether the columns of the design had names; only then does
    \code{predict} match the columns of \code{newx} by name.}
  \item{x, y, weights, offset}{the data of the fit (\code{NULL} with
    \code{keep.data = FALSE}, or without weights or offset).}
  \item{terms, xlevels, contrasts, na.action, argument.offset}{formula fits only: the
    terms, the levels of the factors, the contrasts, the observations removed by
    \code{na.action}, and whether the offset came from the \code{offset} argument.}
  \item{lla}{with \code{penalty = "scad"} or \code{"mcp"}: the record of the LLA steps,
    see \sQuote{Nonconvex penalties}.}
  \item{call}{the call.}
}
\seealso{
  \code{\link{kestav.control}}, \code{\link{predict.kestav}},
  \code{\link{fitted.kestav}}, \code{\link{plot.kestav}},
  \code{\link{print.kestav}}, \code{\link{cv.kestav}}, \code{\link{kestav.taus}} for
  several quantile levels on one lambda sequence.
}
\examples{
x <- as.matrix(mtcars[, -1])
y <- mtcars$mpg
fit <- kestav(x, y, tau = 0.5, nlambda = 30, lambda.min.ratio = 0.01)
fit
coef(fit, s = 0.1)
fit$exact         # certified optimal vertices
fit$gap           # their certified duality gaps

# the upper quartile with a quadratic part, by the linearized solver
fit75 <- kestav(x, y, tau = 0.75, lam2 = 0.01, nlambda = 20, solver = "linearized")
fit75$df

# the formula interface, with a factor and an offset
cars <- transform(mtcars, cyl = factor(cyl))
fitf <- kestav(mpg ~ wt + hp + cyl, data = cars, tau = 0.25, nlambda = 20,
               offset = rep(1, nrow(cars)))
predict(fitf, newdata = cars[1:3, ], s = 0.1, newoffset = rep(1, 3))
fitf$dev.ratio[20]   # pseudo-R1 of the last fit

# the fit at a lambda between two fitted ones, refitted rather than interpolated
coef(fit, s = 0.1, exact = TRUE)
}
\keyword{regression}
