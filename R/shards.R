# Exact penalized quantile-regression paths over rows that stay where they were loaded: on
# the workers of a cluster from the parallel package (socket or MPI workers), or as row
# blocks in this process.
#
# The rows never cross. A path is fitted on a reduced problem: the rows whose residual sign
# is uncertain (a band around a pilot fit), plus, per segment of consecutive lambdas, two
# pseudo-rows that stand for the rows certainly below and certainly above the fit (their
# total weight, their weighted mean of x and of the working response). As the check loss
# is convex, a pseudo-row's loss never exceeds the summed loss of its rows (Jensen), and it
# equals it whenever they all keep their sign. So the reduced objective F_red is a lower
# bound of the full one F everywhere, and for the reduced fit theta
#   F(theta) - F* <= F(theta) - F_red(theta) + (the reduced fit's own gap):
# one pass over the shards for F(theta) certifies every fit, and no row on the wrong side of
# the fit makes the bound 0. Rows found on the wrong side join the band and their segment is
# fitted again.
#
# Passes over the data: column sums and a sketch of the response; centred squares, weight
# counts at the sketch's points and the pilot's subsample; the rows around the
# tau-quantile and the sums of lambda_max; the bands; one verification per round.

# ---------------------------------------------------------------------------------------
# Loading.

# Runs load(i) on worker i of the cluster cl (or, for a whole number cl, on row block i of
# this process) and keeps the data there. pilot.size, band and max.rounds set the reduction:
# the number of rows of the pilot's subsample (NULL: n^(2/3) p^(1/3)), the band's half-width
# in multiples of the pilot's standard error of the tau-quantile, and the limit of
# verification rounds. timeout bounds the wait for the workers' replies to one pass (socket
# workers), so that a worker that hangs ends the call.
kestav.shards <- function(cl, load, pilot.size = NULL, band = 3, max.rounds = 6L,
                          timeout = Inf) {
  if (!is.function(load)) stop("'load' must be a function of the shard number", call. = FALSE)
  if (!is.null(pilot.size)) pilot.size <- check_count(pilot.size, "pilot.size", min = 2L)
  check_real(band, "band")
  if (band <= 0) stop("'band' must be positive", call. = FALSE)
  max.rounds <- check_count(max.rounds, "max.rounds", min = 1L)
  if (!is.numeric(timeout) || length(timeout) != 1L || is.na(timeout) || timeout <= 0)
    stop("'timeout' must be a positive number of seconds (Inf: no limit)", call. = FALSE)
  sh <- new_shards(cl)
  sh$timeout <- as.double(timeout)
  infos <- shard_call(sh, "load", lapply(seq_len(sh$count), function(i) list(load = load, i = i)))
  first <- infos[[1L]]
  for (i in seq_along(infos)) {
    inf <- infos[[i]]
    if (inf$p != first$p)
      stop(sprintf("shard %d has %d columns but shard 1 has %d", i, inf$p, first$p),
           call. = FALSE)
    if (!identical(inf$names, first$names))
      stop(sprintf("shard %d's column names differ from shard 1's", i), call. = FALSE)
    for (what in c("weights", "offset", "sparse"))
      if (inf[[what]] != first[[what]])
        stop(sprintf("shard %d %s but shard 1 %s", i,
                     if (what == "sparse") {
                       if (inf$sparse) "has a sparse x" else "has a dense x"
                     } else if (inf[[what]]) sprintf("has %s", what)
                     else sprintf("has no %s", what),
                     if (what == "sparse") {
                       if (first$sparse) "a sparse one" else "a dense one"
                     } else if (first[[what]]) "has" else "has none"), call. = FALSE)
  }
  sh$rows <- vapply(infos, `[[`, 0, "n")
  if (sum(sh$rows) < 2) stop("the shards hold fewer than two rows in all", call. = FALSE)
  sh[c("nvars", "names", "has.weights", "has.offset", "sparse")] <-
    list(first$p, first$names, first$weights, first$offset, first$sparse)
  sh$settings <- list(pilot.size = pilot.size, band = as.double(band), max.rounds = max.rounds)
  sh
}

new_shards <- function(cl) {
  local <- is.numeric(cl) && length(cl) == 1L
  if (local) {
    count <- check_count(cl, "cl", min = 1L)
  } else {
    if (!inherits(cl, "cluster"))
      stop("'cl' must be a cluster of the parallel package or a number of row blocks",
           call. = FALSE)
    count <- length(cl)
    if (count < 1L) stop("'cl' has no workers", call. = FALSE)
  }
  key <- paste0("s", format(as.numeric(Sys.time()) * 1e6, scientific = FALSE),
                sample.int(1e6, 1L))
  structure(list(cl = if (local) NULL else cl, count = count, key = key,
                 store = if (local) new.env(parent = emptyenv()) else NULL,
                 traffic = new.env(parent = emptyenv())),
            class = "kestav.shards")
}

print.kestav.shards <- function(x, ...) {
  cat(sprintf("%d shards (%s) of %.0f rows in all, %d columns%s%s\n", x$count,
              if (is.null(x$cl)) "in this process" else "cluster workers", sum(x$rows),
              x$nvars, if (x$has.weights) ", weighted" else "",
              if (x$has.offset) ", with offset" else ""))
  invisible(x)
}

# ---------------------------------------------------------------------------------------
# Calls on every shard. Each worker's reply is read on its own, so that one failing
# worker leaves no unread reply behind on the others' connections (the cluster stays in
# step); a worker that died ends its read at once with a connection error. Errors name the
# shards.

shard_call <- function(sh, op, args) {
  worker <- shard_worker
  environment(worker) <- globalenv()
  n <- sh$count
  sent <- received <- 0
  replies <- vector("list", n)
  if (is.null(sh$cl)) {
    for (i in seq_len(n))
      replies[[i]] <- tryCatch(worker(op, sh$key, i, args[[i]], sh$store),
                               error = function(e) list(error = conditionMessage(e)))
  } else {
    send <- utils::getFromNamespace("sendCall", "parallel")
    recv <- utils::getFromNamespace("recvResult", "parallel")
    posted <- logical(n)
    # Each reply carries the token of its pass: the reply of a worker given up on in an
    # earlier pass (it hung, then answered) is read and passed over.
    sh$traffic$count <- if (is.null(sh$traffic$count)) 1 else sh$traffic$count + 1
    token <- paste(sh$key, op, sh$traffic$count)
    tagged <- function(token, ...) {
      list(token = token, reply = tryCatch(worker(...), error = function(e)
        list(error = conditionMessage(e))))
    }
    environment(tagged) <- list2env(list(worker = worker), parent = globalenv())
    deadline <- Sys.time() + (if (is.null(sh$timeout)) Inf else sh$timeout)
    for (i in seq_len(n)) {
      payload <- list(token, op, sh$key, i, args[[i]], NULL)
      sent <- sent + length(serialize(list(tagged, payload), NULL))
      posted[i] <- is.null(tryCatch({
        send(sh$cl[[i]], tagged, payload)
        NULL
      }, error = function(e) {
        replies[[i]] <<- list(error = sprintf("the worker is unreachable (%s)",
                                              conditionMessage(e)))
      }))
    }
    for (i in which(posted)) {
      repeat {
        if (!reply_ready(sh$cl[[i]], deadline)) {
          replies[[i]] <- list(error = sprintf("the worker did not answer within %g s",
                                               sh$timeout))
          break
        }
        r <- tryCatch(recv(sh$cl[[i]]), error = function(e)
          list(token = token, reply = list(error = sprintf("the worker did not answer (%s)",
                                                           conditionMessage(e)))))
        if (inherits(r, "try-error"))
          r <- list(token = token, reply = list(error = as.character(r)))
        if (identical(r$token, token)) {
          replies[[i]] <- r$reply
          break
        }
      }
    }
    received <- sum(vapply(replies, function(r) as.double(length(serialize(r, NULL))), 0))
  }
  bad <- which(vapply(replies, function(r) is.list(r) && !is.null(r$error), NA))
  if (length(bad))
    stop(paste(sprintf("shard %d: %s", bad,
                       vapply(replies[bad], function(r) sub("\n$", "", r$error), "")),
               collapse = "; "), call. = FALSE)
  log <- sh$traffic
  log$calls <- rbind(log$calls, data.frame(op = op, sent = sent, received = received))
  replies
}

