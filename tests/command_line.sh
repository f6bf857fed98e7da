#!/usr/bin/env bash
# The command line of both programs: --help and --version answer on standard
# output with status 0, anything else is refused on standard error with
# status 2 (the import's usage errors among them), and none of them touches
# the terminal or reads standard input.
# Usage: command_line.sh <riskfit binary> <riskfit87 binary> <version>
set -u
version=${3:?usage: command_line.sh <riskfit> <riskfit87> <version>}
work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-command-line-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "command_line: $*" >&2
    failures=$((failures + 1))
}

# Runs the program with the arguments; sets status, out and err.
run() {
    "$binary" "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

for binary in "$1" "$2"; do
    name=$(basename "$binary")

    run --version
    [ "$status" = 0 ] || fail "$name --version: status $status"
    [ "$out" = "$name $version" ] || fail "$name --version printed '$out'"
    [ -z "$err" ] || fail "$name --version wrote to standard error: $err"

    run --help
    [ "$status" = 0 ] || fail "$name --help: status $status"
    [ -z "$err" ] || fail "$name --help wrote to standard error: $err"
    for text in "Usage: $name [--record FILE] [--max-records N]" "interactive" "--record FILE" "--max-records N" \
        "$name --import FILE --time NAME --status NAME [--output BASE]" "--force" "BASE.DIC" \
        "--event VALUE" "--columns A,B,..." "--drop A,B,..." "--time-between START,END" "--allow-rounding" \
        RISKFIT_PRINT_COMMAND COMSPEC SHELL NO_COLOR OMP_NUM_THREADS RISKFIT_THREADS TERM "man $name"; do
        grep -qF -- "$text" <<<"$out" || fail "$name --help does not mention '$text'"
    done
    [ "$(wc -L <"$work/out")" -le 80 ] || fail "$name --help has lines wider than 80 columns"

    usage="usage: $name [--help | --version | [--record FILE] [--max-records N]]
       $name --import FILE --time NAME --status NAME [--output BASE]
               [--event VALUE] [--columns A,B,... | --drop A,B,...]
               [--time-between START,END] [--allow-rounding] [--force]
               [--max-records N]"
    for arguments in "--bogus" "-h" "--help --version" "--version extra" "--record" "--record=KEYS" "STANFORD.DAT" \
        "--record KEYS extra" "--record A --record B" "--max-records 5 --max-records 6" "--max-records 5 --bogus"; do
        # shellcheck disable=SC2086 # the arguments are split on purpose
        run $arguments
        [ "$status" = 2 ] || fail "$name $arguments: status $status, not 2"
        [ "$err" = "$usage" ] || fail "$name $arguments: standard error '$err'"
        [ -z "$out" ] || fail "$name $arguments wrote to standard output: $out"
    done
    # The import's own usage errors: what is wrong, then the usage.
    for case in "--import|--import needs a value" \
        "--import x.csv --status s|--import needs --time NAME (or --time-between START,END)" \
        "--import x.csv --time t --status s --event 2 --event 1|repeated option --event" \
        "--import x.csv --time t --status s --allow-rounding --allow-rounding|repeated option --allow-rounding" \
        "--import x.csv --time t --status s --columns a,,b|--columns a,,b: an empty name" \
        "--import x.csv --time t --status s --drop a,|--drop a,: an empty name" \
        "--import x.csv --status s --time-between a|--time-between needs START,END: two columns" \
        "--import x.csv --time t|--import needs --status NAME" \
        "--import x.csv --time t --status s --bogus|unknown option --bogus" \
        "--import x.csv --time t --time u --status s|repeated option --time" \
        "--force --import x.csv --time t --status s --force|repeated option --force" \
        "--import x.csv --time t --status s --output|--output needs a value" \
        "--record KEYS --import x.csv --time t --status s|unknown option --record" \
        "--import x.csv --time t --status s --max-records 0|--max-records needs a whole number from 1 to 2147483647" \
        "--max-records 9 --import x.csv --max-records 9 --time t --status s|repeated option --max-records"; do
        arguments=${case%%|*}
        # shellcheck disable=SC2086 # the arguments are split on purpose
        run $arguments
        [ "$status" = 2 ] || fail "$name $arguments: status $status, not 2"
        [ "$err" = "$name: ${case#*|}
$usage" ] || fail "$name $arguments: standard error '$err'"
        [ -z "$out" ] || fail "$name $arguments wrote to standard output: $out"
    done
    # N a whole number from 1 to 2^31 - 1, before or after --record.
    for limit in 0 -1 +5 2147483648 99999999999999999999 1.5 1e5 12x "" " 7"; do
        for order in 1 2 3; do
            case $order in
            1) list=(--max-records "$limit") ;;
            2) list=(--record "$work/keys" --max-records "$limit") ;;
            3) list=(--max-records "$limit" --record "$work/keys") ;;
            esac
            rm -f "$work/keys"
            run "${list[@]}"
            [ "$status" = 2 ] || fail "$name ${list[*]}: status $status, not 2"
            [ "$err" = "$name: --max-records needs a whole number from 1 to 2147483647
$usage" ] || fail "$name ${list[*]}: standard error '$err'"
            [ ! -e "$work/keys" ] || fail "$name ${list[*]} started a record of the keys"
        done
    done
    run --max-records
    [ "$status" = 2 ] || fail "$name --max-records without N: status $status, not 2"
    # Accepted in either order with --record: the session starts (and ends
    # at the end of its keys, status 3) and records into the file.
    for arguments in "--max-records 2147483647 --record $work/keys" "--record $work/keys --max-records 1"; do
        rm -f "$work/keys"
        # shellcheck disable=SC2086 # the arguments are split on purpose
        run $arguments
        [ "$status" = 3 ] || fail "$name $arguments: status $status, not 3 ($err)"
        [ -e "$work/keys" ] || fail "$name $arguments: no record of the keys"
    done

    # N is the capacity: a data file of five records loads under 5 and stops
    # the load under 4; the import takes at most N records too.
    printf '1 1 0 0\n2 0 1 1\n3 1 0 1\n4 1 1 0\n5 0 0 1\n' >"$work/FIVE.DAT"
    printf 'time,status,a,b\n1,1,0,0\n2,0,1,1\n3,1,0,1\n4,1,1,0\n5,0,0,1\n' >"$work/five.csv"
    absolute=$(cd "$(dirname "$binary")" && pwd)/$name
    for limit in 5 4; do
        (cd "$work" && printf 'FIVE.DAT\r\r4\rTIME\rSTATUS\rA\rB\rYTIME\rSTATUS\r1\rT\rS13\rN' |
            "$absolute" --max-records $limit >screens.txt 2>/dev/null)
        status=$?
        [ "$status" = 0 ] || fail "$name --max-records $limit on five records: status $status"
        if [ $limit = 5 ]; then
            grep -q "^5 records read" "$work/screens.txt" || fail "$name --max-records 5 did not read five records"
        else
            grep -q "PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED\." "$work/screens.txt" ||
                fail "$name --max-records 4 did not stop the load of five records"
        fi
        rm -f "$work"/FIVE.DIC "$work"/FIVE.TXT "$work"/FIVECSV.*
        run --import "$work/five.csv" --output "$work/FIVECSV" --time time --status status --max-records $limit
        if [ $limit = 5 ]; then
            [ "$status" = 0 ] || fail "$name --import --max-records 5 of five records: status $status ($err)"
        else
            # standard error's lines are broken at 79 columns
            [ "$status" = 1 ] && grep -qF "more than 4 records (line 6)" <<<"$(tr '\n' ' ' <<<"$err")" ||
                fail "$name --import --max-records 4 of five records: status $status, '$err'"
        fi
    done

    run --import x.csv --time "" --status s
    [ "$status" = 2 ] || fail "$name --import with an empty --time: status $status, not 2"

    run --record ""
    [ "$status" = 2 ] || fail "$name --record '': status $status, not 2"
done

[ $failures = 0 ] || exit 1
echo "command_line: passed"
