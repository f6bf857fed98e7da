#!/usr/bin/env bash
# Suspends riskfit on a real terminal (tmux panes) as a shell's job: Ctrl-Z
# typed at a prompt, at the plot of the survival curves and during a fit,
# whose worker threads are running, and a kill -TSTP from elsewhere in the
# marking menu. Each stop must give the shell its terminal back in the
# normal modes; `fg` must bring back the screen as it was (at a prompt: the
# same cells, colours and cursor), and a fit must go on and end in the same
# report as one that was never stopped.
# Usage: terminal_suspend.sh <riskfit binary> <examples dir>
set -u

test_name=terminal_suspend
source "$(dirname "$0")/terminal_lib.sh"

# The example data 40 times over, each copy's times shifted a little so that
# no event-time group grows past its limit: enough records for the
# likelihood pass to run on its worker threads.
for ((copy = 0; copy < 40; ++copy)); do
    awk -v copy=$copy '{ $2 = $2 + copy / 100; print }' "$work/STANFORD.DAT"
done >"$work/LARGE.DAT"

# A shell in a pane that runs riskfit as its foreground job, with nothing
# after it on the command line, so that a stop hands the terminal to the shell.
start_job() {
    session=$1
    tmx -f /dev/null new-session -d -s "$session" -x 80 -y 25 -c "$work" \
        "env -u NO_COLOR TERM=$term PS1='riskfit-test\$ ' bash --norc --noprofile -i" || fail "cannot start tmux"
    tmx set-option -t "$session" remain-on-exit on >/dev/null
    wait_for 'riskfit-test$'
    tmx send-keys -t "$session" -l "RISKFIT_THREADS=2 '$binary'"
    tmx send-keys -t "$session" Enter
}

riskfit_pid() {
    pgrep -P "$(tmx display-message -p -t "$session" '#{pane_pid}')" -x riskfit
}

# What the pane shows, with colours and attributes, and where its cursor is.
pane_state() {
    tmx capture-pane -p -e -t "$session"
    tmx display-message -p -t "$session" '#{cursor_x},#{cursor_y}'
}

# Stops riskfit (with the keys or the signal given), and checks that it
# stopped and that the shell has the terminal in its normal modes.
stop_riskfit() {
    local how=$1 pid
    pid=$(riskfit_pid) || fail "riskfit is not running"
    if [ "$how" = C-z ]; then
        tmx send-keys -t "$session" C-z
    else
        kill -TSTP "$pid"
    fi
    wait_for "Stopped"
    [ "$(awk '{ print $3 }' "/proc/$pid/stat")" = T ] || fail "riskfit did not stop"
    expect_normal_modes
}

# Brings riskfit back to the foreground, the pane's own screen cleared first
# so that a later stop's message is a new one; the exit status follows its end.
continue_riskfit() {
    tmx send-keys -t "$session" -l "clear; fg; echo \"riskfit-\"\"status=\$?\""
    tmx send-keys -t "$session" Enter
}

# Waits until the pane shows exactly the state given.
wait_for_state() {
    local want=$1 deadline=$((SECONDS + timeout))
    while [ "$(pane_state)" != "$want" ]; do
        [ $SECONDS -ge $deadline ] && fail "the screen after fg is not the screen before the stop"
        sleep 0.1
    done
}

# Ctrl-Z at a prompt with a half-typed answer.
start_job prompt
answer "Enter name of file? " -l STAN
wait_for "Enter name of file? STAN"
before=$(pane_state)
stop_riskfit C-z
continue_riskfit
wait_for_state "$before"
# The program goes on where it was: the answer is finished and the dialogue goes on.
tmx send-keys -t "$session" -l FORD.DAT
tmx send-keys -t "$session" Enter
wait_for "Name of dictionary file?"