# Whether a socket worker's reply arrives before the deadline (workers of other kinds are
# waited for).
reply_ready <- function(node, deadline) {
  wait <- as.double(difftime(deadline, Sys.time(), units = "secs"))
  if (!is.finite(wait) || !inherits(node$con, "connection")) return(TRUE)
  isTRUE(tryCatch(socketSelect(list(node$con), timeout = max(wait, 0)),
                  error = function(e) TRUE))
}

# Everything that runs on a worker, in one function without references to this package (a
# worker need not have it installed; it is sent with the global environment as its own).
# Its store of shards is an environment in the worker's global environment, or the one
# given for row blocks of this process.
shard_worker <- function(op, key, i, args, store) {
  # Row blocks of this process share one store.
  key <- paste(key, i)
  if (is.null(store)) {
    store <- get0(".kestav.shards", envir = globalenv(), inherits = FALSE)
    if (is.null(store)) {
      store <- new.env(parent = emptyenv())
      assign(".kestav.shards", store, envir = globalenv())
    }
  }
  product <- function(x, b) {
    if (is.matrix(x)) x %*% b else as.matrix(x %*% b)
  }
  rows_of <- function(x, idx) x[idx, , drop = FALSE]
  col_sums <- function(x, w) {
    if (is.matrix(x)) as.vector(crossprod(w, x)) else as.vector(Matrix::crossprod(x, w))
  }
  # A shard may fill most of its worker's memory, and the collector lets garbage pile up
  # in proportion to what is live: on a large shard each step's vectors of a row each are
  # collected before the next step (without, peaks of 5-6 times the shard's x measured).
  tidy <- function(s) {
    if (length(s$yw) >= 2^20) invisible(gc(verbose = FALSE))
  }
  on.exit(invisible(gc(verbose = FALSE)))
  # visit(k, r, rows): the residuals r of fit k (a0[k], column k of beta) at the rows given,
  # at most about 2^22 residuals at a time (the worker's option KESTAV.residual.block): over
  # blocks of rows of a dense x, every fit at once; over blocks of fits of a sparse x, every
  # row at once (a sparse x's rows are costly to take).
  each_residual <- function(s, a0, beta, visit) {
    n <- length(s$yw)
    L <- length(a0)
    most <- getOption("KESTAV.residual.block", 2^22)
    if (is.matrix(s$x) && as.double(n) * L > most) {
      per <- max(1L, floor(most / L))
      for (first in seq(1L, n, by = per)) {
        rows <- first:min(n, first + per - 1L)
        r <- s$yw[rows] - s$x[rows, , drop = FALSE] %*% beta
        for (k in seq_len(L)) visit(k, r[, k] - a0[k], rows)
        rm(r)
        tidy(s)
      }
      return(invisible())
    }
    rows <- seq_len(n)
    per <- max(1L, floor(most / max(1, n)))
    for (first in seq(1L, L, by = per)) {
      cols <- first:min(L, first + per - 1L)
      r <- s$yw - product(s$x, beta[, cols, drop = FALSE])
      for (k in seq_along(cols)) {
        visit(cols[k], r[, k] - a0[cols[k]], rows)
        tidy(s)
      }
      rm(r)
    }
  }
  # The pseudo-rows' sums of one segment: weight, weighted x and weighted response of the
  # rows below (group 1) and above (group 2).
  pseudo_sums <- function(s, g) {
    lapply(1:2, function(side) {
      on.exit(tidy(s))
      wm <- s$w * (g == side)
      list(w = sum(wm), x = col_sums(s$x, wm), y = sum(crossprod(wm, s$yw)))
    })
  }
  # Weighted column sums over the rows of mask m, without a copy of those rows (a shard
  # may fill most of its worker's memory).
  masked_sums <- function(s, m) {
    on.exit(tidy(s))
    col_sums(s$x, s$w * m)
  }
  # Weighted sums of squared deviations from the centres, a column at a time for the same
  # reason; a sparse column's zeros enter through their total weight.
  centred_squares <- function(s, centre) {
    x <- s$x
    w <- s$w
    vapply(seq_len(ncol(x)), function(j) {
      on.exit(tidy(s))
      if (is.matrix(x)) return(sum(w * (x[, j] - centre[j])^2))
      at <- seq.int(x@p[j] + 1L, length.out = x@p[j + 1L] - x@p[j])
      wnz <- w[x@i[at] + 1L]
      sum(wnz * (x@x[at] - centre[j])^2) + (sum(w) - sum(wnz)) * centre[j]^2
    }, 0)
  }
  send_rows <- function(s, idx) list(x = rows_of(s$x, idx), y = s$yw[idx], w = s$w[idx])
  # The rows of idx that this fit has not sent yet, numbered in the order sent (s$sendno),
  # so that the master finds every row it holds by that number.
  band_rows <- function(s, idx) {
    idx <- as.integer(idx)
    new <- idx[s$sendno[idx] == 0L]
    s$sendno[new] <- s$nsent + seq_along(new)
    s$nsent <- s$nsent + length(new)
    send_rows(s, new)
  }

  if (op == "load") {
    d <- tryCatch(args$load(args$i), error = function(e)
      stop(sprintf("load(%d) failed: %s", args$i, conditionMessage(e)), call. = FALSE))
    if (!is.list(d) || is.null(d$x) || is.null(d$y))
      stop(sprintf("load(%d) must return a list with elements x and y", args$i), call. = FALSE)
    x <- d$x
    sparse <- inherits(x, "dgCMatrix")
    if (!sparse && !(is.matrix(x) && is.numeric(x)))
      stop("x must be a numeric matrix or a dgCMatrix", call. = FALSE)
    n <- nrow(x)
    if (n < 1L) stop("the shard is empty (x has no rows)", call. = FALSE)
    if (ncol(x) < 1L) stop("x has no columns", call. = FALSE)
    vals <- if (sparse) x@x else x
    # min and max, not range, which would copy x.
    if (anyNA(vals) || (length(vals) && (!is.finite(min(vals)) || !is.finite(max(vals)))))
      stop("x contains NA, NaN or infinite values", call. = FALSE)
    if (!sparse && !is.double(x)) storage.mode(x) <- "double"
    vec <- function(v, what) {
      if (is.null(v)) return(NULL)
      if (is.matrix(v) && ncol(v) == 1L) v <- v[, 1L]
      if (!is.numeric(v) || length(v) != n)
        stop(sprintf("%s must be a numeric vector of length %d (the rows of x)", what, n),
             call. = FALSE)
      if (anyNA(v) || !all(is.finite(v)))
        stop(sprintf("%s contains NA, NaN or infinite values", what), call. = FALSE)
      as.double(v)
    }
    y <- vec(d$y, "y")
    w <- vec(d$weights, "weights")
    if (!is.null(w) && any(w < 0)) stop("weights must be non-negative", call. = FALSE)
    off <- vec(d$offset, "offset")
    s <- new.env(parent = emptyenv())
    s$x <- x
    s$yw <- if (is.null(off)) y else y - off
    s$w <- if (is.null(w)) rep(1, n) else w
    s$groups <- list()
    assign(key, s, envir = store)
    return(list(n = n, p = ncol(x), names = colnames(x), weights = !is.null(w),
                offset = !is.null(off), sparse = sparse))
  }
  s <- get0(key, envir = store, inherits = FALSE)
  if (is.null(s)) stop("this worker holds no such shards (was it restarted?)", call. = FALSE)
  if (!is.matrix(s$x)) loadNamespace("Matrix")
  s$passes <- c(s$passes, op)
  switch(op,
    stats = {
      s$sendno <- integer(length(s$yw))
      s$nsent <- 0L
      x <- s$x
      rng <- if (is.matrix(x)) vapply(seq_len(ncol(x)), function(j) {
               on.exit(tidy(s))
               range(x[, j])
             }, c(0, 0))
             else vapply(seq_len(ncol(x)), function(j) {
               v <- x@x[seq.int(x@p[j] + 1L, length.out = x@p[j + 1L] - x@p[j])]
               if (length(v) < nrow(x)) v <- c(v, 0)
               range(v)
             }, c(0, 0))
      o <- order(s$yw)
      s$ysorted <- s$yw[o]
      s$wcum <- cumsum(s$w[o])
      total <- s$wcum[length(o)]
      # The response at args$points equally spaced levels of this shard's weight.
      at <- findInterval(total * seq(0, 1, length.out = args$points), s$wcum,
                         left.open = TRUE) + 1L
      list(w = total, wx = col_sums(x, s$w), lo = rng[1L, ], hi = rng[2L, ],
           points = unique(s$ysorted[pmin(at, length(o))]))
    },
    spread = {
      below <- function(v) c(0, s$wcum)[findInterval(v, s$ysorted, left.open = TRUE) + 1L]
      upto <- function(v) c(0, s$wcum)[findInterval(v, s$ysorted) + 1L]
      old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
      set.seed(args$seed)
      pick <- which(stats::runif(length(s$yw)) < args$rate & s$w > 0)
      if (is.null(old)) rm(".Random.seed", envir = globalenv())
      else assign(".Random.seed", old, envir = globalenv())
      out <- c(list(ss = centred_squares(s, args$mean), below = below(args$points),
                    upto = upto(args$points)), send_rows(s, pick))
      # The sorted response served the quantile's passes alone.
      rm(list = c("ysorted", "wcum"), envir = s)
      out
    },
    bracket = {
      inside <- which(s$yw >= args$a & s$yw <= args$b)
      lo <- s$yw < args$a
      hi <- s$yw > args$b
      c(send_rows(s, inside),
        list(w.lo = sum(s$w[lo]), wx.lo = masked_sums(s, lo),
             wy.lo = sum(s$w[lo] * s$yw[lo]), w.hi = sum(s$w[hi]),
             wx.hi = masked_sums(s, hi),
             wy.hi = sum(s$w[hi] * s$yw[hi])))
    },
    classify = {
      # Per segment: group 1 = below the band at every lambda of the segment, 2 = above
      # at every one, 0 = in the band, 3 = weight 0 (takes no part).
      nseg <- length(args$segments)
      band <- logical(length(s$yw))
      sums <- vector("list", nseg)
      for (g in seq_len(nseg)) {
        cols <- args$segments[[g]]
        # Per block of rows (in order), whether each row lies below (above) the band at
        # every lambda; assigning into vectors of all rows instead would copy them at
        # every fit.
        below <- above <- list()
        each_residual(s, args$a0[cols], args$beta[, cols, drop = FALSE],
                      function(k, r, rows) {
          b <- as.character(rows[1L])
          lo <- r < args$lo[cols[k]]
          hi <- r > args$hi[cols[k]]
          below[[b]] <<- if (is.null(below[[b]])) lo else below[[b]] & lo
          above[[b]] <<- if (is.null(above[[b]])) hi else above[[b]] & hi
        })
        below <- unlist(below, use.names = FALSE)
        above <- unlist(above, use.names = FALSE)
        grp <- raw(length(s$yw))
        grp[above] <- as.raw(2L)
        grp[below] <- as.raw(1L)
        grp[s$w == 0] <- as.raw(3L)
        # A band drawn anew keeps the rows of the old one.
        old <- if (isTRUE(args$widen)) s$groups[[args$ids[g]]]
        if (!is.null(old)) grp[old == as.raw(0L)] <- as.raw(0L)
        s$groups[[args$ids[g]]] <- grp
        band <- band | grp == as.raw(0L)
        sums[[g]] <- pseudo_sums(s, grp)
        rm(grp, below, above)
        tidy(s)
      }
      sent <- band_rows(s, which(band))
      member <- lapply(args$ids, function(id) s$sendno[s$groups[[id]] == as.raw(0L)])
      c(sent, list(member = member, sums = sums))
    },
    verify = {
      # The mean loss of each fit over this shard, and the rows of pseudo-rows on the wrong
      # side of their segment's fits; those join the band at once.
      loss <- double(length(args$a0))
      wrong <- vector("list", length(args$a0))
      each_residual(s, args$a0, args$beta, function(k, r, rows) {
        loss[k] <<- loss[k] + sum(s$w[rows] * r * (args$tau - (r < 0)))
        id <- args$seg[k]
        if (!is.na(id)) {
          g <- s$groups[[id]][rows]
          wrong[[k]] <<- c(wrong[[k]], rows[(g == as.raw(1L) & r > args$tol) |
                                              (g == as.raw(2L) & r < -args$tol)])
        }
      })
      # A row wrong in several segments is sent once.
      out <- list()
      for (id in unique(stats::na.omit(args$seg))) {
        idx <- sort(unique(unlist(wrong[which(args$seg == id)])))
        if (!length(idx)) next
        g <- s$groups[[id]]
        g[idx] <- as.raw(0L)
        s$groups[[id]] <- g
        out[[id]] <- list(idx = idx, sums = pseudo_sums(s, as.integer(g)))
      }
      sent <- band_rows(s, sort(unique(unlist(lapply(out, `[[`, "idx")))))
      for (id in names(out)) out[[id]]$member <- s$sendno[out[[id]]$idx]
      c(list(loss = loss, wrong = out), sent)
    },
    forget = {
      rm(list = key, envir = store)
      TRUE
    },
    stop(sprintf("unknown operation %s", op), call. = FALSE))
}

