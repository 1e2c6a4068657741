"""ctypes binding of the KESTAV shared library (include/kestav.h).

Every routine is called as R's .C() calls it: each argument, scalars included, is copied into
a fresh array of its declared type (int32 or double; matrices column-major), passed by
reference, and handed back as the routine left it. Indices are 1-based, as in the library.

    lib = Library("build/KESTAV.so")
    out = lib.call("lmaxgram_", nobs=n, ncol=p, x=A, eigmax=0.0, errflag=0)
    path = fit_path(lib, "cd", X, y, 0.5, sigma=0.05, eps=1e-7, nlambda=10, lminratio=0.05)

Library.call checks the keywords against the parameter list below, so an argument left out,
misspelt or of the wrong kind is a Python error instead of a misread array. fit_path calls
qraenet_ or qraenetv_ and decodes the stored fits into dense arrays; engine_path does the
same for the path engines behind them, on a design already prepared by chkvars,
standardize or normalize. kestav_path_design_ (the extended routine on a design read in
place, dense or in compressed sparse columns) is bound by its prototype only.
option_table and code_table read the library's own tables of the extended options and the
errflag codes (kestav_options_, kestav_code_table_); option_arrays builds kestav_path_'s
option arrays from the first by name.
"""
import ctypes as C
import os
import time
from dataclasses import dataclass
from types import SimpleNamespace

import numpy as np

# The parameters of each exported routine in the order of include/kestav.h. "[]" marks an
# array; the other parameters are scalars (pointers to one value, which some routines
# overwrite: nfit, niter, errflag, eigmax, lminratio).
PROTOTYPES = {
    "chkvars_": "int nobs, int nvars, double x[], int usable[]",
    "standardize_": "int nobs, int nvars, double x[], int usable[], int stdflag, int intflag, "
                    "double xmean[], double xnorm[], double maj[]",
    "normalize_": "int nobs, int nvars, double x[], int usable[], int stdflag, int intflag, "
                  "double xmean[], double xnorm[], double eigmax, int errflag",
    "lmaxgram_": "int nobs, int ncol, double x[], double eigmax, int errflag",
    "qraenet_": "double tau, double lam2, int nobs, int nvars, double x[], double y[], "
                "int exclude[], double pfl1[], double pfl2[], int maxdf, int maxvars, "
                "int nlambda, double lminratio, double lambdas[], double eps[], int stdflag, "
                "int intflag, int maxiter, int nfit, double b0[], double beta[], "
                "int betaidx[], int betacnt[], double lamout[], int niter, int errflag, "
                "double sigma[], int lamonly, double epscd, int trace",
    "qraenetpath_": "double tau, double lam2, int nobs, int nvars, double x[], double y[], "
                    "int usable[], double pfl1[], double pfl2[], int maxdf, int maxvars, "
                    "int nlambda, double lminratio, double lambdas[], double eps[], "
                    "int maxiter, int nfit, double b0[], double beta[], int betaidx[], "
                    "int betacnt[], double lamout[], int niter, int errflag, int intflag, "
                    "double sigma[], int lamonly, double maj[], double epscd, int trace",
    "qraenetv_": "double tau, double lam2, int nobs, int nvars, double x[], double y[], "
                 "int exclude[], double pfl1[], double pfl2[], int maxdf, int maxvars, "
                 "int nlambda, double lminratio, double lambdas[], double eps[], int stdflag, "
                 "int intflag, int maxiter, int nfit, double b0[], double beta[], "
                 "int betaidx[], int betacnt[], double lamout[], int niter, int errflag, "
                 "double sigma[], double gamma, int lamonly, double eigmax, int trace",
    "qraenetvpath_": "double tau, double lam2, int nobs, int nvars, double x[], double y[], "
                     "int usable[], double pfl1[], double pfl2[], int maxdf, int maxvars, "
                     "int nlambda, double lminratio, double lambdas[], double eps[], "
                     "int maxiter, int nfit, double b0[], double beta[], int betaidx[], "
                     "int betacnt[], double lamout[], int niter, int errflag, int intflag, "
                     "double eigmax, double sigma[], double gamma, int lamonly, int trace",
}

# The entry point and the path engine of each solver.
SOLVERS = {"cd": ("qraenet_", "qraenetpath_"), "linearized": ("qraenetv_", "qraenetvpath_")}

