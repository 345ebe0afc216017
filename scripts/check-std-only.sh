#!/usr/bin/env bash
# Fails when a source or header in one of the given folders, or a project header any of them
# includes, includes a Qt header or a header of the Qt layer (platform/).
#   check-std-only.sh <top of the tree> <folder under the top>...
set -euo pipefail
top=$1
shift

declare -A seen=()
queue=()
for folder in "$@"; do
    while IFS= read -r file; do
        queue+=("$file")
    done < <(find "$top/$folder" -name '*.cpp' -o -name '*.h' | sort)
done

failed=0
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    [ -n "${seen[$file]:-}" ] && continue
    seen[$file]=1
    while IFS= read -r line; do
        header=$(sed -E 's/^#include [<"]([^>"]+)[>"].*/\1/' <<<"$line")
        case $header in
            Q* | Qt*/* | platform/*)
                echo "${file#"$top"/} includes $header" >&2
                failed=1
                ;;
        esac
        if [[ $line == '#include "'* ]] && [ -f "$top/$header" ]; then
            queue+=("$top/$header")
        fi
    done < <(grep -E '^#include [<"]' "$file" || true)
done
if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "std-only: ${#seen[@]} files include no Qt"
