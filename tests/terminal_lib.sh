# Shared by the tests that drive riskfit on a real terminal (tmux panes):
# sourced after setting `test_name`, with the riskfit binary and the
# examples folder as $1 and $2. Gives a working folder ($work) with the
# example data, a private tmux server (tmx) and waiting on the pane's text.

binary=${1:?usage: $test_name.sh <riskfit binary> <examples dir>}
examples=${2:?usage: $test_name.sh <riskfit binary> <examples dir>}
timeout=${SMOKE_TIMEOUT:-20}

if ! command -v tmux >/dev/null 2>&1; then
    echo "$test_name: tmux is not installed; it is needed to run riskfit on a real terminal." >&2
    exit 1
fi
case $binary in /*) ;; *) binary=$PWD/$binary ;; esac
if [ ! -x "$binary" ]; then
    echo "$test_name: $binary is not an executable." >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-$test_name-XXXXXX")
socket="$work/tmux.sock"
session=$test_name
cleanup() {
    tmux -S "$socket" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
cp "$examples"/*.DAT "$work"/

tmx() { tmux -S "$socket" "$@"; }

screen() { tmx capture-pane -p -t "$session"; }

fail() {
    echo "$test_name: $session: $*" >&2
    echo "----- last screen -----" >&2
    screen >&2
    echo "-----------------------" >&2
    exit 1
}

# Waits until the pane shows the text (a fixed string). The pane's lines are
# looked at joined, since a long message wraps at the pane's edge, and come
# without trailing blanks, so the text's own are not looked for.
wait_for() {
    local text=$1 deadline=$((SECONDS + timeout))
    text=${text%"${text##*[! ]}"}
    while ! screen | tr -d '\n' | grep -qF -- "$text"; do
        [ $SECONDS -ge $deadline ] && fail "timed out waiting for: $text"
        sleep 0.1
    done
}

# Waits until the pane shows a message that riskfit wrote outside its
# screen: such a message comes broken into lines of at most 79 columns at
# blanks, so the lines are looked at joined by blanks, and none of the
# message's lines (from its start to the exit status) may be longer.
wait_for_message() {
    local text=$1 deadline=$((SECONDS + timeout))
    while ! screen | tr '\n' ' ' | grep -qF -- "$text"; do
        [ $SECONDS -ge $deadline ] && fail "timed out waiting for the message: $text"
        sleep 0.1
    done
    local longest
    longest=$(screen | awk -v start="${text:0:20}" 'index($0, start) == 1 { on = 1 } /riskfit-status=/ { on = 0 }
        on && length($0) > n { n = length($0) } END { print n + 0 }')
    [ "$longest" -le 79 ] || fail "a line of $longest columns: the message was not broken at a blank"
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

# A pane of the given size with a shell that starts riskfit with the given
# terminal type and writes its exit status after it; the shell stays, so
# that the terminal's state can be inspected after riskfit ends.
start_riskfit() {
    session=$1
    local columns=$2 rows=$3 type=$4
    tmx -f /dev/null new-session -d -s "$session" -x "$columns" -y "$rows" -c "$work" \
        "env -u NO_COLOR TERM=$term PS1='riskfit-test\$ ' bash --norc --noprofile -i" || fail "cannot start tmux"
    tmx set-option -t "$session" remain-on-exit on >/dev/null
    wait_for 'riskfit-test$'
    # Everything riskfit sends to the terminal, to see what was shown only briefly.
    tmx pipe-pane -t "$session" -o "cat >> '$work/$session.out'"
    tmx send-keys -t "$session" -l "TERM=$type '$binary'; echo \"riskfit-\"\"status=\$?\""
    tmx send-keys -t "$session" Enter
}

# Waits for riskfit to end and checks its status and the terminal's modes.
expect_end() {
    local want=$1
    wait_for "riskfit-status="
    local status
    status=$(screen | sed -n 's/.*riskfit-status=\([0-9]*\).*/\1/p' | tail -1)
    [ "$status" = "$want" ] || fail "riskfit ended with status ${status:-unknown}, not $want"
    expect_normal_modes
}

# Checks that the terminal is back in its normal modes: its own screen, with
# line editing and echo, as the shell at the pane's prompt sees it.
expect_normal_modes() {
    [ "$(tmx display-message -p -t "$session" '#{alternate_on}')" = 0 ] ||
        fail "the terminal was left on the alternate screen"
    tmx send-keys -t "$session" -l "stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo)' | tr '\n' ' '; echo stty-\"\"done"
    tmx send-keys -t "$session" Enter
    wait_for "stty-done"
    local modes
    modes=$(screen | grep -F "stty-done" | tail -1)
    case " $modes " in *" icanon "*) ;; *) fail "the terminal was left without icanon: $modes" ;; esac
    case " $modes " in *" echo "*) ;; *) fail "the terminal was left without echo: $modes" ;; esac
}

# The start-up dialogue on STANFORD.DAT up to the title: its five variables,
# survival time TIME, censoring STATUS with the event value 1.
answer_stanford_description() {
    answer "Enter name of file? " -l STANFORD.DAT
    tmx send-keys -t "$session" Enter
    answer_stanford_variables
}

# The same from the dictionary question on.
answer_stanford_variables() {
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
}
