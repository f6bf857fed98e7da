#!/usr/bin/env bash
# The manual page: formatted by groff without a single warning, shown by
# man, with the version, every main-menu item and every section it owes.
# The worked example, pasted from the page, must run as it says.
# Usage: manual_page.sh <riskfit.1> <version> <riskfit binary> <examples dir>
set -u
usage="usage: manual_page.sh <riskfit.1> <version> <riskfit binary> <examples dir>"
page=${1:?$usage}
version=${2:?$usage}
binary=${3:?$usage}
examples=${4:?$usage}
failures=0
fail() {
    echo "manual_page: $*" >&2
    failures=$((failures + 1))
}
for tool in groff man; do
    command -v $tool >/dev/null || { echo "manual_page: $tool is not installed (apt-get install man-db)" >&2; exit 1; }
done

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
shown=$(MANWIDTH=80 man -l "$page" 2>&1 | sed "s/.\x08//g") || fail "man -l failed: $shown"
text=$(tr -s ' \n' '  ' <<<"$shown")

for heading in NAME SYNOPSIS DESCRIPTION OPTIONS STARTING "DATA FILE" "DICTIONARY FILE" "MAIN MENU" \
    REPORTS "SESSIONS WITHOUT A TERMINAL" ENVIRONMENT "EXIT STATUS" LIMITS; do
    grep -qF -- " $heading " <<<" $text " || fail "no section $heading"
done
grep -qF "riskfit $version" <<<"$text" || fail "the version $version is not shown"
for item in "1 - Fit new model" "2 - Add variables to current model" "3 - Automatic mode" \
    "4 - Print covariance matrix" "5 - Change program parameters" "6 - Define dummy variables" \
    "7 - Define missing values" "8 - Select cases for analysis" "9 - Display current dictionary" \
    "10 - Save current dictionary" "11 - Descriptive statistics" "12 - Analyze a new dataset" "13 - Exit to DOS" \
    "14 - Survival curves and model checks"; do
    grep -qF -- "$item" <<<"$text" || fail "the menu item '$item' is missing"
done
for word in RISKFIT_PRINT_COMMAND COMSPEC SHELL NO_COLOR OMP_NUM_THREADS RISKFIT_THREADS TERM --record --max-records --help --version \
    "200 variables" "16000 records" "60 parameters" "9 categories"; do
    grep -qF -- "$word" <<<"$text" || fail "'$word' is missing"
done
example=$(sed -n '/^ *{ printf /,/riskfit > screens.txt/p' <<<"$shown")
if [ -z "$example" ]; then
    fail "no worked example"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-manual-page-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/bin"
    ln -s "$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")" "$work/bin/riskfit"
    cp "$examples/STANFORD.DAT" "$work/"
    (cd "$work" && PATH="$work/bin:$PATH" bash -c "$example") 2>"$work/err"
    status=$?
    [ "$status" = 0 ] || fail "the worked example ended with status $status: $(cat "$work/err")"
    grep -qE "RECORDS IN ANALYSIS[ .]*157" "$work/REPORT.TXT" 2>/dev/null ||
        fail "the worked example's REPORT.TXT does not hold the fit on 157 records"
fi

[ $failures = 0 ] || exit 1
echo "manual_page: passed"
