#!/usr/bin/python3
"""Independent check of both solvers through the shared library, called as R calls it.

Usage: /usr/bin/python3 test_reference.py /path/to/KESTAV.so

Every exported routine is called through ctypes with all arguments by reference. For small
random problems (tall and wide designs, correlated predictors, heavy-tailed noise, several
quantile levels, with and without intercept and scaling, some unpenalized predictors) every
stored fit of qraenet_ and qraenetv_ is compared, on the caller's scale, with the exact
optimum of the same objective:

    (1/n) sum_i rho_tau(y_i - b0 - x_i'beta) + lam sum_j w_j |beta_j| + (lam2/2) sum_j q_j beta_j^2

where w_j = pfl1_j * s_j and q_j = pfl2_j * s_j^2, s_j being the population standard
deviation of column j when the design is scaled (the penalty acts on the scaled
coefficients) and 1 otherwise. With lam2 = 0 the optimum is that of the linear program
solved by HiGHS; with lam2 > 0 the fit is certified by a duality gap: any u in
[tau - 1, tau]^n (with sum u = 0 when there is an intercept) gives the lower bound

    D(u) = (1/n) u'y - sum_j max(|a_j| - lam w_j, 0)^2 / (2 lam2 q_j),   a = X'u / n,

and the dual is maximized numerically. The eigenvalue qraenetv_ returns is checked against
numpy on the design prepared here from the definitions.
"""
import ctypes as C
import sys
import unittest

import numpy as np
from scipy.optimize import linprog, minimize

LIB = None

# Relative suboptimality allowed for a converged fit. With the tolerances below (eps = 1e-7
# absolute and relative, and for the first solver a coordinate-descent tolerance fine enough
# not to limit the ADMM accuracy) the largest measured gap over these cases is 1.4e-6; the
# bound leaves a margin for other platforms' rounding and stays far below what a wrong
# objective, penalty scale, intercept or conversion produces (1e-3 and more). A fit may
# undercut the reference only by the reference's own accuracy.
GAP_TOL = 1e-5
UNDERCUT_TOL = 1e-8
FIRST_LAMBDA = 9.9e30

EPS = 1e-7
EPSCD = 1e-20
MAXITER = 1000000
SIGMA_QRAENET = 0.05   # ADMM penalty of the first solver
SIGMA_QRAENETV = 2.0   # proximal weight s of the second solver (c = s / eigmax)


def dptr(a):
    return a.ctypes.data_as(C.POINTER(C.c_double))


def iptr(a):
    return a.ctypes.data_as(C.POINTER(C.c_int))


def run_solver(solver, X, y, tau, lam2, pfl1, pfl2, intflag, stdflag, nlambda=10,
               lminratio=0.05):
    """Calls qraenet_ (solver 1) or qraenetv_ (solver 2) and decodes the stored fits."""
    n, p = X.shape
    x = np.array(X, dtype=np.float64, order="F")  # column-major, as R passes it
    yy = np.ascontiguousarray(y, dtype=np.float64).copy()
    exclude = np.zeros(1, dtype=np.int32)
    f1 = np.ascontiguousarray(pfl1, dtype=np.float64).copy()
    f2 = np.ascontiguousarray(pfl2, dtype=np.float64).copy()
    lambdas = np.zeros(nlambda)
    eps = np.array([EPS, EPS])
    b0 = np.zeros(nlambda)
    beta = np.zeros(p * nlambda)
    betaidx = np.zeros(p, dtype=np.int32)
    betacnt = np.zeros(nlambda, dtype=np.int32)
    lamout = np.zeros(nlambda)
    sigma = np.full(nlambda, SIGMA_QRAENET if solver == 1 else SIGMA_QRAENETV)
    nfit, niter, errflag = C.c_int(0), C.c_int(0), C.c_int(0)
    lmr = C.c_double(lminratio)
    eigmax = C.c_double(0.0)
    I = lambda v: C.byref(C.c_int(v))
    D = lambda v: C.byref(C.c_double(v))
    common = [D(tau), D(lam2), I(n), I(p), dptr(x), dptr(yy), iptr(exclude), dptr(f1), dptr(f2),
              I(p), I(p), I(nlambda), C.byref(lmr), dptr(lambdas), dptr(eps), I(stdflag),
              I(intflag), I(MAXITER), C.byref(nfit), dptr(b0), dptr(beta), iptr(betaidx),
              iptr(betacnt), dptr(lamout), C.byref(niter), C.byref(errflag), dptr(sigma)]
    if solver == 1:
        LIB.qraenet_(*common, I(0), D(EPSCD), I(0))
    else:
        LIB.qraenetv_(*common, D(1.0), I(0), C.byref(eigmax), I(0))
    fits = []
    for m in range(nfit.value):
        b = np.zeros(p)
        for k in range(betacnt[m]):
            b[betaidx[k] - 1] = beta[k + m * p]
        fits.append((lamout[m], b0[m], b))
    return dict(errflag=errflag.value, nfit=nfit.value, niter=niter.value, fits=fits,
                eigmax=eigmax.value, x=x)


