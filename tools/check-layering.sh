#!/usr/bin/env bash
# Keeps the floors of the program's folders as tools/layering.ranks ranks
# them, lowest first: a folder's sources include headers of their own folder
# and of lower folders only. The operating system is reached from platform/
# alone: no other program folder includes its headers or calls its file
# functions. Names the file and line of each breach, and fails.
# Usage: check-layering.sh [tree]   (default: this checkout)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
ranks=tools/layering.ranks

folders=()
while read -r folder _; do
    case $folder in '' | '#'*) continue ;; esac
    folders+=("$folder")
done < "$ranks"

rank_of() {
    local i
    for i in "${!folders[@]}"; do
        [ "${folders[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo -1
}

# The lines of a source with its comments and string and character literals
# blanked, so that a word in a message or a comment is no call.
code_of() {
    perl -0777 -pe '
        s{/\*.*?\*/}{ my $c = $&; $c =~ s/[^\n]//g; $c }gse;
        s{//[^\n]*}{}g;
        s{"(?:\\.|[^"\\\n])*"}{""}g;
        s{'"'"'(?:\\.|[^'"'"'\\\n])*'"'"'}{'"''"'}g;
    ' "$1"
}

system_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd\.h|sys/[^>]*|fcntl\.h|pthread\.h|dlfcn\.h|n?curses[^>]*|ncursesw/[^>]*|thread|chrono|fstream)>'
file_calls='(^|[^[:alnum:]_.>:])(std::)?(fopen|fread|fwrite|fclose|popen|system)[[:space:]]*\(|(^|[^[:alnum:]_])(std::)?FILE([^[:alnum:]_]|$)'

status=0
for folder in "${folders[@]}"; do
    own=$(rank_of "$folder")
    [ -d "$folder" ] || { echo "$ranks: $folder/ does not exist" >&2; status=1; continue; }
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -e "$file" ] || continue
        while IFS=: read -r line text; do
            header=${text#*\"}
            header=${header%%\"*}
            case $header in */*) ;; *) continue ;; esac # beside the file
            other=${header%%/*}
            [ "$other" = "$folder" ] && continue
            theirs=$(rank_of "$other")
            if [ "$theirs" -lt 0 ]; then
                echo "$file:$line: includes $header, of a folder $ranks does not rank" >&2
                status=1
            elif [ "$theirs" -gt "$own" ]; then
                echo "$file:$line: includes $header, from $other/, which ranks above $folder/ ($ranks)" >&2
                status=1
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
        [ "$folder" = platform ] && continue
        while IFS=: read -r line text; do
            echo "$file:$line: uses the operating system outside platform/: ${text#"${text%%[![:space:]]*}"}" >&2
            status=1
        done < <(grep -nE "$system_headers" "$file" || true)
        while IFS=: read -r line text; do
            echo "$file:$line: calls the C file functions outside platform/: ${text#"${text%%[![:space:]]*}"}" >&2
            status=1
        done < <(code_of "$file" | grep -nE "$file_calls" || true)
    done
done
# Every program folder is ranked: one left out would escape the check.
for source in */*.cpp; do
    folder=${source%%/*}
    case $folder in tests | bench | fuzz | tools | build* | examples | doc) continue ;; esac
    if [ "$(rank_of "$folder")" -lt 0 ]; then
        echo "$ranks: $folder/ holds program sources and has no rank" >&2
        status=1
        break
    fi
done
if [ $status -eq 0 ]; then
    echo "check-layering: every include goes to the folder's own or a lower floor, and only platform/ uses the system"
fi
exit $status
