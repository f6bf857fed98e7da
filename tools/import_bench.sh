#!/usr/bin/env bash
# riskfit --import of the registry extract (tools/registry_data.h, 10^6
# records of 22 values) written as a CSV with a header row, against
# data.table's fread of the same CSV, in interleaved rounds:
#
#   fread 1      fread(FILE, nThread = 1), its own elapsed time in R
#   fread all    fread with every thread the cores give (nThread = CPUS)
#   import 1     riskfit --import with RISKFIT_THREADS=1, the whole process
#                from start to exit, the data file, dictionary and codebook
#                written safely (each forced to the disk before its rename)
#   import all   the same with the default threads (every core)
#
# Each round runs the four in that order; the medians and the import's peak
# resident memory (GNU time) are printed after the rounds, then the import
# with all threads against fread with all threads.
#
#   tools/import_bench.sh [BUILD [WORK]]
#
# BUILD is a Release build with riskfit and registry_data (default
# build-rel: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release &&
# cmake --build build-rel --target riskfit registry_data); WORK keeps the
# CSV (about 110 MB) between runs (default a new temporary folder).
# IMPORT_BENCH_ROUNDS sets the rounds (default 9), IMPORT_BENCH_CPUS the
# cores (a taskset list, default every core the process may run on). Needs
# Rscript with data.table, taskset and /usr/bin/time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-rel}" && pwd)
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/riskfit-import-bench-XXXXXX")}
mkdir -p "$work"
cd "$work"
rounds=${IMPORT_BENCH_ROUNDS:-9}
cpus=${IMPORT_BENCH_CPUS:-$(taskset -pc $$ | sed 's/.*: //')}
threads=$(taskset -c "$cpus" nproc)
records=1000000

if [ ! -s REGISTRY.csv ]; then
    [ -s REGISTRY.DAT ] || "$build/registry_data" REGISTRY.DAT $records 20
    { echo "TIME,STATUS,AGE,SEX,STAGE,BMI,SBP,CHOL,MARKER,SCORE,TREAT,REGION,X11,X12,X13,X14,X15,X16,X17,X18,X19,X20"
      tr ' ' ',' <REGISTRY.DAT; } >REGISTRY.csv
fi
cat /proc/sys/vm/drop_caches >/dev/null 2>&1 || true
cat REGISTRY.csv >/dev/null # in the page cache, for both sides

fread_seconds() {
    taskset -c "$cpus" Rscript -e 'suppressMessages(library(data.table))
        a <- commandArgs(TRUE)
        t <- system.time(d <- fread(a[1], nThread = as.integer(a[2]), showProgress = FALSE))[["elapsed"]]
        stopifnot(nrow(d) == 1000000, ncol(d) == 22)
        cat(t, "\n")' REGISTRY.csv "$1"
}

import_seconds() { # THREADS (empty: the default)
    rm -f OUT.DAT OUT.DIC OUT.TXT
    local start end
    start=$EPOCHREALTIME
    env ${1:+RISKFIT_THREADS=$1} /usr/bin/time -f "%M" -o peak.txt taskset -c "$cpus" "$build/riskfit" \
        --import REGISTRY.csv --time TIME --status STATUS --max-records $records --output OUT >/dev/null
    end=$EPOCHREALTIME
    echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}'
    peak=$(($(tail -n 1 peak.txt) / 1024))
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

: >fread1.txt; : >freadall.txt; : >import1.txt; : >importall.txt; : >peak1.txt; : >peakall.txt
echo "import_bench: $rounds rounds on cores $cpus ($threads threads), $(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
    fread_seconds 1 >>fread1.txt
    fread_seconds "$threads" >>freadall.txt
    import_seconds 1 >>import1.txt
    echo $peak >>peak1.txt
    import_seconds "" >>importall.txt
    echo $peak >>peakall.txt
    echo "round $round: fread $(tail -n 1 fread1.txt) / $(tail -n 1 freadall.txt) s," \
        "import $(tail -n 1 import1.txt) / $(tail -n 1 importall.txt) s (1 / $threads threads)"
done
size=$(($(stat -c %s REGISTRY.csv) / 1024 / 1024))
printf '\n%-12s %10s %12s\n' task seconds "peak MB"
printf '%-12s %10s %12s\n' "fread 1" "$(median <fread1.txt)" "" "fread all" "$(median <freadall.txt)" "" \
    "import 1" "$(median <import1.txt)" "$(median <peak1.txt)" "import all" "$(median <importall.txt)" \
    "$(median <peakall.txt)"
awk -v i="$(median <importall.txt)" -v f="$(median <freadall.txt)" -v p="$(median <peakall.txt)" -v s="$size" \
    'BEGIN {printf "\nimport with all threads / fread with all threads: %.2f; peak memory %.1fx the CSV (%d MB)\n", i / f, p / s, s}'
echo "CSV and figures in $work (finished $(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1-3 /proc/loadavg))"
