#!/usr/bin/env bash
# The time line of a forward addition counts the computation, not the time
# the user spends at its MORE pauses: a session without a terminal whose
# keys for two pauses arrive seconds late still shows well under a second.
# Usage: forward_pauses.sh <riskfit binary> <examples dir>
set -u
binary=${1:?usage: forward_pauses.sh <riskfit binary> <examples dir>}
examples=${2:?usage: forward_pauses.sh <riskfit binary> <examples dir>}
case $binary in /*) ;; *) binary=$PWD/$binary ;; esac
case $examples in /*) ;; *) examples=$PWD/$examples ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-forward-pauses-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$examples/STANFORD.DAT" "$work/"
cd "$work" || exit 1

start='STANFORD.DAT\r\r5\rID\rTIME\rSTATUS\rAGE\rT5\rYTIME\rSTATUS\r1\rPAUSES\rS'
{
    printf "$start"'3\r2AGE T5 ID\r'
    sleep 2
    printf 'x'
    sleep 2
    printf 'xxx13\rN'
} | "$binary" >screens.txt 2>errors.txt
status=$?
if [ "$status" != 0 ]; then
    echo "forward_pauses: riskfit ended with status $status: $(cat errors.txt)" >&2
    exit 1
fi
line=$(grep -o 'TIME USED IS *[-0-9.]* SECONDS' screens.txt | head -1)
seconds=$(sed 's/TIME USED IS *\([-0-9.]*\) SECONDS/\1/' <<<"$line")
if [ -z "$seconds" ]; then
    echo "forward_pauses: no time line in the screens" >&2
    exit 1
fi
if ! awk -v s="$seconds" 'BEGIN { exit !(s >= 0 && s < 1.0) }'; then
    echo "forward_pauses: the time line counts the pauses: $line" >&2
    exit 1
fi
echo "forward_pauses: passed ($line)"
