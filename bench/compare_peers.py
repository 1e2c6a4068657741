#!/usr/bin/python3
"""KESTAV side by side with other quantile-regression lasso solvers.

Every solver gets the same standardized design (centred columns of unit population standard
deviation; KESTAV with stdflag = 0), the same response, lam2 = 0, all penalty factors 1,
and the same lambda path. Each peer's penalty parameter is converted to KESTAV's objective

    F(b0, b) = (1/n) sum_i rho_tau(y_i - b0 - x_i'b) + lambda * sum_j |b_j|,

and every fit, the peers' included, is scored on F against the exact optimum F*, a linear
program solved by scipy's HiGHS. The conversions are checked first on a small problem
against that LP, at every tau of the run. Each solver runs in a child process with a time
cap.

    /usr/bin/python3 bench/compare_peers.py --lib build/KESTAV.so \
        --bench build/bench/kestav_bench [--problems boston,uscrime,barro,small,tall]
        [--cap 600] [--out doc/peers.md] [--work bench/results/peers-work]

Problems. The synthetic ones of the benchmark program (small, tall, wide, large; tau 0.5):
nlambda values from lambda_max down to ratio * lambda_max (geometric, lambda_max from the
lambda-only mode of qraenet_). The real data sets (boston: MASS::Boston, medv on the other
13; uscrime: MASS::UScrime, y on the other 15; barro: quantreg::barro, y.net on the other
13), each at tau 0.5 and 0.9 (select one with e.g. boston-0.9): the sequence kestav()
computes at its defaults (100 values down to its lambda.min.ratio, 1e-4 when nobs > nvars),
asked of the installed R package, or computed by kestav_path_'s lambda-only mode with that
ratio when the package is absent.

KESTAV rows: qraenet_ / qraenetv_ with the benchmark program's settings (synthetic problems
only); kestav_path_ with the crossover on, both solvers, at the R interface's default
settings (EXTENDED_DEFAULTS); and the R interface kestav() itself, at its defaults and, when
the installed package has the argument, with crossover = FALSE. For the rows that report a
certified gap per fit (kestav_path_ and kestav() with the crossover), the table gives the
exact count and the largest certified gap, and the run checks that the certified gap is at
least the true gap F - F* (up to 1e-12 |F*|) at every scored lambda.

Peers: quantreg's rq.fit.lasso (Debian r-cran-quantreg), conquer's conquer.reg with the
lasso penalty (r-cran-conquer; it minimizes a smoothed loss, so its solutions are scored on
the true F), scikit-learn's QuantileRegressor with the HiGHS solver (python3-sklearn).
scripts/install-deps.sh --peers installs them.
"""
import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # the shared modules' folder ships with the R package
sys.path.insert(0, os.path.join(HERE, "..", "tests", "testthat"))
from kestav_py import binding, reference  # noqa: E402

SYNTHETIC = ("small", "tall", "wide", "large")
REAL = {"boston": "MASS::Boston, medv on the other 13",
        "uscrime": "MASS::UScrime, y on the other 15",
        "barro": "quantreg::barro, y.net on the other 13"}
REAL_TAUS = (0.5, 0.9)
REAL_NLAMBDA = 100      # kestav()'s default nlambda
REAL_RATIO = 1e-4       # kestav()'s default lambda.min.ratio when nobs > nvars
DEFAULT_PROBLEMS = "boston,uscrime,barro,small,tall"

# KESTAV's routines called directly with the settings of the benchmark (bench/problems.h;
# sigma per problem is read from the benchmark's dump). The R interface's defaults, which
# are tighter, follow in EXTENDED_DEFAULTS and R_ROWS.
OURS = [
    ("KESTAV qraenet_ (cd), benchmark settings", "cd", dict(eps=1e-4, epscd=1e-10)),
    ("KESTAV qraenetv_ (linearized), benchmark settings", "linearized", dict(eps=1e-4)),
]

# kestav_path_ with the crossover at the settings kestav.control() defaults to (R/kestav.R):
# eps 3e-6 for both tolerances, epscd (eps/10)^2, gamma 1, 500 pivots per certification,
# gap_tol 1e-9, sigma 3/n (cd) or the proximal weight 0.01 n (linearized), maxiter 1e5 (cd)
# or 1e6 (linearized), and the response centred by its median and divided by its mean
# absolute deviation from it, as kestav() does before the call (the fits are mapped back).
EXTENDED = [("KESTAV kestav_path_ (cd), crossover", "cd"),
            ("KESTAV kestav_path_ (linearized), crossover", "linearized")]
EXTENDED_DEFAULTS = dict(eps=3e-6, epscd=9e-14, gamma=1.0, max_pivots=500, gap_tol=1e-9)
EXTENDED_SIGMA = {"cd": lambda n: 3.0 / n, "linearized": lambda n: 0.01 * n}
EXTENDED_MAXITER = {"cd": 100000, "linearized": 1000000}

# The honesty check: a certified gap below the true gap by more than this, relative to F*,
# is reported.
HONESTY_SLACK = 1e-12


# ------------------------------------------------------------------ data and objective

