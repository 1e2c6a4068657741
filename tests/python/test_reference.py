#!/usr/bin/python3
"""Independent check of both solvers through the shared library, called as R calls it.

Usage: /usr/bin/python3 test_reference.py /path/to/KESTAV.so

Every exported routine is called through ctypes with all arguments by reference (the binding
and the references are the shared modules of tests/testthat/kestav_py). For small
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
numpy on the design prepared here from the definitions, and the binding's parameter lists
against include/kestav.h.
"""
import os
import re
import sys
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # the shared modules' folder ships with the R package
sys.path.insert(0, os.path.join(HERE, "..", "testthat"))
from kestav_py import binding  # noqa: E402
from kestav_py.reference import dual_bound, lp_solution, objective  # noqa: E402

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
# ADMM penalty of the first solver; proximal weight s of the second (c = s / eigmax).
SIGMA = {"cd": 0.05, "linearized": 2.0}
SOLVERS = ("cd", "linearized")


def run_solver(solver, X, y, tau, lam2, pfl1, pfl2, intflag, stdflag, nlambda=10,
               lminratio=0.05):
    """Calls qraenet_ ("cd") or qraenetv_ ("linearized") on a computed sequence."""
    return binding.fit_path(LIB, solver, X, y, tau, sigma=SIGMA[solver], eps=EPS, lam2=lam2,
                            nlambda=nlambda, lminratio=lminratio, pfl1=pfl1, pfl2=pfl2,
                            stdflag=stdflag, intflag=intflag, maxiter=MAXITER, epscd=EPSCD)


def run_path(solver, X, y, tau, pfl1, intflag, nlambda=8, lminratio=0.05):
    """The building blocks as a host calls them: chkvars_, then standardize_ and
    qraenetpath_ ("cd") or normalize_ and qraenetvpath_ ("linearized"), with scaling.
    The path's out holds the arrays shared along the way as the engine left them."""
    usable = binding.chkvars(LIB, X)
    prepare = binding.standardize if solver == "cd" else binding.normalize
    prep = prepare(LIB, X, usable, 1, intflag)
    if solver == "linearized":
        assert prep.errflag == 0
    path = binding.engine_path(LIB, solver, prep.x, y, usable, tau, sigma=SIGMA[solver],
                               eps=EPS, prepared=prep, nlambda=nlambda, lminratio=lminratio,
                               pfl1=pfl1, intflag=intflag, maxiter=MAXITER, epscd=EPSCD)
    return path


def scales(X, stdflag):
    return X.std(axis=0) if stdflag == 1 else np.ones(X.shape[1])


def lp_optimum(X, y, tau, lam, w, intflag, first):
    """Exact minimum for lam2 = 0. At the first lambda value (9.9e30) the penalized
    coefficients are held at 0 and the loss alone is minimized. The value is the objective
    at the LP's own point, which is feasible whatever the LP's tolerances."""
    sol = lp_solution(X, y, tau, np.inf if first else lam, w, intflag == 1)
    return objective(X, y, tau, sol.b0, sol.beta, 0.0 if first else lam, w)