# kill -TSTP from elsewhere in the marking menu, a variable marked.
answer_stanford_variables
answer "Title? " -l TEST
tmx send-keys -t "$session" Enter
answer "Output to Printer, Screen or File? (P/S/F) " S
answer "Enter choice? " 3 Enter
answer "Select option above: " 1
wait_for "<SPACE> turns mark on and off variable."
tmx send-keys -t "$session" Right Right Right Space
wait_for " #AGE"
before=$(pane_state)
stop_riskfit kill
continue_riskfit
wait_for_state "$before"
tmx send-keys -t "$session" C-c
wait_for "riskfit-status=$((128 + 2))"

# Ctrl-Z and a resize while the survival curves' plot waits at MORE: the
# same plot comes back.
start_job plot
answer "Enter name of file? " -l STANFORD.DAT
tmx send-keys -t "$session" Enter
answer_stanford_variables
answer "Title? " -l TEST
tmx send-keys -t "$session" Enter
answer "Output to Printer, Screen or File? (P/S/F) " S
answer "Enter choice? " 1 4 Enter
answer "Select option above: " 1
answer "Group by variable? ([ENTER] for none) " Enter
answer "Picture file? ([ENTER] if none) " Enter
answer "LIFE TABLE OF GROUP ALL RECORDS" x
wait_for "1 = ALL RECORDS"
before=$(pane_state)
stop_riskfit C-z
continue_riskfit
wait_for_state "$before"
tmx resize-window -t "$session" -x 80 -y 30
wait_for "1 = ALL RECORDS"
tmx resize-window -t "$session" -x 80 -y 25
wait_for_state "$before"
tmx send-keys -t "$session" x
answer "Enter choice? " 1 3 Enter
answer "Do you want to exit only temporarily? (Y/N) " N
wait_for "riskfit-status=0"

# Ctrl-Z during a fit of 30000 cycles (the convergence criterion cannot be
# met) on the large data, its report to a file; then the same session
# without a terminal, never stopped, for the report to compare with.
description_keys=$'LARGE.DAT\r\r5\rID\rTIME\rSTATUS\rAGE\rT5\rYTIME\rSTATUS\r1\rTEST\rF'
start_job fit
tmx send-keys -t "$session" -l "${description_keys}STOPPED.TXT"$'\r5\r1'
answer "Enter new value for maximum iterations? " BSpace BSpace
tmx send-keys -t "$session" -l $'30000\r2'
answer "Enter new value for convergence criterion? " Escape
tmx send-keys -t "$session" -l -- $'-1\r91\rAGE T5\r'
wait_for "CYCLE    LOG-LIKELIHOOD"
! screen | grep -qF "MORE" || fail "the fit ended before the stop"
pid=$(riskfit_pid)
threads=$(ls "/proc/$pid/task" | wc -l)
[ "$threads" -ge 2 ] || fail "the fit runs on $threads thread; the stop is meant to meet its workers"
stop_riskfit C-z
continue_riskfit
# Drawn again while the fit goes on, then its report.
wait_for "CYCLE    LOG-LIKELIHOOD"
timeout=$((timeout * 6)) wait_for "MORE"
tmx send-keys -t "$session" x
wait_for "EXP(COEFF)"
tmx send-keys -t "$session" x
answer "Enter choice? " 1 3 Enter
answer "Do you want to exit only temporarily? (Y/N) " N
wait_for "riskfit-status=0"

(cd "$work" && printf '%s' "${description_keys}NEVER.TXT"$'\r5\r1\e[27~30000\r2\e[27~-1\r91\rAGE T5\rxx13\rN' |
    RISKFIT_THREADS=2 "$binary" >/dev/null 2>&1) ||
    fail "the fit without a terminal failed"
# The same apart from the times of day and the time the fit took.
without_times() { grep -vE '^Time |^RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS  -|^PROC\. TIME' "$work/$1"; }
[ -s "$work/STOPPED.TXT" ] || fail "the stopped fit wrote no report"
diff <(without_times STOPPED.TXT) <(without_times NEVER.TXT) >&2 || fail "the stopped fit's report differs"

echo "terminal_suspend: passed"
exit 0
