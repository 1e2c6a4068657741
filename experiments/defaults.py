#!/usr/bin/python3
"""Chooses the solvers' default settings by experiment.

For each problem (real data shipped with Debian's R packages and simulated designs) and each
setting of a grid, fits the whole path with both solvers through the standalone KESTAV.so,
on the response divided by a robust scale s (the R interface does the same and scales back),
and reports the path time and the objective gap of every fit to the exact optimum, an LP
solved by scipy's HiGHS (lam2 = 0).

    /usr/bin/python3 experiments/defaults.py build/KESTAV.so [--quick] > doc/defaults.md
"""
import ctypes as C
import io
import subprocess
import sys
import time

import numpy as np
from scipy.optimize import linprog

LIB = C.CDLL(sys.argv[1] if len(sys.argv) > 1 else "build/KESTAV.so")
QUICK = "--quick" in sys.argv


def I(v):
    return C.byref(C.c_int(v))


def D(v):
    return C.byref(C.c_double(v))


def dptr(a):
    return a.ctypes.data_as(C.POINTER(C.c_double))


def iptr(a):
    return a.ctypes.data_as(C.POINTER(C.c_int))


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


def call(solver, X, y, tau, lambdas, sigma, eps, epscd=1e-10, gamma=1.0, maxiter=100000,
         lminratio=1.0, lamonly=0):
    """One path on the caller's scale: (b0, dense beta (p × nfit), lamout, niter, errflag)."""
    n, p = X.shape
    nl = len(lambdas)
    x = np.array(X, dtype=float, order="F")  # a copy: the routine prepares it in place
    yy = np.ascontiguousarray(y, dtype=float).copy()
    exclude = np.zeros(1, dtype=np.int32)
    pf1 = np.ones(p)
    pf2 = np.ones(p)
    b0 = np.zeros(nl)
    beta = np.zeros(p * nl)
    betaidx = np.zeros(p, dtype=np.int32)
    betacnt = np.zeros(nl, dtype=np.int32)
    lamout = np.zeros(nl)
    lam = np.ascontiguousarray(lambdas, dtype=float).copy()
    epsa = np.array([eps, eps], dtype=float)
    sig = np.ascontiguousarray(sigma, dtype=float).copy()
    nfit, niter, err = C.c_int(0), C.c_int(0), C.c_int(0)
    lmr = C.c_double(lminratio)
    common = (D(tau), D(0.0), I(n), I(p), dptr(x), dptr(yy), iptr(exclude), dptr(pf1),
              dptr(pf2), I(p), I(p), I(nl), C.byref(lmr), dptr(lam), dptr(epsa), I(1), I(1),
              I(maxiter), C.byref(nfit), dptr(b0), dptr(beta), iptr(betaidx), iptr(betacnt),
              dptr(lamout), C.byref(niter), C.byref(err))
    if solver == "cd":
        LIB.qraenet_(*common, dptr(sig), I(lamonly), D(epscd), I(0))
    else:
        eig = C.c_double(0.0)
        LIB.qraenetv_(*common, dptr(sig), D(gamma), I(lamonly), C.byref(eig), I(0))
    dense = np.zeros((p, nfit.value))
    for m in range(nfit.value):
        for k in range(betacnt[m]):
            dense[betaidx[k] - 1, m] = beta[k + m * p]
    return b0[:nfit.value], dense, lamout[:nfit.value], niter.value, err.value


def lambda_path(X, y, tau, nlambda):
    """The computed sequence without its placeholder: λ_max, …, ratio·λ_max."""
    n, p = X.shape
    ratio = 0.01 if n > p else 0.05
    ys = y / robust_scale(y)
    b0, beta, lam, niter, err = call("cd", X, ys, tau, np.zeros(nlambda), np.full(nlambda, 0.01),
                                     1e-6, lminratio=ratio, lamonly=1)
    assert err == 0, err
    return lam


# ---------------------------------------------------------------- exact optimum

# With standardization the penalty acts on the coefficients of the scaled predictors, so on
# the caller's scale predictor j carries the weight sd_j (population standard deviation).
def penalty_weights(X):
    return X.std(axis=0)


def objective(X, y, tau, b0, b, lam):
    r = y - b0 - X @ b
    loss = np.mean(np.where(r >= 0, tau * r, (tau - 1) * r))
    return loss + lam * np.abs(b * penalty_weights(X)).sum()


def lp_optimum(X, y, tau, lam):
    n, p = X.shape
    w = lam * penalty_weights(X)
    c = np.concatenate([[0, 0], w, w, np.full(n, tau / n), np.full(n, (1 - tau) / n)])
    from scipy.sparse import hstack, identity, csr_matrix
    ones = csr_matrix(np.ones((n, 1)))
    Xs = csr_matrix(X)
    A = hstack([ones, -ones, Xs, -Xs, identity(n), -identity(n)]).tocsr()
    res = linprog(c, A_eq=A, b_eq=y, bounds=(0, None), method="highs")
    assert res.status == 0, res.message
    return res.fun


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
    tau = 0.5
    nlambda = 20 if QUICK else 50
    eps_grid = (1e-4, 1e-5) if QUICK else (1e-5, 3e-6, 1e-6)
    rows = []
    for name, (X, y) in problems():
        n, p = X.shape
        lam = lambda_path(X, y, tau, nlambda)
        s = robust_scale(y)
        # The objective on the caller's scale is s times the objective on y/s at the same λ.
        opt = np.array([lp_optimum(X, y / s, tau, l) for l in lam])
        for solver, label, rule in settings():
            for eps in eps_grid:
                t0 = time.perf_counter()
                b0, beta, lamout, niter, err = call(solver, X, y / s, tau, lam,
                                                    np.full(nlambda, rule(n)), eps,
                                                    epscd=(eps / 10) ** 2)
                elapsed = time.perf_counter() - t0
                gaps = [(objective(X, y / s, tau, b0[m], beta[:, m], lam[m]) - opt[m]) / opt[m]
                        for m in range(len(lamout))]
                rows.append((name, n, p, solver, label, eps, elapsed, niter, err,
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
