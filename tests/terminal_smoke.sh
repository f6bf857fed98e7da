#!/usr/bin/env bash
# Drives riskfit on a real terminal (a tmux pane of 80 x 25): the start-up
# dialogue on STANFORD.DAT, the main menu, and the exit; then checks that
# the program ended with status 0 and left the terminal in its normal mode.
# Usage: terminal_smoke.sh <riskfit binary> <examples dir>
set -u

test_name=terminal_smoke
source "$(dirname "$0")/terminal_lib.sh"

start_riskfit riskfit-smoke 80 25 "$term"

answer_stanford_description
answer "Title? " -l TEST
tmx send-keys -t "$session" Enter
answer "Output to Printer, Screen or File? (P/S/F) " S
wait_for " 1 - Fit new model"
# The WAIT marker of the sorting must reach the terminal while the work goes on.
grep -qF "WAIT" "$work/$session.out" || fail "the WAIT marker was never shown"
# Typed text in yellow (PC colour 14), the title box in green (2).
colours=$(tmx capture-pane -p -e -t "$session")
printf '%s\n' "$colours" | grep -F "Enter choice?" | grep -qE $'\e\\[(1;)?(93|33)m' ||
    fail "the typing field is not yellow"
printf '%s\n' "$colours" | head -1 | grep -qF $'\e[32m' || fail "the title box is not green"
answer "Enter choice? " 1 3 Enter
answer "Do you want to exit only temporarily? (Y/N) " N

expect_end 0
# The normal end clears: nothing of the program's screen is left behind.
! screen | grep -qF "Enter choice?" || fail "the normal end left the program's screen on the terminal"

# A tall terminal gives a 43-row screen; shrunk below that, riskfit must say
# so rather than write rows the user cannot see, and come back when it grows.
session=riskfit-tall
tmx -f /dev/null new-session -d -s "$session" -x 80 -y 43 -c "$work" \
    "env -u NO_COLOR TERM=$term '$binary'; sleep 60" || fail "cannot start tmux"
wait_for "Enter name of file? "
tmx resize-window -t "$session" -x 80 -y 30
wait_for "at least 80 columns by 43 rows"
tmx resize-window -t "$session" -x 80 -y 43
wait_for "Enter name of file? "

echo "terminal_smoke: passed"
exit 0
