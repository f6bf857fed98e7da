# Reference Cox fits for the estimation tests, from R's survival package.
#
#   Rscript tools/cox_reference.R        (from the project root)
#
# Writes tests/estimation/fixtures/*.DAT (survival data sets as numeric data
# files) and one case file per fit, tests/estimation/fixtures/*.case. Every
# value goes through single precision first, as the program stores it, and
# the design columns are built as the program builds them (cut points,
# Baseline/Preceding dummies, products rounded to single precision), so both
# sides fit exactly the same numbers. The tests read only the written files;
# they never need R.
suppressMessages(library(survival))

fixtures <- file.path("tests", "estimation", "fixtures")
dir.create(fixtures, showWarnings = FALSE, recursive = TRUE)

# Round to the nearest single-precision value.
f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))

# Nine significant digits give back the same single-precision value.
write_data <- function(frame, name) {
  m <- as.matrix(frame)
  lines <- apply(m, 1, function(r) paste(formatC(f32(r), digits = 9, format = "g"), collapse = " "))
  writeLines(lines, file.path(fixtures, name))
  file.path(fixtures, name)
}

read_data <- function(path, nvar) {
  v <- scan(path, quiet = TRUE)
  matrix(f32(v), ncol = nvar, byrow = TRUE)
}

# Category of x: 1 up to and including the first cut point, then k for
# c[k-1] < x <= c[k], the top category above the last.
category_of <- function(x, cuts) {
  n <- length(cuts) + 1
  vapply(x, function(v) {
    if (v <= cuts[1]) return(1)
    if (n > 2) for (k in 2:(n - 1)) if (cuts[k - 1] < v && v <= cuts[k]) return(k)
    n
  }, numeric(1))
}

# Dummy codes of category i, dummies 1..n-1: Baseline (1) i == j + 1,
# Preceding (2) i > j.
dummies <- function(x, factor) {
  cat <- category_of(x, factor$cuts)
  n <- length(factor$cuts) + 1
  sapply(seq_len(n - 1), function(j) if (factor$contrast == 1) as.numeric(cat == j + 1) else as.numeric(cat > j))
}

design_matrix <- function(data, terms, factors) {
  cols <- list()
  is_factor <- function(v) !is.null(factors[[as.character(v)]])
  for (t in terms) {
    a <- data[, t[1]]
    if (length(t) == 1 || t[2] == 0) {
      if (is_factor(t[1])) {
        d <- dummies(a, factors[[as.character(t[1])]])
        for (j in seq_len(ncol(d))) cols[[length(cols) + 1]] <- d[, j]
      } else {
        cols[[length(cols) + 1]] <- a
      }
      next
    }
    b <- data[, t[2]]
    fa <- is_factor(t[1])
    fb <- is_factor(t[2])
    if (!fa && !fb) {
      cols[[length(cols) + 1]] <- f32(a * b)
    } else if (!fa && fb) {
      d <- dummies(b, factors[[as.character(t[2])]])
      for (j in seq_len(ncol(d))) cols[[length(cols) + 1]] <- f32(d[, j] * a)
    } else if (fa && !fb) {
      d <- dummies(a, factors[[as.character(t[1])]])
      for (j in seq_len(ncol(d))) cols[[length(cols) + 1]] <- f32(d[, j] * b)
    } else {
      da <- dummies(a, factors[[as.character(t[1])]])
      db <- dummies(b, factors[[as.character(t[2])]])
      for (i in seq_len(ncol(da))) for (j in seq_len(ncol(db))) cols[[length(cols) + 1]] <- da[, i] * db[, j]
    }
  }
  do.call(cbind, cols)
}

g17 <- function(x) formatC(x, digits = 17, format = "g")

# Relations of the case selection, by the key that chooses them.
relations <- list(`1` = `==`, `2` = `!=`, `3` = `>=`, `4` = `<=`, `5` = `<`, `6` = `>`)