# ---------------------------------------------------------------------------------------
# The path.

# kestav(sh, ...) for shards: the arguments of kestav(x, y, ...) (y, keep.data and the
# formula ones aside) and a fit of class "kestav", with the route's figures in $shards.
kestav_shards_path <- function(x, tau = 0.5, lam2 = 0, nlambda = 100L,
                               lambda.min.ratio = if (nobs > nvars) 1e-4 else 0.05,
                               lambda = NULL, penalty.factor = rep(1, nvars),
                               pf2 = rep(1, nvars), exclude = NULL, standardize = TRUE,
                               intercept = TRUE, solver = c("cd", "linearized"),
                               dfmax = nvars + 1L, pmax = nvars, control = kestav.control(),
                               trace = FALSE, weights = NULL, offset = NULL, alpha = NULL,
                               keep.data = FALSE, progress = FALSE) {
  sh <- x
  this.call <- match.call()
  this.call[[1L]] <- as.name("kestav")
  if (!is.null(weights) || !is.null(offset))
    stop("the weights and the offset of shards come from their 'load' function",
         call. = FALSE)
  if (!is.null(alpha)) stop("'alpha' is not supported for shards; use 'lam2'", call. = FALSE)
  if (isTRUE(keep.data)) stop("the data of shards stay on the shards ('keep.data')",
                              call. = FALSE)
  solver <- tryCatch(match.arg(solver, c("cd", "linearized")), error = function(e)
    stop("'solver' must be \"cd\" or \"linearized\"", call. = FALSE))
  nobs <- sum(sh$rows)
  nvars <- sh$nvars
  sh$traffic$calls <- NULL
  # The argument checks of kestav() on a stand-in of two rows.
  d <- check_shard_args(nvars, tau, lam2, nlambda, lambda.min.ratio, lambda, penalty.factor,
                        pf2, exclude, standardize, intercept, dfmax, pmax, control, trace,
                        progress)
  st <- shard_statistics(sh, d, nobs)
  lam <- shard_lambdas(st, d)
  # In a computed path the first fit (at lambda_max) has every penalized coefficient 0 and
  # the tau-quantile as its intercept; it is exact by lambda_max's definition.
  first <- if (d$computed) 1L else integer(0)
  rest <- setdiff(seq_along(lam), first)
  args <- list(tau = tau, lam2 = lam2, penalty.factor = penalty.factor, pf2 = pf2,
               exclude = exclude, intercept = intercept, solver = solver, pmax = pmax,
               control = control, dfmax = nvars + 1L, progress = FALSE)
  # The reduced problems are fitted whole by the engine, however many rows they hold.
  args$control$row.blocks <- Inf
  reduced <- if (length(rest)) reduced_path(sh, st, d, lam[rest], args)
  fit <- assemble_shard_fit(sh, st, d, lam, first, rest, reduced, solver)
  fit$call <- this.call
  fit$control <- solver_control(d$control, solver)
  fit$has.offset <- sh$has.offset
  fit$has.weights <- sh$has.weights
  fit$names.given <- !is.null(sh$names)
  fit[c("x", "y", "weights", "offset")] <- list(NULL)
  warn_uncertified(fit)
  fit
}

