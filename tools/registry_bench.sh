#!/usr/bin/env bash
# riskfit at registry size against R's survival package, on the extract of
# tools/registry_data.h at 10^6 records and 20 covariates (times in days):
#
#   load     a whole session that loads the file, orders and groups the
#            records and exits, against R's scan() of the same file
#   fit      the fit of the 20 covariates on one core (taskset -c 0, one
#            thread), the report's PROC. TIME, against coxph.fit (Breslow)
#   forward  the forward addition of the 20 candidates with all cores, the
#            report's TIME USED, against the same likelihood-ratio entry
#            loop in R (coxph.fit, P below 0.1, on one core: R's loop has one)
#   forward1 the same forward addition on one core (taskset -c 0, one thread)
#   memory   the peak resident memory of the fit's process, both sides
#            (GNU time's maximum resident set size)
#
# and then the speed of the load in interleaved rounds (tools/load_bench.py):
# riskfit's session from its start to the main menu, on one core and with
# its default threads, against data.table's fread with one thread and with
# all, and the load with RISKFIT_THREADS=1, 2, 4, 8 and 15, each pinned to
# as many of the idlest cores with taskset (REGISTRY_BENCH_ROUNDS rounds,
# default 7; REGISTRY_BENCH_CORES lists the cores to pin to instead).
#
#   tools/registry_bench.sh [BUILD [WORK]]
#
# BUILD is a Release build with riskfit, riskfit87 and registry_data
# (default build-rel: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release &&
# cmake --build build-rel --target riskfit riskfit87 registry_data); WORK
# keeps the data file (about 100 MB) between runs (default a new temporary
# folder). REGISTRY_BENCH_PROGRAMS chooses the programs (default "riskfit
# riskfit87"), REGISTRY_BENCH_R=0 leaves R out. Needs Rscript with the
# survival package, taskset and /usr/bin/time; the load's rounds python3 and
# R's data.table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-rel}" && pwd)
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/riskfit-registry-bench-XXXXXX")}
mkdir -p "$work"
cd "$work"
programs=${REGISTRY_BENCH_PROGRAMS:-riskfit riskfit87}
records=1000000

[ -s REGISTRY.DAT ] || "$build/registry_data" REGISTRY.DAT $records 20
names="TIME STATUS AGE SEX STAGE BMI SBP CHOL MARKER SCORE TREAT REGION X11 X12 X13 X14 X15 X16 X17 X18 X19 X20"
model="AGE SEX STAGE BMI SBP CHOL MARKER SCORE TREAT REGION X11 X12 X13 X14 X15 X16 X17 X18 X19 X20"
start="REGISTRY.DAT\r\r22\r"
for name in $names; do start="$start$name\r"; done
start="${start}YTIME\rSTATUS\r1\rREGISTRY\r"
# A key for every MORE of the screen pages; the main menu passes over the rest.
pages=$(printf 'x%.0s' $(seq 80))

# Runs the command with GNU time; sets seconds and peak (MB) from its figures.
measured() {
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" || echo "registry_bench: $* ended with status $?" >&2
    read -r seconds kilobytes < <(tail -n 1 "$work/time.txt")
    peak=$((kilobytes / 1024))
}

printf '%-10s %-8s %10s %12s\n' program task seconds "peak MB"
for program in $programs; do
    binary="$build/$program"
    printf "${start}S13\rN" >load.keys
    measured "$binary" --max-records $records <load.keys >/dev/null
    printf '%-10s %-8s %10s %12s\n' "$program" load "$seconds" "$peak"

    rm -f FIT.TXT
    printf "${start}FFIT.TXT\r1\r$model\r${pages}13\rN" >fit.keys
    RISKFIT_THREADS=1 measured taskset -c 0 "$binary" --max-records $records <fit.keys >/dev/null
    fit=$(grep -a "PROC. TIME" FIT.TXT | awk '{print $NF}' || true)
    printf '%-10s %-8s %10s %12s   %s\n' "$program" fit "$fit" "$peak" \
        "$(grep -a -- "-2\*MAXIMIZED" FIT.TXT | tr -s ' ' || true)"

    rm -f FORWARD.TXT
    printf "${start}FFORWARD.TXT\r3\r2$model\r${pages}13\rN" >forward.keys
    measured "$binary" --max-records $records <forward.keys >/dev/null
    forward=$(grep -a "TIME USED IS" FORWARD.TXT | awk '{print $4}' || true)
    printf '%-10s %-8s %10s %12s   %s entered\n' "$program" forward "$forward" "$peak" \
        "$(grep -ac "IS ENTERED IN THE MODEL" FORWARD.TXT || true)"

    rm -f FORWARD.TXT
    RISKFIT_THREADS=1 measured taskset -c 0 "$binary" --max-records $records <forward.keys >/dev/null
    forward=$(grep -a "TIME USED IS" FORWARD.TXT | awk '{print $4}' || true)
    printf '%-10s %-8s %10s %12s   %s entered\n' "$program" forward1 "$forward" "$peak" \
        "$(grep -ac "IS ENTERED IN THE MODEL" FORWARD.TXT || true)"
done

if [ "${REGISTRY_BENCH_R:-1}" != 0 ]; then
    script="$root/tools/registry_bench.R"
    measured Rscript "$script" load REGISTRY.DAT >r.out
    printf '%-10s %-8s %10s %12s   (scan alone; the process %s s)\n' R load "$(awk '/^load/ {print $2}' r.out)" \
        "$peak" "$seconds"
    measured taskset -c 0 Rscript "$script" fit REGISTRY.DAT >r.out
    printf '%-10s %-8s %10s %12s   %s\n' R fit "$(awk '/^fit/ {print $2}' r.out)" "$peak" \
        "$(grep loglik r.out)"
    measured taskset -c 0 Rscript "$script" forward REGISTRY.DAT >r.out
    printf '%-10s %-8s %10s %12s   %s\n' R forward "$(awk '/^forward/ {print $2}' r.out)" "$peak" \
        "$(grep entered r.out)"
fi
printf "${start}S13\rN" >load.keys
load_options=(--rounds "${REGISTRY_BENCH_ROUNDS:-7}")
[ -n "${REGISTRY_BENCH_CORES:-}" ] && load_options+=(--cores "$REGISTRY_BENCH_CORES")
[ "${REGISTRY_BENCH_R:-1}" = 0 ] && load_options+=(--no-r)
python3 "$root/tools/load_bench.py" --riskfit "$build/riskfit" --data REGISTRY.DAT --keys load.keys \
    --records $records "${load_options[@]}"
echo "data and keys in $work"
