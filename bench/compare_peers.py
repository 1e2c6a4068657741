#!/usr/bin/python3
"""KESTAV side by side with other quantile-regression lasso solvers.

Every solver gets the same standardized design (centred columns of unit population standard
deviation; KESTAV with stdflag = 0), the same response, lam2 = 0, all penalty factors 1,
and the same lambda path: nlambda values from lambda_max down to ratio * lambda_max
(geometric, no 9.9e30 placeholder). Each peer's penalty parameter is converted to
KESTAV's objective

    F(b0, b) = (1/n) sum_i rho_tau(y_i - b0 - x_i'b) + lambda * sum_j |b_j|,

and every fit, the peers' included, is scored on F against the exact optimum F*, a linear
program solved by scipy's HiGHS. The conversions are checked first on a small problem
against that LP. Each peer runs in a child process with a time cap.

    /usr/bin/python3 bench/compare_peers.py --lib build/KESTAV.so \
        --bench build/bench/kestav_bench [--problems small,tall,wide,large] [--cap 600] \
        [--out doc/peers.md] [--work bench/results/peers-work]

Peers: quantreg's rq.fit.lasso (Debian r-cran-quantreg), conquer's conquer.reg with the
lasso penalty (r-cran-conquer; it minimizes a smoothed loss, so its solutions are scored on
the true F), scikit-learn's QuantileRegressor with the HiGHS solver (python3-sklearn).
scripts/install-peers.sh installs them.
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

TAU = 0.5

# KESTAV's routines called directly with the settings of the benchmark (bench/problems.h;
# sigma per problem is read from the benchmark's dump). The R interface's defaults, which
# are tighter, follow in R_DEFAULTS.
OURS = [
    ("KESTAV qraenet_ (cd), benchmark settings", "cd", dict(eps=1e-4, epscd=1e-10)),
    ("KESTAV qraenetv_ (linearized), benchmark settings", "linearized", dict(eps=1e-4)),
]


# ------------------------------------------------------------------ data and objective

def standardize(X):
    Xc = X - X.mean(axis=0)
    return np.asfortranarray(Xc / Xc.std(axis=0))


def objective(X, y, b0, b, lam):
    return reference.objective(X, y, TAU, b0, b, lam)


def lp_optimum(X, y, lam):
    """F* by the linear program of kestav_py.reference (b0 free, all weights 1)."""
    return reference.lp_solution(X, y, TAU, lam).value


# ------------------------------------------------------------------ KESTAV through ctypes

def kestav_path(lib, solver, X, y, lambdas, sigma, eps, epscd=1e-10, maxiter=100000,
                lamonly=False):
    """One path with the caller's lambdas (or, lamonly, the computed sequence, whose
    lamout(1) is lambda_max) on the standardized design: stdflag 0, intercept, tau, lam2 = 0
    and penalty factors 1. Returns the binding's Path; its seconds time the routine alone."""
    return binding.fit_path(lib, solver, X, y, TAU, sigma=sigma, eps=eps, lambdas=lambdas,
                            lminratio=0.01 if lamonly else 1.0, stdflag=0, intflag=1,
                            maxiter=maxiter, lamonly=int(lamonly), epscd=epscd)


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

# KESTAV through its R interface, every setting but the lambdas at the default: the figures
# the performance targets are judged on. Same objective, so no conversion.
R_DEFAULTS = [("kestav-cd", "KESTAV kestav(), R defaults, solver \"cd\""),
              ("kestav-linearized", "KESTAV kestav(), R defaults, solver \"linearized\"")]


def write_data(prefix, X, y):
    np.asarray(X, dtype=float).ravel(order="F").tofile(prefix + ".x")
    np.asarray(y, dtype=float).tofile(prefix + ".y")