def standardize(X):
    Xc = X - X.mean(axis=0)
    return np.asfortranarray(Xc / Xc.std(axis=0))


def objective(X, y, tau, b0, b, lam):
    return reference.objective(X, y, tau, b0, b, lam)


def lp_optimum(X, y, tau, lam):
    """F* by the linear program of kestav_py.reference (b0 free, all weights 1)."""
    return reference.lp_solution(X, y, tau, lam).value


# ------------------------------------------------------------------ KESTAV through ctypes

def kestav_path(lib, solver, X, y, tau, lambdas, sigma, eps, epscd=1e-10, maxiter=100000,
                lamonly=False):
    """One path with the caller's lambdas (or, lamonly, the computed sequence, whose
    lamout(1) is lambda_max) on the standardized design: stdflag 0, intercept, tau, lam2 = 0
    and penalty factors 1. Returns the binding's Path; its seconds time the routine alone."""
    return binding.fit_path(lib, solver, X, y, tau, sigma=sigma, eps=eps, lambdas=lambdas,
                            lminratio=0.01 if lamonly else 1.0, stdflag=0, intflag=1,
                            maxiter=maxiter, lamonly=int(lamonly), epscd=epscd)


def response_transform(y):
    """kestav()'s transformation of the response (R/kestav.R response_transform): the
    median m and the mean absolute deviation s from it (1 when it is 0)."""
    m = float(np.median(y))
    s = float(np.mean(np.abs(y - m)))
    return m, (s if np.isfinite(s) and s > 0 else 1.0)


def extended_path(lib, solver, X, y, tau, lambdas):
    """kestav_path_ with the crossover at EXTENDED_DEFAULTS on the transformed response, the
    caller's lambdas. Returns the binding's ExtendedPath and the transform (m, s)."""
    m, s = response_transform(y)
    n = X.shape[0]
    ext = binding.extended_path(lib, solver, X, (y - m) / s, tau,
                                sigma=EXTENDED_SIGMA[solver](n), lambdas=lambdas,
                                lminratio=1.0, stdflag=0, intflag=1,
                                maxiter=EXTENDED_MAXITER[solver], crossover=1,
                                **EXTENDED_DEFAULTS)
    return ext, (m, s)


# ------------------------------------------------------------------ peers in child processes

# How each peer's penalty parameter relates to lambda of F: the candidates the conversion
# check tries, the expected one first. A later candidate is chosen only when its gap is
# smaller by more than 10 %.
CONVERSIONS = {
    # rq.fit.lasso minimizes sum_i rho(r_i) + penalty; at tau = 0.5 the check finds the
    # penalty to be (lambda_q / 2) sum_j |b_j|, so lambda_q = 2 n lambda.
    "quantreg": [("2n·λ", lambda n: 2.0 * n), ("n·λ", lambda n: float(n)),
                 ("λ", lambda n: 1.0)],
    # conquer.reg: (1/n) sum_i l_h(r_i) + lambda_c sum_j |b_j|, so lambda_c = lambda (the
    # sample-sd variants test whether it rescales the penalty internally).
    "conquer": [("λ", lambda n: 1.0), ("n·λ", lambda n: float(n)),
                ("√((n−1)/n)·λ", lambda n: np.sqrt((n - 1) / n)),
                ("√(n/(n−1))·λ", lambda n: np.sqrt(n / (n - 1)))],
    # QuantileRegressor: (1/n) sum_i rho(r_i) + alpha ||w||_1, so alpha = lambda.
    "sklearn": [("λ", lambda n: 1.0), ("n·λ", lambda n: float(n))],
}
PEER_LABELS = {"quantreg": "quantreg rq.fit.lasso", "conquer": "conquer conquer.reg (lasso)",
               "sklearn": "scikit-learn QuantileRegressor (highs)"}

# KESTAV through its R interface, every setting but the lambdas at the default (the figures
# the performance targets are judged on), and with the crossover off. Same objective, so no
# conversion.
R_ROWS = [("kestav-cd", "KESTAV kestav(), R defaults, solver \"cd\""),
          ("kestav-linearized", "KESTAV kestav(), R defaults, solver \"linearized\""),
          ("kestav-cd-nocrossover", "KESTAV kestav(crossover = FALSE), solver \"cd\""),
          ("kestav-linearized-nocrossover",
           "KESTAV kestav(crossover = FALSE), solver \"linearized\"")]
TARGET_ROWS = ("kestav-cd", "kestav-linearized")


def write_data(prefix, X, y):
    np.asarray(X, dtype=float).ravel(order="F").tofile(prefix + ".x")
    np.asarray(y, dtype=float).tofile(prefix + ".y")


