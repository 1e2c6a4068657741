"""Independent references for the R interface tests, solved by HiGHS through scipy.

Usage: qr_reference.py INPUT OUTPUT

INPUT holds problems separated by lines "---". A problem has one item per line, a name
followed by its values: mode (lp or kkt), n, p, tau, lambda, lam2, intercept (0/1), w1 (L1
weights, p), w2 (quadratic weights, p), y (n), x (n*p, column-major) and for kkt also r
(residuals, n), beta (p) and delta. OUTPUT gets one value per problem, one per line.

lp: the exact minimum of the penalized check loss for lam2 = 0,
    (1/n) sum_i rho_tau(y_i - b0 - x_i'b) + lambda sum_j w1_j |b_j|,
    written as a linear program in b0, b = bp - bm, u = up - um. Value: the objective.
kkt: the smallest violation t of the optimality conditions of
    (1/n) sum_i rho_tau(r_i) + lambda sum_j w1_j |b_j| + lam2/2 sum_j w2_j b_j^2
    at the given fit, over the subgradients g_i of the check loss (g_i = tau for r_i > delta,
    tau - 1 for r_i < -delta, free in [tau - 1, tau] otherwise):
      |sum_i g_i| / n <= t                                         (intercept)
      |-(1/n) sum_i g_i x_ij + lambda w1_j sign(b_j) + lam2 w2_j b_j| <= t   (b_j != 0)
      |(1/n) sum_i g_i x_ij| <= lambda w1_j + t                            (b_j == 0)
    Value: t.
"""
import sys

import numpy as np
from scipy.optimize import linprog


def read(path):
    problems, d = [], {}
    with open(path) as f:
        for line in f.read().splitlines() + ["---"]:
            w = line.split()
            if w == ["---"]:
                if d:
                    n, p = int(d["n"][0]), int(d["p"][0])
                    d["x"] = d["x"].reshape((p, n)).T
                    problems.append((d, n, p))
                d = {}
            elif w and w[0] == "mode":
                d["mode"] = w[1]
            elif w:
                d[w[0]] = np.array([float(v) for v in w[1:]])
    return problems


def lp(d, n, p):
    tau, lam = d["tau"][0], d["lambda"][0]
    # variables: b0 (free or fixed at 0), bp (p), bm (p), up (n), um (n)
    c = np.concatenate([[0.0], lam * d["w1"], lam * d["w1"],
                        np.full(n, tau / n), np.full(n, (1 - tau) / n)])
    a = np.hstack([np.ones((n, 1)), d["x"], -d["x"], np.eye(n), -np.eye(n)])
    b0_bounds = (None, None) if d["intercept"][0] == 1 else (0, 0)
    bounds = [b0_bounds] + [(0, None)] * (2 * p + 2 * n)
    res = linprog(c, A_eq=a, b_eq=d["y"], bounds=bounds, method="highs")
    if res.status != 0:
        raise SystemExit("LP failed: " + res.message)
    return res.fun


def kkt(d, n, p):
    tau, lam, lam2 = d["tau"][0], d["lambda"][0], d["lam2"][0]
    r, beta, delta, x = d["r"], d["beta"], d["delta"][0], d["x"]
    free = np.abs(r) <= delta
    g_fixed = np.where(r > 0, tau, tau - 1.0)
    g_fixed[free] = 0.0
    k = int(free.sum())
    # variables: the free g_i, then t; minimise t
    c = np.zeros(k + 1)
    c[-1] = 1.0
    rows, rhs = [], []

    def bound_abs(coef, const, slack):
        # |coef . g_free + const| <= slack + t
        rows.append(np.concatenate([coef, [-1.0]]))
        rhs.append(slack - const)
        rows.append(np.concatenate([-coef, [-1.0]]))
        rhs.append(slack + const)

    if d["intercept"][0] == 1:
        bound_abs(np.ones(k) / n, g_fixed.sum() / n, 0.0)
    for j in range(p):
        corr = x[free, j] / n
        const = x[:, j] @ g_fixed / n
        if beta[j] != 0:
            shift = lam * d["w1"][j] * np.sign(beta[j]) + lam2 * d["w2"][j] * beta[j]
            bound_abs(corr, const - shift, 0.0)
        else:
            bound_abs(corr, const, lam * d["w1"][j])
    bounds = [(tau - 1.0, tau)] * k + [(0, None)]
    res = linprog(c, A_ub=np.array(rows), b_ub=np.array(rhs), bounds=bounds, method="highs")
    if res.status != 0:
        raise SystemExit("LP failed: " + res.message)
    return res.fun


def main():
    inp, out = sys.argv[1:3]
    values = [lp(d, n, p) if d["mode"] == "lp" else kkt(d, n, p) for d, n, p in read(inp)]
    with open(out, "w") as f:
        f.writelines("%.17g\n" % v for v in values)


if __name__ == "__main__":
    main()
