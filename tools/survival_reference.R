# Reference numbers of the survival curves and the model checks (main-menu
# item 14), from R's survival package.
#
#   Rscript tools/survival_reference.R        (from the project root)
#
# Writes tests/survival/fixtures/*.case: per case the data file, the
# grouping or the model, and R's results. Values go through single
# precision first, as the program stores them; design columns are built as
# the program builds them (a value at a cut point in the category below,
# Baseline dummies, products rounded to single precision).
suppressMessages(library(survival))

fixtures <- file.path("tests", "survival", "fixtures")
dir.create(fixtures, showWarnings = FALSE, recursive = TRUE)
z <- 1.96
level <- 2 * pnorm(z) - 1

f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))
read_data <- function(path, nvar) matrix(f32(scan(path, quiet = TRUE)), ncol = nvar, byrow = TRUE)
category_of <- function(x, cuts) {
  k <- rep(length(cuts) + 1, length(x))
  for (j in rev(seq_along(cuts))) k[x <= cuts[j]] <- j
  k
}
num <- function(x) ifelse(is.na(x), "NA", formatC(x, digits = 17, format = "g"))

# Option 1: the curves of one grouping (0: all records; cuts: a design variable).
curve_case <- function(name, path, nvar, time, status, variable, cuts = NULL, missing = NULL) {
  d <- read_data(path, nvar)
  if (!is.null(missing)) d <- d[d[, variable] != missing, , drop = FALSE]
  tt <- d[, time]; ss <- as.numeric(d[, status] == 1)
  lines <- c(paste("data", path), paste("variables", nvar), paste("time", time), paste("censor", status),
             paste("group", variable), paste("cuts", paste(num(cuts), collapse = " ")),
             paste("missing", if (is.null(missing)) 0 else missing))
  if (variable == 0) {
    g <- factor(rep(1, nrow(d)))
  } else if (!is.null(cuts)) {
    g <- factor(category_of(d[, variable], cuts))
  } else {
    g <- factor(d[, variable])
  }
  fit <- survfit(Surv(tt, ss) ~ g, conf.int = level)
  q <- quantile(fit, 0.5)
  times <- max(tt) * (1:10) / 10
  s <- summary(fit, times = times, extend = TRUE)
  strata <- if (is.null(s$strata)) rep(1, length(s$time)) else as.integer(s$strata)
  for (k in seq_along(levels(g))) {
    lines <- c(lines, paste("median", levels(g)[k], sum(g == levels(g)[k]), sum(ss[g == levels(g)[k]]),
                            num(q$quantile[k]), num(q$lower[k]), num(q$upper[k])))
    rows <- which(strata == k)
    for (i in rows)
      lines <- c(lines, paste("life", levels(g)[k], num(s$time[i]), s$n.risk[i], s$n.event[i], num(s$surv[i]),
                              num(s$std.err[i]), num(s$lower[i]), num(s$upper[i])))
  }
  if (nlevels(g) > 1) {
    lr <- survdiff(Surv(tt, ss) ~ g)
    lines <- c(lines, paste("logrank", num(lr$chisq), sum(lr$exp > 0) - 1))
  }
  writeLines(lines, file.path(fixtures, paste0(name, ".case")))
}

# Option 2: cox.zph and concordance of a Breslow fit; terms as lists of
# (first, second) variables, factors as variable -> cut points.
check_case <- function(name, path, nvar, time, status, terms, factors = list()) {
  d <- read_data(path, nvar)
  tt <- d[, time]; ss <- as.numeric(d[, status] == 1)
  column <- function(v) {
    cuts <- factors[[as.character(v)]]
    if (is.null(cuts)) return(matrix(d[, v]))
    k <- category_of(d[, v], cuts)
    sapply(2:(length(cuts) + 1), function(j) as.numeric(k == j))
  }
  frame <- list()
  for (t in seq_along(terms)) {
    a <- column(terms[[t]][1])
    m <- if (length(terms[[t]]) == 1) a else {
      b <- column(terms[[t]][2])
      do.call(cbind, lapply(seq_len(ncol(a)), function(i) sapply(seq_len(ncol(b)), function(j) f32(a[, i] * b[, j]))))
    }
    frame[[paste0("T", t)]] <- as.matrix(m)
  }
  env <- list2env(frame); env$tt <- tt; env$ss <- ss
  formula <- as.formula(paste("Surv(tt, ss) ~", paste(names(frame), collapse = " + ")), env = env)
  fit <- coxph(formula, ties = "breslow", control = coxph.control(eps = 1e-10, iter.max = 50))
  # At these coefficients, as the program takes them from its fit.
  at <- coxph(formula, ties = "breslow", init = coef(fit), control = coxph.control(iter.max = 0))
  zph <- cox.zph(at, transform = "km", terms = TRUE)
  cc <- concordance(at)
  lines <- c(paste("data", path), paste("variables", nvar), paste("time", time), paste("censor", status))
  for (v in names(factors)) lines <- c(lines, paste("factor", v, paste(num(factors[[v]]), collapse = " ")))
  for (t in terms) lines <- c(lines, paste("term", t[1], if (length(t) > 1) t[2] else 0))
  lines <- c(lines, paste("coefficients", paste(num(coef(at)), collapse = " ")))
  for (i in seq_len(nrow(zph$table)))
    lines <- c(lines, paste("zph", num(zph$table[i, 1]), zph$table[i, 2]))
  lines <- c(lines, paste("concordance", num(cc$concordance), num(sqrt(cc$var)), paste(cc$count, collapse = " ")))
  writeLines(lines, file.path(fixtures, paste0(name, ".case")))
}

stanford <- file.path("examples", "STANFORD.DAT")  # ID TIME STATUS AGE T5 (T5 99 missing)
kidney <- file.path("examples", "KIDNEY.DAT")      # ID TIME STATUS AGE SEX DISEASE
veteran <- file.path("tests", "estimation", "fixtures", "VETERAN.DAT") # TRT CELL TIME STATUS KARNO DIAGTIME AGE PRIOR

# Curves: all records, a design variable, plain variables, a missing code.
curve_case("curves_stanford_all", stanford, 5, 2, 3, 0)
curve_case("curves_stanford_age", stanford, 5, 2, 3, 4, cuts = c(30, 45))
curve_case("curves_kidney_sex", kidney, 6, 2, 3, 5)
curve_case("curves_kidney_disease", kidney, 6, 2, 3, 6, cuts = c(1, 2, 3))
curve_case("curves_veteran_cell", veteran, 8, 3, 4, 2)
curve_case("curves_veteran_prior", veteran, 8, 3, 4, 8)
curve_case("curves_stanford_t5", stanford, 5, 2, 3, 5, cuts = c(1, 2), missing = 99)

# A curve at exactly one half over a stretch, inside and to the last time.
stretch <- file.path(fixtures, "STRETCH.DAT")
writeLines(c("1 1 1", "2 1 1", "3 0 1", "4 0 1", "1 1 2", "2 1 2", "3 0 2", "5 1 2", "6 0 2", "0 1 2"), stretch)
curve_case("curves_stretch", stretch, 3, 1, 2, 3)

# Checks: a design-variable term and an interaction; ties in time and risk.
check_case("checks_veteran", veteran, 8, 3, 4, list(5, 2, 1, c(7, 1)), factors = list("2" = c(1, 2, 3)))
check_case("checks_kidney", kidney, 6, 2, 3, list(4, 5, 6, c(4, 5)), factors = list("6" = c(1, 2, 3)))
check_case("checks_stanford", stanford, 5, 2, 3, list(4, c(4, 4)))
