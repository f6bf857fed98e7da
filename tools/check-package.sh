#!/usr/bin/env bash
# Builds the Debian package of RISKFIT with CPack from a build folder
# (default: build, configured and built as tools/run-tests.sh does) and
# checks it: its name, version, architecture and the ncurses dependency that
# dpkg-shlibdeps found; its contents (the two programs, the manual page, the
# example data, nothing else); then unpacks it with `dpkg -x` into a
# temporary root and runs the unpacked riskfit in a scripted session on the
# unpacked example data, and the unpacked manual page through man.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/riskfit" ] && [ -x "$build/riskfit87" ] || {
    echo "check-package: $build holds no built riskfit and riskfit87; build first (tools/run-tests.sh)" >&2
    exit 1
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
package="$build/riskfit_${version}_${architecture}.deb"
root=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-package-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() {
    echo "check-package: $*" >&2
    exit 1
}

rm -f "$package"
(cd "$build" && cpack -G DEB >"$root/cpack.log" 2>&1) || { cat "$root/cpack.log" >&2; fail "cpack failed"; }
[ -f "$package" ] || fail "cpack made no $package"

echo "== dpkg-deb --info $package"
info=$(dpkg-deb --info "$package")
echo "$info"
field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = riskfit ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), not $version"
[ "$(field Architecture)" = "$architecture" ] || fail "architecture $(field Architecture)"
field Depends | tr ',' '\n' | grep -qE '^ *libncursesw?[0-9]+ ' || fail "no ncurses library among the dependencies: $(field Depends)"
field Depends | tr ',' '\n' | grep -qE '^ *libc6 ' || fail "no libc6 among the dependencies: $(field Depends)"

echo "== dpkg-deb --contents $package"
dpkg-deb --contents "$package"
expected="./usr/bin/riskfit
./usr/bin/riskfit87
./usr/share/doc/riskfit/examples/KIDNEY.DAT
./usr/share/doc/riskfit/examples/MYELOID.DAT
./usr/share/doc/riskfit/examples/README.md
./usr/share/doc/riskfit/examples/STANFORD.DAT
./usr/share/man/man1/riskfit.1
./usr/share/man/man1/riskfit87.1"
files=$(dpkg-deb --contents "$package" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "the package holds other files than expected:
$(diff <(echo "$expected") <(echo "$files"))"

dpkg -x "$package" "$root/unpacked"
unpacked=$root/unpacked/usr
"$unpacked/bin/riskfit" --version | grep -qx "riskfit $version" || fail "the unpacked riskfit gives another version"
"$unpacked/bin/riskfit87" --version | grep -qx "riskfit87 $version" || fail "the unpacked riskfit87 gives another version"
MANWIDTH=80 man -l "$unpacked/share/man/man1/riskfit87.1" 2>/dev/null | grep -qF "13 - Exit to DOS" ||
    fail "the unpacked riskfit87.1 does not show the manual page"

# The scripted session: a fit of AGE and T5 with T5's missing code, the
# report in a file, on a copy of the unpacked example data.
mkdir "$root/session"
cp "$unpacked/share/doc/riskfit/examples/STANFORD.DAT" "$root/session/"
status=0
(cd "$root/session" &&
    printf 'STANFORD.DAT\n\n5\nID\nTIME\nSTATUS\nAGE\nT5\nYTIME\nSTATUS\n1\nSTANFORD\nFREPORT.TXT\n7\nT5\nY1\nAGE T5\nxx13\nN' |
    env -i PATH=/usr/bin:/bin "$unpacked/bin/riskfit" >screens.txt 2>errors.txt) || status=$?
[ $status = 0 ] || fail "the unpacked riskfit ended with status $status: $(cat "$root/session/errors.txt")"
grep -qE "^RECORDS IN ANALYSIS \.+ +157$" "$root/session/REPORT.TXT" ||
    fail "the unpacked riskfit's report does not hold the fit on 157 records"
grep -qE "^ +SINGLE +T5 +0\.17" "$root/session/REPORT.TXT" || fail "the unpacked riskfit's T5 coefficient is not 0.17..."
echo "check-package: $package passed"