def header_prototypes():
    """(name, [(type, parameter)]) of every routine declared in include/kestav.h."""
    with open(os.path.join(HERE, "..", "..", "include", "kestav.h")) as f:
        text = f.read()
    return {name: re.findall(r"(int|double|char)\s*\*\s*(\w+)", params)
            for name, params in re.findall(r"void\s+(\w+)\s*\(([^)]*)\)\s*;", text)}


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
            for solver in SOLVERS:
                with self.subTest(case=name, solver=solver):
                    path = run_solver(solver, X, y, tau, lam2, pfl1, pfl2, intflag, stdflag,
                                      lminratio=lmr)
                    self.assertEqual(path.errflag, 0)
                    self.assertEqual(path.nfit, 10)
                    self.assertEqual(path.lamout[0], FIRST_LAMBDA)
                    for m, (lam, b0, b) in enumerate(path.fits()):
                        first = m == 0
                        if first:
                            self.assertTrue(np.all(b[w > 0] == 0.0))
                        value = objective(X, y, tau, b0, b, 0.0 if first else lam, w, lam2, q)
                        if lam2 == 0.0:
                            best = lp_optimum(X, y, tau, lam, w, intflag, first)
                        else:
                            t = np.where(w > 0, np.inf, 0.0) if first else lam * w
                            best = dual_bound(X, y, tau, t, lam2, q, intflag == 1,
                                              y - b0 - X @ b)
                        gap = (value - best) / max(abs(best), 1e-12)
                        key = binding.SOLVERS[solver][0] + \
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
        for solver in SOLVERS:
            for intflag in (0, 1):
                with self.subTest(solver=solver, intflag=intflag):
                    path = run_path(solver, X, y, 0.3, pfl1, intflag)
                    out = path.out
                    self.assertEqual(path.errflag, 0)
                    self.assertEqual(path.nfit, 8)
                    np.testing.assert_array_equal(out.usable, [1, 1, 1, 0, 1])
                    use = out.usable == 1
                    Z = X[:, use] - (X[:, use].mean(axis=0) if intflag else 0.0)
                    Z = Z / X[:, use].std(axis=0)
                    np.testing.assert_allclose(out.x[:, use], Z, rtol=1e-12, atol=1e-12)
                    np.testing.assert_array_equal(out.x[:, 3], X[:, 3])
                    if solver == "cd":  # maj: sum of squares of the prepared columns
                        np.testing.assert_allclose(out.maj[use], (Z * Z).sum(axis=0),
                                                   rtol=1e-12)
                    else:
                        G = np.hstack([np.ones((30, 1)), Z]) if intflag else Z
                        ev = np.linalg.eigvalsh(G.T @ G).max()
                        self.assertAlmostEqual(out.eigmax / ev, 1.0, delta=1e-11)
                        np.testing.assert_allclose(out.sigma,
                                                   SIGMA[solver] / out.eigmax, rtol=1e-15)
                    w = np.where(use, pfl1, 0.0)
                    xp = out.x[:, use]
                    for m, (lam, b0, b) in enumerate(path.fits()):
                        first = m == 0
                        value = objective(xp, y, 0.3, b0, b[use], 0.0 if first else lam, w[use])
                        best = lp_optimum(xp, y, 0.3, lam, w[use], intflag, first)
                        gap = (value - best) / abs(best)
                        self.record(f"path engine {binding.SOLVERS[solver][1]}", gap,
                                    f"intflag {intflag}, fit {m + 1}")
                        self.assertLessEqual(gap, GAP_TOL)
                        self.assertGreaterEqual(gap, -UNDERCUT_TOL)
                        self.assertEqual(b[3], 0.0)

    def test_lmaxgram(self):
        for n, p in [(20, 4), (4, 20), (6, 6)]:
            rng = np.random.default_rng(n * p)
            A = np.array(rng.normal(size=(n, p)), order="F")
            eig, err = binding.lmaxgram(LIB, A)
            self.assertEqual(err, 0)
            expected = np.linalg.eigvalsh(A.T @ A).max()
            self.assertAlmostEqual(eig / expected, 1.0, delta=1e-12)

    def test_eigmax_of_prepared_design(self):
        for seed, (n, p, intflag, stdflag) in enumerate(
                [(30, 5, 1, 1), (30, 5, 0, 1), (30, 5, 1, 0), (8, 20, 1, 1), (6, 15, 0, 0)]):
            with self.subTest(n=n, p=p, intflag=intflag, stdflag=stdflag):
                rng = np.random.default_rng(7 + seed)
                X, y = make_problem(rng, n, p, "correlated", "normal")
                path = run_solver("linearized", X, y, 0.5, 0.0, np.ones(p), np.ones(p),
                                  intflag, stdflag, nlambda=3, lminratio=0.5)
                self.assertLessEqual(path.errflag, 0)
                Z = X - X.mean(axis=0) if intflag == 1 else X.copy()
                if stdflag == 1:
                    Z = Z / X.std(axis=0)
                np.testing.assert_allclose(path.out.x, Z, rtol=1e-12, atol=1e-12)
                if intflag == 1:
                    Z = np.hstack([np.ones((n, 1)), Z])
                expected = np.linalg.eigvalsh(Z.T @ Z).max()
                self.assertAlmostEqual(path.out.eigmax / expected, 1.0, delta=1e-11)

    def test_binding_follows_the_header(self):
        """Every routine of include/kestav.h is bound with its parameters in order, each of
        its declared type, and the library exports all of them."""
        declared = header_prototypes()
        self.assertEqual(set(declared), set(binding.PROTOTYPES) | set(binding.EXTENDED_PROTOTYPES))
        for name, params in declared.items():
            with self.subTest(routine=name):
                bound = binding.parse_prototype({**binding.PROTOTYPES,
                                                 **binding.EXTENDED_PROTOTYPES}[name])
                self.assertEqual([(p.dtype, p.name) for p in bound],
                                 [({"int": np.int32, "double": np.float64,
                                    "char": np.uint8}[t], n)
                                  for t, n in params])
                self.assertIn(name, LIB.routines)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_reference.py /path/to/KESTAV.so")
    LIB = binding.Library(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
