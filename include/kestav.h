/* KESTAV: penalized linear quantile regression along a lambda path.
 *
 * Every routine takes all of its arguments by reference (32-bit integers and doubles,
 * column-major arrays, 1-based indices), writes its results into the caller's arrays and
 * reports failures only through `errflag`, which must be 0 on entry. */
#ifndef KESTAV_H
#define KESTAV_H

#ifdef __cplusplus
extern "C" {
#endif

/* errflag codes. KESTAV_ALLOC_FAILURE is added once per work array that cannot be obtained
 * (out of memory, or more than 2^31 - 1 bytes); the others replace the value. Negative
 * codes end a path early. The codes that keep fits: every negative code and
 * KESTAV_INTERRUPTED, the one positive code that does; after them the fits stored before
 * are valid (and converted). After every other positive code there is no usable result.
 * kestav_code_table_ states this per code (its keeps_fits column). */
#define KESTAV_OK 0
#define KESTAV_ALLOC_FAILURE 5014
#define KESTAV_NO_USABLE_PREDICTOR 7777
#define KESTAV_INVALID_ARGUMENT 9999 /* epscd < KESTAV_MIN_EPSCD, sigma, eigmax or sizes */
#define KESTAV_NO_POSITIVE_FACTOR 10000
#define KESTAV_EIGEN_FAILURE 88888
#define KESTAV_INTERRUPTED 8888 /* kestav_path_ only: the host asked it to stop; the fits
                                  stored before are valid (and converted) */
#define KESTAV_MAXVARS_EXCEEDED_BASE (-10000) /* -10000 - m */
#define KESTAV_ITERATION_LIMIT_BASE 0 /* -m: the iteration limit was passed at lambda m */
#define KESTAV_SET_CAPACITY_EXCEEDED_BASE (-20000) /* -20000 - m, kestav_path_design_ only */
#define KESTAV_FIT_NOT_FINITE_BASE (-30000) /* -30000 - m, the extended routines only: the
                                               intercept or a coefficient of fit m is not a
                                               finite number on the caller's scale */

/* The smallest accepted tolerance of the first solver's coordinate-descent loop. */
#define KESTAV_MIN_EPSCD 1e-30

void chkvars_(int* nobs, int* nvars, double* x, int* usable);

void standardize_(int* nobs, int* nvars, double* x, int* usable, int* stdflag, int* intflag,
                  double* xmean, double* xnorm, double* maj);

void normalize_(int* nobs, int* nvars, double* x, int* usable, int* stdflag, int* intflag,
                double* xmean, double* xnorm, double* eigmax, int* errflag);

void lmaxgram_(int* nobs, int* ncol, double* x, double* eigmax, int* errflag);

void qraenet_(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
              int* exclude, double* pfl1, double* pfl2, int* maxdf, int* maxvars, int* nlambda,
              double* lminratio, double* lambdas, double* eps, int* stdflag, int* intflag,
              int* maxiter, int* nfit, double* b0, double* beta, int* betaidx, int* betacnt,
              double* lamout, int* niter, int* errflag, double* sigma, int* lamonly,
              double* epscd, int* trace);

void qraenetpath_(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
                  int* usable, double* pfl1, double* pfl2, int* maxdf, int* maxvars,
                  int* nlambda, double* lminratio, double* lambdas, double* eps, int* maxiter,
                  int* nfit, double* b0, double* beta, int* betaidx, int* betacnt,
                  double* lamout, int* niter, int* errflag, int* intflag, double* sigma,
                  int* lamonly, double* maj, double* epscd, int* trace);

void qraenetv_(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
               int* exclude, double* pfl1, double* pfl2, int* maxdf, int* maxvars, int* nlambda,
               double* lminratio, double* lambdas, double* eps, int* stdflag, int* intflag,
               int* maxiter, int* nfit, double* b0, double* beta, int* betaidx, int* betacnt,
               double* lamout, int* niter, int* errflag, double* sigma, double* gamma,
               int* lamonly, double* eigmax, int* trace);

void qraenetvpath_(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
                   int* usable, double* pfl1, double* pfl2, int* maxdf, int* maxvars,
                   int* nlambda, double* lminratio, double* lambdas, double* eps, int* maxiter,
                   int* nfit, double* b0, double* beta, int* betaidx, int* betacnt,
                   double* lamout, int* niter, int* errflag, int* intflag, double* eigmax,
                   double* sigma, double* gamma, int* lamonly, int* trace);

/* The extended path routine, on the caller's raw data like qraenet_ and qraenetv_ (x is
 * overwritten by its prepared form, negative factors are set to 0), with its settings in
 * two option arrays and what the path used and found in an info array, so that new
 * settings extend the arrays instead of the argument list.
 *
 * weights[nobs] (read only, and only with iopt[KESTAV_IOPT_WEIGHTED] = 1): observation
 * weights w_i >= 0. The loss becomes (1/W) sum_i w_i rho_tau(r_i) with W = sum_i w_i, and
 * the predictors are centred and scaled by their weighted means and standard deviations;
 * an observation of weight 0 takes no part. A negative or non-finite weight, or weights
 * summing to 0, give KESTAV_INVALID_ARGUMENT before anything is written.
 *
 * iopt[KESTAV_IOPT_COUNT]: the integer settings at the indices below (switches are on for
 * 1). ropt[KESTAV_ROPT_COUNT]: the real settings. sigma[nlambda]: the solver's penalty (or
 * proximal weight) per lambda, read only. Outputs as for qraenet_ (nfit, b0, beta, betaidx,
 * betacnt, lamout), and per stored fit m: fit_real[KESTAV_FIT_REAL * (m - 1) + k] and
 * fit_int[KESTAV_FIT_INT * (m - 1) + k] at the indices below; info[KESTAV_INFO_COUNT].
 * errflag codes as above. Every setting is checked before anything is read beyond it or
 * written (x, the factors and every output included), and one out of its range gives
 * KESTAV_INVALID_ARGUMENT: a switch other than 0 or 1 (solver, stdflag, intflag, lamonly,
 * trace, crossover, progress, screen, early_stop, weighted), max_pivots < 0, tau outside
 * (0, 1), lam2 negative or not finite, a sigma(m) that is not positive, a caller's lambda
 * that is negative or not a number, lminratio not a number, eps_abs or eps_rel negative or
 * not a number, epscd < KESTAV_MIN_EPSCD (solver 0), gamma not positive and finite
 * (solver 1), gap_tol not positive and finite, invalid weights. maxdf, maxvars, nlambda and
 * maxiter take any value, as in qraenet_. With the crossover off the fits are those of
 * qraenet_ (solver 0) or qraenetv_ (solver 1) with the same settings. Unlike those two,
 * with the crossover on or off:
 *   - every stored fit is converted to the caller's scale, also with lamonly = 1 and the
 *     caller's lambdas (where lambda-only mode has no effect); only lambda-only mode itself
 *     (a computed sequence, nlambda >= 2) leaves its first fit unconverted;
 *   - a computed sequence of one value (nlambda = 1) has its lambda_max found after its
 *     fit as a longer one does after its first (info lambda_max and lambda_bound), and in
 *     lambda-only mode lamout[0] = lambda_max (the fit is stored and converted);
 *   - a predictor whose entries differ only by subnormal amounts (less than DBL_MIN apart)
 *     is unusable: no coefficient of it converts back without overflow;
 *   - the first stored fit whose intercept or coefficients are not finite on the caller's
 *     scale (data that are not finite, or predictor and response scales too far apart for
 *     doubles) ends the path with KESTAV_FIT_NOT_FINITE_BASE - m and is not stored;
 *   - nfit is written whenever the path ran (0 when it stored no fit); positive codes
 *     leave every output as it was.
 * The factors are written only where they change (negative or not a number), so calls on
 * several threads may share factor arrays that need no clamping.
 *
 * Crossover: every lambda value first tries to reach and certify its optimal vertex from
 * the warm start by at most max_pivots pivots; otherwise ADMM iterates and the attempt is
 * repeated on a geometric schedule. A fit ends certified exact (optimal to rounding), or,
 * failing that, when its certified duality gap falls below gap_tol relative to its
 * objective or the residual rule of eps holds. Every stored fit reports its certified gap.
 *
 * Penalty schedule (iopt pfl1_schedule, lam2_schedule): the penalty changes from one lambda
 * to the next while the path stays one call, each fit warm from the one before. With
 * pfl1_schedule = 1, fit m minimizes the objective with the factors pfl1[nvars * (m - 1) +
 * j] (negative ones, and those that are not a number, set to 0 in place like pfl1's);
 * the first column alone decides a computed sequence's lambda_max, and with the caller's
 * lambdas a column may have no positive factor (that lambda's fit has no L1 penalty). With
 * lam2_schedule = 1 the level of fit m is lam2[m - 1]; with 2 it is r * lambda_m for the
 * ratio r = *lam2 (glmnet's mixing of the L1 and quadratic parts: r = (1 - alpha) / alpha
 * when the L1 level is alpha times glmnet's lambda), 0 at a computed sequence's
 * placeholder first value, where every penalized coefficient is 0 at any level. A level or
 * ratio that is negative or not finite, a ratio whose level at a caller's lambda is not
 * finite, or a schedule with nlambda < 1, give KESTAV_INVALID_ARGUMENT. Every stored
 * fit's objective, gap and exactness are those of its own lambda's penalty. Both 0: the
 * path is what it was without them, bit for bit. */
enum {
  KESTAV_IOPT_SOLVER = 0, /* 0: coordinate-descent ADMM (qraenet_), 1: linearized (qraenetv_) */
  KESTAV_IOPT_MAXDF,
  KESTAV_IOPT_MAXVARS, /* also the leading dimension of beta */
  KESTAV_IOPT_NLAMBDA,
  KESTAV_IOPT_STDFLAG,
  KESTAV_IOPT_INTFLAG,
  KESTAV_IOPT_MAXITER,
  KESTAV_IOPT_LAMONLY,
  KESTAV_IOPT_TRACE,
  KESTAV_IOPT_CROSSOVER,  /* 1: certify each fit at its optimal vertex (see below) */
  KESTAV_IOPT_MAX_PIVOTS, /* pivots per certification attempt, at least 0 */
  KESTAV_IOPT_PROGRESS,   /* 1: report each finished lambda to the host's progress display;
                             2: the same, from the first report after 2 s of the call */
  KESTAV_IOPT_SCREEN,     /* 1: working sets (crossover only, see below) */
  KESTAV_IOPT_EARLY_STOP, /* 1: end a computed path where the fits stop changing */
  KESTAV_IOPT_WEIGHTED,   /* 1: weigh the observations by `weights` (0: it is not read) */
  KESTAV_IOPT_BUFFER_COLUMNS, /* kestav_path_design_ only (kestav_path_ does not read it):
                                 the most predictors the working set holds (over a
                                 dense x: the prepared columns it buffers), at least 0;
                                 0: the default (see kestav_path_design_) */
  KESTAV_IOPT_THREADS, /* threads of the path's independent loops, at least 0 (more
                          than 256 count as 256); 0: every core the process may use.
                          The fits are the same, bit for bit, for every value */
  KESTAV_IOPT_PFL1_SCHEDULE, /* 1: pfl1 holds nvars x nlambda L1 factors, column m those of
                                lambda m (see below); 0: pfl1[nvars] for every lambda */
  KESTAV_IOPT_LAM2_SCHEDULE, /* the quadratic level along the path (see below): 0: *lam2 at
                                every lambda; 1: lam2[nlambda], one level per lambda;
                                2: *lam2 is a ratio r, the level at lambda m r * lambda_m */
  KESTAV_IOPT_COUNT
};
enum {
  KESTAV_ROPT_LMINRATIO = 0, /* below 1: a computed sequence; otherwise `lambdas` */
  KESTAV_ROPT_EPS_ABS,
  KESTAV_ROPT_EPS_REL,
  KESTAV_ROPT_EPSCD,         /* solver 0 */
  KESTAV_ROPT_GAMMA,         /* solver 1 */
  KESTAV_ROPT_GAP_TOL,       /* relative certified gap at which a fit that did not reach its
                                vertex stops; positive */
  KESTAV_ROPT_COUNT
};
enum {
  KESTAV_FIT_ITERATIONS = 0, /* ADMM iterations of the fit */
  KESTAV_FIT_PIVOTS,         /* vertex pivots of the fit */
  KESTAV_FIT_EXACT,          /* 1: the fit is a certified optimal vertex, its relative
                                certified gap within min(gap_tol, 1e-9) */
  KESTAV_FIT_WORKING_SET,    /* predictors the solve of the fit iterated over (screen on) */
  KESTAV_FIT_KKT_ROUNDS,     /* full optimality checks of the fit (screen on) */
  KESTAV_FIT_INT
};
enum {
  KESTAV_FIT_GAP = 0,  /* certified duality gap of the fit: objective minus a dual bound,
                          an upper bound on its distance to the optimum (NaN: none) */
  KESTAV_FIT_OBJECTIVE, /* the fit's objective, on the scale of the call's data */
  KESTAV_FIT_REAL
};
enum {
  KESTAV_INFO_LAMBDA_MAX = 0, /* computed sequences (of one value too): the largest useful
                                 lambda */
  KESTAV_INFO_LAMBDA_BOUND,   /* the largest value lambda_max can take on this design */
  KESTAV_INFO_LMINRATIO,      /* the ratio used */
  KESTAV_INFO_EPS_ABS,        /* the tolerances used */
  KESTAV_INFO_EPS_REL,
  KESTAV_INFO_EIGMAX,         /* solver 1: the largest Gram eigenvalue (NaN otherwise) */
  KESTAV_INFO_NITER,          /* ADMM iterations over the path */
  KESTAV_INFO_INNER_PASSES,   /* solver 0: coordinate-descent passes over the path */
  KESTAV_INFO_REFUSED_BYTES,  /* the largest refused work-array request, in bytes (0: none) */
  KESTAV_INFO_COUNT
};

void kestav_path_(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
                  double* weights, int* exclude, double* pfl1, double* pfl2, int* iopt,
                  double* ropt, double* lambdas, double* sigma, int* nfit, double* b0,
                  double* beta, int* betaidx, int* betacnt, double* lamout, double* fit_real,
                  int* fit_int, double* info, int* errflag);

/* The errflag codes above, for hosts that cannot read this header: codes[0 …
 * KESTAV_CODE_COUNT - 1] = KESTAV_ALLOC_FAILURE, KESTAV_NO_USABLE_PREDICTOR,
 * KESTAV_INVALID_ARGUMENT, KESTAV_NO_POSITIVE_FACTOR, KESTAV_EIGEN_FAILURE,
 * KESTAV_MAXVARS_EXCEEDED_BASE, KESTAV_INTERRUPTED, KESTAV_SET_CAPACITY_EXCEEDED_BASE,
 * KESTAV_FIT_NOT_FINITE_BASE. */
#define KESTAV_CODE_COUNT 9
void kestav_codes_(int* codes);

/* The extended options and the errflag codes as tables, the one description that hosts
 * and tests build option arrays and read codes from instead of restating them.
 *
 * kestav_options_: sizes[0] on entry is the number of rows the caller's arrays hold; on
 * return sizes[0] = KESTAV_OPTION_COUNT and sizes[1] = KESTAV_NAME_SIZE, and the rows are
 * written when they fit (a call with sizes[0] = 0 asks for the sizes only): iopt's options
 * in index order, then ropt's. Row r: its name, NUL-padded, in names[KESTAV_NAME_SIZE * r
 * ...]; kind[r] KESTAV_OPTION_INTEGER (an iopt entry) or KESTAV_OPTION_REAL (ropt);
 * index[r] its index there; the values it accepts, lowest[r] to highest[r] (never NaN; the
 * integer options' bounds are integers), a bound excluded where flags[r] has
 * KESTAV_OPTION_OPEN_LOW or KESTAV_OPTION_OPEN_HIGH; flags[r] KESTAV_OPTION_SOLVER0 or
 * KESTAV_OPTION_SOLVER1 for an option that only that solver reads (and checks),
 * KESTAV_OPTION_DESIGN_ONLY for one that only kestav_path_design_ reads; defaults[r] the
 * value for a call without a preference, NaN for one the caller has to choose (maxvars,
 * nlambda, lminratio).
 *
 * kestav_code_table_: the same for the codes, KESTAV_CODE_TABLE_COUNT rows (the
 * KESTAV_CODE_COUNT codes of kestav_codes_ in its order, then KESTAV_ITERATION_LIMIT_BASE):
 * name, value, kind[r] (KESTAV_CODE_VALUE: errflag is the value; KESTAV_CODE_ADDED:
 * errflag is k times the value, once per occurrence; KESTAV_CODE_BASE: errflag is value - m
 * for lambda value m, from value - 1 down to the next lower base + 1) and keeps_fits[r]
 * (1: the fits stored before are valid, the rule above). */
#define KESTAV_NAME_SIZE 32
#define KESTAV_OPTION_COUNT (KESTAV_IOPT_COUNT + KESTAV_ROPT_COUNT)
#define KESTAV_CODE_TABLE_COUNT (KESTAV_CODE_COUNT + 1)
enum { KESTAV_OPTION_INTEGER = 0, KESTAV_OPTION_REAL = 1 };
enum {
  KESTAV_OPTION_OPEN_LOW = 1,
  KESTAV_OPTION_OPEN_HIGH = 2,
  KESTAV_OPTION_SOLVER0 = 4,
  KESTAV_OPTION_SOLVER1 = 8,
  KESTAV_OPTION_DESIGN_ONLY = 16
};
enum { KESTAV_CODE_VALUE = 0, KESTAV_CODE_ADDED = 1, KESTAV_CODE_BASE = 2 };
void kestav_options_(int* sizes, char* names, int* kind, int* index, double* lowest,
                     double* highest, int* flags, double* defaults);
void kestav_code_table_(int* sizes, char* names, int* value, int* kind, int* keeps_fits);

/* kestav_path_ on a design read in place and never written, so that the caller's matrix is
 * neither copied nor prepared in place. xtype 0: x is dense, nobs x nvars column-major
 * (xstart and xrow are not read); xtype 1: compressed sparse columns, the layout of R's
 * dgCMatrix: xstart[nvars + 1] 0-based column starts (xstart[0] = 0, nondecreasing),
 * xrow[xstart[nvars]] 0-based row indices, increasing within each column, and
 * x[xstart[nvars]] the stored values, all finite. The other arguments, the results and the
 * codes are kestav_path_'s (y, weights, exclude, lambdas and sigma read only; negative
 * factors set to 0 in place).
 *
 * The fits are those of kestav_path_ on the same values, up to rounding: the design is
 * centred and scaled implicitly. Over a dense x only the prepared columns of each working
 * set are formed, in a buffer of min(p, max(64, 2^30 / (8 nobs))) columns (p the usable
 * predictors; only the columns in use take memory); over a sparse x no column is formed:
 * the working set's solver, polish and certificates read the stored entries, and the set
 * holds at most min(p, 8000) predictors (4000 with a positive lam2 or a lam2 schedule).
 * iopt buffer_columns > 0 sets another size, at most p. The optimality check of every
 * predictor uses x_j'u over its nonzeros. Hence it needs the crossover and working sets on
 * and the coordinate-descent solver (iopt solver 0): otherwise, and for an inconsistent
 * sparse layout, a non-finite stored value or nobs, nvars < 1, KESTAV_INVALID_ARGUMENT before
 * anything is written (the column starts are checked before any row index or value is
 * read, so xrow and x are never read beyond xstart[nvars] entries). A working set that
 * outgrows that size (its nonzero and unpenalized
 * predictors and the violators of the check, after the members at 0 made room) ends the
 * path with KESTAV_SET_CAPACITY_EXCEEDED_BASE - m, as does a lambda value whose optimality
 * rounds exceed p + 1 (a size too small for it: members dropped to make room for
 * violators violate again); the fits before are valid (and converted). iopt buffer_columns
 * must be at least 0. */

void kestav_path_design_(double* tau, double* lam2, int* nobs, int* nvars, int* xtype,
                         double* x, int* xstart, int* xrow, double* y, double* weights,
                         int* exclude, double* pfl1, double* pfl2, int* iopt, double* ropt,
                         double* lambdas, double* sigma, int* nfit, double* b0, double* beta,
                         int* betaidx, int* betacnt, double* lamout, double* fit_real,
                         int* fit_int, double* info, int* errflag);

#ifdef __cplusplus
}
#endif

#endif
