#!/usr/bin/env bash
# Builds RISKFIT twice, plainly and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test on both builds: once
# through ctest (one process per test), then each test program whole in
# shuffled order, three orders each, so that no test depends on another's
# leftovers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
seed=${RISKFIT_SHUFFLE_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}

shuffled() {
    local dir=$1 program status=0
    echo "Shuffled runs in $dir, --gtest_random_seed=$seed (RISKFIT_SHUFFLE_SEED=$seed repeats them)"
    for program in "$dir"/*_tests; do
        if ! "$program" --gtest_shuffle --gtest_repeat=3 --gtest_random_seed="$seed" --gtest_brief=1 \
            >"$dir/shuffled-$(basename "$program").log" 2>&1; then
            echo "FAILED in shuffled order: $program (log: $dir/shuffled-$(basename "$program").log)"
            tail -n 40 "$dir/shuffled-$(basename "$program").log"
            status=1
        fi
    done
    return $status
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
shuffled build
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DRISKFIT_SANITIZE=ON -DRISKFIT_BENCHMARKS=OFF
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
shuffled build-sanitize
