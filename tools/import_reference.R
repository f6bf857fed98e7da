# The CSV file of the import test and R's fit on it.
#
#   LC_ALL=C Rscript tools/import_reference.R        (from the project root)
#
# Writes tests/e2e/fixtures/LUNG_IMPORT.CSV, the lung data of the survival
# package as a spreadsheet would export it (a byte-order mark, CRLF line
# ends, quoted headers and texts with commas and doubled quotes, text
# categories, NA and empty cells, a blank line, rows without a time or a
# status), then reads that file back as any R user would and writes the
# Breslow fit on its complete cases to tests/e2e/fixtures/lung_import.case.
# The categories are coded 1, 2, 3 ... in the order of their bytes, and
# every value goes through single precision, as riskfit stores it. The
# tests read only the written files; they never need R.
suppressMessages(library(survival))

fixtures <- file.path("tests", "e2e", "fixtures")
dir.create(fixtures, showWarnings = FALSE, recursive = TRUE)
csv_path <- file.path(fixtures, "LUNG_IMPORT.CSV")

f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))
g17 <- function(x) formatC(x, digits = 17, format = "g")

# ------------------------------------------------------------- the CSV file

d <- lung
sites <- c("Rochester, \"Mayo\"", "North Central", "Duluth")
frame <- data.frame(
  inst = d$inst,
  time = d$time,
  status = d$status,
  age = d$age,
  sex = ifelse(d$sex == 1, "male", "female"),
  ecog = d$ph.ecog,
  karno = d$ph.karno,
  wtkg = round(d$wt.loss * 0.45359237, 3),
  wtlb = d$wt.loss,
  site = ifelse(is.na(d$inst), NA, sites[d$inst %% 3 + 1]),
  stringsAsFactors = FALSE)
# Rows that cannot take part in a fit: no time, no status.
frame$time[c(7, 90)] <- NA
frame$status[150] <- NA

headers <- c("inst", "Survival time (days)", "status", "Age", "sex", "ph.ecog", "ph.karno",
             "weight loss (kg)", "weight loss (lb)", "site")
quote <- function(x) paste0("\"", gsub("\"", "\"\"", x), "\"")
cell <- function(x, column) {
  if (is.na(x)) return(if (column %% 2 == 0) "NA" else "")
  if (is.character(x)) return(quote(x))
  format(x, digits = 15)
}
rows <- vapply(seq_len(nrow(frame)), function(r)
  paste(vapply(seq_along(frame), function(k) cell(frame[[k]][r], k), ""), collapse = ","), "")
lines <- c(paste(quote(headers), collapse = ","), rows[1:10], "", rows[-(1:10)])
bytes <- c(as.raw(c(0xEF, 0xBB, 0xBF)), charToRaw(paste0(paste(lines, collapse = "\r\n"), "\r\n")))
writeBin(bytes, csv_path)

# --------------------------------------------------- R's reading of that file

back <- read.csv(csv_path, fileEncoding = "UTF-8-BOM", na.strings = c("NA", "NaN", ".", "?", ""),
                 check.names = FALSE, stringsAsFactors = FALSE)
stopifnot(nrow(back) == nrow(frame), identical(names(back), headers))
kept <- back[!is.na(back[["Survival time (days)"]]) & !is.na(back$status), ]
code <- function(x) match(x, sort(unique(x[!is.na(x)]), method = "radix"))
model <- data.frame(
  time = f32(kept[["Survival time (days)"]]),
  event = f32(kept$status) == 2,
  AGE = f32(kept$Age),
  SEX = code(kept$sex),
  PHECOG = f32(kept$ph.ecog),
  WEIGHTLO = f32(kept[["weight loss (kg)"]]),
  SITE = code(kept$site))
fit <- coxph(Surv(time, event) ~ AGE + SEX + PHECOG + WEIGHTLO + SITE, data = model, ties = "breslow",
             control = suppressWarnings(coxph.control(eps = 1e-12, iter.max = 100, toler.chol = 1e-12)))
