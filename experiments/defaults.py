#!/usr/bin/python3
"""Chooses the solvers' default settings by experiment.

For each problem (real data shipped with Debian's R packages and simulated designs) and each
setting of a grid, fits the whole path with both solvers through the standalone KESTAV.so,
on the response divided by a robust scale s (the R interface does the same and scales back),
and reports the path time and the objective gap of every fit to the exact optimum, an LP
solved by scipy's HiGHS (lam2 = 0).

    /usr/bin/python3 experiments/defaults.py build/KESTAV.so [--quick] > doc/defaults.md
"""
import io
import os
import subprocess
import sys
import time

import numpy as np

sys.dont_write_bytecode = True  # the shared modules' folder ships with the R package
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "testthat"))
from kestav_py import binding, reference  # noqa: E402


# ---------------------------------------------------------------- problems

def r_dataset(expr):
    """A data frame from R as (X, y); expr evaluates to list(x = matrix, y = vector)."""
    code = f"d <- {expr}; write.csv(cbind(y = d$y, d$x), stdout(), row.names = FALSE)"
    out = subprocess.run(["Rscript", "-e", code], check=True, capture_output=True, text=True)
    data = np.loadtxt(io.StringIO(out.stdout), delimiter=",", skiprows=1)
    return np.asfortranarray(data[:, 1:]), data[:, 0].copy()


def simulated(kind, rng):
    if kind == "tall":
        n, p = 2000, 20
        X = rng.normal(size=(n, p))
    elif kind == "wide":
        n, p = 100, 400
        X = rng.normal(size=(n, p))
    elif kind == "correlated":
        n, p = 200, 50
        idx = np.arange(p)
        cov = 0.9 ** np.abs(idx[:, None] - idx[None, :])
        X = rng.normal(size=(n, p)) @ np.linalg.cholesky(cov).T
    else:  # heavy-tailed noise
        n, p = 300, 30
        X = rng.normal(size=(n, p))
    beta = np.zeros(p)
    beta[:5] = [3, -2, 1.5, 1, -0.5]
    noise = rng.standard_cauchy(n) if kind == "heavy" else rng.normal(size=n)
    return np.asfortranarray(X), X @ beta + noise


def problems():
    rng = np.random.default_rng(20261222)
    out = [
        ("Boston (MASS), medv", r_dataset(
            "list(x = as.matrix(MASS::Boston[, -14]), y = MASS::Boston$medv)")),
        ("UScrime (MASS), y", r_dataset(
            "list(x = as.matrix(MASS::UScrime[, -16]), y = MASS::UScrime$y)")),
        ("longley, Employed", r_dataset(
            "list(x = as.matrix(longley[, -7]), y = longley$Employed)")),
        ("mtcars, mpg", r_dataset("list(x = as.matrix(mtcars[, -1]), y = mtcars$mpg)")),
    ]
    for kind in ("tall", "wide", "correlated", "heavy"):
        out.append((f"simulated {kind}", simulated(kind, rng)))
    return out


# ---------------------------------------------------------------- the routines

def robust_scale(y):
    s = np.mean(np.abs(y - np.median(y)))
    return s if s > 0 else 1.0


def call(lib, solver, X, y, tau, lambdas, sigma, eps, epscd=1e-10, lminratio=1.0, lamonly=0):
    """One path on the caller's scale, standardized, with an intercept and penalty factors 1:
    the binding's Path."""
    return binding.fit_path(lib, solver, X, y, tau, sigma=sigma, eps=eps, lambdas=lambdas,
                            lminratio=lminratio, stdflag=1, intflag=1, lamonly=lamonly,
                            epscd=epscd)


def lambda_path(lib, X, y, tau, nlambda):
    """The computed sequence without its placeholder: λ_max, …, ratio·λ_max."""
    n, p = X.shape
    ratio = 0.01 if n > p else 0.05
    ys = y / robust_scale(y)
    path = call(lib, "cd", X, ys, tau, np.zeros(nlambda), 0.01, 1e-6, lminratio=ratio,
                lamonly=1)
    assert path.errflag == 0, path.errflag
    return path.lamout[:path.nfit]


# ---------------------------------------------------------------- exact optimum

# With standardization the penalty acts on the coefficients of the scaled predictors, so on
# the caller's scale predictor j carries the weight sd_j (population standard deviation).
def penalty_weights(X):
    return X.std(axis=0)


def objective(X, y, tau, b0, b, lam):
    return reference.objective(X, y, tau, b0, b, lam, penalty_weights(X))


def lp_optimum(X, y, tau, lam):
    return reference.lp_solution(X, y, tau, lam, penalty_weights(X)).value


# ---------------------------------------------------------------- settings

def settings():
    """(solver, label, sigma as a function of n), sigma the same for every lambda, for a
    response of unit scale. A first, wide grid (cd: 0.1/n … 3/n and 0.01 … 0.1;
    linearized: 0.01·n … 0.3·n; eps 1e-3 … 1e-6) left these as the contenders; it also
    showed that the coordinate-descent tolerance must follow eps: with epscd = 1e-10 the
    inner solution is too coarse for eps = 1e-5 and some lambdas stall until maxiter, so
    epscd = (eps/10)² throughout."""
    grid = []
    for c in (0.3, 1.0, 3.0):
        grid.append(("cd", f"sigma = {c:g}/n", lambda n, c=c: c / n))
    for c in (0.005, 0.01, 0.03):
        grid.append(("linearized", f"s = {c:g}·n", lambda n, c=c: c * n))
    return grid


def main():
    lib = binding.Library(sys.argv[1] if len(sys.argv) > 1 else "build/KESTAV.so")
    quick = "--quick" in sys.argv
    tau = 0.5
    nlambda = 20 if quick else 50
    eps_grid = (1e-4, 1e-5) if quick else (1e-5, 3e-6, 1e-6)
    rows = []
    for name, (X, y) in problems():
        n, p = X.shape
        lam = lambda_path(lib, X, y, tau, nlambda)
        s = robust_scale(y)
        # The objective on the caller's scale is s times the objective on y/s at the same λ.
        opt = np.array([lp_optimum(X, y / s, tau, l) for l in lam])
        for solver, label, rule in settings():
            for eps in eps_grid:
                t0 = time.perf_counter()
                path = call(lib, solver, X, y / s, tau, lam, rule(n), eps,
                            epscd=(eps / 10) ** 2)
                elapsed = time.perf_counter() - t0
                gaps = [(objective(X, y / s, tau, b0, b, lam[m]) - opt[m]) / opt[m]
                        for m, (_, b0, b) in enumerate(path.fits())]
                rows.append((name, n, p, solver, label, eps, elapsed, path.niter, path.errflag,
                             max(gaps) if gaps else np.nan,
                             np.median(gaps) if gaps else np.nan))
                print(f"<!-- {rows[-1]} -->", file=sys.stderr, flush=True)
    print("| problem | n | p | solver | sigma | eps | time (s) | iterations | errflag |"
          " largest gap | median gap |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r[0]} | {r[1]} | {r[2]} | {r[3]} | {r[4]} | {r[5]:g} | {r[6]:.3f} | {r[7]} |"
              f" {r[8]} | {r[9]:.2e} | {r[10]:.2e} |")


if __name__ == "__main__":
    main()
