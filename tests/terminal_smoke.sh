#!/usr/bin/env bash
# Drives riskfit on a real terminal (a tmux pane of 80 x 25): the start-up
# dialogue on STANFORD.DAT, the main menu, and the exit; then checks that
# the program ended with status 0 and left the terminal in its normal mode.
# Usage: terminal_smoke.sh <riskfit binary> <examples dir>
set -u

binary=${1:?usage: terminal_smoke.sh <riskfit binary> <examples dir>}
examples=${2:?usage: terminal_smoke.sh <riskfit binary> <examples dir>}
timeout=${SMOKE_TIMEOUT:-20}

if ! command -v tmux >/dev/null 2>&1; then
    echo "terminal_smoke: tmux is not installed; it is needed to run riskfit on a real terminal." >&2
    exit 1
fi
case $binary in /*) ;; *) binary=$PWD/$binary ;; esac
if [ ! -x "$binary" ]; then
    echo "terminal_smoke: $binary is not an executable." >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-smoke-XXXXXX")
socket="$work/tmux.sock"
session=riskfit-smoke
cleanup() {
    tmux -S "$socket" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
cp "$examples"/*.DAT "$work"/

tmx() { tmux -S "$socket" "$@"; }

screen() { tmx capture-pane -p -t "$session"; }

fail() {
    echo "terminal_smoke: $*" >&2
    echo "----- last screen -----" >&2
    screen >&2
    echo "-----------------------" >&2
    exit 1
}

# Waits until the pane shows the text (a fixed string); the pane's lines
# come without trailing blanks, so the text's own are not looked for.
wait_for() {
    local text=$1 deadline=$((SECONDS + timeout))
    text=${text%"${text##*[! ]}"}
    while ! screen | grep -qF -- "$text"; do
        [ $SECONDS -ge $deadline ] && fail "timed out waiting for: $text"
        sleep 0.1
    done
}

# Waits for the prompt, then types the keys.
answer() {
    local prompt=$1
    shift
    wait_for "$prompt"
    tmx send-keys -t "$session" "$@"
}

term=screen-256color
infocmp "$term" >/dev/null 2>&1 || term=screen

# The pane keeps a shell so that its state can be inspected after riskfit ends.
tmx -f /dev/null new-session -d -s "$session" -x 80 -y 25 -c "$work" \
    "env -u NO_COLOR TERM=$term PS1='smoke\$ ' bash --norc --noprofile -i" ||
    fail "cannot start tmux"
tmx set-option -t "$session" remain-on-exit on >/dev/null
wait_for 'smoke$'
# Everything riskfit sends to the terminal, to see what was shown only briefly.
tmx pipe-pane -t "$session" -o "cat >> '$work/pane.out'"
tmx send-keys -t "$session" -l "'$binary'; echo \"riskfit-\"\"status=\$?\""
tmx send-keys -t "$session" Enter

answer "Enter name of file? " -l STANFORD.DAT
tmx send-keys -t "$session" Enter
answer "Name of dictionary file?" Enter
answer "How many variables in file? " 5 Enter
for n in 1 2 3 4 5; do
    name=$(echo "ID TIME STATUS AGE T5" | cut -d' ' -f$n)
    answer "Name for variable    $n? " -l "$name"
    tmx send-keys -t "$session" Enter
done
answer "Data Ok? (Y/N)" Y
answer "Name for survival time variable? " -l TIME
tmx send-keys -t "$session" Enter
answer "Name for censoring indicator variable? " -l STATUS
tmx send-keys -t "$session" Enter
answer "Value for Response? " 1 Enter
answer "Title? " -l TEST
tmx send-keys -t "$session" Enter
answer "Output to Printer, Screen or File? (P/S/F) " S
wait_for " 1 - Fit new model"
# The WAIT marker of the sorting must reach the terminal while the work goes on.
grep -qF "WAIT" "$work/pane.out" || fail "the WAIT marker was never shown"
# Typed text in yellow (PC colour 14), the title box in green (2).
colours=$(tmx capture-pane -p -e -t "$session")
printf '%s\n' "$colours" | grep -F "Enter choice?" | grep -qE $'\e\\[(1;)?(93|33)m' ||
    fail "the typing field is not yellow"
printf '%s\n' "$colours" | head -1 | grep -qF $'\e[32m' || fail "the title box is not green"
answer "Enter choice? " 1 3 Enter
answer "Do you want to exit only temporarily? (Y/N) " N

wait_for "riskfit-status="
status=$(screen | sed -n 's/.*riskfit-status=\([0-9]*\).*/\1/p' | tail -1)
[ "$status" = 0 ] || fail "riskfit ended with status ${status:-unknown}, not 0"

alternate=$(tmx display-message -p -t "$session" '#{alternate_on}')
[ "$alternate" = 0 ] || fail "the terminal was left on the alternate screen"

tmx send-keys -t "$session" -l "stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo)' | tr '\n' ' '; echo stty-\"\"done"
tmx send-keys -t "$session" Enter
wait_for "stty-done"
modes=$(screen | grep -F "stty-done" | tail -1)
case " $modes " in *" icanon "*) ;; *) fail "the terminal was left without icanon: $modes" ;; esac
case " $modes " in *" echo "*) ;; *) fail "the terminal was left without echo: $modes" ;; esac

# A tall terminal gives a 43-row screen; shrunk below that, riskfit must say
# so rather than write rows the user cannot see, and come back when it grows.
session=riskfit-tall
tmx -f /dev/null new-session -d -s "$session" -x 80 -y 43 -c "$work" \
    "env -u NO_COLOR TERM=$term '$binary'; sleep 60" || fail "cannot start tmux"
wait_for "Enter name of file? "
tmx resize-window -t "$session" -x 80 -y 30
wait_for "at least 80 columns and 43 rows"
tmx resize-window -t "$session" -x 80 -y 43
wait_for "Enter name of file? "

echo "terminal_smoke: passed"
exit 0