def read_fits(outfile, p):
    fits = []
    if os.path.exists(outfile):
        raw = np.fromfile(outfile)
        for k in range(len(raw) // (p + 1)):
            row = raw[k * (p + 1):(k + 1) * (p + 1)]
            fits.append((row[0], row[1:]))
    return fits


def read_stats(outfile):
    """Per fit (iterations, pivots, exact, certified gap, objective) from outfile.stats, an
    array of 5 rows (None when the solver wrote none)."""
    path = outfile + ".stats"
    if not os.path.exists(path):
        return None
    return np.fromfile(path).reshape(-1, 5).T


def run_peer(peer, prefix, n, p, tau, lambdas, cap, work):
    """Runs a peer on the path; returns (seconds or None at the cap, list of (b0, b),
    per-fit stats or None, skipped, note)."""
    lamfile = os.path.join(work, f"{peer}.lambdas.bin")
    outfile = os.path.join(work, f"{peer}.coef.bin")
    np.asarray(lambdas, dtype=float).tofile(lamfile)
    for f in (outfile, outfile + ".stats"):
        if os.path.exists(f):
            os.remove(f)
    if peer == "sklearn":
        cmd = [sys.executable, os.path.abspath(__file__), "--child-sklearn", prefix, str(n),
               str(p), repr(tau), lamfile, outfile]
    else:
        cmd = ["Rscript", os.path.join(HERE, "peers.R"), peer, prefix, str(n), str(p),
               repr(tau), lamfile, outfile]
    seconds = None
    skipped = False
    note = ""
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=cap, check=True)
        for word in out.stdout.split():
            if word.startswith("elapsed="):
                seconds = float(word.split("=")[1])
            if word.startswith("load="):
                note = f"Matrix namespace loaded in {float(word[5:]):.2f} s, not timed"
            skipped = skipped or word == "skipped=1"
    except subprocess.TimeoutExpired:
        seconds = None
    except subprocess.CalledProcessError as e:
        raise RuntimeError(f"{peer} failed: {e.stderr[-2000:]}")
    return seconds, read_fits(outfile, p), read_stats(outfile), skipped, note


def run_kestav(libpath, solver, prefix, n, p, tau, lambdas, sigma, opts, cap, work,
               extended=False):
    """KESTAV in a child process too, under the same cap: qraenet_/qraenetv_ with opts and
    sigma, or (extended) kestav_path_ with the crossover. Returns (seconds or None, fits,
    per-fit stats or None, note). The path is one call, so a child stopped at the cap leaves
    no fits."""
    lamfile = os.path.join(work, "kestav.lambdas.bin")
    outfile = os.path.join(work, "kestav.coef.bin")
    np.asarray(lambdas, dtype=float).tofile(lamfile)
    for f in (outfile, outfile + ".stats"):
        if os.path.exists(f):
            os.remove(f)
    cmd = [sys.executable, os.path.abspath(__file__), "--child-kestav", libpath, solver, prefix,
           str(n), str(p), repr(tau), lamfile, outfile, repr(sigma),
           json.dumps(dict(opts, extended=extended))]
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=cap, check=True)
    except subprocess.TimeoutExpired:
        return None, [], None, ""
    except subprocess.CalledProcessError as e:
        raise RuntimeError(f"KESTAV child failed: {e.stderr[-2000:]}")
    kv = dict(w.split("=") for w in out.stdout.split() if "=" in w)
    note = f"{kv['niter']} iterations, errflag {kv['errflag']}"
    if "pivots" in kv:
        note = f"{kv['niter']} iterations, {kv['pivots']} pivots, errflag {kv['errflag']}"
    return float(kv["elapsed"]), read_fits(outfile, p), read_stats(outfile), note


def child_kestav(libpath, solver, prefix, n, p, tau, lamfile, outfile, sigma, opts):
    lib = binding.Library(libpath)
    X = np.fromfile(prefix + ".x").reshape((p, n)).T
    y = np.fromfile(prefix + ".y")
    lambdas = np.fromfile(lamfile)
    if opts.pop("extended"):
        ext, (m, s) = extended_path(lib, solver, np.asfortranarray(X), y, tau, lambdas)
        path = ext.path
        with open(outfile, "wb") as f:
            for _, b0, b in path.fits():
                np.concatenate([[s * b0 + m], s * b]).tofile(f)
        stats = np.vstack([ext.iterations, ext.pivots, ext.exact.astype(float), s * ext.gap,
                           s * ext.objective])
        stats.T.ravel().tofile(outfile + ".stats")
        print(f"elapsed={path.seconds:.6f} niter={path.niter} errflag={path.errflag} "
              f"pivots={int(ext.pivots.sum())}")
        return
    path = kestav_path(lib, solver, X, y, tau, lambdas, sigma, **opts)
    with open(outfile, "wb") as f:
        for _, b0, b in path.fits():
            np.concatenate([[b0], b]).tofile(f)
    print(f"elapsed={path.seconds:.6f} niter={path.niter} errflag={path.errflag}")


def child_sklearn(prefix, n, p, tau, lamfile, outfile):
    import warnings
    from sklearn.exceptions import ConvergenceWarning
    from sklearn.linear_model import QuantileRegressor
    warnings.simplefilter("ignore", ConvergenceWarning)
    X = np.fromfile(prefix + ".x").reshape((p, n)).T
    y = np.fromfile(prefix + ".y")
    lambdas = np.fromfile(lamfile)
    t0 = time.perf_counter()
    with open(outfile, "wb") as f:
        for lam in lambdas:
            m = QuantileRegressor(quantile=tau, alpha=lam, fit_intercept=True, solver="highs")
            m.fit(X, y)
            np.concatenate([[m.intercept_], m.coef_]).tofile(f)
            f.flush()
    print(f"elapsed={time.perf_counter() - t0:.6f}")