_TYPES = {"int": (C.c_int, np.int32), "double": (C.c_double, np.float64),
          "char": (C.c_char, np.uint8)}


@dataclass(frozen=True)
class Param:
    name: str
    ctype: type
    dtype: type
    is_array: bool


def parse_prototype(text):
    """The Params of a prototype string such as "int nobs, double x[]"."""
    params = []
    for item in text.split(","):
        kind, name = item.split()
        is_array = name.endswith("[]")
        ctype, dtype = _TYPES[kind]
        params.append(Param(name.removesuffix("[]"), ctype, dtype, is_array))
    return params


def _as_argument(value, param):
    """A fresh array of the parameter's type holding value (one element for a scalar)."""
    a = np.array(value, dtype=param.dtype, order="F", copy=True)
    if not param.is_array:
        if a.size != 1:
            raise TypeError(f"{param.name} is a scalar, got {a.size} values")
        a = a.reshape(1)
    return np.atleast_1d(a)


class Library:
    """The shared library with the argument types of every routine it exports."""

    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.cdll = C.CDLL(self.path)
        self.routines = {}
        for name, text in {**PROTOTYPES, **EXTENDED_PROTOTYPES}.items():
            if hasattr(self.cdll, name):
                params = parse_prototype(text)
                fn = getattr(self.cdll, name)
                fn.argtypes = [C.POINTER(p.ctype) for p in params]
                fn.restype = None
                self.routines[name] = (fn, params)

    def call(self, routine, **args):
        """Calls routine with every parameter given by name. Returns a namespace with the
        arguments as the routine left them (arrays, or Python numbers for scalars) and
        seconds, the time spent in the routine alone."""
        if routine not in self.routines:
            raise AttributeError(f"{self.path} does not export {routine}")
        fn, params = self.routines[routine]
        names = [p.name for p in params]
        missing, extra = set(names) - set(args), set(args) - set(names)
        if missing or extra:
            raise TypeError(f"{routine}: missing {sorted(missing)}, unknown {sorted(extra)}")
        arrays = [_as_argument(args[p.name], p) for p in params]
        pointers = [a.ctypes.data_as(C.POINTER(p.ctype)) for a, p in zip(arrays, params)]
        t0 = time.perf_counter()
        fn(*pointers)
        seconds = time.perf_counter() - t0
        out = {p.name: a if p.is_array else a[0].item() for a, p in zip(arrays, params)}
        return SimpleNamespace(seconds=seconds, **out)


# ------------------------------------------------------------------ decoded paths

@dataclass
class Path:
    """The fits of one call, on the scale the routine reports them. beta is dense, one
    column per stored fit; lamout holds all nlambda entries the routine wrote (lamout[0]
    is 9.9e30 for a computed sequence). out is the whole namespace of the call."""
    b0: np.ndarray
    beta: np.ndarray
    lamout: np.ndarray
    nfit: int
    niter: int
    errflag: int
    seconds: float
    out: SimpleNamespace

    def fits(self):
        """(lambda, b0, beta) of every stored fit, in path order."""
        return [(self.lamout[m], self.b0[m], self.beta[:, m]) for m in range(self.nfit)]


def path_outputs(nlambda, maxvars):
    """The output arguments every path routine shares, zeroed, sized for the call."""
    return dict(nfit=0, b0=np.zeros(nlambda), beta=np.zeros(maxvars * nlambda),
                betaidx=np.zeros(maxvars, dtype=np.int32),
                betacnt=np.zeros(nlambda, dtype=np.int32), lamout=np.zeros(nlambda),
                niter=0, errflag=0)


def decode_path(out, nvars):
    """A Path from the outputs of a path routine: fit m keeps its first betacnt[m] entries
    of column m of beta (maxvars x nlambda), for the predictors betaidx (1-based)."""
    nfit, maxvars = out.nfit, len(out.betaidx)
    dense = np.zeros((nvars, nfit))
    for m in range(nfit):
        k = out.betacnt[m]
        dense[out.betaidx[:k] - 1, m] = out.beta[m * maxvars:m * maxvars + k]
    return Path(out.b0[:nfit].copy(), dense, out.lamout, nfit, out.niter, out.errflag,
                out.seconds, out)