# select: c(variable, key, value) per selection, applied one after the other;
# missing: code per variable (names are variable numbers). A record is left
# out of the fit when it carries the code on a variable of the model.
write_case <- function(name, data_path, names, time, censor, response, terms,
                       factors = list(), exclude = NULL, select = list(), missing = list()) {
  data <- read_data(data_path, length(names))
  if (!is.null(exclude)) data <- data[data[, exclude[1]] != exclude[2], , drop = FALSE]
  for (s in select)
    data <- data[relations[[as.character(s[2])]](data[, s[1]], f32(s[3])), , drop = FALSE]
  model_variables <- unique(unlist(terms))
  for (v in names(missing))
    if (as.integer(v) %in% model_variables)
      data <- data[data[, as.integer(v)] != f32(missing[[v]]), , drop = FALSE]
  x <- design_matrix(data, terms, factors)
  fit <- coxph(Surv(data[, time], data[, censor] == response) ~ x, ties = "breslow",
               control = suppressWarnings(coxph.control(eps = 1e-12, iter.max = 100, toler.chol = 1e-12)))
  b <- unname(coef(fit))
  se <- sqrt(diag(fit$var))
  z <- b / se
  out <- c(
    paste("data", data_path),
    paste("variables", paste(names, collapse = " ")),
    paste("time", time), paste("censor", censor), paste("response", response))
  if (!is.null(exclude)) out <- c(out, paste("exclude", exclude[1], exclude[2]))
  for (sel in select) out <- c(out, paste("select", sel[1], sel[2], g17(f32(sel[3]))))
  for (v in names(missing)) out <- c(out, paste("missing", v, g17(f32(missing[[v]]))))
  for (v in names(factors)) {
    f <- factors[[v]]
    out <- c(out, paste("factor", v, f$contrast, paste(f$cuts, collapse = " ")))
  }
  for (t in terms) out <- c(out, paste("term", t[1], if (length(t) > 1) t[2] else 0))
  out <- c(out,
    paste("records", nrow(data)),
    paste("iterations", fit$iter),
    paste("loglik0", g17(fit$loglik[1])),
    paste("loglik", g17(fit$loglik[2])),
    paste("score", g17(unname(fit$score))),
    paste("lr", g17(2 * (fit$loglik[2] - fit$loglik[1]))))
  for (k in seq_along(b))
    out <- c(out, paste("parameter", g17(b[k]), g17(se[k]), g17(z[k]), g17(2 * pnorm(-abs(z[k]))), g17(exp(b[k]))))
  writeLines(out, file.path(fixtures, paste0(name, ".case")))
  cat(name, ": ", length(b), " parameters, ", nrow(data), " records, ", fit$iter, " iterations\n", sep = "")
}

# ---------------------------------------------------------------- data sets

lung_frame <- na.omit(lung[, c("time", "status", "age", "sex", "ph.ecog", "ph.karno", "wt.loss")])
lung_path <- write_data(lung_frame, "LUNG.DAT")

vet <- veteran
vet$celltype <- as.numeric(vet$celltype) # 1 squamous, 2 smallcell, 3 adeno, 4 large
veteran_path <- write_data(vet[, c("trt", "celltype", "time", "status", "karno", "diagtime", "age", "prior")],
                           "VETERAN.DAT")

# Lung with its missing observations written as codes above the real
# values, as a data file holds them: ECOG 9, weight loss 999.
lung_coded <- lung[, c("time", "status", "age", "sex", "ph.ecog", "wt.loss")]
lung_coded$ph.ecog[is.na(lung_coded$ph.ecog)] <- 9
lung_coded$wt.loss[is.na(lung_coded$wt.loss)] <- 999
lung_coded_path <- write_data(lung_coded, "LUNGCODE.DAT")

ovarian_path <- write_data(ovarian[, c("futime", "fustat", "age", "resid.ds", "rx", "ecog.ps")], "OVARIAN.DAT")

# -------------------------------------------------------------------- cases

write_case("kidney", "examples/KIDNEY.DAT", c("ID", "TIME", "STATUS", "AGE", "SEX", "DISEASE"), 2, 3, 1,
           list(4, 5, 6, c(4, 5)),
           factors = list("6" = list(contrast = 1, cuts = c(1, 2, 3))))

write_case("stanford", "examples/STANFORD.DAT", c("ID", "TIME", "STATUS", "AGE", "T5"), 2, 3, 1,
           list(4, 5, c(4, 5)), exclude = c(5, 99))

