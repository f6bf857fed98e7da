#!/usr/bin/env bash
# Starts riskfit on a real terminal (a tmux pane) under a range of
# address-space limits (ulimit -v), from the least under which the program
# runs at all up to enough for its first screen, and checks that every start
# ends in one of the ways the program means: its first screen, or the
# memory message when the terminal cannot be set up. A terminal type reported unknown, a
# crash or an ending without a word fails the test.
# Usage: terminal_memory.sh <riskfit binary> <examples dir>
set -u

test_name=terminal_memory
source "$(dirname "$0")/terminal_lib.sh"

# A sanitizer's own address-space needs leave nothing to measure.
if ldd "$binary" 2>/dev/null | grep -qE 'lib(a|ub)san'; then
    echo "terminal_memory: skipped for a sanitizer build"
    exit 0
fi

session=memory
tmx -f /dev/null new-session -d -s "$session" -x 80 -y 25 -c "$work" \
    "env -u NO_COLOR TERM=$term PS1='riskfit-test\$ ' bash --norc --noprofile -i" || fail "cannot start tmux"
tmx set-option -t "$session" remain-on-exit on >/dev/null
wait_for 'riskfit-test$'

# Whether riskfit itself runs under the limit: below that the shell, the
# loader or the C++ runtime fail first, in ways (and with statuses) that vary
# from run to run, and none of them is an ending of the program's.
program_runs() {
    local shown
    shown=$( (ulimit -v "$1" && exec "$binary" --version) 2>/dev/null </dev/null) && [[ $shown == riskfit* ]]
}

# The scan starts at the lowest limit from which the program runs three
# limits in a row.
first=3000
for ((limit = 3000, in_row = 0; limit <= 60000 && in_row < 3; limit += 100)); do
    if program_runs $limit; then
        in_row=$((in_row + 1))
    else
        in_row=0
        first=$((limit + 100))
    fi
done
[ $first -le 60000 ] || fail "riskfit --version did not run under any limit up to 60000 KiB"

memory_message="Failure to run was due to the limited amount of memory available."
starts=0
runs=0
outcomes=""
# Limits in KiB; above the point where three starts in a row succeed, every one does.
for ((limit = first; limit <= 60000 && starts < 3; limit += 100)); do
    tmx send-keys -t "$session" -l "clear; (ulimit -v $limit; exec '$binary'); echo \"riskfit-\"\"status=\$?\""
    tmx send-keys -t "$session" Enter
    deadline=$((SECONDS + timeout))
    interrupted=0
    while :; do
        shown=$(screen | tr -d '\n')
        case $shown in
        *"riskfit-status="*) break ;;
        *"Enter name of file?"*)
            [ $interrupted = 0 ] && tmx send-keys -t "$session" C-c
            interrupted=1
            ;;
        esac
        [ $SECONDS -ge $deadline ] && fail "under ulimit -v $limit: timed out waiting for the end"
        sleep 0.05
    done
    status=$(printf '%s' "$shown" | sed -n 's/.*riskfit-status=\([0-9]*\).*/\1/p')
    case $shown in
    *"error while loading shared libraries"* | *"out of memory"* | *"cannot allocate TLS data structures"*)
        continue ;; # the loader ran out before the program started: not one of its runs
    esac
    runs=$((runs + 1))
    if [ "$status" = $((128 + 2)) ]; then
        outcome=start
        starts=$((starts + 1))
    elif { [ "$status" = 1 ] || [ "$status" = 0 ]; } && [[ $shown == *"$memory_message"* ]]; then
        outcome=memory
        starts=0
    elif ! program_runs $limit; then
        runs=$((runs - 1)) # near the start point the loader may still fail by chance
        continue
    else
        fail "under ulimit -v $limit riskfit ended with status ${status:-unknown}"
    fi
    outcomes+=" $limit:$outcome"
    tmx clear-history -t "$session"
done

echo "terminal_memory: $runs runs:$outcomes"
[ $starts -ge 3 ] || fail "no limit let riskfit start"
echo "terminal_memory: passed"
exit 0
