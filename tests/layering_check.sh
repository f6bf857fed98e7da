#!/usr/bin/env bash
# The layering check itself: it passes on the tree as it is, and fails, naming
# the file, on an include of a higher floor, on a system header and on a C
# file function in a program folder outside platform/; not on such a word in
# a comment or a message.
# Usage: layering_check.sh <source dir>
set -u
source_dir=${1:?usage: layering_check.sh <source dir>}
work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-layering-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "layering_check: $*" >&2; exit 1; }

fresh_tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/tools"
    cp "$source_dir/tools/check-layering.sh" "$source_dir/tools/layering.ranks" "$work/tree/tools/"
    local folder
    while read -r folder _; do
        case $folder in '' | '#'*) continue ;; esac
        cp -r "$source_dir/$folder" "$work/tree/"
    done < "$source_dir/tools/layering.ranks"
}

fresh_tree
bash "$work/tree/tools/check-layering.sh" "$work/tree" >"$work/out" 2>&1 || { cat "$work/out"; fail "the tree as it is fails the check"; }

# name | file | line planted at its top | what the message must name
cases=(
    "an include of a higher floor|data/data_file.cpp|#include \"estimation/fit_state.h\"|data/data_file.cpp:1: includes estimation/fit_state.h"
    "an include of an unranked folder|model/design_rows.cpp|#include \"tests/common/console_fixture.h\"|model/design_rows.cpp:1: includes tests/common/console_fixture.h"
    "unistd.h in data|data/data_file.cpp|#include <unistd.h>|data/data_file.cpp:1: uses the operating system"
    "a curses header in ui|ui/main_menu.cpp|#include <ncursesw/curses.h>|ui/main_menu.cpp:1: uses the operating system"
    "fstream in estimation|estimation/fit_report.cpp|#include <fstream>|estimation/fit_report.cpp:1: uses the operating system"
    "fopen in data|data/data_file.cpp|static void* const Planted = fopen(\"X\", \"r\");|data/data_file.cpp:1: calls the C file functions"
    "std::system in shell|shell/shell.cpp|static const int Planted = std::system(\"ls\");|shell/shell.cpp:1: calls the C file functions"
    "a FILE in console|console/text.cpp|static FILE* Planted = nullptr;|console/text.cpp:1: calls the C file functions"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name file line expected <<<"$entry"
    fresh_tree
    { echo "$line"; cat "$work/tree/$file"; } >"$work/planted" && mv "$work/planted" "$work/tree/$file"
    if bash "$work/tree/tools/check-layering.sh" "$work/tree" >"$work/out" 2>&1; then
        fail "$name: the check passed"
    fi
    grep -qF -- "$expected" "$work/out" || { cat "$work/out"; fail "$name: the message does not name '$expected'"; }
done

# Words in comments and messages are no calls; platform/ may use the system.
fresh_tree
{
    echo '// fopen(name) and system(command) are for platform/ alone; a FILE too.'
    echo 'static const char* const Planted = "fopen(X) system(Y) FILE";'
    cat "$work/tree/data/data_file.cpp"
} >"$work/planted" && mv "$work/planted" "$work/tree/data/data_file.cpp"
{ echo '#include <unistd.h>'; cat "$work/tree/platform/clock.cpp"; } >"$work/planted" &&
    mv "$work/planted" "$work/tree/platform/clock.cpp"
bash "$work/tree/tools/check-layering.sh" "$work/tree" >"$work/out" 2>&1 ||
    { cat "$work/out"; fail "a word in a comment or a message, or platform's own system header, failed the check"; }
echo "layering_check: passed"
