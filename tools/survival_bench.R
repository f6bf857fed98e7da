# R's times for the work of riskfit_survival_bench (bench/survival_bench.cpp)
# on the same records: the registry extract at 10^6 records and 20
# covariates, written by build/registry_data.
#
#   build/registry_data REGISTRY.DAT 1000000 20 && Rscript tools/survival_bench.R REGISTRY.DAT
#
# Prints the seconds of each step on one core (R's own arithmetic is single
# threaded here), the reading of the file left out.
suppressMessages(library(survival))
args <- commandArgs(trailingOnly = TRUE)
path <- if (length(args) > 0) args[1] else "REGISTRY.DAT"
d <- matrix(scan(path, quiet = TRUE), ncol = 22, byrow = TRUE)
y <- Surv(d[, 1], d[, 2] == 1)
x <- d[, 3:22]
seconds <- function(label, expression) {
  t <- system.time(value <- expression)[["elapsed"]]
  cat(sprintf("%-34s %8.3f s\n", label, t))
  invisible(value)
}
seconds("order(time) (the ordering)", order(d[, 1], -d[, 2]))
seconds("survfit, all records", survfit(y ~ 1))
seconds("survfit + survdiff, by SEX", { survfit(y ~ d[, 4]); survdiff(y ~ d[, 4]) })
seconds("survfit + survdiff, by STAGE", { survfit(y ~ d[, 5]); survdiff(y ~ d[, 5]) })
fit <- seconds("coxph, 20 covariates (Breslow)", coxph(y ~ x, ties = "breslow"))
seconds("cox.zph (km, terms)", cox.zph(fit, transform = "km", terms = TRUE))
seconds("concordance", concordance(fit))