# The argument checks of kestav() on a stand-in of two rows.
check_shard_args <- function(nvars, tau, lam2, nlambda, lambda.min.ratio, lambda,
                             penalty.factor, pf2, exclude, standardize, intercept, dfmax,
                             pmax, control, trace, progress) {
  d <- check_path_args(matrix(0, 2L, nvars), c(0, 0), tau, lam2, nlambda, lambda.min.ratio,
                       lambda, penalty.factor, pf2, exclude, standardize, intercept, dfmax,
                       pmax, control, trace, progress = progress)
  # The reduced problems' paths are fitted per segment, where such limits would count
  # other coefficients than on the stacked rows' path.
  if (d$dfmax <= nvars || d$pmax < nvars)
    stop("'dfmax' and 'pmax' do not limit paths over shards; fit the whole path and ",
         "take the fits of at most that many predictors", call. = FALSE)
  if (d$computed && any(penalty.factor[setdiff(seq_len(nvars), d$exclude)] == 0))
    stop("shards compute lambda_max for penalized predictors only: with a 'penalty.factor' ",
         "of 0, supply 'lambda'", call. = FALSE)
  d
}

# The lambdas of the path: the caller's, or the geometric sequence from lambda_max down
# to lambda.min.ratio times it that the routine computes on the stacked rows.
shard_lambdas <- function(st, d) {
  if (!d$computed) return(d$lambdas)
  lmax <- st$lambda.max
  nl <- d$nlambda
  ratio <- max(d$lminratio, 1e-6)
  if (nl == 1L) lmax else lmax * ratio^((seq_len(nl) - 1L) / (nl - 1L))
}

# kestav.taus(sh, ...) for shards: every level on one lambda sequence, that of the level
# with the largest lambda_max (each level's lambda_max from the passes of its statistics),
# so that the first lambda has every penalized coefficient of every level at 0, as on a
# matrix. The result is a "kestav.taus" object without the data.
kestav_shards_taus <- function(x, tau = c(0.1, 0.25, 0.5, 0.75, 0.9), lam2 = 0,
                               nlambda = 100L,
                               lambda.min.ratio = if (nobs > nvars) 1e-4 else 0.05,
                               lambda = NULL, penalty.factor = rep(1, nvars),
                               pf2 = rep(1, nvars), exclude = NULL, standardize = TRUE,
                               intercept = TRUE, solver = c("cd", "linearized"), pmax = nvars,
                               control = kestav.control(), trace = FALSE, progress = FALSE,
                               weights = NULL, offset = NULL) {
  sh <- x
  this.call <- match.call()
  this.call[[1L]] <- as.name("kestav.taus")
  if (!is.null(weights) || !is.null(offset))
    stop("the weights and the offset of shards come from their 'load' function",
         call. = FALSE)
  solver <- tryCatch(match.arg(solver, c("cd", "linearized")), error = function(e)
    stop("'solver' must be \"cd\" or \"linearized\"", call. = FALSE))
  nobs <- sum(sh$rows)
  nvars <- sh$nvars
  tau <- check_taus(tau)
  args <- list(lam2 = lam2, penalty.factor = penalty.factor, pf2 = pf2, exclude = exclude,
               standardize = standardize, intercept = intercept, solver = solver,
               pmax = pmax, control = control)
  relabel <- function(t) function(e)
    stop(sprintf("tau = %s: %s", format(t), conditionMessage(e)), call. = FALSE)
  lmax <- rep(NA_real_, length(tau))
  if (is.null(lambda)) {
    seqs <- lapply(tau, function(t) tryCatch({
      d <- check_shard_args(nvars, t, lam2, nlambda, lambda.min.ratio, NULL, penalty.factor,
                            pf2, exclude, standardize, intercept, nvars + 1L, pmax, control,
                            trace, progress)
      shard_lambdas(shard_statistics(sh, d, nobs), d)
    }, error = relabel(t)))
    lmax <- vapply(seqs, `[[`, 0, 1L)
    lambda <- seqs[[which.max(lmax)]]
  }
  fits <- lapply(tau, function(t) {
    fit <- tryCatch(do.call(kestav_shards_path, c(list(sh, tau = t, lambda = lambda,
                                                       trace = trace), args)),
                    error = relabel(t))
    fit$call <- this.call
    fit
  })
  names(fits) <- tau_labels(tau)
  args[c("weights", "offset")] <- list(NULL)
  structure(list(fits = fits, tau = tau, lambda = lambda, lambda.max = lmax,
                 lambda.computed = all(!is.na(lmax)), nobs = nobs, solver = solver,
                 x = NULL, y = NULL, args = args, call = this.call),
            class = "kestav.taus")
}

