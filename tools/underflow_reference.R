# R's exact P-values where the program's underflow: the forward addition of
# X (1 d.f.) and G (a design variable of 9 categories, 8 d.f.) on the data
# set of tools/forward_data.h (UnderflowDataText, 16000 records).
#
#   build/forward_data /tmp/UNDERFLOW.DAT underflow
#   Rscript tools/underflow_reference.R /tmp/UNDERFLOW.DAT      (from the project root)
#
# Writes tests/modelbuilding/fixtures/underflow.order: per step and
# candidate its likelihood-ratio chi-square against the model accepted
# before, its degrees of freedom and log P from pchisq(log.p = TRUE), then
# the candidate entered: the smallest P strictly below 0.1, compared in
# logarithms. Fits are coxph(ties = "breslow") on the values as single
# precision, as the program stores them. The tests never need R.
suppressMessages(library(survival))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript tools/underflow_reference.R UNDERFLOW.DAT")
f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))
data <- matrix(f32(scan(args[1], quiet = TRUE)), ncol = 4, byrow = TRUE)
time <- data[, 1]
status <- data[, 2] == 1
x <- data[, 3]
g <- factor(data[, 4])
control <- suppressWarnings(coxph.control(eps = 1e-12, iter.max = 100, toler.chol = 1e-12))
loglik <- function(terms) {
  if (length(terms) == 0)
    return(coxph(Surv(time, status) ~ 1, ties = "breslow")$loglik[1])
  frame <- data.frame(x = x, g = g)[, terms, drop = FALSE]
  fit <- coxph(Surv(time, status) ~ ., data = frame, ties = "breslow", control = control)
  fit$loglik[2]
}
df <- c(x = 1, g = 8)
label <- c(x = "X", g = "G")

g17 <- function(v) sprintf("%.17g", v)
out <- "data tools/forward_data.h UnderflowDataText"
entered <- character(0)
step <- 0
repeat {
  accepted <- loglik(entered)
  best <- ""
  smallest <- 0
  for (term in setdiff(c("x", "g"), entered)) {
    chi <- 2 * (loglik(c(entered, term)) - accepted)
    logp <- pchisq(chi, df[[term]], lower.tail = FALSE, log.p = TRUE)
    out <- c(out, paste("step", step, label[[term]], g17(chi), df[[term]], g17(logp)))
    if (logp < log(0.1) && (best == "" || logp < smallest)) {
      best <- term
      smallest <- logp
    }
  }
  if (best == "") break
  entered <- c(entered, best)
  out <- c(out, paste("entered", label[[best]]))
  step <- step + 1
}
writeLines(out, file.path("tests", "modelbuilding", "fixtures", "underflow.order"))