# ------------------------------------------------------------------ problems

def expand_problems(text):
    """The problem instances of --problems: (id, dataset, tau) with id the dataset for the
    synthetic problems (tau 0.5) and dataset-tau for the real ones (both taus unless one is
    named, as in boston-0.9)."""
    out = []
    for name in (w for w in text.split(",") if w):
        base, _, t = name.partition("-")
        if base in SYNTHETIC and not t:
            out.append((base, base, 0.5))
        elif base in REAL:
            for tau in ([float(t)] if t else REAL_TAUS):
                out.append((f"{base}-{tau:g}", base, tau))
        else:
            raise SystemExit(f"unknown problem {name!r}: choose from "
                             f"{', '.join(SYNTHETIC + tuple(REAL))}")
    return out


def lambda_grid(lib, X, y, tau, nlambda, ratio):
    # lambda_max of the computed sequence: lambda-only mode returns it in lamout(1). It comes
    # from the residuals of an ADMM fit, so its last digits follow the build; rounded, the
    # path (and the cache of LP optima) is the same for every build.
    lmax = kestav_path(lib, "cd", X, y, tau, np.zeros(2), 0.01, 1e-4, lamonly=True).lamout[0]
    lmax = float(f"{lmax:.8g}")
    return lmax * ratio ** (np.arange(nlambda) / (nlambda - 1))


def real_lambdas(lib, work, prefix_raw, X, y, n, p, tau):
    """The sequence kestav() computes at its defaults on the raw design: asked of the R
    package (its lambda_max rounded to 8 digits for a stable LP cache, its ratio, 100 values)
    or, without the package, from kestav_path_'s lambda-only mode with ratio 1e-4 on the
    standardized design. Returns (lambdas, note)."""
    lamfile = os.path.join(work, "r-lambdas.bin")
    cmd = ["Rscript", os.path.join(HERE, "peers.R"), "lambdas", prefix_raw, str(n), str(p),
           repr(tau), lamfile]
    res = subprocess.run(cmd, capture_output=True, text=True)
    if res.returncode == 0:
        kv = dict(w.split("=") for w in res.stdout.split() if "=" in w)
        r_lam = np.fromfile(lamfile)
        ratio = float(kv["ratio"])
        note = f"kestav() defaults: {len(r_lam)} lambdas, lambda.min.ratio {ratio:g}"
        if abs(ratio - REAL_RATIO) > 1e-12:
            note += f" (not {REAL_RATIO:g}: {REAL_RATIO:g} used instead)"
            ratio = REAL_RATIO
        lmax = float(f"{r_lam[0]:.8g}")
        lambdas = lmax * ratio ** (np.arange(REAL_NLAMBDA) / (REAL_NLAMBDA - 1))
        if len(r_lam) == REAL_NLAMBDA:
            dev = np.max(np.abs(lambdas / r_lam - 1))
            note += f", the geometric sequence used within {dev:.0e} of kestav()'s"
        return lambdas, note
    ext = binding.extended_path(lib, "cd", np.asfortranarray(X), y, tau, sigma=3.0 / n,
                                eps=3e-6, lambdas=np.zeros(REAL_NLAMBDA),
                                lminratio=REAL_RATIO, stdflag=0, lamonly=1)
    lmax = float(f"{ext.info['lambda_max']:.8g}")
    lambdas = lmax * REAL_RATIO ** (np.arange(REAL_NLAMBDA) / (REAL_NLAMBDA - 1))
    return lambdas, (f"kestav() unavailable ({res.stderr.strip()[-200:]}); lambda_max of "
                     f"kestav_path_'s lambda-only mode, ratio {REAL_RATIO:g}")


def load_problem(args, lib, pid, dataset, tau, work):
    """Writes the standardized design and response of a problem to work/pid.{x,y}. Returns
    (prefix, n, p, X, y, lambdas, meta, description)."""
    prefix = os.path.join(work, pid)
    if dataset in SYNTHETIC:
        out = subprocess.run([args.bench, "--dump", dataset, prefix], capture_output=True,
                             text=True, check=True).stdout
        meta = dict(w.split("=") for w in out.split())
        n, p = int(meta["nobs"]), int(meta["nvars"])
        X = standardize(np.fromfile(prefix + ".x").reshape((p, n)).T)
        y = np.fromfile(prefix + ".y")
        lambdas = lambda_grid(lib, X, y, tau, args.nlambda, args.ratio)
        about = (f"synthetic (bench/problems.h), {args.nlambda} lambdas down to "
                 f"{args.ratio:g}·λ_max")
    else:
        raw = prefix + "-raw"
        out = subprocess.run(["Rscript", os.path.join(HERE, "peers.R"), "data", dataset, raw],
                             capture_output=True, text=True, check=True).stdout
        meta = dict(w.split("=") for w in out.split())
        n, p = int(meta["nobs"]), int(meta["nvars"])
        Xraw = np.fromfile(raw + ".x").reshape((p, n)).T
        y = np.fromfile(raw + ".y")
        X = standardize(Xraw)
        lambdas, note = real_lambdas(lib, work, raw, X, y, n, p, tau)
        about = f"{REAL[dataset]}; {note}"
    write_data(prefix, X, y)
    return prefix, n, p, X, y, lambdas, meta, about


