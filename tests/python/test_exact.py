#!/usr/bin/python3
"""Independent check of the extended path routine kestav_path_ with its crossover on.

Usage: /usr/bin/python3 test_exact.py /path/to/KESTAV.so

Every fit of a path is compared with the exact optimum of the same objective on the
caller's scale (w_j = pfl1_j s_j, q_j = pfl2_j s_j^2 with s_j the population standard
deviation of column j, as in test_reference.py): the LP optimum by HiGHS for lam2 = 0, a
QP optimum for lam2 > 0 (tests/testthat/kestav_py/reference.py). The routine's report is
held to what it claims:

  - a fit reported exact is the optimum: its objective is within 1e-9 (relative) of the
    LP optimum, 1e-8 of the QP's;
  - the certified gap of every fit is an upper bound of its true gap F - F*, up to the
    rounding of the objective (1e-12 relative): for lam2 > 0, F - P* with P* the QP's
    value (P* >= F*) is a lower bound of the true gap that the certified gap must reach;
  - the objective it reports is the objective of its fit.

Degenerate data (tied responses, duplicated rows and columns, n = p + 1, a lambda within
1e-10 of lambda_max) must never yield a wrong "exact".
"""
import os
import sys
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "testthat"))
from kestav_py import binding  # noqa: E402
from kestav_py.reference import lp_solution, objective, qp_solution  # noqa: E402

LIB = None
FIRST_LAMBDA = 9.9e30
EXACT_TOL = {False: 1e-9, True: 1e-8}  # relative, by lam2 > 0
ROUNDING = 1e-12
SIGMA = {"cd": 0.05, "linearized": 2.0}


def make_problem(rng, n, p, degenerate):
    X = rng.normal(size=(n, p)) * rng.uniform(0.5, 3.0, size=p) + rng.normal(size=p)
    y = 1.0 + X[:, 0] - 0.5 * X[:, min(1, p - 1)] + rng.standard_t(3, size=n)
    if degenerate == "ties":
        y = np.round(y)
    elif degenerate == "duplicated rows":
        X[1::4] = X[0::4][: len(X[1::4])]
        y[1::8] = y[0::8][: len(y[1::8])]
    elif degenerate == "duplicated columns":
        X[:, 1] = X[:, 0]
    elif degenerate == "integer design":
        X, y = np.round(X), np.round(y)
    return np.asfortranarray(X), y


# name, n, p, tau, lam2, intercept, standardize, degenerate
CASES = [
    ("tall", 60, 5, 0.5, 0.0, 1, 1, None),
    ("tau 0.9", 60, 5, 0.9, 0.0, 1, 1, None),
    ("wide", 20, 30, 0.5, 0.0, 1, 1, None),
    ("no intercept", 40, 4, 0.3, 0.0, 0, 1, None),
    ("unscaled", 40, 4, 0.25, 0.0, 1, 0, None),
    ("ties", 50, 4, 0.5, 0.0, 1, 1, "ties"),
    ("duplicated rows", 48, 4, 0.7, 0.0, 1, 1, "duplicated rows"),
    ("duplicated columns", 40, 4, 0.5, 0.0, 1, 1, "duplicated columns"),
    ("integer design", 40, 3, 0.5, 0.0, 1, 0, "integer design"),
    ("n = p + 1", 7, 6, 0.5, 0.0, 1, 1, None),
    ("elastic net", 40, 5, 0.5, 0.5, 1, 1, None),
    ("elastic net, tau 0.8", 40, 5, 0.8, 0.2, 1, 1, None),
]


def weights(X, standardize):
    return X.std(axis=0) if standardize else np.ones(X.shape[1])


def optimum(X, y, tau, lam, lam2, w, q, intercept, first):
    lam = np.inf if first else lam
    if lam2 == 0.0:
        sol = lp_solution(X, y, tau, lam, w, intercept)
        return objective(X, y, tau, sol.b0, sol.beta, 0.0 if first else lam, w)
    if first:  # the penalized coefficients are held at 0 and the quadratic term vanishes
        sol = lp_solution(X, y, tau, lam, w, intercept)
        return objective(X, y, tau, sol.b0, sol.beta, 0.0, w, lam2, q)
    return qp_solution(X, y, tau, lam, lam2, w, q, intercept).value


