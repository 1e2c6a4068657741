# Inference after a penalized fit, at one selected lambda (a number or a criterion):
#
# - se = "rank", "nid", "ker", "boot": the unpenalized quantile regression refitted on the
#   selected support (quantreg::rq, with the fit's weights and offset) and quantreg's
#   standard errors or rank-inversion intervals for it. They treat the support as fixed:
#   they are conditional on the selection and ignore that it was made on the same data.
# - se = "procedure": a pairs bootstrap of the whole procedure: every resample of the rows
#   is fitted on the path's lambdas with the fit's settings (penalty and LLA steps
#   included), its lambda selected by the same rule (the criterion, cross-validation for a
#   cv.kestav fit, or the fixed lambda), and its penalized coefficients taken there; the
#   intervals are percentile intervals of those coefficients. The resamples are drawn in
#   this session (from 'seed' when given), so the result does not depend on how they run.
# - se = "orthogonal": intervals for named coefficients from an orthogonal score after a
#   double selection (orthogonal.R).

inference_methods <- c("rank", "nid", "ker", "boot", "procedure", "orthogonal")

check_se <- function(se) {
  match_choice(se, inference_methods, "se")
}

check_level <- function(level) {
  check_real(level, "level")
  if (level <= 0 || level >= 1) stop("'level' must lie strictly between 0 and 1", call. = FALSE)
  as.double(level)
}

# The data the fit kept, for refits.
inference_data <- function(object) {
  if (is.null(object[["x"]]) || is.null(object[["y"]]))
    stop("'se': inference refits on the data, which this fit does not keep (keep.data = ",
         "FALSE)", call. = FALSE)
  n <- object$nobs
  list(x = object[["x"]], y = object[["y"]], weights = object[["weights"]],
       offset = if (is.null(object[["offset"]])) rep(0, n) else object[["offset"]])
}

# The lambda for inference: a number, a criterion name, or NULL for "BIC".
inference_lambda <- function(object, s) {
  if (is.null(s)) s <- "BIC"
  s <- check_s(resolve_s(object, s))
  if (length(s) != 1L) stop("'s' must be one lambda value", call. = FALSE)
  s
}

# The coefficient table at the lambda s: term, estimate, std.error, conf.low, conf.high
# (and, for the bootstrap of the procedure, how often each coefficient was selected).
inference_table <- function(object, s = NULL, se = "nid", level = 0.95, nboot = 200L,
                            parallel = NULL, progress = interactive(), seed = NULL,
                            rule = NULL, cv = NULL, parm = NULL, density = "nid",
                            lambda.d = NULL) {
  se <- check_se(se)
  level <- check_level(level)
  if (is.null(rule)) rule <- if (is.character(s)) s else if (is.null(s)) "BIC" else NULL
  # Every method refits on the data: a fit without them is refused before its lambda is
  # looked for (a criterion would need them too).
  inference_data(object)
  lambda <- inference_lambda(object, s)
  cf <- as.matrix(coef_at(object, lambda))[, 1L]
  if (se == "procedure") {
    nboot <- check_count(nboot, "nboot", min = 2L)
    boot <- boot_procedure(object, if (is.null(rule)) lambda else rule, nboot, parallel,
                           progress, seed, cv)
    out <- percentile_table(cf, boot$coef, level)
    attr(out, "boot") <- boot
  } else if (se == "orthogonal") {
    out <- orthogonal_table(object, cf, parm, level, density, lambda.d)
  } else {
    out <- support_refit(object, cf, se, level, nboot)
  }
  attr(out, "lambda") <- lambda
  attr(out, "se") <- se
  attr(out, "level") <- level
  out
}

# ---------------------------------------------------------------------------------------
# The refit on the selected support with quantreg's standard errors.

