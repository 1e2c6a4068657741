"""Exact references for penalized linear quantile regression, computed with scipy.

The problem, for a design X (n x p), response y, quantile level tau:

    F(b0, b) = (1/n) sum_i rho_tau(y_i - b0 - x_i'b) + lam sum_j w_j |b_j|
               + (lam2/2) sum_j q_j b_j^2,        rho_tau(r) = r (tau - [r < 0]),

with b0 free, or held at 0 without an intercept, and weights w_j >= 0 (0 leaves b_j
unpenalized), q_j >= 0. With observation weights v_i >= 0 (the keyword `weights`) the loss
is (1/V) sum_i v_i rho_tau(...), V = sum_i v_i: the LP's costs of up_i and um_i are scaled
by v_i / V instead of 1/n.

lp_solution   lam2 = 0: the exact minimum, the linear program
                  min  lam w'(bp + bm) + (tau/n) 1'up + ((1 - tau)/n) 1'um
                  s.t. b0 1 + X (bp - bm) + up - um = y,   bp, bm, up, um >= 0,
              solved by HiGHS (scipy.optimize.linprog). lam = inf is the limit of the path's
              first value: the penalized coefficients are held at 0, the rest are free.
dual_bound    lam2 > 0, all q_j > 0: a lower bound of the minimum. Any u in [tau - 1, tau]^n,
              with sum u = 0 when there is an intercept, gives
                  D(u) = (1/n) u'y - sum_j max(|a_j| - t_j, 0)^2 / (2 lam2 q_j),   a = X'u/n,
              t_j = lam w_j; the dual is maximized numerically (SLSQP).
kkt_violation the smallest violation t of the optimality conditions of F at a given fit,
              over the subgradients g_i of the check loss (tau where r_i > delta, tau - 1
              where r_i < -delta, free in [tau - 1, tau] otherwise), a linear program:
                  |sum_i g_i| / n <= t                                           (intercept)
                  |-(1/n) sum_i g_i x_ij + lam w_j sign(b_j) + lam2 q_j b_j| <= t  (b_j != 0)
                  |(1/n) sum_i g_i x_ij| <= lam w_j + t                           (b_j == 0)
"""
from dataclasses import dataclass

import numpy as np
from scipy import sparse
from scipy.optimize import linprog, minimize


def check_loss(r, tau):
    return np.where(r >= 0, tau * r, (tau - 1) * r)


def _loss_weights(n, weights):
    """v_i / V per observation: 1/n each without weights."""
    if weights is None:
        return np.full(n, 1.0 / n)
    v = np.asarray(weights, dtype=float)
    return v / v.sum()


def objective(X, y, tau, b0, b, lam, w=None, lam2=0.0, q=None, weights=None):
    """F(b0, b); w defaults to 1, q to 1. Only nonzero coefficients enter the L1 term, so
    the path's first value (9.9e30) is harmless for the coefficients it holds at 0."""
    p = X.shape[1]
    w = np.ones(p) if w is None else np.asarray(w, dtype=float)
    q = np.ones(p) if q is None else np.asarray(q, dtype=float)
    pen = b != 0
    loss = check_loss(y - b0 - X @ b, tau)
    loss = loss.mean() if weights is None else _loss_weights(len(y), weights) @ loss
    value = loss + lam * np.sum(w[pen] * np.abs(b[pen]))
    return value + 0.5 * lam2 * np.sum(q * b * b) if lam2 else value


@dataclass
class LPSolution:
    value: float    # the LP's optimal value
    b0: float
    beta: np.ndarray


def lp_solution(X, y, tau, lam, w=None, intercept=True, weights=None):
    """The minimum of F for lam2 = 0 (the linear program above) and its minimizer."""
    n, p = X.shape
    v = _loss_weights(n, weights)
    w = np.ones(p) if w is None else np.asarray(w, dtype=float)
    k = 1 if intercept else 0
    if np.isinf(lam):
        cost_b = np.zeros(p)
        bounds_b = [(0, 0) if wj > 0 else (0, None) for wj in w]
    else:
        cost_b = lam * w
        bounds_b = [(0, None)] * p
    c = np.concatenate([np.zeros(k), cost_b, cost_b, tau * v, (1 - tau) * v])
    Xs, eye = sparse.csc_matrix(X), sparse.identity(n, format="csc")
    blocks = ([sparse.csc_matrix(np.ones((n, 1)))] if k else []) + [Xs, -Xs, eye, -eye]
    bounds = [(None, None)] * k + bounds_b + bounds_b + [(0, None)] * (2 * n)
    res = linprog(c, A_eq=sparse.hstack(blocks, format="csc"), b_eq=y, bounds=bounds,
                  method="highs")
    if res.status != 0:
        raise RuntimeError(f"LP failed at lambda {lam}: {res.message}")
    v = res.x
    return LPSolution(res.fun, v[0] if k else 0.0, v[k:k + p] - v[k + p:k + 2 * p])


