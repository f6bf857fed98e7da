#!/usr/bin/env bash
# `riskfit --record KEYS` on a real terminal: an analysis with a fit, an
# added term, a report file and a saved dictionary, with the line editor's
# Esc followed by '[' and 'O', cursor keys and a function key, on a pane of
# 80 x 43 (a recorded session keeps to 25 rows, as its replay does); then
# `riskfit < KEYS` replayed as the README and the manual page say, in a
# fresh folder with only the data file and in the recorded folder once the
# files the session wrote are removed, must end with status 0 and write the
# same report but for dates and times and the same dictionary. Replayed
# where those files are still there, it is asked whether to overwrite the
# report file, a question the session never met, and goes off track. A
# record that cannot be opened, or that breaks off, is reported and the
# session goes on.
# Usage: record_round_trip.sh <riskfit binary> <examples dir>
set -u

test_name=record_round_trip
source "$(dirname "$0")/terminal_lib.sh"

# Waits until the pane no longer shows the text.
wait_gone() {
    local text=$1 deadline=$((SECONDS + timeout))
    while screen | tr -d '\n' | grep -qF -- "$text"; do
        [ $SECONDS -ge $deadline ] && fail "timed out waiting for this to go: $text"
        sleep 0.1
    done
}

# Starts riskfit with the arguments in a pane of its own of 80 x `rows`, in `folder`.
start_with() {
    session=$1
    local folder=$2 rows=$3
    shift 3
    tmx -f /dev/null new-session -d -s "$session" -x 80 -y "$rows" -c "$folder" \
        "env -u NO_COLOR TERM=$term '$binary' $*; echo riskfit-status=\$?; sleep 60" || fail "cannot start tmux"
}

# A fit: the model line after the prompt, then a key at the coefficients'
# and the relative risks' pages.
fit() {
    answer "$1" -l "$2"
    tmx send-keys -t "$session" Enter
    answer "Z-SCORE" x
    answer "EXP(COEFF)" x
    wait_for "Enter choice? "
}

mkdir "$work/recorded" "$work/replayed"
cp "$work/STANFORD.DAT" "$work/recorded/"
cp "$work/STANFORD.DAT" "$work/replayed/"

start_with riskfit-record "$work/recorded" 43 --record KEYS.REC
answer_stanford_description
# The title: typed, cleared with Esc, typed again from '[' and 'O', which
# follow an Esc byte in a cursor key's sequence, and edited with cursor keys.
answer "Title? " -l "xy"
wait_for "XY"
tmx send-keys -t "$session" Escape
wait_gone "XY"
tmx send-keys -t "$session" -l "[O]STANFORD"
tmx send-keys -t "$session" Home Right Right Right BSpace F1 End
tmx send-keys -t "$session" -l " TRIAL"
tmx send-keys -t "$session" Enter
answer "Output to Printer, Screen or File? (P/S/F) " F
answer "Enter" -l REPORT.TXT
tmx send-keys -t "$session" Enter
wait_for "Enter choice? "
tmx send-keys -t "$session" 1 Enter
fit "Enter variable names blanks as separators" AGE
tmx send-keys -t "$session" 2 Enter
fit "Add variables" T5
# Item 14: the checks of that model, then the curves with a picture.
tmx send-keys -t "$session" 1 4 Enter
answer "Select option above: " 2
answer "PAIRS: CONCORDANT" x
wait_for "Enter choice? "
tmx send-keys -t "$session" 1 4 Enter
answer "Select option above: " 1
answer "Group by variable? ([ENTER] for none) " Enter
answer "Picture file? ([ENTER] if none) " -l CURVES.SVG
tmx send-keys -t "$session" Enter
answer "LIFE TABLE OF GROUP ALL RECORDS" x
answer "1 = ALL RECORDS" x
wait_for "Enter choice? "
tmx send-keys -t "$session" 1 0 Enter
answer "Enter name of file? " -l STANFORD.DIC
tmx send-keys -t "$session" Enter
wait_for "Enter choice? "
tmx send-keys -t "$session" 1 3 Enter
answer "Do you want to exit only temporarily? (Y/N) " N
wait_for "riskfit-status=0"

[ -s "$work/recorded/KEYS.REC" ] || fail "no key record was written"
grep -qF "TITLE : [OSTANFORD TRIAL" "$work/recorded/REPORT.TXT" ||
    fail "the title was not typed as meant: $(grep TITLE "$work/recorded/REPORT.TXT")"

[ -s "$work/recorded/STANFORD.DIC" ] || fail "no dictionary was saved"
[ -s "$work/recorded/CURVES.SVG" ] || fail "no picture was written"
grep -qF "CONCORDANCE (HARRELL'S C)" "$work/recorded/REPORT.TXT" || fail "the report holds no model checks"

# Dates, clock times and the processing time differ from run to run.
timeless() {
    sed -E -e 's/[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{2}/hh:mm:ss.hh/g' \
        -e 's/[A-Z][a-z]+day, [A-Z][a-z]{2} [0-9]{1,2}, [0-9]{4}/DATE/g' \
        -e 's/(PROC\. TIME \(SECONDS\) \.+) +[0-9.]+/\1 SECONDS/' "$1"
}

# Replays the record in the folder; the status is in $status.
replay() {
    (cd "$1" && "$binary" <KEYS.REC >screens.txt 2>errors.txt)
    status=$?
}

