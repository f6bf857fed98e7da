# Reference upper tails of the chi-square distribution for the tests of
# ChiSquareTail, from R's pchisq.
#
#   Rscript tools/chisquare_reference.R        (from the project root)
#
# Writes tests/estimation/fixtures/chisquare_tail.grid: one line per
# statistic and degrees of freedom (1..30), "x df tail logtail", with 17
# significant digits. The statistics run from 0 to 5000, densely where the
# tails of the reports lie, on to where they leave the double range and far
# past it, where only the logarithm of the tail tells them apart. The tests
# never need R.
fixtures <- file.path("tests", "estimation", "fixtures")
dir.create(fixtures, showWarnings = FALSE, recursive = TRUE)

x <- unique(c(0, 1e-12, 1e-8, 1e-6, 1e-4, 1e-3, 0.01, 0.05, 0.1, 0.25, 0.5, 0.75,
              seq(1, 40, by = 0.5), 3.841458820694124, 5.991464547107979,
              seq(42.5, 200, by = 2.5), 91.2, 174.3, 660.3,
              seq(210, 1500, by = 10), 1405.5, 1416, 1419.5, 1423,
              seq(1550, 5000, by = 50), 1777.7, 2345.6, 4321.1))
x <- sort(x)
g17 <- function(v) sprintf("%.17g", v)
lines <- character(0)
for (df in 1:30)
  lines <- c(lines, paste(g17(x), df, g17(pchisq(x, df, lower.tail = FALSE)),
                          g17(pchisq(x, df, lower.tail = FALSE, log.p = TRUE))))
writeLines(lines, file.path(fixtures, "chisquare_tail.grid"))