# The first passes: column centres and scales, the exact weighted tau-quantile of the
# working response, lambda_max, and the pilot's subsample.
shard_statistics <- function(sh, d, nobs) {
  p <- sh$nvars
  one <- shard_call(sh, "stats", rep(list(list(points = 1025L)), sh$count))
  W <- sum(vapply(one, `[[`, 0, "w"))
  if (!(W > 0)) stop("the weights of the shards are all 0", call. = FALSE)
  mean <- Reduce(`+`, lapply(one, `[[`, "wx")) / W
  lo <- do.call(pmin, lapply(one, `[[`, "lo"))
  hi <- do.call(pmax, lapply(one, `[[`, "hi"))
  points <- sort(unique(unlist(lapply(one, `[[`, "points"))))
  m <- sh$settings$pilot.size
  if (is.null(m)) m <- ceiling(nobs^(2 / 3) * p^(1 / 3))
  rate <- min(1, m / nobs)
  seed <- sample.int(.Machine$integer.max, 1L)
  two <- shard_call(sh, "spread", lapply(seq_len(sh$count), function(i)
    list(mean = mean, points = points, rate = rate, seed = seed + i)))
  sd <- sqrt(Reduce(`+`, lapply(two, `[[`, "ss")) / W)
  constant <- lo == hi | !(sd > 0)
  usable <- !constant
  usable[d$exclude] <- FALSE
  scale <- if (d$standardize) ifelse(usable, sd, 1) else rep(1, p)
  # The tau-quantile lies between the last point with at most tau * W below it and the
  # first with at least tau * W up to it; the rows between are gathered.
  below <- Reduce(`+`, lapply(two, `[[`, "below"))
  upto <- Reduce(`+`, lapply(two, `[[`, "upto"))
  target <- d$tau * W
  # Strictly: no minimizer then lies outside [a, b], also where the minimizers form an
  # interval.
  a <- max(c(-Inf, points[below < target]))
  b <- min(c(Inf, points[upto > target]))
  three <- shard_call(sh, "bracket", rep(list(list(a = a, b = b)), sh$count))
  cat_rows <- function(parts) stack_rows(lapply(parts, `[[`, "x"))
  yb <- unlist(lapply(three, `[[`, "y"))
  wb <- unlist(lapply(three, `[[`, "w"))
  xb <- cat_rows(three)
  w_lo <- sum(vapply(three, `[[`, 0, "w.lo"))
  wx_lo <- Reduce(`+`, lapply(three, `[[`, "wx.lo"))
  wx_hi <- Reduce(`+`, lapply(three, `[[`, "wx.hi"))
  w_hi <- sum(vapply(three, `[[`, 0, "w.hi"))
  q <- if (d$intercept) bracket_quantile(yb, wb, w_lo, w_hi, d$tau) else 0
  # The mean loss at the intercept q alone: the rows below a and above b keep their sign.
  qloss <- ((d$tau - 1) * (sum(vapply(three, `[[`, 0, "wy.lo")) - q * w_lo) +
              d$tau * (sum(vapply(three, `[[`, 0, "wy.hi")) - q * w_hi) +
              sum(wb * check_loss(yb - q, d$tau))) / W
  # lambda_max as the engine derives it from the first fit's residuals r = y - q: on the
  # prepared columns (x - centre) / scale, G = sum s_i w_i x_ij + (tau - 1/2) sum w_i x_ij
  # with s_i = +-1/2 the sign of r_i, and H = sum over r_i = 0 of w_i |x_ij|.
  lmax <- NA_real_
  if (d$intercept) {
    rb <- yb - q
    s <- ifelse(rb > 1e-32, 0.5, ifelse(rb < -1e-32, -0.5, 0))
    centre <- if (d$intercept) mean else rep(0, p)
    raw_signed <- 0.5 * wx_hi - 0.5 * wx_lo + as.vector(crossprod_rows(xb, s * wb))
    signed_w <- 0.5 * w_hi - 0.5 * w_lo + sum(s * wb)
    G <- (raw_signed - centre * signed_w + (d$tau - 0.5) * (W * mean - centre * W)) / scale
    at0 <- abs(rb) <= 1e-32
    xz <- if (any(at0)) abs(as.matrix(xb[at0, , drop = FALSE]) -
                            matrix(centre, sum(at0), p, byrow = TRUE)) else NULL
    H <- if (is.null(xz)) rep(0, p) else as.vector(crossprod(wb[at0], xz)) / scale
    pf <- d$pf1
    ok <- usable & pf > 0
    zero <- which(at0 & wb > 0)
    lmax <- if (!any(ok)) 0 else if (length(zero) == 1L) {
      # One row on the fit: the first fit's dual point is unique, its dual value at that row
      # set by the intercept's optimality, sum_i w_i u_i = 0; lambda_max is then where that
      # dual point certifies the zero coefficients, as the engine takes it.
      w_pos <- w_hi + sum(wb[rb > 1e-32])
      w_neg <- w_lo + sum(wb[rb < -1e-32])
      uk <- -(d$tau * w_pos + (d$tau - 1) * w_neg) / wb[zero]
      xk <- (as.vector(as.matrix(xb[zero, , drop = FALSE])) - centre) / scale
      Gd <- G + (uk - (d$tau - 0.5)) * wb[zero] * xk
      max(abs(Gd[ok]) / pf[ok]) / W
    } else {
      # Ties at the quantile (or none on it): the bound over every dual value of the rows
      # at zero.
      max((abs(G[ok]) + 0.5 * H[ok]) / pf[ok]) / W
    }
  } else if (d$computed) {
    stop("shards compute lambda_max with an intercept only: without one, supply 'lambda'",
         call. = FALSE)
  }
  pilot <- list(x = cat_rows(two), y = unlist(lapply(two, `[[`, "y")),
                w = unlist(lapply(two, `[[`, "w")))
  list(W = W, mean = mean, scale = scale, usable = usable, constant = constant, q = q,
       qloss = qloss,
       lambda.max = lmax, pilot = pilot, rows.gathered = length(yb) + length(pilot$y))
}