# ------------------------------------------------------------------ the comparison

def check_conversions(lib, work, cap, tau):
    """On a small problem at tau: for each peer and candidate conversion, the largest
    relative gap to the LP optimum over three lambdas. Returns markdown lines and, per peer,
    the chosen conversion as (label, gap, place in CONVERSIONS[peer])."""
    rng = np.random.default_rng(7)
    n, p = 60, 8
    X = standardize(rng.normal(size=(n, p)))
    y = X[:, :3] @ np.array([1.5, -1.0, 0.5]) + rng.standard_t(3, size=n)
    full = lambda_grid(lib, X, y, tau, 50, 0.01)
    lambdas = full[[5, 20, 40]]
    fstar = np.array([lp_optimum(X, y, tau, lam) for lam in lambdas])
    sub = os.path.join(work, f"conversion-{tau:g}")
    os.makedirs(sub, exist_ok=True)
    prefix = os.path.join(sub, "conversion")
    write_data(prefix, X, y)
    lines = []
    chosen = {}
    for peer, candidates in CONVERSIONS.items():
        best = None
        for index, (label, factor) in enumerate(candidates):
            k = factor(n)
            _, fits, _, _, _ = run_peer(peer, prefix, n, p, tau, lambdas * k, cap, sub)
            gaps = [(objective(X, y, tau, b0, b, lam) - f) / f
                    for (b0, b), lam, f in zip(fits, lambdas, fstar)]
            worst = max(gaps) if len(gaps) == len(lambdas) else float("inf")
            lines.append(f"| {tau:g} | {peer} | {label} | {worst:.2e} |")
            if best is None or worst < 0.9 * best[1]:
                best = (label, worst, index)
        chosen[peer] = best
    summary = (f"τ = {tau:g}: " + "; ".join(f"{peer} {b[0]} (gap {b[1]:.1e})"
                                            for peer, b in chosen.items()))
    return lines, summary, chosen


def lp_every(args):
    """problem -> k: the LP optimum (and so the gap) only at every k-th lambda."""
    return dict((kv.split(":")[0], int(kv.split(":")[1])) for kv in args.lp_every.split(",")
                if kv)