write_case("stanford_factor", "examples/STANFORD.DAT", c("ID", "TIME", "STATUS", "AGE", "T5"), 2, 3, 1,
           list(4, 5, c(4, 5)),
           factors = list("5" = list(contrast = 2, cuts = c(0.5, 1, 1.5))), exclude = c(5, 99))

write_case("myeloid", "examples/MYELOID.DAT", c("ID", "TRT", "SEX", "FUTIME", "DEATH", "CR", "TXTIME"), 4, 5, 1,
           list(2, 3, c(2, 3), 6),
           factors = list("2" = list(contrast = 1, cuts = c(1)), "3" = list(contrast = 2, cuts = c(1))))

write_case("lung", lung_path, c("TIME", "STATUS", "AGE", "SEX", "ECOG", "KARNO", "WTLOSS"), 1, 2, 2,
           list(3, 4, 5, 7, c(3, 5), c(6, 4)),
           factors = list("5" = list(contrast = 2, cuts = c(0, 1))))

write_case("veteran", veteran_path, c("TRT", "CELL", "TIME", "STATUS", "KARNO", "DIAGTIME", "AGE", "PRIOR"),
           3, 4, 1, list(5, 2, 1, 7, c(2, 1), c(6, 8)),
           factors = list("2" = list(contrast = 1, cuts = c(1, 2, 3))))

write_case("ovarian", ovarian_path, c("FUTIME", "FUSTAT", "AGE", "RESID", "RX", "ECOG"), 1, 2, 1,
           list(3, 5, 6, c(5, 3)),
           factors = list("5" = list(contrast = 1, cuts = c(1))))


# ------------------------------------------- cases set up through the dialogues
# The design variables, missing codes and selections of these cases are typed
# into the program's own dialogues by tests/estimation/dialogue_fit_test.cpp;
# the factors here are what those dialogues leave behind.

kidney_names <- c("ID", "TIME", "STATUS", "AGE", "SEX", "DISEASE")
stanford_names <- c("ID", "TIME", "STATUS", "AGE", "T5")
lung_coded_names <- c("TIME", "STATUS", "AGE", "SEX", "ECOG", "WTLOSS")

write_case("dialogue_baseline", "examples/KIDNEY.DAT", kidney_names, 2, 3, 1, list(4, 6),
           factors = list("6" = list(contrast = 1, cuts = c(1, 2, 3))))

write_case("dialogue_preceding", "examples/KIDNEY.DAT", kidney_names, 2, 3, 1, list(4, 5),
           factors = list("4" = list(contrast = 2, cuts = c(30, 45))))

write_case("dialogue_factor_by_factor", "examples/KIDNEY.DAT", kidney_names, 2, 3, 1, list(4, c(5, 6)),
           factors = list("5" = list(contrast = 1, cuts = c(1)), "6" = list(contrast = 2, cuts = c(1, 2, 3))))

# T5 cut at 1, 2 and 3.1: its top category holds only the code 99, and goes
# with it when the code is declared.
write_case("dialogue_top_category_code", "examples/STANFORD.DAT", stanford_names, 2, 3, 1, list(4, 5),
           factors = list("5" = list(contrast = 2, cuts = c(1, 2))), missing = list("5" = 99))

write_case("dialogue_codes_on_interaction", lung_coded_path, lung_coded_names, 1, 2, 2, list(3, 4, c(5, 6)),
           missing = list("5" = 9, "6" = 999))

# ECOG cut at 0, 1 and 2: its top category holds 3 and the code 9 until the
# code is declared.
write_case("dialogue_factor_codes_on_interaction", lung_coded_path, lung_coded_names, 1, 2, 2,
           list(3, c(5, 6), 6),
           factors = list("5" = list(contrast = 1, cuts = c(0, 1))), missing = list("5" = 9, "6" = 999))

write_case("dialogue_two_selections", "examples/KIDNEY.DAT", kidney_names, 2, 3, 1, list(4, 5),
           select = list(c(4, 3, 25), c(6, 2, 4)))

write_case("dialogue_selections_and_code", "examples/MYELOID.DAT",
           c("ID", "TRT", "SEX", "FUTIME", "DEATH", "CR", "TXTIME"), 4, 5, 1, list(2, 6, 7),
           factors = list("2" = list(contrast = 1, cuts = c(1))),
           select = list(c(3, 1, 1), c(4, 6, 30)), missing = list("7" = 9999))