def _path_inputs(X, y, tau, lam2, lambdas, nlambda, lminratio, pfl1, pfl2, maxdf, maxvars,
                 eps, maxiter, sigma):
    """The inputs the entry points and the path engines share, with their defaults: the
    caller's lambdas (read when lminratio >= 1) or nlambda zeros for a computed sequence,
    penalty factors 1, no limit on the active set, one sigma for every lambda."""
    n, p = X.shape
    lam = np.zeros(nlambda) if lambdas is None else np.asarray(lambdas, dtype=float)
    nl = len(lam)
    maxvars = p if maxvars is None else maxvars
    return dict(tau=tau, lam2=lam2, nobs=n, nvars=p, x=X, y=y,
                pfl1=np.ones(p) if pfl1 is None else pfl1,
                pfl2=np.ones(p) if pfl2 is None else pfl2,
                maxdf=p if maxdf is None else maxdf, maxvars=maxvars, nlambda=nl,
                lminratio=lminratio, lambdas=lam, eps=np.broadcast_to(eps, 2),
                maxiter=maxiter, sigma=np.broadcast_to(sigma, nl),
                **path_outputs(nl, maxvars))


def fit_path(lib, solver, X, y, tau, *, sigma, eps, lam2=0.0, lambdas=None, nlambda=None,
             lminratio=1.0, pfl1=None, pfl2=None, exclude=(), maxdf=None, maxvars=None,
             stdflag=1, intflag=1, maxiter=100000, lamonly=0, epscd=1e-10, gamma=1.0,
             trace=0):
    """One call of the entry point of solver ("cd": qraenet_, "linearized": qraenetv_) on
    the caller's design X (n x p) and response y; exclude lists 1-based predictor indices
    and eps is (absolute, relative) or one value for both. epscd goes to the first solver,
    gamma to the second. The Path's out holds the prepared design (out.x) and, for the
    second solver, out.eigmax."""
    args = _path_inputs(X, y, tau, lam2, lambdas, nlambda, lminratio, pfl1, pfl2, maxdf,
                        maxvars, eps, maxiter, sigma)
    args.update(exclude=[len(exclude), *exclude], stdflag=stdflag, intflag=intflag,
                lamonly=lamonly, trace=trace)
    if solver == "cd":
        args.update(epscd=epscd)
    else:
        args.update(gamma=gamma, eigmax=0.0)
    return decode_path(lib.call(SOLVERS[solver][0], **args), X.shape[1])


def engine_path(lib, solver, x, y, usable, tau, *, sigma, eps, prepared, lam2=0.0,
                lambdas=None, nlambda=None, lminratio=1.0, pfl1=None, pfl2=None, maxdf=None,
                maxvars=None, intflag=1, maxiter=100000, lamonly=0, epscd=1e-10, gamma=1.0,
                trace=0):
    """One call of the path engine of solver (qraenetpath_ or qraenetvpath_) on a design x
    prepared by standardize (prepared = its namespace, for maj) or normalize (for eigmax).
    The Path's out.sigma is the sigma the engine used."""
    args = _path_inputs(x, y, tau, lam2, lambdas, nlambda, lminratio, pfl1, pfl2, maxdf,
                        maxvars, eps, maxiter, sigma)
    args.update(usable=usable, intflag=intflag, lamonly=lamonly, trace=trace)
    if solver == "cd":
        args.update(maj=prepared.maj, epscd=epscd)
    else:
        args.update(eigmax=prepared.eigmax, gamma=gamma)
    return decode_path(lib.call(SOLVERS[solver][1], **args), x.shape[1])


# ------------------------------------------------------------------ preparation routines

def chkvars(lib, x):
    """usable[j] = 1 for a predictor with two different values."""
    n, p = x.shape
    return lib.call("chkvars_", nobs=n, nvars=p, x=x,
                    usable=np.zeros(p, dtype=np.int32)).usable


def standardize(lib, x, usable, stdflag, intflag):
    """The first solver's preparation: namespace with the prepared x, xmean, xnorm, maj."""
    n, p = x.shape
    return lib.call("standardize_", nobs=n, nvars=p, x=x, usable=usable, stdflag=stdflag,
                    intflag=intflag, xmean=np.zeros(p), xnorm=np.zeros(p), maj=np.zeros(p))


