#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: exactly the two programs, the
# manual page with riskfit87's link to it, and the example data with their
# README; nothing of the tests or the benchmark.
# Usage: install_tree.sh <build dir> <examples dir>
set -u
build=${1:?usage: install_tree.sh <build dir> <examples dir>}
examples=${2:?usage: install_tree.sh <build dir> <examples dir>}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
    echo "install_tree: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix/usr/local" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"

expected="usr/local/bin/riskfit
usr/local/bin/riskfit87
usr/local/share/doc/riskfit/examples/KIDNEY.DAT
usr/local/share/doc/riskfit/examples/MYELOID.DAT
usr/local/share/doc/riskfit/examples/README.md
usr/local/share/doc/riskfit/examples/STANFORD.DAT
usr/local/share/man/man1/riskfit.1
usr/local/share/man/man1/riskfit87.1"
found=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "the install tree differs from the expected one:
$(diff <(echo "$expected") <(echo "$found"))"

for program in riskfit riskfit87; do
    [ -x "$prefix/usr/local/bin/$program" ] || fail "bin/$program is not executable"
    "$prefix/usr/local/bin/$program" --version >/dev/null 2>&1 || fail "the installed $program does not run"
done
[ "$(readlink "$prefix/usr/local/share/man/man1/riskfit87.1")" = riskfit.1 ] ||
    fail "riskfit87.1 is not a link to riskfit.1"
for file in "$examples"/README.md "$examples"/*.DAT; do
    cmp -s "$file" "$prefix/usr/local/share/doc/riskfit/examples/$(basename "$file")" ||
        fail "$(basename "$file") is not installed as it is in the sources"
done
man -w -M "$prefix/usr/local/share/man" riskfit87 >/dev/null 2>&1 || fail "man does not find riskfit87 under the prefix"

[ $failures = 0 ] || exit 1
echo "install_tree: passed"