support_refit <- function(object, cf, se, level, nboot) {
  if (!requireNamespace("quantreg", quietly = TRUE))
    stop(sprintf("'se' = \"%s\" needs the quantreg package", se), call. = FALSE)
  data <- inference_data(object)
  support <- which(cf[-1L] != 0)
  intercept <- isTRUE(object$settings$intercept)
  if (!length(support) && !intercept)
    stop("'s': no coefficient is selected and there is no intercept: nothing to infer",
         call. = FALSE)
  X <- as.matrix(data$x[, support, drop = FALSE])
  yw <- data$y - data$offset
  w <- data$weights
  if (se == "rank" && !is.null(w) && any(w == 0))
    stop("'se' = \"rank\" is not available for fits with zero weights", call. = FALSE)
  if (!length(support)) X <- matrix(0, length(yw), 0L)
  terms <- c(if (intercept) "(Intercept)", names(cf)[-1L][support])
  frame <- data.frame(X)
  names(frame) <- paste0("c", seq_along(support))
  frame$.response <- yw
  rhs <- if (length(support)) paste(names(frame)[seq_along(support)], collapse = " + ") else "1"
  form <- stats::as.formula(paste(".response ~", rhs, if (!intercept) "- 1"))
  rq_obj <- quiet_nonunique(quantreg::rq(form, tau = object$tau, data = frame, weights = w,
                                         method = "br"))
  if (se != "rank" && length(yw) <= length(terms))
    stop(sprintf("'se' = \"%s\": the selected model has as many coefficients as observations",
                 se), call. = FALSE)
  sm <- tryCatch(quiet_nonunique(
    if (se == "rank") quantreg::summary.rq(rq_obj, se = "rank", alpha = 1 - level)
    else quantreg::summary.rq(rq_obj, se = se, covariance = TRUE, R = nboot)),
    error = function(e) stop(sprintf("'se' = \"%s\" is not available for this fit: %s",
                                     se, conditionMessage(e)), call. = FALSE))
  tab <- sm$coefficients
  if (se == "rank") {
    out <- data.frame(term = terms, estimate = tab[, 1L], std.error = NA_real_,
                      conf.low = tab[, 2L], conf.high = tab[, 3L], stringsAsFactors = FALSE)
  } else {
    q <- stats::qt((1 + level) / 2, df = max(length(yw) - length(terms), 1L))
    out <- data.frame(term = terms, estimate = tab[, 1L], std.error = tab[, 2L],
                      conf.low = tab[, 1L] - q * tab[, 2L], conf.high = tab[, 1L] + q * tab[, 2L],
                      stringsAsFactors = FALSE)
    attr(out, "cov") <- structure(sm$cov, dimnames = list(terms, terms))
  }
  rownames(out) <- NULL
  out
}

# quantreg's warning that a vertex solution may not be unique says nothing about the
# intervals; other warnings pass.
quiet_nonunique <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (grepl("nonunique", conditionMessage(w))) invokeRestart("muffleWarning")
  })
}

# ---------------------------------------------------------------------------------------
# The pairs bootstrap of the whole procedure.

# The settings of a refit of the path on resampled rows: everything of the fit but the data.
procedure_args <- function(object) {
  set <- object$settings
  c(list(tau = object$tau, lam2 = if (is.null(object[["alpha"]])) object$lam2 else 0,
         lambda = object$lambda, penalty.factor = set$penalty.factor, pf2 = set$pf2,
         exclude = set$exclude, standardize = set$standardize, intercept = set$intercept,
         solver = object$solver, dfmax = set$dfmax, pmax = set$pmax,
         control = object$control, alpha = object[["alpha"]]),
    penalty_args(object))
}

# The resamples: nboot draws of n rows with replacement, from 'seed' when it is given (the
# session's random number stream is left as it was).
procedure_draws <- function(n, nboot, seed) {
  if (!is.null(seed)) {
    check_real(seed, "seed")
    had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
    old <- if (had) get(".Random.seed", envir = globalenv())
    on.exit(if (had) assign(".Random.seed", old, envir = globalenv())
            else rm(".Random.seed", envir = globalenv()))
    set.seed(seed)
  }
  lapply(seq_len(nboot), function(b) sample.int(n, n, replace = TRUE))
}