# The weighted tau-quantile from the rows between two points (values v, weights w) and the
# weights below and above them, with the midpoint convention of weighted_quantile().
bracket_quantile <- function(v, w, w_lo, w_hi, tau) {
  total <- w_lo + sum(w) + w_hi
  keep <- w > 0
  v <- v[keep]
  w <- w[keep]
  o <- order(v)
  v <- v[o]
  cw <- w_lo + cumsum(w[o])
  target <- tau * total
  slack <- 1e-12 * total
  lo <- v[which(cw >= target - slack)[1L]]
  hi <- v[which(cw > target + slack)[1L]]
  if (is.na(hi)) hi <- lo
  (lo + hi) / 2
}

stack_rows <- function(parts) {
  parts <- parts[vapply(parts, function(p) !is.null(p) && nrow(p) > 0L, NA)]
  if (!length(parts)) return(NULL)
  if (length(parts) == 1L) return(parts[[1L]])
  if (inherits(parts[[1L]], "Matrix")) do.call(rbind, parts) else do.call(rbind, parts)
}

crossprod_rows <- function(x, w) {
  if (is.null(x)) return(0)
  if (is.matrix(x)) crossprod(x, w) else as.vector(Matrix::crossprod(x, w))
}

# Weighted tau-level quantiles of residuals r (weights w) at each level of 'at'
# (-Inf / Inf below 0 and above 1).
residual_levels <- function(r, w, at) {
  o <- order(r)
  r <- r[o]
  cw <- cumsum(w[o]) / sum(w)
  vapply(at, function(a) {
    if (a <= 0) -Inf else if (a >= 1) Inf else r[min(length(r), which(cw >= a)[1L])]
  }, 0)
}

# The path at lambdas lam on the bands around a pilot path, verified and repaired.
reduced_path <- function(sh, st, d, lam, args) {
  set <- sh$settings
  L <- length(lam)
  prep <- function(xr) prepare_rows(xr, st)
  # A problem of one row with weight (a segment whose rows all fall into one pseudo-row, a
  # pilot that drew one row) is solved here: with an intercept its optimum is that row's
  # response with every coefficient 0, at loss and objective 0. A pilot needs no optimum:
  # without rows, or without an intercept, it starts from the null model.
  solve_rows <- function(xr, yr, wr, lams, pilot = FALSE) {
    if (sum(wr > 0) >= 2L)
      return(do.call(kestav, c(list(x = prep(xr), y = yr, weights = wr, lambda = lams,
                                    standardize = FALSE), args)))
    one <- any(wr > 0) && isTRUE(args$intercept)
    if (!one && !pilot)
      stop(sprintf("the reduced problem of lambdas %s to %s holds one row; without an ",
                   format(max(lams)), format(min(lams))),
           "intercept, widen the band or enlarge the pilot (kestav.shards())", call. = FALSE)
    L1 <- length(lams)
    zero <- double(L1)
    list(lambda = lams, a0 = rep(if (one) yr[wr > 0][1L] else st$q, L1),
         beta = Matrix::Matrix(0, sh$nvars, L1, sparse = TRUE), loss = zero,
         objective = zero, gap = zero, exact = rep(one, L1), pivots = integer(L1),
         iterations = integer(L1), working.set = integer(L1), kkt.rounds = integer(L1))
  }
  pilot_fit <- solve_rows(st$pilot$x, st$pilot$y, st$pilot$w, lam, pilot = TRUE)
  pl <- length(pilot_fit$lambda)
  if (pl < L) stop("the pilot path ended early; ", "supply fewer or larger lambdas",
                   call. = FALSE)
  coefs <- function(f) list(a0 = unname(f$a0),
                            beta = as.matrix(f$beta) / st$scale)
  pc <- coefs(pilot_fit)
  m <- length(st$pilot$y)
  levels <- function(a0, beta, kappa, cols) {
    lo <- hi <- rep(NA_real_, length(a0))
    # Without pilot rows every row is in the band.
    if (!m) {
      lo[cols] <- -Inf
      hi[cols] <- Inf
      return(list(lo = lo, hi = hi))
    }
    for (l in cols) {
      res <- st$pilot$y - a0[l] - as.vector(design_product(st$pilot$x, beta[, l, drop = FALSE]))
      df <- sum(beta[, l] != 0)
      h <- kappa * sqrt(d$tau * (1 - d$tau) * (df + 1) / m)
      lv <- residual_levels(res, st$pilot$w, c(d$tau - h, d$tau + h))
      lo[l] <- lv[1L]
      hi[l] <- lv[2L]
    }
    list(lo = lo, hi = hi)
  }
  band <- levels(pc$a0, pc$beta, set$band, seq_len(L))
  segments <- segment_lambdas(st, pc, band, L)
  # The master's copy of what the shards sent: rows (x, response, weight) and per segment
  # its band rows (indices into them) and pseudo-row sums.
  rows <- list(x = NULL, y = double(0), w = double(0))
  seg <- lapply(segments, function(cols) list(cols = cols, member = integer(0),
                                              by.shard = NULL))
  gathered <- 0
  # held[[i]][t]: the master's row of the t-th row that shard i sent.
  held <- rep(list(integer(0)), sh$count)
  # The rows of all shards join in one stacking, so that the rows held are copied once.
  absorb <- function(parts) {
    start <- length(rows$y)
    for (i in seq_along(parts)) {
      k <- length(parts[[i]]$y)
      held[[i]] <<- c(held[[i]], start + seq_len(k))
      start <- start + k
    }
    sent <- vapply(parts, function(part) length(part$y), 0)
    if (!sum(sent)) return(invisible())
    rows$x <<- stack_rows(c(list(rows$x), lapply(parts, `[[`, "x")))
    rows$y <<- c(rows$y, unlist(lapply(parts, `[[`, "y")))
    rows$w <<- c(rows$w, unlist(lapply(parts, `[[`, "w")))
    gathered <<- gathered + sum(sent)
  }
  classify <- function(ids, a0, beta, lo, hi, widen = FALSE) {
    r <- shard_call(sh, "classify", rep(list(list(
      segments = lapply(seg[ids], `[[`, "cols"), ids = paste0("g", ids), a0 = a0,
      beta = beta, lo = lo, hi = hi, widen = widen)), sh$count))
    absorb(r)
    for (k in seq_along(ids))
      seg[[ids[k]]]$member <<- unlist(lapply(seq_along(r), function(i)
        held[[i]][r[[i]]$member[[k]]]))
    for (k in seq_along(ids))
      seg[[ids[k]]]$by.shard <<- lapply(r, function(part) part$sums[[k]])
  }
  classify(seq_along(seg), pc$a0, pc$beta, band$lo, band$hi)
  fits <- vector("list", length(seg))
  refit <- function(k) {
    sg <- seg[[k]]
    band_x <- if (length(sg$member)) rows$x[sg$member, , drop = FALSE]
    sums <- add_sums(sg$by.shard)
    xr <- stack_rows(list(band_x, pseudo_rows(sums, sh$sparse)))
    yr <- c(rows$y[sg$member], vapply(sums, function(s) if (s$w > 0) s$y / s$w else NA, 0))
    wr <- c(rows$w[sg$member], vapply(sums, `[[`, 0, "w"))
    keep <- !is.na(yr)
    xr <- xr[keep, , drop = FALSE]
    f <- suppressWarnings(solve_rows(xr, yr[keep], wr[keep], lam[sg$cols]))
    if (length(f$lambda) < length(sg$cols))
      stop(sprintf("the reduced path of lambdas %d to %d ended early", min(sg$cols),
                   max(sg$cols)), call. = FALSE)
    f$band.rows <- length(sg$member)
    f
  }
  todo <- seq_along(seg)
  width <- rep(set$band, length(seg))
  rounds <- 0L
  tol <- 1e-10 * max(abs(st$q), if (m) mean(abs(st$pilot$y - st$q)) else 0, 1e-300)
  repeat {
    for (k in todo) fits[[k]] <- refit(k)
    rounds <- rounds + 1L
    a0 <- unlist(lapply(fits, function(f) unname(f$a0)))
    beta <- do.call(cbind, lapply(fits, function(f) as.matrix(f$beta) / st$scale))
    segid <- rep(paste0("g", seq_along(seg)), lengths(lapply(seg, `[[`, "cols")))
    # One more column, the null model without an intercept, rides along.
    v <- shard_call(sh, "verify", rep(list(list(a0 = c(a0, 0), beta = cbind(beta, 0),
                                                seg = c(segid, NA), tau = d$tau, tol = tol)),
                                      sh$count))
    loss <- Reduce(`+`, lapply(v, `[[`, "loss")) / st$W
    null.loss <- loss[length(loss)]
    loss <- loss[-length(loss)]
    wrong <- integer(0)
    rebands <- integer(0)
    absorb(v)
    for (k in seq_along(seg)) {
      id <- paste0("g", k)
      parts <- lapply(v, function(part) part$wrong[[id]])
      from <- which(!vapply(parts, is.null, NA))
      if (!length(from)) next
      added <- unlist(lapply(from, function(i) held[[i]][parts[[i]]$member]))
      seg[[k]]$member <- c(seg[[k]]$member, added)
      seg[[k]]$by.shard[from] <- lapply(parts[from], `[[`, "sums")
      wrong <- c(wrong, k)
      if (length(added) > 0.02 * length(seg[[k]]$member)) rebands <- c(rebands, k)
    }
    if (!length(wrong) || rounds >= set$max.rounds) break
    if (length(rebands)) {
      # The band around the current fits, twice as wide as the last one of the segment.
      width[rebands] <- 2 * width[rebands]
      lo <- hi <- rep(NA_real_, L)
      for (k in rebands) {
        wide <- levels(a0, beta, width[k], seg[[k]]$cols)
        lo[seg[[k]]$cols] <- wide$lo[seg[[k]]$cols]
        hi[seg[[k]]$cols] <- wide$hi[seg[[k]]$cols]
      }
      classify(rebands, a0, beta, lo, hi, widen = TRUE)
    }
    todo <- wrong
  }
  list(fits = fits, seg = seg, loss = loss, null.loss = null.loss, a0 = a0, beta = beta,
       rounds = rounds,
       clean = !length(wrong), wrong.segments = wrong, gathered = gathered,
       pilot.rows = m)
}