def run_path(solver, X, y, tau, pfl1, intflag, nlambda=8, lminratio=0.05):
    """The building blocks as a host calls them: chkvars_, then standardize_ and
    qraenetpath_ (solver 1) or normalize_ and qraenetvpath_ (solver 2), with scaling."""
    n, p = X.shape
    x = np.array(X, dtype=np.float64, order="F")
    yy = np.ascontiguousarray(y, dtype=np.float64).copy()
    usable = np.zeros(p, dtype=np.int32)
    xmean, xnorm, maj = np.zeros(p), np.zeros(p), np.zeros(p)
    f1 = np.ascontiguousarray(pfl1, dtype=np.float64).copy()
    f2 = np.ones(p)
    lambdas, eps = np.zeros(nlambda), np.array([EPS, EPS])
    b0, beta, lamout = np.zeros(nlambda), np.zeros(p * nlambda), np.zeros(nlambda)
    betaidx, betacnt = np.zeros(p, dtype=np.int32), np.zeros(nlambda, dtype=np.int32)
    sigma = np.full(nlambda, SIGMA_QRAENET if solver == 1 else SIGMA_QRAENETV)
    nfit, niter, errflag = C.c_int(0), C.c_int(0), C.c_int(0)
    lmr, eigmax = C.c_double(lminratio), C.c_double(0.0)
    I = lambda v: C.byref(C.c_int(v))
    D = lambda v: C.byref(C.c_double(v))
    LIB.chkvars_(I(n), I(p), dptr(x), iptr(usable))
    if solver == 1:
        LIB.standardize_(I(n), I(p), dptr(x), iptr(usable), I(1), I(intflag), dptr(xmean),
                         dptr(xnorm), dptr(maj))
    else:
        LIB.normalize_(I(n), I(p), dptr(x), iptr(usable), I(1), I(intflag), dptr(xmean),
                       dptr(xnorm), C.byref(eigmax), C.byref(errflag))
        assert errflag.value == 0
    common = [D(tau), D(0.0), I(n), I(p), dptr(x), dptr(yy), iptr(usable), dptr(f1), dptr(f2),
              I(p), I(p), I(nlambda), C.byref(lmr), dptr(lambdas), dptr(eps), I(MAXITER),
              C.byref(nfit), dptr(b0), dptr(beta), iptr(betaidx), iptr(betacnt), dptr(lamout),
              C.byref(niter), C.byref(errflag), I(intflag)]
    s_in = sigma.copy()
    if solver == 1:
        LIB.qraenetpath_(*common, dptr(sigma), I(0), dptr(maj), D(EPSCD), I(0))
    else:
        LIB.qraenetvpath_(*common, C.byref(eigmax), dptr(sigma), D(1.0), I(0), I(0))
    fits = []
    for m in range(nfit.value):
        b = np.zeros(p)
        for k in range(betacnt[m]):
            b[betaidx[k] - 1] = beta[k + m * p]
        fits.append((lamout[m], b0[m], b))
    return dict(errflag=errflag.value, nfit=nfit.value, fits=fits, x=x, usable=usable,
                xmean=xmean, xnorm=xnorm, maj=maj, eigmax=eigmax.value, sigma_in=s_in,
                sigma=sigma)


def scales(X, stdflag):
    return X.std(axis=0) if stdflag == 1 else np.ones(X.shape[1])


