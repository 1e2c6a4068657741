# The formula interface: the design, weights and offset from a model frame, as lm() and
# quantreg's rq() build them, fitted by the matrix interface (formula_fit() in frontend.R,
# shared by every fitting function).
#
# The intercept is the formula's (y ~ x - 1 or y ~ x + 0 fits none) and is never a column
# of the design: the engine fits it unpenalized. Factors are expanded by model.matrix()
# with the contrasts in force (treatment coding with an intercept, every level without
# one); terms, factor levels and contrasts stay in the fit, so that predict() builds the
# design of new data the same way.

# The design and offset of new data for a formula fit: its model frame under the fit's
# terms and factor levels, the model matrix with the fit's contrasts and without the
# intercept column. The formula's offset() terms are evaluated in the new data; an offset
# of the 'offset' argument is the caller's 'newoffset'.
formula_design <- function(object, newdata, newoffset) {
  if (!is.data.frame(newdata) && !is.list(newdata))
    stop("'newdata' must be a data frame", call. = FALSE)
  tt <- stats::delete.response(object[["terms"]])
  mf <- stats::model.frame(tt, newdata, na.action = stats::na.pass, xlev = object$xlevels)
  classes <- attr(tt, "dataClasses")
  if (!is.null(classes)) stats::.checkMFClasses(classes, mf)
  x <- stats::model.matrix(tt, mf, contrasts.arg = object$contrasts)
  icpt_col <- match("(Intercept)", colnames(x), 0L)
  if (icpt_col > 0L) x <- x[, -icpt_col, drop = FALSE]
  names_fit <- rownames(object$beta)
  missing_cols <- setdiff(names_fit, colnames(x))
  if (length(missing_cols))
    stop(sprintf("'newdata' gives no column %s of the model", paste(sQuote(missing_cols),
                                                                    collapse = ", ")),
         call. = FALSE)
  x <- x[, names_fit, drop = FALSE]
  if (anyNA(x)) stop("'newdata' has NA values in the model's variables", call. = FALSE)
  off <- stats::model.offset(mf)
  if (is.null(off)) off <- 0
  if (isTRUE(object$argument.offset)) {
    if (is.null(newoffset))
      stop("the fit has an offset from its 'offset' argument: 'newoffset' is needed for ",
           "predictions", call. = FALSE)
    if (!is.numeric(newoffset) || length(newoffset) != nrow(x) || anyNA(newoffset) ||
        any(!is.finite(newoffset)))
      stop(sprintf("'newoffset' must hold one finite number per new observation (%d)",
                   nrow(x)), call. = FALSE)
    off <- off + as.double(newoffset)
  } else if (!is.null(newoffset)) {
    stop("'newoffset' given, but the fit has no offset argument (offset() terms of the ",
         "formula come from 'newdata')", call. = FALSE)
  }
  list(x = x, offset = off)
}
