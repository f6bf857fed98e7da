# data.table's fread of a registry data file (blank-separated, no header)
# on a given number of threads, timed inside R, for tools/load_bench.py:
#
#   Rscript tools/registry_fread.R FILE THREADS
#
# prints "fread SECONDS ROWS COLUMNS".
suppressMessages(library(data.table))
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2)
  stop("usage: Rscript tools/registry_fread.R FILE THREADS")
threads <- as.integer(args[2])
seconds <- system.time(data <- fread(args[1], header = FALSE, sep = " ", nThread = threads))[["elapsed"]]
cat("fread", seconds, nrow(data), ncol(data), "\n")
