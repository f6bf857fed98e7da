# R's side of tools/registry_bench.sh: one task on the registry extract of
# tools/registry_data.h at 10^6 records and 20 covariates, its time in
# seconds on standard output as "TASK SECONDS" (the peak memory is the
# caller's to measure, one process per task).
#
#   Rscript tools/registry_bench.R load|fit|forward FILE [COLUMNS]
#
# (COLUMNS: the values of a record, 22 unless given; the candidates are all
# but the first two; tools/bench-against-r.py times the forward loop on the
# 42 of tools/forward_data.h)
#
# load     scan() of the file into a matrix of 22 columns
# fit      coxph.fit (Breslow) of the 20 covariates, after the load
# forward  the forward addition of the 20 candidates by the likelihood-ratio
#          test of entry, P below 0.1 (as riskfit's), each step's candidate
#          fits by coxph.fit, after the load
suppressMessages(library(survival))

args <- commandArgs(trailingOnly = TRUE)
if (!(length(args) %in% 2:3) || !(args[1] %in% c("load", "fit", "forward")))
  stop("usage: Rscript tools/registry_bench.R load|fit|forward FILE [COLUMNS]")
task <- args[1]
columns <- if (length(args) == 3) as.integer(args[3]) else 22

load_time <- system.time(data <- matrix(scan(args[2], quiet = TRUE), ncol = columns, byrow = TRUE))[["elapsed"]]
if (task == "load") {
  cat("load", load_time, "\n")
  quit(save = "no")
}
y <- Surv(data[, 1], data[, 2] == 1)
candidates <- 3:columns
control <- coxph.control()
fit_of <- function(columns) {
  coxph.fit(data[, columns, drop = FALSE], y, strata = NULL, offset = NULL, init = NULL, control = control,
            weights = NULL, method = "breslow", rownames = NULL)
}
if (task == "fit") {
  seconds <- system.time(fit <- fit_of(candidates))[["elapsed"]]
  cat("fit", seconds, "\n")
  cat("loglik", sprintf("%.4f", fit$loglik), "iterations", fit$iter, "\n")
  quit(save = "no")
}
# The null log-likelihood of Breslow's partial likelihood, and then the
# likelihood-ratio entry loop.
seconds <- system.time({
  accepted <- fit_of(candidates[1])$loglik[1]
  entered <- integer(0)
  repeat {
    # One degree of freedom each: the largest chi-square has the smallest P,
    # also where P underflows to 0.
    best <- 0
    largest <- -Inf
    for (q in setdiff(seq_along(candidates), entered)) {
      l <- fit_of(candidates[c(entered, q)])$loglik[2]
      chi <- 2 * (l - accepted)
      if (chi > largest && pchisq(chi, 1, lower.tail = FALSE) < 0.1) {
        best <- q
        largest <- chi
        best_loglik <- l
      }
    }
    if (best == 0) break
    entered <- c(entered, best)
    accepted <- best_loglik
  }
})[["elapsed"]]
cat("forward", seconds, "\n")
cat("entered", length(entered), "candidates\n")