def check_loss(r, tau):
    return np.where(r >= 0, tau * r, (tau - 1) * r)


def objective(X, y, tau, lam, lam2, w, q, b0, b):
    val = check_loss(y - b0 - X @ b, tau).mean()
    pen = b != 0  # keeps lam = 9.9e30 harmless for coefficients at 0
    return val + lam * np.sum(w[pen] * np.abs(b[pen])) + 0.5 * lam2 * np.sum(q * b * b)


def lp_optimum(X, y, tau, lam, w, intflag, first):
    """Exact minimum for lam2 = 0 (linear program). At the first lambda value (9.9e30) the
    penalized coefficients are held at 0 and the loss alone is minimized."""
    n, p = X.shape
    pen = lam * w
    bounds_b = [(0, None)] * p
    if first:
        pen = np.zeros(p)
        bounds_b = [(0, 0) if w[j] > 0 else (0, None) for j in range(p)]
    k = 2 if intflag == 1 else 0
    cost = np.concatenate([np.zeros(k), pen, pen, np.full(n, tau / n), np.full(n, (1 - tau) / n)])
    blocks = ([np.ones((n, 1)), -np.ones((n, 1))] if k else []) + [X, -X, np.eye(n), -np.eye(n)]
    bounds = [(0, None)] * k + bounds_b + bounds_b + [(0, None)] * (2 * n)
    res = linprog(cost, A_eq=np.hstack(blocks), b_eq=y, bounds=bounds, method="highs")
    assert res.status == 0, res.message
    v = res.x
    b0 = v[0] - v[1] if k else 0.0
    b = v[k:k + p] - v[k + p:k + 2 * p]
    # The objective at the LP's own point, which is feasible whatever the LP's tolerances.
    return objective(X, y, tau, 0.0 if first else lam, 0.0, w, np.zeros(p), b0, b)


def dual_bound(X, y, tau, t, lam2, q, intflag, r0):
    """Largest dual value found, a lower bound of the optimum (lam2 > 0, all q_j > 0), for
    the L1 thresholds t_j = lam w_j (infinite for a coefficient held at 0)."""
    n = X.shape[0]
    h = lam2 * q

    def neg_dual(u):
        a = X.T @ u / n
        s = np.maximum(np.abs(a) - t, 0.0)
        val = u @ y / n - np.sum(s * s / (2 * h))
        grad = y / n - X @ (np.sign(a) * s / h) / n
        return -val, -grad

    u0 = np.where(r0 > 0, tau, tau - 1.0)
    cons = [{"type": "eq", "fun": lambda u: np.sum(u), "jac": lambda u: np.ones(n)}] \
        if intflag == 1 else []
    res = minimize(neg_dual, u0, jac=True, method="SLSQP", bounds=[(tau - 1, tau)] * n,
                   constraints=cons, options={"ftol": 1e-15, "maxiter": 2000})
    u = np.clip(res.x, tau - 1, tau)
    if intflag == 1:
        # Restore sum u = 0 exactly by moving the entries with the most room.
        for _ in range(3):
            excess = np.sum(u)
            room = (u - (tau - 1)) if excess > 0 else (tau - u)
            if room.sum() <= 0:
                break
            u = u - excess * room / room.sum()
        assert abs(np.sum(u)) < 1e-13
    return -neg_dual(u)[0]


def make_problem(rng, n, p, kind, noise):
    if kind == "correlated":
        rho = 0.8
        cov = rho ** np.abs(np.subtract.outer(np.arange(p), np.arange(p)))
        X = rng.normal(size=(n, p)) @ np.linalg.cholesky(cov).T
    else:
        X = rng.normal(size=(n, p))
    X = X * rng.uniform(0.5, 3.0, size=p) + rng.normal(scale=2.0, size=p)
    truth = np.zeros(p)
    truth[: min(3, p)] = [1.5, -1.0, 0.5][: min(3, p)]
    e = rng.standard_t(2, size=n) if noise == "heavy" else rng.normal(size=n)
    return X, 1.0 + X @ truth + e