# The replay repeats the session: same report, same dictionary, status 0.
check_repeated() {
    local folder=$1 differences
    [ $status = 0 ] || fail "the replay in $folder ended with status $status: $(cat "$folder/errors.txt")"
    ! grep -qF "File already exists" "$folder/screens.txt" || fail "the replay in $folder met a file of the session"
    differences=$(diff <(timeless "$work/recorded/REPORT.TXT") <(timeless "$folder/REPORT.TXT"))
    [ -z "$differences" ] || fail "the report replayed in $folder differs: $differences"
    grep -qE "^LIKELIHOOD RATIO +[0-9.]+ +1 +[0-9.]+ +T5$" "$folder/REPORT.TXT" ||
        fail "the report replayed in $folder does not hold the test of the added T5"
    cmp -s "$work/recorded/STANFORD.DIC" "$folder/STANFORD.DIC" || fail "the dictionary replayed in $folder differs"
    cmp -s "$work/recorded/CURVES.SVG" "$folder/CURVES.SVG" || fail "the picture replayed in $folder differs"
}

# The way the README and the manual page give: a folder with the data file
# and the record only.
cp "$work/recorded/KEYS.REC" "$work/replayed/"
replay "$work/replayed"
check_repeated "$work/replayed"

# Or the recorded folder, once the files the session wrote are removed.
cp -r "$work/recorded" "$work/cleared"
rm "$work/cleared/REPORT.TXT" "$work/cleared/STANFORD.DIC" "$work/cleared/CURVES.SVG"
replay "$work/cleared"
check_repeated "$work/cleared"

# Where the files of the session are still there, the replay is asked
# whether to overwrite the report file, and the recorded keys that follow
# answer that question: every key but Y or N is passed over (the model
# lines, the keys of the MORE screens, the choice of item 10), the N of
# "STANFORD.DIC" asks for another file name, and the rest of that name
# becomes the destination. The replay then ends normally, status 0, having
# fitted nothing and saved nothing: the report file and the dictionary
# stay as they were, and no report went to the new name.
cp -r "$work/recorded" "$work/as-left"
replay "$work/as-left"
[ $status = 0 ] || fail "the replay where the files were left ended with status $status: $(cat "$work/as-left/errors.txt")"
grep -qF "Enter name of file? REPORT.TXT   File already exists. Overwrite? (Y/N) N" "$work/as-left/screens.txt" ||
    fail "the replay where the report file was left was not asked whether to overwrite it"
grep -qF "Enter name of file? FORD.DIC" "$work/as-left/screens.txt" || fail "the replay did not go off track as expected"
! grep -qF "LOG-LIKELIHOOD" "$work/as-left/screens.txt" || fail "the replay that went off track fitted a model"
cmp -s "$work/recorded/REPORT.TXT" "$work/as-left/REPORT.TXT" || fail "the report file left was changed"
cmp -s "$work/recorded/STANFORD.DIC" "$work/as-left/STANFORD.DIC" || fail "the dictionary left was changed"
cmp -s "$work/recorded/CURVES.SVG" "$work/as-left/CURVES.SVG" || fail "the picture left was changed"
[ ! -e "$work/as-left/FORD.DIC" ] || fail "a report went to the name the replay took"

# Kept to 25 rows, a recorded session goes on when its 43-row pane shrinks.
start_with riskfit-shrunk "$work/recorded" 43 --record SHRUNK.REC
wait_for "Enter name of file? "
tmx resize-window -t "$session" -x 80 -y 30
tmx send-keys -t "$session" -l "KIDNEY.DAT"
wait_for "Enter name of file? KIDNEY.DAT"
! screen | grep -qF "at least 80 columns" || fail "a recorded session asked for more than 25 rows"
tmx kill-session -t "$session"

# A record in a folder that does not exist: said before the program's
# screen, which comes after Enter; the session goes on.
start_with riskfit-no-folder "$work/recorded" 25 --record NO/SUCH/KEYS.REC
wait_for "riskfit: cannot record the keys in NO/SUCH/KEYS.REC: No such file or directory"
answer "Press Enter to go on." Enter
wait_for "Enter name of file? "
tmx send-keys -t "$session" Enter
wait_for "riskfit-status=0"

# A record that breaks off (a full disk): the bottom row says so at the
# first key, the session goes on, and the message is repeated at the end.
start_with riskfit-full "$work/recorded" 25 --record /dev/full
answer "Enter name of file? " -l STANFORD.DAT
wait_for "STANFORD.DAT"
tmx send-keys -t "$session" Enter
wait_for "the key record /dev/full broke off (No space left on device)"
answer "Name of dictionary file?" Enter
answer "How many variables in file? " Escape
tmx send-keys -t "$session" Enter
wait_for "How many variables in file? "
tmx kill-session -t "$session"

# The same through a long name: on the one bottom row the name gives way to
# "..." in its middle, so that the reason stays whole, and the rest of the
# message that does not fit gives way to "..." at its end.
long_name="$work/recorded/A-FOLDER-NAME-LONG-ENOUGH-TO-PUSH-THE-MESSAGE-OFF-ITS-ROW/KEYS.REC"
mkdir -p "$(dirname "$long_name")"
ln -s /dev/full "$long_name"
start_with riskfit-long "$work/recorded" 25 --record "$long_name"
answer "Enter name of file? " -l S
wait_for "(No space left on device);"
bottom=$(screen | sed -n 25p)
case $bottom in
"riskfit: the key record ${long_name:0:3}"*"..."*"${long_name: -3} broke off (No space left on device);"*"...") ;;
*) fail "the bottom row is not the message shortened: $bottom" ;;
esac
[ ${#bottom} -le 79 ] || fail "the bottom row's message takes ${#bottom} columns"
tmx kill-session -t "$session"

echo "record_round_trip: passed"
exit 0
