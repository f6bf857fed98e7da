#!/usr/bin/env bash
# Runs riskfit on real terminals (tmux panes) for the ways it refuses to
# start and the ways it stops: a stop message must stay on the terminal's
# own screen after the program's screen is gone; a terminal type that cannot
# place the cursor, one the terminal database does not know and a window too
# small to start in are refused with a message and status 1; a key typed
# while the window is too small arrives once it is big enough again.
# Usage: terminal_stops.sh <riskfit binary> <examples dir>
set -u

test_name=terminal_stops
source "$(dirname "$0")/terminal_lib.sh"
printf '1 10 1 40\n2 2O 0 51\n' >"$work/LETTER.DAT"

# A letter in the data file: the stop message stays readable after the end.
start_riskfit letter 80 25 "$term"
answer "Enter name of file? " -l LETTER.DAT
tmx send-keys -t "$session" Enter
answer "Name of dictionary file?" Enter
answer "How many variables in file? " 4 Enter
for n in 1 2 3 4; do
    answer "Name for variable    $n? " -l "V$n"
    tmx send-keys -t "$session" Enter
done
answer "Data Ok? (Y/N)" Y
expect_end 0
wait_for "Error detected in reading file."
wait_for "Only numeric data."

# A terminal type the database knows that cannot place the cursor, and one
# it does not know: each is named in its own words.
start_riskfit dumb 80 25 dumb
expect_end 1
wait_for_message 'riskfit needs a terminal that can move the cursor; the type "dumb" cannot.'
! screen | grep -qF "not known" || fail "the type dumb was named unknown"
start_riskfit unknown 80 25 riskfit-no-such-terminal
expect_end 1
wait_for_message 'riskfit: the terminal type "riskfit-no-such-terminal" is not known to the terminal database.'

# 80 x 24, one row short: asked to grow (tmux does not), then refused.
start_riskfit short 80 24 "$term"
expect_end 1
wait_for_message "riskfit needs a terminal of at least 80 columns by 25 rows; this one has 80 x 24. Enlarge the window and start riskfit again."
grep -qF $'\e[8;25;80t' "$work/$session.out" || fail "riskfit did not ask the terminal to grow to 80 x 25"

# Shrunk during the session: the key typed meanwhile is not lost.
start_riskfit shrunk 80 25 "$term"
wait_for "Enter name of file? "
tmx resize-window -t "$session" -x 80 -y 20
wait_for "Enlarge the window to go on."
tmx send-keys -t "$session" -l S
tmx resize-window -t "$session" -x 80 -y 25
wait_for "Enter name of file? S"
tmx send-keys -t "$session" C-c
expect_end $((128 + 2))

echo "terminal_stops: passed"
exit 0