boot_procedure <- function(object, rule, nboot, parallel, progress, seed, cv = NULL) {
  check_flag(progress, "progress")
  engine <- fold_engine(parallel)
  data <- inference_data(object)
  draws <- procedure_draws(object$nobs, nboot, seed)
  task_data <- c(data, list(args = procedure_args(object), rule = rule, cv = cv))
  bar <- progress_bar(nboot, "resample", progress)
  res <- run_tasks(draws, "procedure_fit", task_data, engine, bar)
  ok <- bootstrap_succeeded(res)
  coef <- vapply(res[ok], `[[`, double(nrow(object$beta) + 1L), "coef")
  rownames(coef) <- c("(Intercept)", rownames(object$beta))
  list(coef = coef, lambda = vapply(res[ok], `[[`, 0, "lambda"), resamples = draws[ok],
       failed = sum(!ok), rule = rule)
}

# One resample: the path on the resampled rows, its lambda by the rule, its coefficients.
procedure_fit <- function(rows, data) {
  task_result({
    args <- data$args
    if (!is.null(data$weights)) args$weights <- data$weights[rows]
    if (any(data$offset != 0)) args$offset <- data$offset[rows]
    xb <- data$x[rows, , drop = FALSE]
    yb <- data$y[rows]
    if (identical(data$rule, "cv")) {
      cvfit <- do.call(cv.kestav, c(list(x = xb, y = yb, nfolds = data$cv$nfolds,
                                         type.measure = data$cv$type.measure,
                                         progress = FALSE), args))
      fit <- cvfit$kestav.fit
      lambda <- cvfit[[data$cv$s]]
    } else {
      fit <- do.call(kestav, c(list(x = xb, y = yb), args))
      lambda <- if (is.character(data$rule)) kestav.ic(fit, type = data$rule)$lambda.min
                else data$rule
    }
    list(coef = as.matrix(coef_at(fit, lambda))[, 1L], lambda = lambda)
  })
}

# Percentile intervals of the bootstrap coefficients, for the coefficients selected at the
# fit's lambda and every one selected in some resample.
percentile_table <- function(cf, boot, level) {
  shown <- cf != 0 | rowSums(boot != 0) > 0
  shown[1L] <- TRUE
  q <- function(p) apply(boot[shown, , drop = FALSE], 1L, stats::quantile, probs = p,
                         names = FALSE, type = 7)
  out <- data.frame(term = names(cf)[shown], estimate = cf[shown],
                    std.error = apply(boot[shown, , drop = FALSE], 1L, stats::sd),
                    conf.low = q((1 - level) / 2), conf.high = q((1 + level) / 2),
                    selected = rowMeans(boot[shown, , drop = FALSE] != 0),
                    stringsAsFactors = FALSE)
  rownames(out) <- NULL
  attr(out, "cov") <- stats::cov(t(boot[shown, , drop = FALSE]))
  out
}

# ---------------------------------------------------------------------------------------
# The methods.

inference_summary <- function(object, s, se, level, ...) {
  tab <- inference_table(object, s = s, se = se, level = level, ...)
  out <- list(call = object$call, tau = object$tau, lambda = attr(tab, "lambda"),
              penalty = if (is.null(object$lla)) "lasso" else object$lla$penalty,
              se = attr(tab, "se"), level = attr(tab, "level"), coefficients = tab,
              nobs = object$nobs)
  class(out) <- "summary.kestav.inference"
  out
}

print.summary.kestav.inference <- function(x, digits = max(3L, getOption("digits") - 3L),
                                           ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("Quantile level tau = %s, %s penalty at lambda = %s\n",
              format(x$tau, digits = digits), x$penalty, format(x$lambda, digits = digits)))
  what <- if (x$se == "procedure") {
    b <- attr(x$coefficients, "boot")
    sprintf(paste0("Penalized estimates; %s%% percentile intervals of a pairs bootstrap of ",
                   "the whole procedure (%d resamples, lambda by %s)"),
            format(100 * x$level), ncol(b$coef),
            if (is.character(b$rule)) b$rule else "the fixed value")
  } else if (x$se == "orthogonal") {
    sprintf(paste0("Double-selection estimates with %s%% intervals from the orthogonal score ",
                   "(controls: those of the fit and of a lasso of each predictor on the ",
                   "others)"), format(100 * x$level))
  } else {
    sprintf(paste0("Unpenalized refit on the selected support, %s%% intervals by se = \"%s\" ",
                   "(quantreg), conditional on the selection"), format(100 * x$level), x$se)
  }
  cat(what, "\n\n", sep = "")
  tab <- x$coefficients
  rownames(tab) <- tab$term
  tab$term <- NULL
  # Of the coefficients that only some resamples select, those of at most half are left
  # out of the print (not of the table).
  rare <- if (is.null(tab$selected)) FALSE else tab$estimate == 0 & tab$selected <= 0.5
  print(tab[!rare, , drop = FALSE], digits = digits, ...)
  if (any(rare))
    cat(sprintf("(%d more coefficients, 0 in the fit and selected in at most half of the resamples, not shown)\n",
                sum(rare)))
  invisible(x)
}

