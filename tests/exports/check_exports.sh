#!/usr/bin/env bash
# Checks a module's export table: exactly the names given, nothing else. A Windows DLL is read
# with objdump (names and ordinals, "ordinal:name" arguments); a Linux module with nm.
# Usage: check_exports.sh MODULE OBJDUMP|nm [ORDINAL:]NAME...
set -euo pipefail
module="$1" tool="$2"
shift 2
expected="$(printf '%s\n' "$@" | sort)"
if [[ "$module" == *.dll ]]; then
    # The export address table gives ordinal = base + index; the name table maps names to index.
    # Its rows read "[   0] Name" (binutils 2.40) or "[   0] +base[   1]  0000 Name" (2.44).
    actual="$("$tool" -p "$module" | awk '
        /Ordinal Base/ { base = $NF }
        /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
        names && /^\t\[/ { gsub(/[][]/, " "); print $1 + base ":" $NF; next }
        names && NF == 0 { names = 0 }
    ' | sort)"
    if [[ "$1" != *:* ]]; then actual="$(sed 's/^[0-9]*://' <<< "$actual" | sort)"; fi
else
    actual="$("$tool" -D --defined-only "$module" | awk '{ print $NF }' | sort)"
fi
if [[ "$actual" != "$expected" ]]; then
    echo "exports of $(basename "$module") differ:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "exports of $(basename "$module"): $(echo $actual)"