# Consecutive lambdas share a band while the band of their union, measured on the pilot's
# subsample, stays within 1.5 times their average band.
segment_lambdas <- function(st, pc, band, L) {
  m <- length(st$pilot$y)
  if (!m) return(list(seq_len(L)))
  cls <- matrix(0L, m, L)
  for (l in seq_len(L)) {
    r <- st$pilot$y - pc$a0[l] -
      as.vector(design_product(st$pilot$x, pc$beta[, l, drop = FALSE]))
    cls[, l] <- ifelse(r < band$lo[l], 1L, ifelse(r > band$hi[l], 2L, 0L))
  }
  segments <- list()
  start <- 1L
  while (start <= L) {
    end <- start
    while (end < L) {
      cols <- start:(end + 1L)
      same <- rowSums(cls[, cols, drop = FALSE] == cls[, start]) == length(cols)
      union <- sum(!same | cls[, start] == 0L)
      each <- mean(colSums(cls[, cols, drop = FALSE] == 0L))
      if (union > 1.5 * max(each, 1)) break
      end <- end + 1L
    }
    segments[[length(segments) + 1L]] <- start:end
    start <- end + 1L
  }
  segments
}

add_sums <- function(parts) {
  lapply(1:2, function(side) {
    list(w = sum(vapply(parts, function(p) p[[side]]$w, 0)),
         x = Reduce(`+`, lapply(parts, function(p) p[[side]]$x)),
         y = sum(vapply(parts, function(p) p[[side]]$y, 0)))
  })
}

pseudo_rows <- function(sums, sparse) {
  m <- do.call(rbind, lapply(sums, function(s) if (s$w > 0) s$x / s$w else s$x * 0))
  if (sparse) methods::as(methods::as(m, "CsparseMatrix"), "generalMatrix") else m
}

# Rows in the engine's prepared scale: each usable column divided by its global scale,
# constant and excluded ones 0 (so that the engine sets them aside, as on the whole data).
prepare_rows <- function(x, st) {
  f <- 1 / st$scale
  f[st$constant] <- 0
  if (is.matrix(x)) sweep(x, 2L, f, `*`) else x %*% Matrix::Diagonal(x = f)
}