confint.kestav <- function(object, parm, level = 0.95, s = NULL, se = "nid", ...) {
  parm <- if (missing(parm)) NULL else parm
  se <- check_se(se)
  intervals(inference_table(object, s = s, se = se, level = level, parm = target_parm(se, parm),
                            ...), table_parm(se, parm), level)
}

# The orthogonal score is computed for the coefficients asked for (and its table holds
# exactly those); the other methods compute every coefficient and confint() picks.
target_parm <- function(se, parm) if (se == "orthogonal") parm
table_parm <- function(se, parm) if (se != "orthogonal") parm

# The interval matrix of confint() for the terms parm (names or positions among the
# table's rows; a term without an interval is NA).
intervals <- function(tab, parm, level) {
  if (is.null(parm)) parm <- tab$term
  lab <- paste(format(100 * c((1 - level) / 2, (1 + level) / 2), trim = TRUE,
                      scientific = FALSE, digits = 3), "%")
  ci <- matrix(c(tab$conf.low, tab$conf.high), ncol = 2L, dimnames = list(tab$term, lab))
  if (!identical(parm, tab$term)) {
    if (is.numeric(parm)) parm <- tab$term[parm]
    out <- matrix(NA_real_, length(parm), 2L, dimnames = list(parm, lab))
    hit <- parm %in% tab$term
    out[hit, ] <- ci[parm[hit], , drop = FALSE]
    ci <- out
  }
  attr(ci, "se") <- attr(tab, "se")
  attr(ci, "lambda") <- attr(tab, "lambda")
  ci
}

vcov.kestav <- function(object, s = NULL, se = "nid", ...) {
  se <- check_se(se)
  check_covariance_se(se)
  if (se == "rank")
    stop("'se' = \"rank\" gives intervals by rank inversion, not a covariance matrix; use ",
         "\"nid\", \"ker\", \"boot\" or \"procedure\"", call. = FALSE)
  attr(inference_table(object, s = s, se = se, ...), "cov")
}

# The orthogonal score gives one coefficient's variance at a time, no covariances.
check_covariance_se <- function(se) {
  if (se == "orthogonal")
    stop("'se' = \"orthogonal\" gives one coefficient's standard error at a time, not a ",
         "covariance matrix; use \"nid\", \"ker\", \"boot\" or \"procedure\"", call. = FALSE)
}

# A cross-validated fit: its lambda.min or lambda.1se, and for the bootstrap of the
# procedure the same cross-validation in every resample.
cv_inference <- function(object, s, se, level, ...) {
  s <- match_choice(s, c("lambda.1se", "lambda.min"), "s")
  cv <- list(nfolds = length(unique(object$foldid)), type.measure = object$type.measure,
             s = s)
  inference_table(object$kestav.fit, s = object[[s]], se = se, level = level,
                  rule = "cv", cv = cv, ...)
}

confint.cv.kestav <- function(object, parm, level = 0.95, s = c("lambda.1se", "lambda.min"),
                              se = "nid", ...) {
  parm <- if (missing(parm)) NULL else parm
  se <- check_se(se)
  intervals(cv_inference(object, s, se, level, parm = target_parm(se, parm), ...),
            table_parm(se, parm), level)
}

