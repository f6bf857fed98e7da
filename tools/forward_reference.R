# Reference forward additions for the model-building tests, from R's
# survival package.
#
#   Rscript tools/forward_reference.R        (from the project root)
#
# Writes tests/modelbuilding/fixtures/*.forward: per data set the candidate
# terms, and per step every comparison row (log-likelihood, chi-square,
# degrees of freedom, P-value) and the candidate entered. The fits are
# coxph(ties = "breslow") on the design columns the program builds (the
# helpers of tools/cox_reference.R), on the records complete on every
# candidate; each candidate is tested by the likelihood ratio of adding it
# to the model accepted so far, and the smallest P-value strictly below the
# entry criterion (the first of equals) enters. The tests never need R.
suppressMessages(library(survival))

# The data and design helpers of the fit references, without running them.
for (e in parse(file.path("tools", "cox_reference.R")))
  if (is.call(e) && identical(e[[1]], as.name("<-")) && is.call(e[[3]]) &&
      identical(e[[3]][[1]], as.name("function")))
    eval(e)

fixtures <- file.path("tests", "modelbuilding", "fixtures")
dir.create(fixtures, showWarnings = FALSE, recursive = TRUE)

cox_fit <- function(data, time, censor, response, x) {
  fit <- coxph(Surv(data[, time], data[, censor] == response) ~ x, ties = "breslow",
               control = suppressWarnings(coxph.control(eps = 1e-12, iter.max = 100, toler.chol = 1e-12)))
  if (any(is.na(coef(fit)))) return(NULL) # a column the others determine: singular
  fit
}

write_forward <- function(name, data_path, names, time, censor, response, candidates, criterion,
                          factors = list(), missing = list()) {
  data <- read_data(data_path, length(names))
  for (v in names(missing))
    if (as.integer(v) %in% candidates)
      data <- data[data[, as.integer(v)] != f32(missing[[v]]), , drop = FALSE]
  columns <- lapply(candidates, function(v) design_matrix(data, list(v), factors))
  out <- c(
    paste("data", data_path),
    paste("variables", paste(names, collapse = " ")),
    paste("time", time), paste("censor", censor), paste("response", response),
    paste("criterion", g17(criterion)))
  for (v in names(missing)) out <- c(out, paste("missing", v, g17(f32(missing[[v]]))))
  for (v in names(factors)) {
    f <- factors[[v]]
    out <- c(out, paste("factor", v, f$contrast, paste(f$cuts, collapse = " ")))
  }
  for (v in candidates) out <- c(out, paste("candidate", v))
  out <- c(out, paste("records", nrow(data)))

  entered <- integer(0)
  accepted_x <- NULL
  accepted_loglik <- 0
  step <- 0
  repeat {
    out <- c(out, paste("step", step))
    p <- rep(1, length(candidates))
    for (q in seq_along(candidates)) {
      if (q %in% entered) next
      x <- cbind(accepted_x, columns[[q]])
      fit <- cox_fit(data, time, censor, response, x)
      if (is.null(fit)) {
        out <- c(out, paste("singular", q))
        next
      }
      base <- if (step == 0) fit$loglik[1] else accepted_loglik
      chi <- 2 * (fit$loglik[2] - base)
      df <- ncol(columns[[q]])
      p[q] <- pchisq(chi, df, lower.tail = FALSE)
      out <- c(out, paste("row", q, g17(fit$loglik[2]), g17(chi), df, g17(p[q])))
    }
    best <- 0
    smallest <- 1
    for (q in seq_along(candidates))
      if (p[q] < smallest && p[q] < criterion) {
        best <- q
        smallest <- p[q]
      }
    if (best == 0) break
    entered <- c(entered, best)
    accepted_x <- cbind(accepted_x, columns[[best]])
    accepted_loglik <- cox_fit(data, time, censor, response, accepted_x)$loglik[2]
    step <- step + 1
    out <- c(out, paste("entered", best, g17(accepted_loglik)))
  }
  writeLines(out, file.path(fixtures, paste0(name, ".forward")))
  cat(name, ": ", nrow(data), " records, entered ", paste(candidates[entered], collapse = " "), "\n", sep = "")
}

estimation <- file.path("tests", "estimation", "fixtures")

# Kidney infections, DISEASE a design variable of four categories.
write_forward("kidney", "examples/KIDNEY.DAT", c("ID", "TIME", "STATUS", "AGE", "SEX", "DISEASE"), 2, 3, 1,
              c(4, 5, 6), 0.5, factors = list("6" = list(contrast = 1, cuts = c(1, 2, 3))))

# Lung cancer with missing codes on two candidates: ECOG 9, weight loss 999.
write_forward("lung_codes", file.path(estimation, "LUNGCODE.DAT"),
              c("TIME", "STATUS", "AGE", "SEX", "ECOG", "WTLOSS"), 1, 2, 2, c(3, 4, 5, 6), 0.1,
              missing = list("5" = 9, "6" = 999))

# Veterans' lung cancer trial: cell type by preceding categories, six candidates.
write_forward("veteran", file.path(estimation, "VETERAN.DAT"),
              c("TRT", "CELL", "TIME", "STATUS", "KARNO", "DIAGTIME", "AGE", "PRIOR"), 3, 4, 1,
              c(1, 2, 5, 6, 7, 8), 0.1, factors = list("2" = list(contrast = 2, cuts = c(1, 2, 3))))