# The path object of kestav() from the first fit and the reduced fits.
assemble_shard_fit <- function(sh, st, d, lam, first, rest, red, solver) {
  nvars <- sh$nvars
  L <- length(lam)
  a0 <- double(L)
  beta <- matrix(0, nvars, L)
  objective <- gap <- loss <- double(L)
  exact <- logical(L)
  pivots <- iterations <- working.set <- kkt.rounds <- integer(L)
  if (length(first)) {
    a0[first] <- st$q
    exact[first] <- TRUE
  }
  if (length(rest)) {
    a0[rest] <- red$a0
    beta[, rest] <- red$beta
    loss[rest] <- red$loss
    pos <- 0L
    for (k in seq_along(red$fits)) {
      f <- red$fits[[k]]
      cols <- rest[pos + seq_along(f$lambda)]
      pos <- pos + length(f$lambda)
      jensen <- red$loss[match(cols, rest)] - f$loss
      objective[cols] <- f$objective + jensen
      g <- ifelse(is.na(f$gap), 0, f$gap)
      gap[cols] <- g + pmax(jensen, 0)
      exact[cols] <- f$exact & !(k %in% red$wrong.segments)
      pivots[cols] <- f$pivots
      iterations[cols] <- f$iterations
      working.set[cols] <- f$working.set
      kkt.rounds[cols] <- f$kkt.rounds
    }
  }
  if (length(first)) {
    loss[first] <- st$qloss
    objective[first] <- st$qloss
  }
  # Without an intercept the null model is the offset alone; its loss came with the
  # verification sums.
  nullloss <- if (d$intercept) st$qloss else red$null.loss
  labels <- paste0("s", seq_len(L) - 1L)
  names <- if (is.null(sh$names)) paste0("V", seq_len(nvars)) else sh$names
  b <- Matrix::Matrix(beta, sparse = TRUE, dimnames = list(names, labels))
  b <- Matrix::drop0(b)
  calls <- sh$traffic$calls
  passes <- sum(calls$op != "forget")
  ctl <- solver_control(d$control, solver)
  fit <- list(a0 = stats::setNames(a0, labels), beta = b, lambda = lam,
              df = as.integer(Matrix::colSums(b != 0)), dim = dim(b), nobs = sum(sh$rows),
              tau = d$tau, lam2 = d$lam2, loss = loss, gap = gap, exact = exact,
              pivots = pivots, iterations = iterations, working.set = working.set,
              kkt.rounds = kkt.rounds, objective = objective,
              niter = sum(iterations), errflag = 0L, solver = solver,
              lambda.computed = d$computed,
              settings = list(eps = ctl$eps, epscd = ctl$epscd, gamma = ctl$gamma,
                              maxiter = ctl$maxiter, crossover = ctl$crossover,
                              max.pivots = ctl$max.pivots, gap.tol = ctl$gap.tol,
                              standardize = d$standardize, intercept = d$intercept,
                              penalty.factor = d$pf1, pf2 = d$pf2, exclude = d$exclude,
                              dfmax = d$dfmax, pmax = d$pmax,
                              lambda.min.ratio = if (d$computed) d$lminratio else NA_real_))
  fit$nullloss <- nullloss
  fit$dev.ratio <- if (nullloss > 0) 1 - loss / nullloss else rep(NA_real_, L)
  fit$shards <- list(
    count = sh$count, passes = passes,
    rounds = if (length(rest)) red$rounds else 0L,
    rows.gathered = st$rows.gathered + if (length(rest)) red$gathered else 0,
    pilot.rows = length(st$pilot$y),
    segments = if (length(rest)) length(red$seg) else 0L,
    band.rows = if (length(rest)) vapply(red$fits, `[[`, 0, "band.rows") else integer(0),
    bytes = calls)
  class(fit) <- "kestav"
  fit
}

# ---------------------------------------------------------------------------------------
# One machine, very tall data: kestav(x, y, ...) fits the rows as one row block of this
# process, on the route above, where that route gives the engine's path: an intercept,
# the coordinate-descent solver with the default settings, the lasso or elastic net of
# lam2 (no alpha), no trace, no limits on the path (dfmax, pmax), a computed sequence only
# with positive penalty factors and where the engine's default end of a path cannot bind
# (at least 2 ln(p) p rows). Any number of threads: the route's engine fits take the
# control's, and their results do not depend on it. bench/shards.R measured the route at
# 0.52, 0.29 and 0.21 of the engine's time at 1e5, 1e6 and 3e6 rows of 20 columns.
tall_route_applies <- function(x, d, solver, mixed, control) {
  nobs <- nrow(x)
  nvars <- ncol(x)
  if (is.null(control$row.blocks) || nobs < control$row.blocks) return(FALSE)
  defaults <- unclass(kestav.control(row.blocks = control$row.blocks,
                                     threads = if (is.null(control$threads)) 0L
                                               else control$threads))
  if (!identical(unclass(control)[names(defaults)], defaults)) return(FALSE)
  used <- setdiff(seq_len(nvars), d$exclude)
  !mixed && solver == "cd" && d$intercept && !d$trace && d$dfmax > nvars &&
    d$pmax >= nvars && length(used) > 0L &&
    (!d$computed || (all(d$pf1[used] > 0) && floor(nobs / (2 * log(nvars))) >= nvars))
}

# The path of kestav(x, y, ...) over the rows as one block, with the fields of the engine's
# fit, or NULL where the route fails or leaves a fit uncertified (the engine then fits the
# path whole).
tall_path <- function(x, y, weights, offset, d, solver, penalty.factor, pf2, exclude, lam2,
                      lambda.min.ratio, lambda, control) {
  load <- function(i) list(x = x, y = y, weights = weights, offset = offset)
  # The route draws its pilot at random: from a fixed seed, so that a call gives the same
  # fit to the last bit whatever the caller's random stream, which is left as it was.
  seed <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (is.null(seed)) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE))
      rm(".Random.seed", envir = globalenv())
  } else {
    assign(".Random.seed", seed, envir = globalenv())
  })
  set.seed(1L)
  fit <- tryCatch({
    sh <- kestav.shards(1, load)
    kestav_shards_path(sh, tau = d$tau, lam2 = lam2, nlambda = d$nlambda,
                       lambda.min.ratio = lambda.min.ratio, lambda = lambda,
                       penalty.factor = penalty.factor, pf2 = pf2, exclude = exclude,
                       standardize = d$standardize, intercept = d$intercept,
                       solver = solver, dfmax = d$dfmax, pmax = d$pmax, control = control)
  }, error = function(e) NULL, warning = function(w) NULL)
  if (is.null(fit) || !all(fit$exact)) return(NULL)
  L <- length(fit$lambda)
  set <- fit$settings
  fit$settings <- list(sigma = rep(NA_real_, L), eps = set$eps, epscd = set$epscd,
                       gamma = set$gamma, maxiter = set$maxiter, scale.y = NA_real_,
                       shift.y = NA_real_, eigmax = NA_real_,
                       lambda.min.ratio = set$lambda.min.ratio, crossover = set$crossover,
                       max.pivots = set$max.pivots, screen = control$screen,
                       early.stop = control$early.stop, gap.tol = set$gap.tol,
                       standardize = set$standardize, intercept = set$intercept,
                       penalty.factor = set$penalty.factor, pf2 = set$pf2,
                       exclude = set$exclude, dfmax = set$dfmax, pmax = set$pmax,
                       row.blocks = fit$shards[c("passes", "rounds", "rows.gathered",
                                                 "segments")])
  fit$nobs <- as.integer(fit$nobs)
  given <- fit[c("has.offset", "has.weights")]
  # The elements in the order of the engine's fit; kestav() adds the data and the call.
  fit[c("shards", "call", "control", "has.offset", "has.weights", "names.given", "x", "y",
        "weights", "offset")] <- NULL
  fit["alpha"] <- list(NULL)
  fit$control <- solver_control(control, solver)
  structure(c(fit, given), class = "kestav")
}
