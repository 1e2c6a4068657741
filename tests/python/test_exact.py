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

With observation weights v (loss (1/V) sum_i v_i rho_tau, predictors scaled by their
weighted standard deviation) the same holds against the weighted LP and QP, and two
identities hold that need no optimizer: integer weights fit what the design with each row
repeated v_i times fits, and a zero weight fits what the design without that row fits.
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


def penalty_scales(X, standardize, obs=None):
    """The scale s_j the routine divides column j by: its population standard deviation,
    weighted by the observation weights obs (normalized to sum 1) when there are any."""
    if not standardize:
        return np.ones(X.shape[1])
    if obs is None:
        return X.std(axis=0)
    v = obs / obs.sum()
    mean = v @ X
    return np.sqrt(v @ (X - mean) ** 2)


def optimum(X, y, tau, lam, lam2, w, q, intercept, first, obs=None):
    lam = np.inf if first else lam
    if lam2 == 0.0:
        sol = lp_solution(X, y, tau, lam, w, intercept, obs)
        return objective(X, y, tau, sol.b0, sol.beta, 0.0 if first else lam, w, weights=obs)
    if first:  # the penalized coefficients are held at 0 and the quadratic term vanishes
        sol = lp_solution(X, y, tau, lam, w, intercept, obs)
        return objective(X, y, tau, sol.b0, sol.beta, 0.0, w, lam2, q, obs)
    return qp_solution(X, y, tau, lam, lam2, w, q, intercept, obs).value


class PathChecks(unittest.TestCase):
    """What every fit of a path is held to (the module's docstring)."""

    def check_path(self, ext, X, y, tau, lam2, intercept, standardize, obs=None):
        s = penalty_scales(X, standardize, obs)
        w, q = s, s * s
        quadratic = lam2 > 0
        for m, (lam, b0, b) in enumerate(ext.path.fits()):
            first = lam == FIRST_LAMBDA
            F = objective(X, y, tau, b0, b, 0.0 if first else lam, w, lam2, q, obs)
            best = optimum(X, y, tau, lam, lam2, w, q, intercept == 1, first, obs)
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
            if ext.exact[m]:
                self.assertLessEqual(ext.gap[m], 1e-9 * max(abs(F), 1e-6 * np.abs(y).mean()),
                                     f"{where}: exact with a gap above its tolerance")



class ExactTest(PathChecks):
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


def weighted_problem(rng, n, p, zeros):
    """A problem of make_problem with weights: reals in [0.2, 3] and about a fifth of them 0
    when zeros is set (observation 0 keeps a positive weight)."""
    X, y = make_problem(rng, n, p, None)
    v = rng.uniform(0.2, 3.0, size=n)
    if zeros:
        v[1:][rng.uniform(size=n - 1) < 0.2] = 0.0
    return X, y, v


def run(solver, X, y, tau, lam2=0.0, obs=None, **kw):
    kw.setdefault("nlambda", 8)
    kw.setdefault("lminratio", 0.05)
    return binding.extended_path(LIB, solver, X, y, tau, sigma=SIGMA[solver], eps=1e-7,
                                 lam2=lam2, epscd=1e-16, weights=obs, **kw)