def qp_solution(X, y, tau, lam, lam2, w=None, q=None, intercept=True, weights=None):
    """The minimum of F for lam2 > 0: the program of lp_solution with the quadratic term
    (lam2/2) sum_j q_j (bp_j - bm_j)^2 added to its cost, solved by SLSQP from the LP's
    optimum. Its value is the objective at SLSQP's point, an upper bound of the minimum to
    within SLSQP's feasibility (the equality constraints are met to about 1e-12)."""
    n, p = X.shape
    w = np.ones(p) if w is None else np.asarray(w, dtype=float)
    q = np.ones(p) if q is None else np.asarray(q, dtype=float)
    k = 1 if intercept else 0
    v = _loss_weights(n, weights)
    start = lp_solution(X, y, tau, lam, w, intercept, weights)
    r = y - start.b0 - X @ start.beta
    z0 = np.concatenate([[start.b0] if k else [], np.maximum(start.beta, 0),
                         np.maximum(-start.beta, 0), np.maximum(r, 0), np.maximum(-r, 0)])
    c = np.concatenate([np.zeros(k), lam * w, lam * w, tau * v, (1 - tau) * v])
    A = np.hstack(([np.ones((n, 1))] if k else []) + [X, -X, np.eye(n), -np.eye(n)])

    def cost(z):
        b = z[k:k + p] - z[k + p:k + 2 * p]
        g = c.copy()
        g[k:k + p] += lam2 * q * b
        g[k + p:k + 2 * p] -= lam2 * q * b
        return c @ z + 0.5 * lam2 * np.sum(q * b * b), g

    bounds = [(None, None)] * k + [(0, None)] * (2 * p + 2 * n)
    res = minimize(cost, z0, jac=True, method="SLSQP", bounds=bounds,
                   constraints=[{"type": "eq", "fun": lambda z: A @ z - y, "jac": lambda z: A}],
                   options={"ftol": 1e-16, "maxiter": 5000})
    z = res.x
    b0, beta = (z[0] if k else 0.0), z[k:k + p] - z[k + p:k + 2 * p]
    return LPSolution(objective(X, y, tau, b0, beta, lam, w, lam2, q, weights), b0, beta)


def _project_zero_sum(u, tau):
    """u in [tau - 1, tau]^n with its sum moved to 0 by the entries with the most room."""
    for _ in range(3):
        excess = np.sum(u)
        room = (u - (tau - 1)) if excess > 0 else (tau - u)
        if room.sum() <= 0:
            break
        u = u - excess * room / room.sum()
    assert abs(np.sum(u)) < 1e-13
    return u


def dual_bound(X, y, tau, t, lam2, q, intercept, r0):
    """The largest dual value found, D(u) above, for the L1 thresholds t_j = lam w_j
    (infinite for a coefficient held at 0); r0, residuals of a fit, give the start."""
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
        if intercept else []
    res = minimize(neg_dual, u0, jac=True, method="SLSQP", bounds=[(tau - 1, tau)] * n,
                   constraints=cons, options={"ftol": 1e-15, "maxiter": 2000})
    u = np.clip(res.x, tau - 1, tau)
    if intercept:
        u = _project_zero_sum(u, tau)
    return -neg_dual(u)[0]


def kkt_violation(X, r, beta, tau, lam, lam2, w, q, intercept, delta):
    """The smallest t for which the conditions above hold at the fit with residuals r and
    coefficients beta; residuals within delta of 0 count as zero."""
    n, p = X.shape
    free = np.abs(r) <= delta
    g_fixed = np.where(r > 0, tau, tau - 1.0)
    g_fixed[free] = 0.0
    k = int(free.sum())
    rows, rhs = [], []

    def bound_abs(coef, const, slack):
        # |coef . g_free + const| <= slack + t, over the variables (g_free, t)
        rows.append(np.concatenate([coef, [-1.0]]))
        rhs.append(slack - const)
        rows.append(np.concatenate([-coef, [-1.0]]))
        rhs.append(slack + const)

    if intercept:
        bound_abs(np.ones(k) / n, g_fixed.sum() / n, 0.0)
    for j in range(p):
        corr, const = X[free, j] / n, X[:, j] @ g_fixed / n
        if beta[j] != 0:
            shift = lam * w[j] * np.sign(beta[j]) + lam2 * q[j] * beta[j]
            bound_abs(corr, const - shift, 0.0)
        else:
            bound_abs(corr, const, lam * w[j])
    c = np.zeros(k + 1)
    c[-1] = 1.0
    bounds = [(tau - 1.0, tau)] * k + [(0, None)]
    res = linprog(c, A_ub=np.array(rows), b_ub=np.array(rhs), bounds=bounds, method="highs")
    if res.status != 0:
        raise RuntimeError(f"KKT LP failed: {res.message}")
    return res.fun
