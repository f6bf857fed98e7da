#!/usr/bin/env bash
# The printed reports of a fit, batch models and a forward addition are the
# same, apart from the times and dates, on one thread, on two and on many:
# a session without a terminal on the example data 40 times over (enough
# records for the passes to run on the worker threads), its report to a
# file, once for each fixed number of threads.
# Usage: thread_reports.sh <riskfit binary> <examples dir>
set -u
binary=${1:?usage: thread_reports.sh <riskfit binary> <examples dir>}
examples=${2:?usage: thread_reports.sh <riskfit binary> <examples dir>}
case $binary in /*) ;; *) binary=$PWD/$binary ;; esac
case $examples in /*) ;; *) examples=$PWD/$examples ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-thread-reports-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Each copy's times shifted a little, so that no event-time group grows past its limit.
for ((copy = 0; copy < 40; ++copy)); do
    awk -v copy=$copy '{ $2 = $2 + copy / 100; print }' "$examples/STANFORD.DAT"
done >LARGE.DAT

right=$'\x1b[C'
marks="$right$right$right $right "$'\x1bY\x1bY' # AGE and T5 main effects, no control variables
keys=$'LARGE.DAT\r\r5\rID\rTIME\rSTATUS\rAGE\rT5\rYTIME\rSTATUS\r1\rTEST\rFREPORT.TXT\r'
keys+=$'1\rAGE T5\rxxxx'"3"$'\r'"1${marks}xxxx"$'3\r2AGE T5 ID\rxxxxxxxx13\rN'

for threads in 1 2 15; do
    rm -f REPORT.TXT
    printf '%s' "$keys" | RISKFIT_THREADS=$threads "$binary" >screens.txt 2>errors.txt
    status=$?
    if [ $status -ne 0 ] || ! grep -q "exit only temporarily" screens.txt || ! grep -q "STEP NUMBER 3" REPORT.TXT; then
        echo "thread_reports: the session on $threads threads ended with status $status:" >&2
        tail -n 12 screens.txt errors.txt >&2
        exit 1
    fi
    grep -vE '^Time |^RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS  -|^PROC\. TIME|^TIME USED IS' REPORT.TXT >"report$threads.txt"
done
for threads in 2 15; do
    if ! diff report1.txt "report$threads.txt" >&2; then
        echo "thread_reports: the report on $threads threads differs from the one on one thread" >&2
        exit 1
    fi
done
echo "thread_reports: passed (a fit, two batch models and three steps of a forward addition)"
