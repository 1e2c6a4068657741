"""Independent references for the R interface tests, solved by HiGHS through scipy.

Usage: qr_reference.py INPUT OUTPUT

INPUT holds problems separated by lines "---". A problem has one item per line, a name
followed by its values: mode (lp or kkt), n, p, tau, lambda, lam2, intercept (0/1), w1 (L1
weights, p), w2 (quadratic weights, p), y (n), x (n*p, column-major) and for kkt also r
(residuals, n), beta (p) and delta. OUTPUT gets one value per problem, one per line.

lp:  the exact minimum of the penalized check loss for lam2 = 0,
     (1/n) sum_i rho_tau(y_i - b0 - x_i'b) + lambda sum_j w1_j |b_j|,
     the linear program of kestav_py.reference.lp_solution. Value: the objective.
kkt: the smallest violation t of the optimality conditions of
     (1/n) sum_i rho_tau(r_i) + lambda sum_j w1_j |b_j| + lam2/2 sum_j w2_j b_j^2
     at the given fit, kestav_py.reference.kkt_violation with delta the band of residuals
     counted as zero. Value: t.
"""
import sys

import numpy as np

sys.dont_write_bytecode = True  # this folder is part of the R package's tests
from kestav_py.reference import kkt_violation, lp_solution  # noqa: E402


def read(path):
    problems, d = [], {}
    with open(path) as f:
        for line in f.read().splitlines() + ["---"]:
            w = line.split()
            if w == ["---"]:
                if d:
                    n, p = int(d["n"][0]), int(d["p"][0])
                    d["x"] = d["x"].reshape((p, n)).T
                    problems.append(d)
                d = {}
            elif w and w[0] == "mode":
                d["mode"] = w[1]
            elif w:
                d[w[0]] = np.array([float(v) for v in w[1:]])
    return problems


def solve(d):
    tau, lam, intercept = d["tau"][0], d["lambda"][0], d["intercept"][0] == 1
    if d["mode"] == "lp":
        return lp_solution(d["x"], d["y"], tau, lam, d["w1"], intercept).value
    return kkt_violation(d["x"], d["r"], d["beta"], tau, lam, d["lam2"][0], d["w1"], d["w2"],
                         intercept, d["delta"][0])


def main():
    inp, out = sys.argv[1:3]
    values = [solve(d) for d in read(inp)]
    with open(out, "w") as f:
        f.writelines("%.17g\n" % v for v in values)


if __name__ == "__main__":
    main()