# name, n, p, design, noise, tau, intflag, stdflag, lam2, pfl1 zero entries, lminratio
CASES = [
    ("tall", 40, 6, "normal", "normal", 0.5, 1, 1, 0.0, [], 0.05),
    ("tall-heavy", 40, 6, "normal", "heavy", 0.1, 1, 0, 0.0, [], 0.05),
    ("correlated", 50, 8, "correlated", "normal", 0.9, 1, 1, 0.0, [0], 0.05),
    ("wide", 15, 25, "normal", "normal", 0.5, 1, 1, 0.0, [], 0.2),
    ("wide-heavy", 12, 20, "correlated", "heavy", 0.9, 1, 0, 0.0, [3], 0.2),
    ("no-intercept", 30, 5, "normal", "normal", 0.3, 0, 1, 0.0, [], 0.05),
    ("no-intercept-raw", 30, 5, "correlated", "heavy", 0.1, 0, 0, 0.0, [1, 4], 0.05),
    ("ridge", 40, 6, "correlated", "normal", 0.5, 1, 1, 0.3, [], 0.05),
    ("ridge-no-intercept", 30, 5, "normal", "heavy", 0.9, 0, 1, 0.1, [2], 0.05),
]


class ReferenceTest(unittest.TestCase):
    worst = {}

    lowest = np.inf

    @classmethod
    def tearDownClass(cls):
        for key in sorted(cls.worst):
            gap, where = cls.worst[key]
            print(f"largest relative gap {key}: {gap:.2e} ({where})", file=sys.stderr)
        if cls.worst:
            print(f"smallest relative gap: {cls.lowest:.2e}", file=sys.stderr)

    def record(self, key, gap, where):
        if gap > self.worst.get(key, (-np.inf, ""))[0]:
            self.worst[key] = (gap, where)
        ReferenceTest.lowest = min(ReferenceTest.lowest, gap)

    def test_fits_are_optimal(self):
        for seed, case in enumerate(CASES):
            name, n, p, kind, noise, tau, intflag, stdflag, lam2, zeros, lmr = case
            rng = np.random.default_rng(100 + seed)
            X, y = make_problem(rng, n, p, kind, noise)
            pfl1 = np.ones(p)
            pfl1[zeros] = 0.0
            pfl2 = rng.uniform(0.5, 1.5, size=p)
            s = scales(X, stdflag)
            w, q = pfl1 * s, pfl2 * s * s
            for solver in (1, 2):
                with self.subTest(case=name, solver=solver):
                    out = run_solver(solver, X, y, tau, lam2, pfl1, pfl2, intflag, stdflag,
                                     lminratio=lmr)
                    self.assertEqual(out["errflag"], 0)
                    self.assertEqual(out["nfit"], 10)
                    self.assertEqual(out["fits"][0][0], FIRST_LAMBDA)
                    for m, (lam, b0, b) in enumerate(out["fits"]):
                        first = m == 0
                        if first:
                            self.assertTrue(np.all(b[w > 0] == 0.0))
                        value = objective(X, y, tau, 0.0 if first else lam, lam2, w, q, b0, b)
                        if lam2 == 0.0:
                            best = lp_optimum(X, y, tau, lam, w, intflag, first)
                        else:
                            t = np.where(w > 0, np.inf, 0.0) if first else lam * w
                            best = dual_bound(X, y, tau, t, lam2, q, intflag, y - b0 - X @ b)
                        gap = (value - best) / max(abs(best), 1e-12)
                        key = f"qraenet{'v' if solver == 2 else ''}_" + \
                            ("lam2>0 (duality gap)" if lam2 else "lam2=0 (LP)")
                        self.record(key, gap, f"{name}, fit {m + 1}")
                        self.assertLessEqual(gap, GAP_TOL, f"fit {m + 1}, lambda {lam}")
                        self.assertGreaterEqual(gap, -UNDERCUT_TOL, f"fit {m + 1} beats the optimum")

    def test_building_blocks(self):
        """Both path engines on a design prepared by the exported preparation routines: the
        fits are optimal for the prepared design, the preparation matches its definition."""
        rng = np.random.default_rng(5)
        X, y = make_problem(rng, 30, 5, "correlated", "heavy")
        X[:, 3] = 1.5  # constant: left out by chkvars_
        pfl1 = np.array([1.0, 0.0, 1.0, 1.0, 0.5])
        for solver in (1, 2):
            for intflag in (0, 1):
                with self.subTest(solver=solver, intflag=intflag):
                    out = run_path(solver, X, y, 0.3, pfl1, intflag)
                    self.assertEqual(out["errflag"], 0)
                    self.assertEqual(out["nfit"], 8)
                    np.testing.assert_array_equal(out["usable"], [1, 1, 1, 0, 1])
                    use = out["usable"] == 1
                    Z = X[:, use] - (X[:, use].mean(axis=0) if intflag else 0.0)
                    Z = Z / X[:, use].std(axis=0)
                    np.testing.assert_allclose(out["x"][:, use], Z, rtol=1e-12, atol=1e-12)
                    np.testing.assert_array_equal(out["x"][:, 3], X[:, 3])
                    if solver == 1:  # maj: sum of squares of the prepared columns
                        np.testing.assert_allclose(out["maj"][use], (Z * Z).sum(axis=0),
                                                   rtol=1e-12)
                    else:
                        G = np.hstack([np.ones((30, 1)), Z]) if intflag else Z
                        ev = np.linalg.eigvalsh(G.T @ G).max()
                        self.assertAlmostEqual(out["eigmax"] / ev, 1.0, delta=1e-11)
                        np.testing.assert_allclose(out["sigma"], out["sigma_in"] / out["eigmax"],
                                                   rtol=1e-15)
                    w = np.where(use, pfl1, 0.0)
                    xp = out["x"][:, use]
                    for m, (lam, b0, b) in enumerate(out["fits"]):
                        first = m == 0
                        bu = b[use]
                        value = objective(xp, y, 0.3, 0.0 if first else lam, 0.0, w[use],
                                          np.zeros(4), b0, bu)
                        best = lp_optimum(xp, y, 0.3, lam, w[use], intflag, first)
                        gap = (value - best) / abs(best)
                        self.record(f"path engine {solver}", gap, f"intflag {intflag}, fit {m + 1}")
                        self.assertLessEqual(gap, GAP_TOL)
                        self.assertGreaterEqual(gap, -UNDERCUT_TOL)
                        self.assertEqual(b[3], 0.0)

    def test_lmaxgram(self):
        for n, p in [(20, 4), (4, 20), (6, 6)]:
            rng = np.random.default_rng(n * p)
            A = np.array(rng.normal(size=(n, p)), order="F")
            eig, err = C.c_double(0.0), C.c_int(0)
            LIB.lmaxgram_(C.byref(C.c_int(n)), C.byref(C.c_int(p)), dptr(A), C.byref(eig),
                          C.byref(err))
            self.assertEqual(err.value, 0)
            expected = np.linalg.eigvalsh(A.T @ A).max()
            self.assertAlmostEqual(eig.value / expected, 1.0, delta=1e-12)

    def test_eigmax_of_prepared_design(self):
        for seed, (n, p, intflag, stdflag) in enumerate(
                [(30, 5, 1, 1), (30, 5, 0, 1), (30, 5, 1, 0), (8, 20, 1, 1), (6, 15, 0, 0)]):
            with self.subTest(n=n, p=p, intflag=intflag, stdflag=stdflag):
                rng = np.random.default_rng(7 + seed)
                X, y = make_problem(rng, n, p, "correlated", "normal")
                out = run_solver(2, X, y, 0.5, 0.0, np.ones(p), np.ones(p), intflag, stdflag,
                                 nlambda=3, lminratio=0.5)
                self.assertLessEqual(out["errflag"], 0)
                Z = X - X.mean(axis=0) if intflag == 1 else X.copy()
                if stdflag == 1:
                    Z = Z / X.std(axis=0)
                np.testing.assert_allclose(out["x"], Z, rtol=1e-12, atol=1e-12)
                if intflag == 1:
                    Z = np.hstack([np.ones((n, 1)), Z])
                expected = np.linalg.eigvalsh(Z.T @ Z).max()
                self.assertAlmostEqual(out["eigmax"] / expected, 1.0, delta=1e-11)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_reference.py /path/to/KESTAV.so")
    LIB = C.CDLL(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