class ExactTest(unittest.TestCase):
    def check_path(self, ext, X, y, tau, lam2, intercept, standardize):
        s = weights(X, standardize)
        w, q = s, s * s
        quadratic = lam2 > 0
        for m, (lam, b0, b) in enumerate(ext.path.fits()):
            first = lam == FIRST_LAMBDA
            F = objective(X, y, tau, b0, b, 0.0 if first else lam, w, lam2, q)
            best = optimum(X, y, tau, lam, lam2, w, q, intercept == 1, first)
            scale = max(abs(best), 1e-12)
            where = f"fit {m + 1}, lambda {lam:.6g}"
            self.assertAlmostEqual(ext.objective[m], F, delta=1e-9 * max(abs(F), 1e-12),
                                   msg=f"{where}: reported objective")
            if ext.exact[m]:
                self.assertLessEqual(abs(F - best), EXACT_TOL[quadratic] * scale,
                                     f"{where}: exact but not optimal")
            if not np.isnan(ext.gap[m]):
                self.assertGreaterEqual(ext.gap[m], (F - best) - ROUNDING * scale,
                                        f"{where}: certified gap below the true gap")

    def test_fits_and_certificates(self):
        exact = total = 0
        for seed, (name, n, p, tau, lam2, icpt, std, degenerate) in enumerate(CASES):
            rng = np.random.default_rng(500 + seed)
            X, y = make_problem(rng, n, p, degenerate)
            for solver in ("cd", "linearized"):
                with self.subTest(case=name, solver=solver):
                    ext = binding.extended_path(LIB, solver, X, y, tau, sigma=SIGMA[solver],
                                                eps=1e-7, lam2=lam2, nlambda=10,
                                                lminratio=0.05 if n > p else 0.2,
                                                stdflag=std, intflag=icpt, epscd=1e-16)
                    self.assertEqual(ext.path.errflag, 0)
                    self.assertEqual(ext.path.nfit, 10)
                    self.check_path(ext, X, y, tau, lam2, icpt, std)
                    if lam2 == 0.0:
                        exact += int(ext.exact.sum())
                        total += ext.path.nfit
        # The crossover is what makes the fits exact: on these small problems it certifies
        # (nearly) every fit without a quadratic penalty.
        self.assertGreaterEqual(exact, 0.9 * total, f"{exact} of {total} fits exact")

    def test_lambda_next_to_lambda_max(self):
        """A dual value at its bound: lambda_max (1 +- 1e-10), the caller's lambdas."""
        rng = np.random.default_rng(7)
        X, y = make_problem(rng, 50, 4, None)
        for solver in ("cd", "linearized"):
            with self.subTest(solver=solver):
                probe = binding.extended_path(LIB, solver, X, y, 0.5, sigma=SIGMA[solver],
                                              eps=1e-7, nlambda=2, lminratio=0.5, lamonly=1)
                lmax = probe.info["lambda_max"]
                self.assertGreater(lmax, 0.0)
                lambdas = lmax * np.array([1 + 1e-10, 1 - 1e-10, 0.5])
                ext = binding.extended_path(LIB, solver, X, y, 0.5, sigma=SIGMA[solver],
                                            eps=1e-7, lambdas=lambdas, epscd=1e-16)
                self.assertEqual(ext.path.errflag, 0)
                self.check_path(ext, X, y, 0.5, 0.0, 1, 1)
                # At lambda_max and above every penalized coefficient is 0.
                self.assertTrue(np.all(ext.path.beta[:, 0] == 0.0))

    def test_extensions_off_is_the_entry_point(self):
        """Crossover off: the fits of qraenet_ and qraenetv_, bit for bit."""
        rng = np.random.default_rng(11)
        X, y = make_problem(rng, 40, 5, None)
        for solver in ("cd", "linearized"):
            with self.subTest(solver=solver):
                ext = binding.extended_path(LIB, solver, X, y, 0.4, sigma=SIGMA[solver],
                                            eps=1e-6, nlambda=6, lminratio=0.05,
                                            crossover=0)
                plain = binding.fit_path(LIB, solver, X, y, 0.4, sigma=SIGMA[solver],
                                         eps=1e-6, nlambda=6, lminratio=0.05)
                self.assertEqual(ext.path.nfit, plain.nfit)
                self.assertTrue(np.array_equal(ext.path.b0, plain.b0))
                self.assertTrue(np.array_equal(ext.path.beta, plain.beta))
                self.assertFalse(ext.exact.any())


if __name__ == "__main__":
    LIB = binding.Library(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