def run_problem(args, pid, dataset, tau, chosen_ids):
    """The whole comparison on one problem: LP optima (cached), KESTAV and the peers.
    Returns (rows, curves, description). Children of this process write into a work
    directory of the problem's own, so that problems can run side by side."""
    lib = binding.Library(args.lib)
    every = lp_every(args)
    work = os.path.join(args.work, pid)
    os.makedirs(work, exist_ok=True)
    table = []
    curves = []
    prefix, n, p, X, y, lambdas, meta, about = load_problem(args, lib, pid, dataset, tau,
                                                           work)
    scored = list(range(0, len(lambdas), every.get(pid, 1)))
    if scored[-1] != len(lambdas) - 1:
        scored.append(len(lambdas) - 1)

    cache = os.path.join(args.work, f"{pid}.lp.json")
    lp = json.load(open(cache)) if os.path.exists(cache) else {}
    key = f"{tau!r};" + ",".join(f"{lambdas[k]:.17g}" for k in scored)
    if lp.get("key") != key:
        t0 = time.perf_counter()
        fstar = [lp_optimum(X, y, tau, lambdas[k]) for k in scored]
        lp = {"key": key, "fstar": fstar, "seconds": time.perf_counter() - t0}
        json.dump(lp, open(cache, "w"))
    fstar = dict(zip(scored, lp["fstar"]))
    print(f"{pid}: {about}; LP optimum at {len(scored)} lambdas, {lp['seconds']:.1f} s",
          flush=True)
    if args.lp_only:
        return table, curves, (pid, n, p, tau, about)

    def score(label, seconds, fits, stats=None, note="", key=None):
        gaps = []
        dishonest = []   # scored lambdas whose certified gap is below the true gap
        exact_off = []   # fits flagged exact whose true gap exceeds 1e-9 relative
        for k in scored:
            if k < len(fits):
                b0, b = fits[k]
                f = objective(X, y, tau, b0, b, lambdas[k])
                g = (f - fstar[k]) / fstar[k]
                gaps.append(g)
                curves.append((pid, label, lambdas[k] / lambdas[0], g))
                if stats is not None and k < stats.shape[1]:
                    cert = stats[3, k]
                    if not np.isnan(cert) and \
                            cert < f - fstar[k] - HONESTY_SLACK * abs(fstar[k]):
                        dishonest.append((k, cert, f - fstar[k]))
                    if stats[2, k] == 1 and g > 1e-9:
                        exact_off.append((k, g))
        done = len(fits)
        largest = np.max(gaps) if gaps else float("nan")
        median = np.median(gaps) if gaps else float("nan")
        row = dict(problem=pid, n=n, p=p, tau=tau, label=label, seconds=seconds, done=done,
                   total=len(lambdas), largest=largest, median=median, note=note, key=key,
                   exact=None, certified=None, largest_cert=None, honest=None)
        if stats is not None and stats.shape[1] > 0:
            rel = np.where(stats[3] == 0, 0.0, stats[3] / np.abs(stats[4]))
            row["exact"] = int(np.sum(stats[2] == 1))
            row["certified"] = int(np.sum((stats[2] == 1) | (rel <= 1e-6)))
            row["largest_cert"] = float(np.nanmax(rel)) if np.any(~np.isnan(rel)) \
                else float("nan")
            row["honest"] = not dishonest
            if dishonest:
                k, cert, true = dishonest[0]
                msg = (f"CERTIFIED GAP BELOW THE TRUE GAP at {len(dishonest)} of "
                       f"{len(gaps)} scored lambdas (first: lambda {k + 1}, certified "
                       f"{cert:.3e}, true {true:.3e})")
                print("!" * 78 + f"\n!!! {pid}, {label}: {msg}\n" + "!" * 78, flush=True)
                row["note"] = (note + "; " if note else "") + "**" + msg + "**"
            if exact_off:
                k, g = exact_off[0]
                msg = (f"{len(exact_off)} fits flagged exact with a true gap above 1e-9 "
                       f"(first: lambda {k + 1}, gap {g:.1e})")
                print(f"!!! {pid}, {label}: {msg}", flush=True)
                row["note"] = (row["note"] + "; " if row["note"] else "") + "**" + msg + "**"
        table.append(row)
        shown = f"{seconds:.3f} s" if seconds is not None else f"> {args.cap:g} s"
        extra = ""
        if row["exact"] is not None:
            extra = (f", exact {row['exact']}/{done}, certified ≤ 1e-6 "
                     f"{row['certified']}/{done}, largest certified {row['largest_cert']:.1e}")
        print(f"  {pid}, {label}: {shown}, {done} fits, largest gap {largest:.2e}, "
              f"median {median:.2e}{extra} {row['note']}", flush=True)

    lp_seconds = lp["seconds"] * len(lambdas) / len(scored)
    table.append(dict(problem=pid, n=n, p=p, tau=tau,
                      label="exact LP (scipy HiGHS), one per lambda", seconds=lp_seconds,
                      done=len(lambdas), total=len(lambdas), largest=0.0, median=0.0,
                      note="time extrapolated from the scored lambdas"
                      if len(scored) < len(lambdas) else "the reference", key="lp",
                      exact=None, certified=None, largest_cert=None, honest=None))
    if dataset in SYNTHETIC:
        for label, solver, opts in OURS:
            sigma = float(meta["sigma_cd" if solver == "cd" else "sigma_lin"])
            seconds, fits, stats, info = run_kestav(args.lib, solver, prefix, n, p, tau,
                                                    lambdas, sigma, opts, args.cap, work)
            score(label, seconds, fits, stats, info, key=f"bench-{solver}")
    for label, solver in EXTENDED:
        seconds, fits, stats, info = run_kestav(args.lib, solver, prefix, n, p, tau, lambdas,
                                                0.0, {}, args.cap, work, extended=True)
        score(label, seconds, fits, stats, info, key=f"extended-{solver}")
    for method, label in R_ROWS:
        seconds, fits, stats, skipped, note = run_peer(method, prefix, n, p, tau, lambdas,
                                                       args.cap, work)
        if skipped:
            print(f"  {pid}, {label}: skipped (the installed package has no such argument)")
            continue
        score(label, seconds, fits, stats, note, key=method)
    for peer in ("quantreg", "conquer", "sklearn"):
        k = CONVERSIONS[peer][chosen_ids[tau][peer]][1](n)
        seconds, fits, _, _, _ = run_peer(peer, prefix, n, p, tau, lambdas * k, args.cap,
                                          work)
        score(PEER_LABELS[peer], seconds, fits, key=peer)

    return table, curves, (pid, n, p, tau, about)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", default="build/KESTAV.so")
    ap.add_argument("--bench", default="build/bench/kestav_bench")
    ap.add_argument("--problems", default=DEFAULT_PROBLEMS,
                    help="comma-separated: " + ", ".join(tuple(REAL) + SYNTHETIC) +
                    " (a real one at one tau: e.g. boston-0.9); wide and large take hours")
    ap.add_argument("--cap", type=float, default=600.0)
    ap.add_argument("--nlambda", type=int, default=50, help="synthetic problems")
    ap.add_argument("--ratio", type=float, default=0.01, help="synthetic problems")
    ap.add_argument("--lp-every", default="large:5",
                    help="problem:k pairs; the LP optimum at every k-th lambda only")
    ap.add_argument("--out", default="doc/peers.md")
    ap.add_argument("--work", default="bench/results/peers-work")
    ap.add_argument("--lp-only", action="store_true",
                    help="only compute (and cache) the LP optima, e.g. ahead of a timed run")
    ap.add_argument("--parallel", action="store_true",
                    help="run the problems side by side, one process each")
    ap.add_argument("--child-sklearn", nargs=6)
    ap.add_argument("--child-kestav", nargs=10)
    args = ap.parse_args()
    if args.child_kestav:
        libpath, solver, prefix, n, p, tau, lamfile, outfile, sigma, opts = args.child_kestav
        child_kestav(libpath, solver, prefix, int(n), int(p), float(tau), lamfile, outfile,
                     float(sigma), json.loads(opts))
        return
    if args.child_sklearn:
        prefix, n, p, tau, lamfile, outfile = args.child_sklearn
        child_sklearn(prefix, int(n), int(p), float(tau), lamfile, outfile)
        return

    os.makedirs(args.work, exist_ok=True)
    lib = binding.Library(args.lib)
    every = lp_every(args)
    problems = expand_problems(args.problems)
    taus = sorted({tau for _, _, tau in problems})

    conv_lines, conv_summary, chosen_ids = [], [], {}
    if not args.lp_only:
        for tau in taus:
            lines, summary, chosen = check_conversions(lib, args.work, args.cap, tau)
            conv_lines += lines
            conv_summary.append(summary)
            # Each peer's chosen conversion by its place in CONVERSIONS (functions do not
            # travel to other processes).
            chosen_ids[tau] = {peer: c[2] for peer, c in chosen.items()}
        print("\n".join(conv_lines + conv_summary), flush=True)

    table = []
    curves = []  # (problem, solver, lambda ratio, relative gap)
    described = []
    jobs = [(args, pid, dataset, tau, chosen_ids) for pid, dataset, tau in problems]
    if args.parallel and len(jobs) > 1:
        # One process per problem; each runs its solvers one after another.
        from multiprocessing import Pool
        with Pool(len(jobs)) as pool:
            results = pool.starmap(run_problem, jobs)
    else:
        results = [run_problem(*job) for job in jobs]
    for rows, points, about in results:
        table.extend(rows)
        curves.extend(points)
        described.append(about)

    if not args.lp_only:
        write_report(args, conv_lines, conv_summary, table, curves, every, described)