cv_inference_summary <- function(object, s = c("lambda.1se", "lambda.min"), se = "nid",
                                 level = 0.95, ...) {
  tab <- cv_inference(object, s, se, level, ...)
  fit <- object$kestav.fit
  out <- list(call = object$call, tau = fit$tau, lambda = attr(tab, "lambda"),
              penalty = if (is.null(fit$lla)) "lasso" else fit$lla$penalty,
              se = attr(tab, "se"), level = attr(tab, "level"), coefficients = tab,
              nobs = fit$nobs)
  class(out) <- "summary.kestav.inference"
  out
}

# Several levels: one table per level, each at the lambda its own rule selects.
confint.kestav.taus <- function(object, parm, level = 0.95, s = NULL, se = "nid", ...) {
  parm <- if (missing(parm)) NULL else parm
  se <- check_se(se)
  out <- lapply(seq_along(object$fits), function(k) {
    fit <- object$fits[[k]]
    sk <- if (is.null(s) || is.character(s)) s else s[min(k, length(s))]
    tab <- inference_table(fit, s = sk, se = se, level = level, parm = target_parm(se, parm),
                           ...)
    intervals(tab, table_parm(se, parm), level)
  })
  names(out) <- names(object$fits)
  out
}

# tidy(fit, conf.int = TRUE): the coefficient table at the selected lambda, with the
# lambda and the method as columns.
tidy_intervals <- function(x, s, se, level, ...) {
  tab <- inference_table(x, s = s, se = se, level = level, ...)
  out <- data.frame(tab, lambda = attr(tab, "lambda"), method = attr(tab, "se"),
                    stringsAsFactors = FALSE)
  as_tidy_frame(out)
}

# ---------------------------------------------------------------------------------------
# The same statistics for the other fit classes: a cross-validated path answers for its fit
# to all the data at its choice s; several levels answer with a list, one element per level
# (named by the level), each at that level's s.

logLik.cv.kestav <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  s <- match_choice(s, c("lambda.1se", "lambda.min"), "s")
  logLik.kestav(object$kestav.fit, s = object[[s]], ...)
}

vcov.cv.kestav <- function(object, s = c("lambda.1se", "lambda.min"), se = "nid", ...) {
  check_covariance_se(check_se(se))
  if (check_se(se) == "rank")
    stop("'se' = \"rank\" gives intervals by rank inversion, not a covariance matrix; use ",
         "\"nid\", \"ker\", \"boot\" or \"procedure\"", call. = FALSE)
  attr(cv_inference(object, s, se, level = 0.95, ...), "cov")
}

per_level <- function(n, names, f) {
  out <- lapply(seq_len(n), f)
  names(out) <- names
  out
}

level_s <- function(s, k) if (is.null(s) || is.character(s)) s else s[min(k, length(s))]

logLik.kestav.taus <- function(object, s = NULL, ...) {
  per_level(length(object$fits), names(object$fits),
            function(k) logLik.kestav(object$fits[[k]], s = level_s(s, k), ...))
}

vcov.kestav.taus <- function(object, s = NULL, se = "nid", ...) {
  per_level(length(object$fits), names(object$fits),
            function(k) vcov.kestav(object$fits[[k]], s = level_s(s, k), se = se, ...))
}

# Several cross-validated levels: each level's choice; the bootstrap of the procedure
# repeats that level's cross-validation alone in every resample.
cv_levels_apply <- function(object, f) {
  per_level(length(object$tau), names(object$kestav.taus.fit$fits),
            function(k) f(cv_level(object, k)))
}

logLik.cv.kestav.taus <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  cv_levels_apply(object, function(cv) logLik.cv.kestav(cv, s = s, ...))
}

vcov.cv.kestav.taus <- function(object, s = c("lambda.1se", "lambda.min"), se = "nid", ...) {
  cv_levels_apply(object, function(cv) vcov.cv.kestav(cv, s = s, se = se, ...))
}

confint.cv.kestav.taus <- function(object, parm, level = 0.95,
                                   s = c("lambda.1se", "lambda.min"), se = "nid", ...) {
  parm <- if (missing(parm)) NULL else parm
  se <- check_se(se)
  cv_levels_apply(object, function(cv)
    intervals(cv_inference(cv, s, se, level, parm = target_parm(se, parm), ...),
              table_parm(se, parm), level))
}
