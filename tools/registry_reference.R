# R's fit and cutpoint totals on the registry extract of tools/registry_data.h
# (200000 records, times in days, a last event-time group of nearly a
# thousand records), for the tests at registry size.
#
#   build/registry_data /tmp/REGISTRY.DAT        (the build's target registry_data)
#   Rscript tools/registry_reference.R /tmp/REGISTRY.DAT      (from the project root)
#
# Writes tests/estimation/fixtures/registry.case in the format of
# tools/cox_reference.R, with what the test types into the dialogues: two
# case selections (REGION <= 4, then AGE >= 35), the missing code 99 of BMI,
# STAGE a design variable of 4 categories (cut points 1, 2, 3, baseline
# coding), and the fit of AGE SEX STAGE BMI SBP CHOL MARKER SCORE TREAT
# REGION (ties = "breslow"), on the values as single precision, as the
# program stores them. "totals" lines give the cutpoint totals table of
# STAGE and TREAT on the selected records: per level its lower bound, the
# records, the events and the censored records. The tests never need R.
suppressMessages(library(survival))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript tools/registry_reference.R REGISTRY.DAT")
f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))
names <- c("TIME", "STATUS", "AGE", "SEX", "STAGE", "BMI", "SBP", "CHOL", "MARKER", "SCORE", "TREAT", "REGION")
data <- matrix(f32(scan(args[1], quiet = TRUE)), ncol = length(names), byrow = TRUE)
colnames(data) <- names
selected <- data[data[, "REGION"] <= 4, ]
selected <- selected[selected[, "AGE"] >= f32(35), ]
status <- selected[, "STATUS"] == 1

# The totals table counts a value equal to a cut point in the level above it.
totals <- function(values, bounds) {
  level <- findInterval(values, bounds)
  level[level < 1] <- 1
  sapply(seq_along(bounds), function(k) c(sum(level == k), sum(level == k & status), sum(level == k & !status)))
}
g17 <- function(v) sprintf("%.17g", v)
out <- c("data tools/registry_data.h", paste("variables", paste(names, collapse = " ")),
         "time 1", "censor 2", "response 1", "select 12 4 4", "select 3 35 3", "missing 6 99",
         "factor 5 1 1 2 3")
stage <- totals(selected[, "STAGE"], c(0, 1, 2, 3))
for (k in 1:4) out <- c(out, paste("totals", sprintf("STAGE(%d)", k), k - 1, paste(stage[, k], collapse = " ")))
treat <- totals(selected[, "TREAT"], 0)
out <- c(out, paste("totals TREAT SINGLE", paste(treat[, 1], collapse = " ")))

complete <- selected[selected[, "BMI"] != 99, ]
x <- cbind(complete[, c("AGE", "SEX")],
           STAGE2 = as.numeric(complete[, "STAGE"] == 2), STAGE3 = as.numeric(complete[, "STAGE"] == 3),
           STAGE4 = as.numeric(complete[, "STAGE"] == 4),
           complete[, c("BMI", "SBP", "CHOL", "MARKER", "SCORE", "TREAT", "REGION")])
for (v in c(3, 4, 5, 6, 7, 8, 9, 10, 11, 12)) out <- c(out, paste("term", v, 0))
control <- suppressWarnings(coxph.control(eps = 1e-12, iter.max = 100, toler.chol = 1e-12))
fit <- coxph(Surv(complete[, "TIME"], complete[, "STATUS"] == 1) ~ x, ties = "breslow", control = control)
s <- summary(fit)$coefficients
out <- c(out, paste("records", nrow(complete)), paste("iterations", fit$iter),
         paste("loglik0", g17(fit$loglik[1])), paste("loglik", g17(fit$loglik[2])),
         paste("score", g17(fit$score)), paste("lr", g17(2 * (fit$loglik[2] - fit$loglik[1]))))
for (k in seq_len(nrow(s)))
  out <- c(out, paste("parameter", g17(s[k, 1]), g17(s[k, 3]), g17(s[k, 4]), g17(s[k, 5]), g17(s[k, 2])))
writeLines(out, file.path("tests", "estimation", "fixtures", "registry.case"))
