# Reference numbers for the listings and the confidence limits, from R's
# survival package (coxph, Breslow ties).
#
#   Rscript tools/listing_reference.R        (from the project root)
#
# Writes one file per fit, tests/estimation/fixtures/*.listing: the data set
# and model, then per parameter its coefficient, standard error and the
# limits exp(b -/+ z se) with the program's z values (1.645 at 90%, 1.96 at
# 95%, 2.576 at 99%, not R's exact quantiles), then the lower triangle of
# vcov(fit), the covariance matrix the program lists. Values go through
# single precision first, as the program stores them; products of two
# variables are rounded to single precision as the design rows are. The
# tests read only the written files; they never need R.
suppressMessages(library(survival))

fixtures <- file.path("tests", "estimation", "fixtures")

f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))
g17 <- function(x) formatC(x, digits = 17, format = "g")

levels <- c(90, 95, 99)
program_z <- c(1.645, 1.96, 2.576)

write_listing <- function(name, data_path, names, time, censor, response, terms) {
  v <- scan(data_path, quiet = TRUE)
  data <- matrix(f32(v), ncol = length(names), byrow = TRUE)
  x <- do.call(cbind, lapply(terms, function(t) {
    if (length(t) == 1) data[, t] else f32(data[, t[1]] * data[, t[2]])
  }))
  fit <- coxph(Surv(data[, time], data[, censor] == response) ~ x, ties = "breslow",
               control = suppressWarnings(coxph.control(eps = 1e-12, iter.max = 100, toler.chol = 1e-12)))
  b <- unname(coef(fit))
  covariance <- unname(vcov(fit))
  se <- sqrt(diag(covariance))
  out <- c(
    paste("data", data_path),
    paste("variables", paste(names, collapse = " ")),
    paste("time", time), paste("censor", censor), paste("response", response))
  for (t in terms) out <- c(out, paste("term", t[1], if (length(t) > 1) t[2] else 0))
  out <- c(out, paste("records", nrow(data)), paste("levels", paste(levels, collapse = " ")))
  for (k in seq_along(b)) {
    limits <- unlist(lapply(program_z, function(z) c(exp(b[k] - z * se[k]), exp(b[k] + z * se[k]))))
    out <- c(out, paste("parameter", g17(b[k]), g17(se[k]), paste(g17(limits), collapse = " ")))
  }
  for (i in seq_along(b)) for (j in seq_len(i))
    out <- c(out, paste("covariance", i, j, g17(covariance[i, j])))
  writeLines(out, file.path(fixtures, paste0(name, ".listing")))
  cat(name, ": ", length(b), " parameters, ", nrow(data), " records\n", sep = "")
}

# Kidney infections, AGE and SEX: the model of the end-to-end sessions.
write_listing("kidney_age_sex", "examples/KIDNEY.DAT", c("ID", "TIME", "STATUS", "AGE", "SEX", "DISEASE"),
              2, 3, 1, list(4, 5))

# Lung cancer, seven parameters: two blocks of columns on the screen, one on paper.
write_listing("lung_seven", file.path(fixtures, "LUNG.DAT"),
              c("TIME", "STATUS", "AGE", "SEX", "ECOG", "KARNO", "WTLOSS"), 1, 2, 2,
              list(3, 4, 5, 6, 7, c(3, 4), c(3, 6)))