def run_peer(peer, prefix, n, p, lambdas, cap, work):
    """Runs a peer on the path; returns (seconds or None at the cap, list of (b0, b))."""
    lamfile = os.path.join(work, f"{peer}.lambdas.bin")
    outfile = os.path.join(work, f"{peer}.coef.bin")
    np.asarray(lambdas, dtype=float).tofile(lamfile)
    if os.path.exists(outfile):
        os.remove(outfile)
    if peer == "sklearn":
        cmd = [sys.executable, os.path.abspath(__file__), "--child-sklearn", prefix, str(n),
               str(p), lamfile, outfile]
    else:
        cmd = ["Rscript", os.path.join(HERE, "peers.R"), peer, prefix, str(n), str(p),
               str(TAU), lamfile, outfile]
    seconds = None
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=cap, check=True)
        for word in out.stdout.split():
            if word.startswith("elapsed="):
                seconds = float(word.split("=")[1])
    except subprocess.TimeoutExpired:
        seconds = None
    except subprocess.CalledProcessError as e:
        raise RuntimeError(f"{peer} failed: {e.stderr[-2000:]}")
    fits = []
    if os.path.exists(outfile):
        raw = np.fromfile(outfile)
        for k in range(len(raw) // (p + 1)):
            row = raw[k * (p + 1):(k + 1) * (p + 1)]
            fits.append((row[0], row[1:]))
    return seconds, fits


def run_kestav(libpath, solver, prefix, n, p, lambdas, sigma, opts, cap, work):
    """KESTAV in a child process too, under the same cap. Returns (seconds or None,
    fits, note)."""
    lamfile = os.path.join(work, "kestav.lambdas.bin")
    outfile = os.path.join(work, "kestav.coef.bin")
    np.asarray(lambdas, dtype=float).tofile(lamfile)
    if os.path.exists(outfile):
        os.remove(outfile)
    cmd = [sys.executable, os.path.abspath(__file__), "--child-kestav", libpath, solver, prefix,
           str(n), str(p), lamfile, outfile, repr(sigma), json.dumps(opts)]
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=cap, check=True)
    except subprocess.TimeoutExpired:
        return None, [], ""
    except subprocess.CalledProcessError as e:
        raise RuntimeError(f"KESTAV child failed: {e.stderr[-2000:]}")
    kv = dict(w.split("=") for w in out.stdout.split() if "=" in w)
    raw = np.fromfile(outfile)
    fits = [(raw[k * (p + 1)], raw[k * (p + 1) + 1:(k + 1) * (p + 1)])
            for k in range(len(raw) // (p + 1))]
    return float(kv["elapsed"]), fits, f"{kv['niter']} iterations, errflag {kv['errflag']}"


def child_kestav(libpath, solver, prefix, n, p, lamfile, outfile, sigma, opts):
    lib = binding.Library(libpath)
    X = np.fromfile(prefix + ".x").reshape((p, n)).T
    y = np.fromfile(prefix + ".y")
    lambdas = np.fromfile(lamfile)
    path = kestav_path(lib, solver, X, y, lambdas, sigma, **opts)
    with open(outfile, "wb") as f:
        for _, b0, b in path.fits():
            np.concatenate([[b0], b]).tofile(f)
    print(f"elapsed={path.seconds:.6f} niter={path.niter} errflag={path.errflag}")


def child_sklearn(prefix, n, p, lamfile, outfile):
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
            m = QuantileRegressor(quantile=TAU, alpha=lam, fit_intercept=True, solver="highs")
            m.fit(X, y)
            np.concatenate([[m.intercept_], m.coef_]).tofile(f)
            f.flush()
    print(f"elapsed={time.perf_counter() - t0:.6f}")


# ------------------------------------------------------------------ the comparison

def lambda_grid(lib, X, y, nlambda, ratio):
    # lambda_max of the computed sequence: lambda-only mode returns it in lamout(1). It comes
    # from the residuals of an ADMM fit, so its last digits follow the build; rounded, the
    # path (and the cache of LP optima) is the same for every build.
    lmax = kestav_path(lib, "cd", X, y, np.zeros(2), 0.01, 1e-4, lamonly=True).lamout[0]
    lmax = float(f"{lmax:.8g}")
    return lmax * ratio ** (np.arange(nlambda) / (nlambda - 1))


def check_conversions(lib, work, cap):
    """On a small problem: for each peer and candidate conversion, the largest relative gap
    to the LP optimum over three lambdas. Returns markdown lines and, per peer, the chosen
    conversion as (label, gap, place in CONVERSIONS[peer])."""
    rng = np.random.default_rng(7)
    n, p = 60, 8
    X = standardize(rng.normal(size=(n, p)))
    y = X[:, :3] @ np.array([1.5, -1.0, 0.5]) + rng.standard_t(3, size=n)
    full = lambda_grid(lib, X, y, 50, 0.01)
    lambdas = full[[5, 20, 40]]
    fstar = np.array([lp_optimum(X, y, lam) for lam in lambdas])
    prefix = os.path.join(work, "conversion")
    write_data(prefix, X, y)
    lines = ["| peer | conversion | largest relative gap to the LP optimum |", "|---|---|---:|"]
    chosen = {}
    for peer, candidates in CONVERSIONS.items():
        best = None
        for index, (label, factor) in enumerate(candidates):
            k = factor(n)
            _, fits = run_peer(peer, prefix, n, p, lambdas * k, cap, work)
            gaps = [(objective(X, y, b0, b, lam) - f) / f
                    for (b0, b), lam, f in zip(fits, lambdas, fstar)]
            worst = max(gaps) if len(gaps) == len(lambdas) else float("inf")
            lines.append(f"| {peer} | {label} | {worst:.2e} |")
            if best is None or worst < 0.9 * best[1]:
                best = (label, worst, index)
        chosen[peer] = best
    lines.append("")
    lines.append("Chosen: " + "; ".join(f"{peer} {b[0]} (gap {b[1]:.1e})"
                                        for peer, b in chosen.items()) + ".")
    return lines, chosen


def gap_summary(gaps):
    g = np.array(gaps)
    return np.max(g), np.median(g)


def lp_every(args):
    """problem -> k: the LP optimum (and so the gap) only at every k-th lambda."""
    return dict((kv.split(":")[0], int(kv.split(":")[1])) for kv in args.lp_every.split(",")
                if kv)


def run_problem(args, name, chosen_ids):
    """The whole comparison on one problem: LP optima (cached), KESTAV and the peers.
    Returns the table rows and the gap curves. Children of this process write into a work
    directory of the problem's own, so that problems can run side by side."""
    lib = binding.Library(args.lib)
    every = lp_every(args)
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    table = []
    curves = []
    prefix = os.path.join(work, name)
    out = subprocess.run([args.bench, "--dump", name, prefix], capture_output=True,
                         text=True, check=True).stdout
    meta = dict(w.split("=") for w in out.split())
    n, p = int(meta["nobs"]), int(meta["nvars"])
    X = standardize(np.fromfile(prefix + ".x").reshape((p, n)).T)
    y = np.fromfile(prefix + ".y")
    write_data(prefix, X, y)
    lambdas = lambda_grid(lib, X, y, args.nlambda, args.ratio)
    scored = list(range(0, len(lambdas), every.get(name, 1)))
    if scored[-1] != len(lambdas) - 1:
        scored.append(len(lambdas) - 1)

    cache = os.path.join(args.work, f"{name}.lp.json")
    lp = json.load(open(cache)) if os.path.exists(cache) else {}
    key = ",".join(f"{lambdas[k]:.17g}" for k in scored)
    if lp.get("key") != key:
        t0 = time.perf_counter()
        fstar = [lp_optimum(X, y, lambdas[k]) for k in scored]
        lp = {"key": key, "fstar": fstar, "seconds": time.perf_counter() - t0}
        json.dump(lp, open(cache, "w"))
    fstar = dict(zip(scored, lp["fstar"]))
    print(f"{name}: LP optimum at {len(scored)} lambdas, {lp['seconds']:.1f} s", flush=True)
    if args.lp_only:
        return table, curves

    def score(label, seconds, fits, note=""):
        gaps = []
        for k in scored:
            if k < len(fits):
                b0, b = fits[k]
                g = (objective(X, y, b0, b, lambdas[k]) - fstar[k]) / fstar[k]
                gaps.append(g)
                curves.append((name, label, lambdas[k] / lambdas[0], g))
        done = len(fits)
        largest, median = gap_summary(gaps) if gaps else (float("nan"), float("nan"))
        table.append((name, n, p, label, seconds, done, len(lambdas), largest, median, note))
        shown = f"{seconds:.3f} s" if seconds is not None else f"> {args.cap:g} s"
        print(f"  {label}: {shown}, {done} fits, largest gap {largest:.2e}, "
              f"median {median:.2e} {note}", flush=True)

    lp_seconds = lp["seconds"] * len(lambdas) / len(scored)
    table.append((name, n, p, "exact LP (scipy HiGHS), one per lambda", lp_seconds,
                  len(lambdas), len(lambdas), 0.0, 0.0,
                  "time extrapolated from the scored lambdas" if len(scored) < len(lambdas)
                  else "the reference"))
    for label, solver, opts in OURS:
        sigma = float(meta["sigma_cd" if solver == "cd" else "sigma_lin"])
        seconds, fits, info = run_kestav(args.lib, solver, prefix, n, p, lambdas, sigma,
                                         opts, args.cap, work)
        score(label, seconds, fits, info)
    for method, label in R_DEFAULTS:
        seconds, fits = run_peer(method, prefix, n, p, lambdas, args.cap, work)
        score(label, seconds, fits)
    for peer in ("quantreg", "conquer", "sklearn"):
        k = CONVERSIONS[peer][chosen_ids[peer]][1](n)
        seconds, fits = run_peer(peer, prefix, n, p, lambdas * k, args.cap, work)
        score({"quantreg": "quantreg rq.fit.lasso", "conquer": "conquer conquer.reg (lasso)",
               "sklearn": "scikit-learn QuantileRegressor (highs)"}[peer], seconds, fits)

    return table, curves


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", default="build/KESTAV.so")
    ap.add_argument("--bench", default="build/bench/kestav_bench")
    ap.add_argument("--problems", default="small,tall,wide,large")
    ap.add_argument("--cap", type=float, default=600.0)
    ap.add_argument("--nlambda", type=int, default=50)
    ap.add_argument("--ratio", type=float, default=0.01)
    ap.add_argument("--lp-every", default="large:5",
                    help="problem:k pairs; the LP optimum at every k-th lambda only")
    ap.add_argument("--out", default="doc/peers.md")
    ap.add_argument("--work", default="bench/results/peers-work")
    ap.add_argument("--lp-only", action="store_true",
                    help="only compute (and cache) the LP optima, e.g. ahead of a timed run")
    ap.add_argument("--parallel", action="store_true",
                    help="run the problems side by side, one process each")
    ap.add_argument("--child-sklearn", nargs=5)
    ap.add_argument("--child-kestav", nargs=9)
    args = ap.parse_args()
    if args.child_kestav:
        libpath, solver, prefix, n, p, lamfile, outfile, sigma, opts = args.child_kestav
        child_kestav(libpath, solver, prefix, int(n), int(p), lamfile, outfile, float(sigma),
                     json.loads(opts))
        return
    if args.child_sklearn:
        prefix, n, p, lamfile, outfile = args.child_sklearn
        child_sklearn(prefix, int(n), int(p), lamfile, outfile)
        return

    os.makedirs(args.work, exist_ok=True)
    lib = binding.Library(args.lib)
    every = lp_every(args)

    if not args.lp_only:
        conv_lines, chosen = check_conversions(lib, args.work, args.cap)
        print("\n".join(conv_lines), flush=True)

    table = []
    curves = []  # (problem, solver, lambda ratio, relative gap)
    names = args.problems.split(",")
    # Each peer's chosen conversion by its place in CONVERSIONS (functions do not travel
    # to other processes).
    chosen_ids = {} if args.lp_only else {peer: c[2] for peer, c in chosen.items()}
    jobs = [(args, name, chosen_ids) for name in names]
    if args.parallel and len(names) > 1:
        # One process per problem; each runs its solvers one after another.
        from multiprocessing import Pool
        with Pool(len(names)) as pool:
            results = pool.starmap(run_problem, jobs)
    else:
        results = [run_problem(*job) for job in jobs]
    for rows, points in results:
        table.extend(rows)
        curves.extend(points)

    if not args.lp_only:
        write_report(args, conv_lines, table, curves, every)


def write_report(args, conv_lines, table, curves, every):
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    csv = os.path.splitext(args.out)[0] + "-gaps.csv"
    with open(csv, "w") as f:
        f.write("problem,solver,ratio,gap\n")
        for name, label, ratio, g in curves:
            f.write(f"{name},\"{label}\",{ratio:.6g},{g:.6g}\n")
    png = os.path.splitext(args.out)[0] + ".png"
    subprocess.run(["Rscript", os.path.join(HERE, "plot_gaps.R"), csv, png], check=False)

    L = []
    L.append("<!-- Written by bench/compare_peers.py (scripts/compare-peers.sh); do not edit. -->")
    L.append("")
    L.append(f"Lambda path: {args.nlambda} values from λ_max to {args.ratio:g}·λ_max, "
             f"tau = {TAU}, lam2 = 0, standardized design (population sd), time cap "
             f"{args.cap:g} s per solver and problem. Gap: (F − F*)/F* with F the objective "
             "above and F* the LP optimum"
             + (", scored at every k-th lambda for " + ", ".join(f"{p} (k = {k})"
                for p, k in every.items()) if every else "") + ".")
    L.append("")
    L.append("Conversion check (n = 60, p = 8, three lambdas):")
    L.append("")
    L.extend(conv_lines)
    L.append("")
    L.append("| problem | n × p | solver | path s | fits | largest gap | median gap | notes |")
    L.append("|---|---|---|---:|---:|---:|---:|---|")
    for name, n, p, label, seconds, done, total, largest, median, note in table:
        shown = f"{seconds:.3f}" if seconds is not None else f"> {args.cap:g}"
        L.append(f"| {name} | {n} × {p} | {label} | {shown} | {done}/{total} | "
                 f"{largest:.1e} | {median:.1e} | {note} |")
    L.append("")
    L.append(f"![Relative objective gap along the path]({os.path.basename(png)})")
    with open(args.out, "w") as f:
        f.write("\n".join(L) + "\n")
    print(f"wrote {args.out}, {csv}, {png}")


if __name__ == "__main__":
    main()
