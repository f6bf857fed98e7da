# R's order of entry for the forward addition at scale, on the data set of
# tools/forward_data.h (16000 records, 40 candidates, ten real effects).
#
#   build/forward_data /tmp/FORWARD.DAT        (the build's target forward_data)
#   Rscript tools/forward_order_reference.R /tmp/FORWARD.DAT      (from the project root)
#
# Writes tests/modelbuilding/fixtures/generated.order: per step the
# candidate entered, its likelihood-ratio chi-square against the model
# accepted before, its degrees of freedom and its P-value. Fits are
# coxph(ties = "breslow") on the values as single precision, as the program
# stores them; the smallest P-value strictly below 0.1 enters (the first of
# equals), as in the program. The tests never need R.
suppressMessages(library(survival))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript tools/forward_order_reference.R FORWARD.DAT")
f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))
data <- matrix(f32(scan(args[1], quiet = TRUE)), ncol = 42, byrow = TRUE)
time <- data[, 1]
status <- data[, 2] == 1
candidates <- 3:42
names <- sprintf("X%02d", 1:40)
criterion <- 0.1
control <- suppressWarnings(coxph.control(eps = 1e-12, iter.max = 100, toler.chol = 1e-12))

loglik <- function(columns) {
  if (length(columns) == 0)
    return(coxph(Surv(time, status) ~ 1, ties = "breslow")$loglik[1])
  fit <- coxph(Surv(time, status) ~ data[, columns, drop = FALSE], ties = "breslow", control = control)
  fit$loglik[2]
}

g17 <- function(v) sprintf("%.17g", v)
out <- c("data tools/forward_data.h", paste("criterion", criterion))
entered <- integer(0)
accepted <- loglik(integer(0))
repeat {
  best <- 0
  smallest <- 1
  for (q in seq_along(candidates)) {
    if (q %in% entered) next
    chi <- 2 * (loglik(candidates[c(entered, q)]) - accepted)
    p <- pchisq(chi, 1, lower.tail = FALSE)
    if (p < smallest && p < criterion) {
      best <- q
      smallest <- p
      best_chi <- chi
    }
  }
  if (best == 0) break
  entered <- c(entered, best)
  accepted <- accepted + best_chi / 2
  out <- c(out, paste("entered", names[best], g17(best_chi), 1, g17(smallest)))
}
writeLines(out, file.path("tests", "modelbuilding", "fixtures", "generated.order"))
