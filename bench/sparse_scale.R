# kestav() on large sparse designs next to glmnet's lasso path on the same matrix: time, peak
# memory less that of a run that only builds the data, and how each fit is certified. Each
# measurement is a fresh Rscript under /usr/bin/time -v.
#
#   Rscript bench/sparse_scale.R [LIB] [SIZES] [LIMIT]
#     LIB: the library KESTAV is loaded from ("" for R's own); SIZES: comma-separated, by
#     default "medium,large,knex,tweets"; LIMIT: seconds after which a run is stopped and
#     reported as not ended (none by default)
#
# Generated designs (Matrix::rsparsematrix, standard normal entries, five active columns,
# t_3 noise):
#   medium     20000 x 15000, density 5e-4 (150 000 nonzeros)
#   large      200000 x 50000, density 1e-4 (1 000 000 nonzeros)
# Real designs:
#   knex       Matrix::KNex, the sparse model matrix of Koenker and Ng's mixed example with
#              its response (1850 x 712, 8755 nonzeros; r-cran-matrix)
#   tweets     dslabs::trump_tweets without retweets: indicators of the words (two letters
#              or more, links removed) that occur in at least 5 tweets, one-hot source and
#              year; y = log(1 + favourites) (20761 x 5113, 327 541 nonzeros; r-cran-dslabs)
#   movielens  dslabs::movielens, rating ~ user + movie as one-hot factors of 671 and 9066
#              levels (100004 x 9736, 199 761 nonzeros)
# Runs per design: the data alone, kestav(x, y, nlambda = 50) at its defaults otherwise, and
# glmnet(x, y, nlambda = 50) (the Gaussian lasso; r-cran-glmnet).
args <- commandArgs(trailingOnly = TRUE)

# Word indicators of the tweets that are not retweets, with their source and year.
tweet_data <- function() {
  d <- dslabs::trump_tweets
  d <- d[!d$is_retweet, ]
  text <- tolower(gsub("https?://[^ ]+", " ", d$text))
  words <- lapply(strsplit(text, "[^a-z#@']+"), function(w) unique(w[nchar(w) >= 2L]))
  counts <- table(unlist(words))
  vocab <- sort(names(counts)[counts >= 5L])
  col <- lapply(words, function(w) match(w, vocab, nomatch = 0L))
  row <- rep(seq_along(col), lengths(col))
  col <- unlist(col)
  x <- Matrix::sparseMatrix(i = row[col > 0L], j = col[col > 0L], x = 1,
                            dims = c(nrow(d), length(vocab)), dimnames = list(NULL, vocab))
  d$year <- factor(format(d$created_at, "%Y"))
  x <- cbind(x, Matrix::sparse.model.matrix(~ 0 + source + year, d))
  list(x = x, y = log1p(d$favorite_count))
}

make_data <- function(size) {
  if (size == "knex") {
    e <- new.env()
    utils::data("KNex", package = "Matrix", envir = e)
    return(list(x = e$KNex$mm, y = e$KNex$y))
  }
  if (size == "tweets") return(tweet_data())
  if (size == "movielens") {
    d <- dslabs::movielens
    return(list(x = Matrix::sparse.model.matrix(~ 0 + factor(userId) + factor(movieId), d),
                y = d$rating))
  }
  set.seed(20270102)
  dims <- switch(size, medium = c(20000, 15000, 5e-4), large = c(200000, 50000, 1e-4))
  x <- Matrix::rsparsematrix(dims[1L], dims[2L], density = dims[3L],
                             rand.x = function(k) stats::rnorm(k))
  beta <- numeric(dims[2L])
  beta[1:5] <- c(3, -2, 2.5, -3, 2)
  list(x = x, y = as.numeric(x %*% beta) + stats::rt(dims[1L], df = 3))
}

run <- function(size, task, lib) {
  d <- make_data(size)
  invisible(gc())
  if (task == "data") return(cat("seconds 0\n"))
  if (task == "glmnet") {
    t <- system.time(fit <- glmnet::glmnet(d$x, d$y, nlambda = 50L))[["elapsed"]]
    cat(sprintf("seconds %.2f\nfits %d\nnonzero %d\n", t, length(fit$lambda), max(fit$df)))
    return(invisible())
  }
  suppressPackageStartupMessages(library(KESTAV, lib.loc = if (nzchar(lib)) lib))
  t <- system.time(fit <- kestav(d$x, d$y, nlambda = 50L))[["elapsed"]]
  rel <- ifelse(fit$exact, 0, fit$gap / abs(fit$objective))
  cat(sprintf(paste0("seconds %.2f\nfits %d\nexact %d\ncertified %d\nworst_gap %.3g\n",
                     "nonzero %d\n"), t, length(fit$lambda), sum(fit$exact),
              sum(fit$exact | (!is.na(rel) & rel <= 1e-6)), max(c(0, rel), na.rm = TRUE),
              max(fit$df)))
}

if (length(args) >= 1L && args[1L] == "--run") {
  run(args[2L], args[3L], if (length(args) >= 4L) args[4L] else "")
  quit(save = "no")
}

lib <- if (length(args) >= 1L && nzchar(args[1L])) normalizePath(args[1L]) else ""
sizes <- if (length(args) >= 2L && nzchar(args[2L])) strsplit(args[2L], ",")[[1L]] else
  c("medium", "large", "knex", "tweets")
limit <- if (length(args) >= 3L) as.numeric(args[3L]) else NA
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
measure <- function(size, task) {
  command <- c("-v", "Rscript", shQuote(script), "--run", size, task, shQuote(lib))
  if (!is.na(limit)) command <- c("-v", "timeout", limit, command[-1L])
  out <- suppressWarnings(system2("/usr/bin/time", command, stdout = TRUE, stderr = TRUE))
  if (!length(grep("^seconds", out))) out <- c(out, sprintf("seconds >%s (stopped)", limit))
  field <- function(key) {
    line <- grep(key, out, value = TRUE)
    if (length(line)) sub(".*[: ] *([0-9.e+-]+)$", "\\1", line[1L]) else NA
  }
  c(size = size, task = task, seconds = sub("^seconds ", "", grep("^seconds", out, value = TRUE)[1L]),
    peak_mb = sprintf("%.0f", as.numeric(field("Maximum resident set size")) / 1024),
    fits = field("^fits"), exact = field("^exact"), certified = field("^certified"),
    worst_gap = field("^worst_gap"), nonzero = field("^nonzero"))
}
rows <- list()
for (size in sizes) {
  for (task in c("data", "kestav", "glmnet")) {
    rows[[length(rows) + 1L]] <- measure(size, task)
    print(noquote(rows[[length(rows)]]))
  }
}
table <- do.call(rbind, rows)
peak <- as.numeric(table[, "peak_mb"])
base <- peak[match(table[, "size"], table[, "size"])]
table <- cbind(table, added_mb = sprintf("%.0f", peak - base))
print(noquote(table))
