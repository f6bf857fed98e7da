#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (in build-fuzz) and runs
# each for a bounded time, as many at once as there are processors. Fails on
# any crash, sanitizer report, broken check, hang or leak; prints the
# executions each target reached.
#
#   tools/run-fuzz.sh                      every target, 30 seconds each
#   FUZZ_SECONDS=600 tools/run-fuzz.sh     longer, by hand
#   tools/run-fuzz.sh fuzz_keys            only the targets named
#
# Each run starts from a temporary copy of its seed corpus in fuzz/corpus/,
# so the committed corpus never changes; inputs that crash are kept in
# fuzz/crashes-found/<target>-crash-... (not committed).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(nproc)}
build=$root/build-fuzz
crashes=$root/fuzz/crashes-found

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_data_file fuzz_dictionary fuzz_model_line fuzz_variable_list fuzz_keys fuzz_import)
fi

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$crashes"

# One target: its own corpus copy and its own temporary folder (the targets
# make their scratch folders there). Writes the target's log and status.
run_one() {
  local target=$1
  mkdir -p "$work/$target/corpus" "$work/$target/tmp"
  cp "$root/fuzz/corpus/$target/"* "$work/$target/corpus/"
  local status=0
  (cd "$work/$target" && TMPDIR="$work/$target/tmp" "$build/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/$target-" "$work/$target/corpus") > "$work/$target/log" 2>&1 || status=$?
  echo "$status" > "$work/$target/status"
}
export -f run_one
export root build crashes work seconds

echo "Fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

failed=0
for target in "${targets[@]}"; do
  status=$(cat "$work/$target/status")
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log" | tail -1)
  coverage=$(grep -o 'cov: [0-9]*' "$work/$target/log" | tail -1 || true)
  if [ "$status" -eq 0 ]; then
    printf '%-20s %10s executions  %s\n' "$target" "${executions:-?}" "$coverage"
  else
    failed=1
    printf '%-20s FAILED (status %s) after %s executions\n' "$target" "$status" "${executions:-?}"
    grep -E -A40 '^==[0-9]+==ERROR|runtime error|check failed|ALARM|out-of-memory|Test unit written' \
      "$work/$target/log" | head -80 || tail -40 "$work/$target/log"
    unit=$(sed -n 's/.*Test unit written to //p' "$work/$target/log" | tail -1)
    echo "Replay: $build/$target ${unit:-fuzz/crashes-found/$target-<file>}"
  fi
done
exit "$failed"