# ------------------------------------------------------------------ the report

def fmt_seconds(seconds, cap):
    """Three significant digits (whole seconds from 1000 s)."""
    if seconds is None:
        return f"> {cap:g}"
    return f"{seconds:.3g}" if seconds < 1000 else f"{seconds:.0f}"


def fmt_ratio(ours, peer, cap):
    """ours / peer, with a bound when either ran into the cap."""
    if ours is None and peer is None:
        return "both capped"
    if ours is None:
        return f"> {cap / peer:.3g}"
    if peer is None:
        return f"< {ours / cap:.3g}"
    return f"{ours / peer:.3g}"


def fmt_count(count, done):
    return "–" if count is None else f"{count}/{done}"


def fmt_gap(g):
    return "–" if g is None else "none" if np.isnan(g) else f"{g:.1e}"


def ratio_table(args, table):
    """Per problem: the peers' times and gaps, then every KESTAV row's time, gaps, exact
    count and its time divided by each peer's."""
    peers = ("quantreg", "conquer", "sklearn")
    L = ["| problem | KESTAV row | s | largest gap | exact | ÷ quantreg | ÷ conquer | "
         "÷ scikit-learn |", "|---|---|---:|---:|---:|---:|---:|---:|"]
    for pid in dict.fromkeys(r["problem"] for r in table):
        rows = [r for r in table if r["problem"] == pid]
        by = {r["key"]: r for r in rows}
        cells = []
        for peer in peers:
            r = by.get(peer)
            cells.append("–" if r is None else
                         f"{fmt_seconds(r['seconds'], args.cap)} s, gap {r['largest']:.1e}")
        L.append(f"| {pid} | *peers: time, largest gap* | | | | " + " | ".join(cells) + " |")
        for r in rows:
            if r["key"] in peers or r["key"] == "lp":
                continue
            ratios = [fmt_ratio(r["seconds"], by[peer]["seconds"], args.cap)
                      if peer in by else "–" for peer in peers]
            L.append(f"| {pid} | {r['label']} | {fmt_seconds(r['seconds'], args.cap)} | "
                     f"{r['largest']:.1e} | {fmt_count(r['exact'], r['done'])} | "
                     + " | ".join(ratios) + " |")
    return L


def target_table(args, table):
    """The targets on the real problems, for kestav() at its defaults: faster than
    rq.fit.lasso on the same lambdas, every fit certified within 1e-6 of the optimum,
    at least 95 % exact."""
    L = ["| problem | row | ÷ quantreg | certified ≤ 1e-6 | exact | true gap ≤ 1e-6 | met |",
         "|---|---|---:|---:|---:|---:|---|"]
    for pid in dict.fromkeys(r["problem"] for r in table):
        if pid.split("-")[0] not in REAL:
            continue
        by = {r["key"]: r for r in table if r["problem"] == pid}
        q = by.get("quantreg")
        for key in TARGET_ROWS:
            r = by.get(key)
            if r is None or q is None:
                continue
            faster = (r["seconds"] is not None and
                      (q["seconds"] is None or r["seconds"] < q["seconds"]))
            full = r["done"] == r["total"]
            cert_ok = r["certified"] is not None and full and r["certified"] == r["done"]
            exact_ok = r["exact"] is not None and full and r["exact"] >= 0.95 * r["total"]
            true_ok = full and r["largest"] <= 1e-6
            met = faster and cert_ok and exact_ok and true_ok and r["honest"] is not False
            missing = [w for w, ok in (("speed", faster), ("certified", cert_ok),
                                       ("exact", exact_ok), ("true gap", true_ok)) if not ok]
            L.append(f"| {pid} | {r['label']} | "
                     f"{fmt_ratio(r['seconds'], q['seconds'], args.cap)} | "
                     f"{fmt_count(r['certified'], r['total'])} | "
                     f"{fmt_count(r['exact'], r['total'])} | {r['largest']:.1e} | "
                     + ("yes" if met else "no: " + ", ".join(missing)) + " |")
    return L


