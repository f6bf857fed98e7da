#!/usr/bin/env bash
# Runs riskfit without a terminal on a large data file under a range of
# address-space limits (ulimit -v), from too little to start the program up
# to enough for the whole session, and checks that every run ends in one of
# the ways the program means: the memory message, the capacity message ("the
# store is full") or a normal run with a fit; then, above those limits and
# under limits of processes, that the fit's threads never abort the run. A
# crash, an abort (an uncaught allocation failure, a thread that could not
# start) or any other ending fails the test.
# Usage: memory_limits.sh <riskfit binary>
set -u

binary=${1:?usage: memory_limits.sh <riskfit binary>}
case $binary in /*) ;; *) binary=$PWD/$binary ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# 16000 records of 40 variables: ID, TIME, STATUS and 37 covariates.
awk 'BEGIN {
    srand(7);
    for (r = 1; r <= 16000; r++) {
        line = r " " int(rand() * 5000) + 1 " " (rand() < 0.6 ? 1 : 0);
        for (v = 4; v <= 40; v++) line = line " " int(rand() * 10);
        print line;
    }
}' >BIG.DAT

keys="BIG.DAT\r\r40\r"
for v in $(seq 1 40); do keys+="V$v\r"; done
start="$keys"
keys+="YV2\rV3\r1\rBIG\rS1\rV4 V5 V6 V7\r    13\rN"
printf "$keys" >keys.txt
# A forward addition of three candidates, a key for each MORE.
printf "${start}YV2\rV3\r1\rBIG\rS3\r2V4 V5 V6\rxxxxxxxx13\rN" >forward.txt

# A normal run first: the session itself must be sound.
"$binary" <keys.txt >screens.txt 2>errors.txt
status=$?
if [ $status -ne 0 ] || ! grep -q "exit only temporarily" screens.txt; then
    echo "memory_limits: the session without a limit ended with status $status:" >&2
    tail -n 20 screens.txt errors.txt >&2
    exit 1
fi

failures=0
runs=0
outcomes=""
normal_seen=0
# The limits in KiB; above the last one every run is normal.
for (( limit = 2000; limit <= 40000 && normal_seen < 3; limit += 250 )); do
    ( ulimit -v $limit; exec "$binary" <keys.txt >screens.txt 2>errors.txt )
    status=$?
    if grep -qE "error while loading shared libraries|cannot allocate TLS data structures" errors.txt; then
        continue # too little to load the program at all: not one of its runs
    fi
    if [ $status -eq 139 ] && [ ! -s screens.txt ] && [ ! -s errors.txt ] && [ $normal_seen -eq 0 ] &&
        [ -z "$outcomes" ]; then
        continue # the loader itself ran out before the program started
    fi
    runs=$((runs + 1))
    if [ $status -eq 0 ] && grep -q "Failure to run was due to the limited amount of memory available" screens.txt errors.txt; then
        outcome=memory
    elif [ $status -eq 0 ] && grep -q "PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED\." screens.txt; then
        outcome=capacity
    elif [ $status -eq 0 ] && grep -q "exit only temporarily" screens.txt && grep -q "LOG-LIKELIHOOD" screens.txt; then
        outcome=normal
        normal_seen=$((normal_seen + 1))
    else
        echo "memory_limits: under ulimit -v $limit the run ended with status $status:" >&2
        tail -n 12 errors.txt >&2
        failures=$((failures + 1))
        outcome=FAILED
    fi
    outcomes+=" $limit:$outcome"
done

echo "memory_limits: $runs runs:$outcomes"
if [ $runs -eq 0 ] || [ $normal_seen -eq 0 ]; then
    echo "memory_limits: no limit gave a normal run" >&2
    exit 1
fi

# The run just made, under the limit $1, must have been a normal one.
expect_normal_run() {
    local status=$?
    if [ $status -ne 0 ] || ! grep -q "LOG-LIKELIHOOD" screens.txt; then
        echo "memory_limits: under $1 the run ended with status $status:" >&2
        tail -n 12 errors.txt >&2
        failures=$((failures + 1))
    fi
}

# From below the first normal run to well above it, in steps of 10 KiB:
# where the store, the pass's work area and the threads are granted or
# refused, every run is normal or ends in the memory or capacity message
# before the fit, never inside it.
first_normal=${outcomes%%:normal*}
first_normal=${first_normal##* }
for (( fine = first_normal - 200; fine <= first_normal + 800; fine += 10 )); do
    ( ulimit -v $fine; exec "$binary" <keys.txt >screens.txt 2>errors.txt )
    status=$?
    if [ $status -eq 0 ] && grep -q "exit only temporarily" screens.txt && grep -q "LOG-LIKELIHOOD" screens.txt; then
        continue
    fi
    if [ $status -eq 0 ] && grep -q "Failure to run was due to the limited amount of memory available" screens.txt errors.txt &&
        ! grep -q "CYCLE    LOG-LIKELIHOOD" screens.txt; then
        continue
    fi
    if [ $status -eq 0 ] && grep -q "PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED\." screens.txt; then
        continue
    fi
    if grep -qE "error while loading shared libraries|cannot allocate TLS data structures" errors.txt; then
        continue
    fi
    echo "memory_limits: under ulimit -v $fine the run ended with status $status:" >&2
    tail -n 12 errors.txt >&2
    failures=$((failures + 1))
done

# Above that, the fit's threads start as far as the memory holds them: every
# run is normal, up to where all of this machine's threads fit.
for (( limit += 2000; limit <= 80000; limit += 2000 )); do
    ( ulimit -v $limit; exec "$binary" <keys.txt >screens.txt 2>errors.txt )
    expect_normal_run "ulimit -v $limit, with threads"
done

# Under a limit of processes, which counts threads (ulimit -u; not enforced
# for root, so as nobody): every run is normal, the fit on fewer threads.
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null && runuser -u nobody -- test -x "$binary"; then
    chmod 777 .
    chmod 666 ./*
    for (( tasks = 1; tasks <= 30; tasks++ )); do
        runuser -u nobody -- bash -c "ulimit -u $tasks; exec '$binary' <keys.txt >screens.txt 2>errors.txt"
        expect_normal_run "ulimit -u $tasks"
    done
    for tasks in 1 2 5 30; do
        runuser -u nobody -- bash -c "ulimit -u $tasks; exec '$binary' <forward.txt >screens.txt 2>errors.txt"
        expect_normal_run "ulimit -u $tasks, a forward addition"
    done
    # Twelve sessions of one user at once, racing for the same limit.
    runuser -u nobody -- bash -c "ulimit -u 60
        for n in \$(seq 1 12); do '$binary' <keys.txt >screens\$n.txt 2>errors\$n.txt & done; wait"
    for n in $(seq 1 12); do
        mv "screens$n.txt" screens.txt
        mv "errors$n.txt" errors.txt
        grep -q "exit only temporarily" screens.txt
        expect_normal_run "ulimit -u 60, session $n of 12 at once"
    done
    echo "memory_limits: ulimit -u 1 to 30, and 12 sessions at once under 60"
else
    echo "memory_limits: the process limits need root and runuser; not run"
fi

# Under a control group's task limit (pids.max, which counts threads), in
# each hierarchy this machine lets root make a group in: the pids
# controller's (cgroup v1) and the unified one (v2).
pids_groups=()
while read -r _ _ _ _ mount _ rest; do
    type=${rest#*- }
    type=${type%% *}
    options=${rest##* }
    if [ "$type" = cgroup ] && [[ ",$options," == *,pids,* ]]; then
        pids_groups+=("$mount")
    elif [ "$type" = cgroup2 ] && grep -qw pids "$mount/cgroup.controllers" 2>/dev/null; then
        pids_groups+=("$mount")
    fi
done </proc/self/mountinfo
limited=0
for mount in "${pids_groups[@]}"; do
    group="$mount/riskfit-memory-limits-$$"
    mkdir "$group" 2>/dev/null || continue
    if [ ! -e "$group/pids.max" ]; then
        rmdir "$group"
        continue
    fi
    limited=1
    for (( tasks = 1; tasks <= 20; tasks++ )); do
        echo "$tasks" >"$group/pids.max"
        sh -c "echo \$\$ >'$group/cgroup.procs' && exec '$binary' <keys.txt >screens.txt 2>errors.txt"
        expect_normal_run "pids.max $tasks in $mount"
    done
    for tasks in 1 3 8; do
        echo "$tasks" >"$group/pids.max"
        sh -c "echo \$\$ >'$group/cgroup.procs' && exec '$binary' <forward.txt >screens.txt 2>errors.txt"
        expect_normal_run "pids.max $tasks in $mount, a forward addition"
    done
    rmdir "$group"
    echo "memory_limits: pids.max 1 to 20 in $mount"
done
[ $limited -eq 1 ] || echo "memory_limits: no control group of tasks could be made here; not run"
[ $failures -eq 0 ]
