#!/usr/bin/env bash
# The likelihood pass's kernels compiled for AVX2 or AVX-512 give the other
# files nothing but their table. Any other symbol they define (an
# out-of-line copy of a library template or of an inline function) could be
# the copy the linker keeps for the whole program, and stop it on a
# processor without that unit.
# Usage: kernel_symbols.sh <static library of the program>...
set -u
status=0
for library in "$@"; do
    found=0
    while read -r place type name; do
        member=${place#*:}
        member=${member%%:*}
        case $member:$name in
        pass_kernels_avx2.cpp.o:Avx2Kernels | pass_kernels_avx512.cpp.o:Avx512Kernels) found=$((found + 1)) ;;
        *:__odr_asan*) ;; # the address sanitizer's marker of the table
        *)
            echo "$library: $member defines $name ($type), compiled for its vector unit" >&2
            status=1
            ;;
        esac
    done < <(nm -A -g --defined-only "$library" 2>/dev/null | grep -E '^[^:]*:pass_kernels_avx(2|512)\.cpp\.o:')
    if [ "$found" -ne 2 ]; then
        echo "$library: the tables of the AVX2 and AVX-512 kernels are not both there" >&2
        status=1
    fi
done
exit $status