out <- c(
  paste("rows", nrow(back)),
  paste("kept", nrow(kept)),
  paste("records", fit$n),
  paste("loglik0", g17(fit$loglik[1])),
  paste("loglik", g17(fit$loglik[2])))
se <- sqrt(diag(fit$var))
for (k in seq_along(coef(fit)))
  out <- c(out, paste("parameter", names(coef(fit))[k], g17(unname(coef(fit)[k])), g17(se[k])))
writeLines(out, file.path(fixtures, "lung_import.case"))
cat("lung_import: ", nrow(kept), " rows kept, ", fit$n, " records in the fit\n", sep = "")

# ------------------------------------ dates, row names and a factor's levels
#
# Writes tests/e2e/fixtures/LUNG_DATES.CSV as R's write.csv writes it (the
# rows' names first, under an empty header; dates as YYYY-MM-DD), the time
# the days from a diagnosis date to the last date, and a text column of the
# ECOG score whose byte order differs from the scores' order; then R's fit
# with that text as a factor of its levels in byte order, on the complete
# cases, to tests/e2e/fixtures/lung_dates.case. And the days since
# 1970-01-01 of dates from 1600 to 2400 to tests/data/fixtures/import_dates.case.
set.seed(26)
diagnosed <- as.Date("1973-06-01") + sample(0:1500, nrow(lung), replace = TRUE)
ecog_texts <- c("asymptomatic", "Symptomatic", "bedridden <50%", "Bedridden >50%")
dated <- data.frame(
  inst = lung$inst,
  diagnosed = diagnosed,
  last = diagnosed + lung$time,
  status = lung$status,
  age = lung$age,
  sex = lung$sex,
  ecog = ecog_texts[lung$ph.ecog + 1],
  wt.loss = lung$wt.loss,
  stringsAsFactors = FALSE)
dates_path <- file.path(fixtures, "LUNG_DATES.CSV")
write.csv(dated, dates_path)

back <- read.csv(dates_path, stringsAsFactors = FALSE)
back$days <- as.numeric(as.Date(back$last) - as.Date(back$diagnosed))
stopifnot(all(back$days == lung$time))
levels_in_bytes <- sort(unique(back$ecog[!is.na(back$ecog)]), method = "radix")
model <- data.frame(time = f32(back$days), event = back$status == 2, AGE = f32(back$age), SEX = f32(back$sex),
                    ECOG = factor(back$ecog, levels = levels_in_bytes))
fit <- coxph(Surv(time, event) ~ AGE + SEX + ECOG, data = model, ties = "breslow",
             control = suppressWarnings(coxph.control(eps = 1e-12, iter.max = 100, toler.chol = 1e-12)))
out <- c(
  paste("rows", nrow(back)),
  paste("records", fit$n),
  paste("loglik0", g17(fit$loglik[1])),
  paste("loglik", g17(fit$loglik[2])))
se <- sqrt(diag(fit$var))
labels <- c("AGE", "SEX", paste0("ECOG", seq_len(length(levels_in_bytes) - 1) + 1))
for (k in seq_along(coef(fit)))
  out <- c(out, paste("parameter", labels[k], g17(unname(coef(fit)[k])), g17(se[k])))
writeLines(out, file.path(fixtures, "lung_dates.case"))
cat("lung_dates: levels ", paste(levels_in_bytes, collapse = " | "), "; ", fit$n, " records in the fit\n", sep = "")

data_fixtures <- file.path("tests", "data", "fixtures")
dir.create(data_fixtures, showWarnings = FALSE, recursive = TRUE)
edges <- as.Date(c("1970-01-01", "1969-12-31", "1970-01-02", "1900-02-28", "1900-03-01", "2000-02-29",
                   "2000-03-01", "2100-02-28", "2100-03-01", "1600-02-29", "2400-02-29", "1582-10-15",
                   "2038-01-19", "1999-12-31"))
some <- as.Date("1600-01-01") + sample(0:as.numeric(as.Date("2400-12-31") - as.Date("1600-01-01")), 300)
every <- c(edges, some)
writeLines(paste(format(every, "%Y-%m-%d"), as.numeric(every)), file.path(data_fixtures, "import_dates.case"))