def normalize(lib, x, usable, stdflag, intflag):
    """The second solver's preparation: namespace with the prepared x, xmean, xnorm, eigmax
    and errflag."""
    n, p = x.shape
    return lib.call("normalize_", nobs=n, nvars=p, x=x, usable=usable, stdflag=stdflag,
                    intflag=intflag, xmean=np.zeros(p), xnorm=np.zeros(p), eigmax=0.0,
                    errflag=0)


def lmaxgram(lib, a):
    """(largest eigenvalue of a'a, errflag)."""
    n, p = a.shape
    out = lib.call("lmaxgram_", nobs=n, ncol=p, x=a, eigmax=0.0, errflag=0)
    return out.eigmax, out.errflag


# ================================================================== the extended routine
#
# The library is about to export one more, extended routine. Its binding belongs here and
# nowhere else:
#   1. its prototype in EXTENDED_PROTOTYPES, copied from include/kestav.h in the notation of
#      PROTOTYPES (Library then gives it argument types and Library.call checks its
#      keywords; a library built before it simply lacks the entry);
#   2. its wrapper below this comment, building its arguments as fit_path does
#      (_path_inputs and path_outputs for the arguments it shares with the entry points)
#      and decoding with decode_path if it stores its fits in the same layout;
#   3. a line in the docstring at the top of this module.
# Nothing about its parameters is assumed until the header declares them.

EXTENDED_PROTOTYPES = {
    "kestav_path_": "double tau, double lam2, int nobs, int nvars, double x[], double y[], "
                    "double weights[], int exclude[], double pfl1[], double pfl2[], int iopt[], double ropt[], "
                    "double lambdas[], double sigma[], int nfit, double b0[], double beta[], "
                    "int betaidx[], int betacnt[], double lamout[], double fit_real[], "
                    "int fit_int[], double info[], int errflag",
    "kestav_codes_": "int codes[]",
    "kestav_options_": "int sizes[], char names[], int kind[], int index[], double lowest[], "
                       "double highest[], int flags[], double defaults[]",
    "kestav_code_table_": "int sizes[], char names[], int value[], int kind[], "
                          "int keeps_fits[]",
    "kestav_path_design_": "double tau, double lam2, int nobs, int nvars, int xtype, double x[], "
                           "int xstart[], int xrow[], double y[], double weights[], int exclude[], "
                           "double pfl1[], double pfl2[], int iopt[], double ropt[], "
                           "double lambdas[], double sigma[], int nfit, double b0[], double beta[], "
                           "int betaidx[], int betacnt[], double lamout[], double fit_real[], "
                           "int fit_int[], double info[], int errflag",
}


def _library_table(lib, routine, columns):
    """The rows of the library's table routine (kestav_options_ or kestav_code_table_) as a
    list of dicts: name and the columns, each of the dtype given."""
    def call(rows, name_size):
        return lib.call(routine, sizes=[rows, name_size], names=np.zeros(max(rows * name_size, 1)),
                        **{c: np.zeros(max(rows, 1), dtype=t) for c, t in columns.items()})
    rows, name_size = call(0, 0).sizes
    out = call(rows, name_size)
    names = [bytes(out.names[r * name_size:(r + 1) * name_size]).split(b"\0")[0].decode()
             for r in range(rows)]
    return [dict(name=names[r], **{c: getattr(out, c)[r].item() for c in columns})
            for r in range(rows)]


def option_table(lib):
    """The extended options: name, kind (0: iopt, 1: ropt), index, lowest, highest, flags,
    defaults (NaN: none). Read once per Library."""
    if not hasattr(lib, "_option_table"):
        lib._option_table = _library_table(
            lib, "kestav_options_", dict(kind=np.int32, index=np.int32, lowest=float,
                                         highest=float, flags=np.int32, defaults=float))
    return lib._option_table


def code_table(lib):
    """The errflag codes: name, value, kind, keeps_fits."""
    return _library_table(lib, "kestav_code_table_",
                          dict(value=np.int32, kind=np.int32, keeps_fits=np.int32))


