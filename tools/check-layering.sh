#!/usr/bin/env bash
# Keeps the layering of the program's folders as tools/layering.allowed
# records it: every #include "folder/header.h" of a program source in
# another folder must be a listed pair. Names the file and line of each one
# that is not, and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
allowed=tools/layering.allowed
folders=(startup data model estimation modelbuilding descriptive ui shell platform)

status=0
for folder in "${folders[@]}"; do
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -e "$file" ] || continue
        while IFS=: read -r line header; do
            header=${header#*\"}
            header=${header%%\"*}
            case $header in
                "$folder"/*) continue ;; # the folder's own
                */*) ;;
                *) continue ;; # beside the file
            esac
            if ! grep -qE "^$folder[[:space:]]+${header//./\\.}([[:space:]]|\$)" "$allowed"; then
                echo "$file:$line: includes $header, which $folder/ may not include ($allowed)" >&2
                status=1
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | cut -d: -f1,2- || true)
    done
done
# Every listed pair still in use: a stale line would allow a pair silently.
while read -r folder header _; do
    case $folder in '' | '#'*) continue ;; esac
    if ! grep -lsqE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"${header//./\\.}\"" "$folder"/*.cpp "$folder"/*.h; then
        echo "$allowed: $folder $header is listed but no longer included; remove the line" >&2
        status=1
    fi
done < "$allowed"
if [ $status -eq 0 ]; then
    echo "check-layering: every include between folders is listed in $allowed"
fi
exit $status