class WeightedTest(PathChecks):
    """kestav_path_ with observation weights, both solvers, with and without lam2."""

    def test_weighted_fits_are_the_weighted_optimum(self):
        # name, n, p, tau, lam2, intercept, standardize, zero weights
        cases = [
            ("tall", 50, 4, 0.5, 0.0, 1, 1, False),
            ("zeros, tau 0.8", 50, 4, 0.8, 0.0, 1, 1, True),
            ("zeros, no intercept", 40, 3, 0.3, 0.0, 0, 1, True),
            ("zeros, unscaled", 40, 3, 0.5, 0.0, 1, 0, True),
            ("wide, zeros", 18, 24, 0.5, 0.0, 1, 1, True),
            ("elastic net, zeros", 40, 4, 0.5, 0.3, 1, 1, True),
        ]
        exact = total = 0
        for seed, (name, n, p, tau, lam2, icpt, std, zeros) in enumerate(cases):
            X, y, v = weighted_problem(np.random.default_rng(900 + seed), n, p, zeros)
            # Working sets (screen) check their predictors with the weighted dual point.
            for solver, screen in (("cd", 0), ("linearized", 0), ("cd", 1)):
                with self.subTest(case=name, solver=solver, screen=screen):
                    ext = run(solver, X, y, tau, lam2, v, stdflag=std, intflag=icpt,
                              lminratio=0.05 if n > p else 0.2, screen=screen)
                    self.assertEqual(ext.path.errflag, 0)
                    self.assertEqual(ext.path.nfit, 8)
                    self.check_path(ext, X, y, tau, lam2, icpt, std, v)
                    if lam2 == 0.0:
                        exact += int(ext.exact.sum())
                        total += ext.path.nfit
        self.assertGreaterEqual(exact, 0.9 * total, f"{exact} of {total} weighted fits exact")

    def test_weighted_admm_without_the_crossover(self):
        """ADMM alone (its proximal step carries the weights) reaches the weighted optimum
        to its tolerance: 1e-5 relative, as the plain solvers' reference check allows."""
        X, y, v = weighted_problem(np.random.default_rng(77), 40, 4, True)
        for solver in ("cd", "linearized"):
            with self.subTest(solver=solver):
                ext = run(solver, X, y, 0.7, 0.0, v, crossover=0, nlambda=6)
                self.assertEqual(ext.path.errflag, 0)
                s = penalty_scales(X, True, v)
                for m, (lam, b0, b) in enumerate(ext.path.fits()):
                    first = lam == FIRST_LAMBDA
                    F = objective(X, y, 0.7, b0, b, 0.0 if first else lam, s, weights=v)
                    best = optimum(X, y, 0.7, lam, 0.0, s, s * s, True, first, v)
                    self.assertLessEqual(F - best, 1e-5 * abs(best), f"fit {m + 1}")
                    self.assertGreaterEqual(F - best, -1e-9 * abs(best), f"fit {m + 1}")

    def assert_same_fits(self, a, b, what):
        """Two paths of the same problem written differently (a weighted): the same
        lambdas; where both fits are exact the same objective and coefficients, and where
        only a's is, b's objective above it by no more than b's certified gap. (The
        elastic-net polish does not certify designs with repeated rows, whose optimality
        system is singular; the weighted form of the same problem has no such rows.)"""
        self.assertEqual((a.path.errflag, a.path.nfit), (b.path.errflag, b.path.nfit), what)
        np.testing.assert_allclose(a.path.lamout[1:a.path.nfit], b.path.lamout[1:b.path.nfit],
                                   rtol=1e-10, err_msg=what)
        self.assertTrue(a.exact.all(), f"{what}: a weighted fit is not exact")
        for m in np.flatnonzero(~b.exact):
            above = b.objective[m] - a.objective[m]
            rounding = ROUNDING * abs(a.objective[m])
            self.assertGreaterEqual(above, -rounding, f"{what}: fit {m + 1} below the optimum")
            self.assertLessEqual(above, b.gap[m] + rounding, f"{what}: fit {m + 1} beyond its gap")
        both = a.exact & b.exact
        self.assertGreaterEqual(both.sum(), 1, what)
        np.testing.assert_allclose(a.objective[both], b.objective[both], rtol=1e-9,
                                   err_msg=what)
        scale = 1e-7 * (1.0 + np.abs(a.path.beta).max())
        np.testing.assert_allclose(a.path.beta[:, both], b.path.beta[:, both], atol=scale,
                                   err_msg=what)
        np.testing.assert_allclose(a.path.b0[both], b.path.b0[both], atol=scale, err_msg=what)

    def test_integer_weights_repeat_rows(self):
        rng = np.random.default_rng(31)
        X, y = make_problem(rng, 30, 4, None)
        counts = rng.integers(1, 4, size=30)
        # A quantile of n_rep tau observations, not an integer count: the intercept of the
        # first fit is then unique.
        self.assertNotEqual(counts.sum() * 0.37 % 1.0, 0.0)
        Xr, yr = np.asfortranarray(np.repeat(X, counts, axis=0)), np.repeat(y, counts)
        for lam2 in (0.0, 0.2):
            for solver in ("cd", "linearized"):
                what = f"{solver}, lam2 {lam2}"
                with self.subTest(what):
                    weighted = run(solver, X, y, 0.37, lam2, counts.astype(float))
                    repeated = run(solver, Xr, yr, 0.37, lam2)
                    self.assert_same_fits(weighted, repeated, what)
                    self.assertAlmostEqual(weighted.info["lambda_max"],
                                           repeated.info["lambda_max"], delta=1e-12)

    def test_zero_weight_removes_the_row(self):
        rng = np.random.default_rng(47)
        X, y = make_problem(rng, 40, 4, None)
        v = np.ones(40)
        v[[3, 9, 10, 25, 33]] = 0.0
        keep = v > 0
        # What the left-out rows hold must not matter: move them far away.
        X[~keep] *= 10.0
        y[~keep] = 1e3
        for lam2 in (0.0, 0.2):
            for solver in ("cd", "linearized"):
                what = f"{solver}, lam2 {lam2}"
                with self.subTest(what):
                    weighted = run(solver, X, y, 0.55, lam2, v)
                    removed = run(solver, np.asfortranarray(X[keep]), y[keep], 0.55, lam2)
                    self.assert_same_fits(weighted, removed, what)

    def test_weights_without_the_switch_are_not_read(self):
        """The binding passes NaN weights when weights is None; a fit of NaN weights would
        be refused (9999)."""
        X, y, _ = weighted_problem(np.random.default_rng(5), 30, 3, False)
        for solver in ("cd", "linearized"):
            self.assertEqual(run(solver, X, y, 0.5).path.errflag, 0)


if __name__ == "__main__":
    LIB = binding.Library(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