def write_report(args, conv_lines, conv_summary, table, curves, every, described):
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    csv = os.path.splitext(args.out)[0] + "-gaps.csv"
    with open(csv, "w") as f:
        f.write("problem,solver,ratio,gap\n")
        for name, label, ratio, g in curves:
            f.write(f"{name},\"{label}\",{ratio:.6g},{g:.6g}\n")
    png = os.path.splitext(args.out)[0] + ".png"
    subprocess.run(["Rscript", os.path.join(HERE, "plot_gaps.R"), csv, png], check=False)

    dishonest = [r for r in table if r["honest"] is False]
    L = []
    L.append("<!-- Written by bench/compare_peers.py (scripts/compare-peers.sh); do not edit. -->")
    L.append("")
    L.append(f"Command: `bash scripts/compare-peers.sh --problems {args.problems} "
             f"--cap {args.cap:g}`" + (" (problems side by side, one process each)"
                                       if args.parallel else "") + ".")
    L.append("")
    L.append("lam2 = 0, standardized design (population sd), the same lambdas for every "
             f"solver, time cap {args.cap:g} s per solver and problem. Gap: (F − F*)/F* with "
             "F the objective of the fit and F* the LP optimum"
             + (", scored at every k-th lambda for " + ", ".join(f"{p} (k = {k})"
                for p, k in every.items()) if every else "") + ". Exact: fits the routine "
             "certifies as the optimal vertex; certified ≤ 1e-6: exact or a certified "
             "duality gap of at most 1e-6 of the objective; largest certified gap: the "
             "routine's own bound relative to its objective. The kestav_path_ rows run the "
             "library with kestav()'s default settings (crossover on, eps 3e-6, 500 pivots "
             "per certification, gap_tol 1e-9, its sigma, its transformation of the "
             "response) through the ctypes binding; the kestav() rows run the R package.")
    L.append("")
    L.append("Problems:")
    L.append("")
    for pid, n, p, tau, about in described:
        L.append(f"- {pid}: {n} × {p}, τ = {tau:g}; {about}.")
    L.append("")
    if dishonest:
        L.append("**Honesty check failed**: a certified gap below the true gap F − F* (by "
                 f"more than {HONESTY_SLACK:g}·|F*|) in " + ", ".join(
                     f"{r['problem']} / {r['label']}" for r in dishonest) + ".")
    else:
        L.append("Honesty check: at every scored lambda of every row with a certified gap, "
                 f"the certified gap is at least the true gap F − F* (up to "
                 f"{HONESTY_SLACK:g}·|F*|).")
    L.append("")
    L.append("## Targets (real data, kestav() at its defaults)")
    L.append("")
    L.append("Faster than quantreg's rq.fit.lasso loop on the same lambdas, every fit "
             "certified within 1e-6 relative of the optimum, at least 95 % exact; the true "
             "gap against the LP optimum alongside.")
    L.append("")
    L.extend(target_table(args, table))
    L.append("")
    L.append("## Time ratios (KESTAV time / peer time)")
    L.append("")
    L.extend(ratio_table(args, table))
    L.append("")
    L.append("## All rows")
    L.append("")
    L.append("| problem | n × p | solver | path s | fits | largest gap | median gap | exact | "
             "certified ≤ 1e-6 | largest certified gap | notes |")
    L.append("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for r in table:
        L.append(f"| {r['problem']} | {r['n']} × {r['p']} | {r['label']} | "
                 f"{fmt_seconds(r['seconds'], args.cap)} | {r['done']}/{r['total']} | "
                 f"{r['largest']:.1e} | {r['median']:.1e} | "
                 f"{fmt_count(r['exact'], r['done'])} | "
                 f"{fmt_count(r['certified'], r['done'])} | {fmt_gap(r['largest_cert'])} | "
                 f"{r['note']} |")
    L.append("")
    L.append("## Conversion check (n = 60, p = 8, three lambdas)")
    L.append("")
    L.append("| τ | peer | conversion | largest relative gap to the LP optimum |")
    L.append("|---|---|---|---:|")
    L.extend(conv_lines)
    L.append("")
    L.append("Chosen: " + ". ".join(conv_summary) + ".")
    L.append("")
    L.append(f"![Relative objective gap along the path]({os.path.basename(png)})")
    with open(args.out, "w") as f:
        f.write("\n".join(L) + "\n")
    print(f"wrote {args.out}, {csv}, {png}")


if __name__ == "__main__":
    main()