def option_arrays(lib, **settings):
    """(iopt, ropt) for kestav_path_: the table's defaults, then settings by name. Every
    option without a default has to be among the settings."""
    arrays = ([], [])
    table = option_table(lib)
    for kind in (0, 1):
        rows = sorted((o for o in table if o["kind"] == kind), key=lambda o: o["index"])
        arrays[kind].extend(settings.pop(o["name"], o["defaults"]) for o in rows)
    if settings:
        raise TypeError(f"unknown options {sorted(settings)}")
    missing = [v for v in arrays[0] + arrays[1] if v != v]
    if missing:
        raise TypeError("an option without a default was not given")
    return [int(v) for v in arrays[0]], [float(v) for v in arrays[1]]


@dataclass
class ExtendedPath:
    """The fits of one kestav_path_ call with what it reports per fit and for the path."""
    path: Path
    iterations: np.ndarray
    pivots: np.ndarray
    exact: np.ndarray      # bool per stored fit
    gap: np.ndarray        # certified duality gap per stored fit (NaN: none)
    objective: np.ndarray  # the fit's objective on the prepared design
    info: dict


# Per-fit integers, in the order of the KESTAV_FIT_* enum of include/kestav.h.
FIT_INT_FIELDS = ("iterations", "pivots", "exact", "working_set", "kkt_rounds")
FIT_INT = len(FIT_INT_FIELDS)

INFO_FIELDS = ("lambda_max", "lambda_bound", "lminratio", "eps_abs", "eps_rel", "eigmax",
               "niter", "inner_passes", "refused_bytes")


def extended_path(lib, solver, X, y, tau, *, sigma, eps, lam2=0.0, lambdas=None,
                  nlambda=None, lminratio=1.0, pfl1=None, pfl2=None, stdflag=1, intflag=1,
                  maxiter=100000, epscd=1e-10, gamma=1.0, crossover=1, max_pivots=500,
                  gap_tol=1e-9, lamonly=0, screen=0, early_stop=0, weights=None, threads=0):
    """One call of kestav_path_ with solver "cd" (0) or "linearized" (1); the option arrays
    built by name from the library's option table (option_arrays). weights
    (n observation weights) switch the weighted loss on; None leaves it off (the routine
    then gets an array of NaN, which it must not read). threads: those of the path's loops
    (0: every core)."""
    n, p = X.shape
    lam = np.zeros(nlambda) if lambdas is None else np.asarray(lambdas, dtype=float)
    nl = len(lam)
    eps_abs, eps_rel = np.broadcast_to(eps, 2)
    iopt, ropt = option_arrays(
        lib, solver=0 if solver == "cd" else 1, maxdf=p + 1, maxvars=p, nlambda=nl,
        stdflag=stdflag, intflag=intflag, maxiter=maxiter, lamonly=lamonly, trace=0,
        crossover=crossover, max_pivots=max_pivots, progress=0, screen=screen,
        early_stop=early_stop, weighted=0 if weights is None else 1, threads=threads,
        lminratio=lminratio, eps_abs=eps_abs, eps_rel=eps_rel, epscd=epscd, gamma=gamma,
        gap_tol=gap_tol)
    obs = np.full(n, np.nan) if weights is None else weights
    out = lib.call("kestav_path_", tau=tau, lam2=lam2, nobs=n, nvars=p, x=X, y=y,
                   weights=obs, exclude=[0], pfl1=np.ones(p) if pfl1 is None else pfl1,
                   pfl2=np.ones(p) if pfl2 is None else pfl2, iopt=iopt, ropt=ropt,
                   lambdas=lam, sigma=np.broadcast_to(sigma, nl), nfit=0, b0=np.zeros(nl),
                   beta=np.zeros(p * nl), betaidx=np.zeros(p, dtype=np.int32),
                   betacnt=np.zeros(nl, dtype=np.int32), lamout=np.zeros(nl),
                   fit_real=np.zeros(2 * nl), fit_int=np.zeros(FIT_INT * nl, dtype=np.int32),
                   info=np.zeros(len(INFO_FIELDS)), errflag=0)
    out.niter = int(out.info[INFO_FIELDS.index("niter")])
    k = out.nfit
    fi, fr = out.fit_int.reshape(-1, FIT_INT)[:k], out.fit_real.reshape(-1, 2)[:k]
    return ExtendedPath(decode_path(out, p), fi[:, 0].copy(), fi[:, 1].copy(),
                        fi[:, 2] == 1, fr[:, 0].copy(), fr[:, 1].copy(),
                        dict(zip(INFO_FIELDS, out.info)))
