#!/usr/bin/env bash
# Records how the Windows text services map every UTF-16 unit (case, and width for single
# units), running a small probe under Wine, into tests/data/windows_unit_mappings.txt. The unit
# tests hold the Linux layer to it. Run again after a Wine upgrade and review the difference.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/env.sh"
work="$PROJECT_ROOT/build/wine-reference"
mkdir -p "$work"
i686-w64-mingw32-gcc -O1 -Wall -static -o "$work/probe.exe" "$here/wine_probe.c" -luser32
out="$PROJECT_ROOT/tests/data/windows_unit_mappings.txt"
{
  echo "# Windows text services as $(wine --version) implements them; every line a unit that changes."
  echo "# WF/WH unit [units]: LCMapStringW LCMAP_FULLWIDTH/LCMAP_HALFWIDTH of one unit."
  echo "# U/L unit unit: CharUpperBuffW/CharLowerBuffW. SU/SL: the same for a surrogate pair."
  LC_ALL=en_US.UTF-8 wine "$work/probe.exe" widthfull casewfull casesupp | tr -d '\r' |
    grep -E '^(WF|WH|U|L|SU|SL) ' |
    sed -E 's/^(S[UL]) ([0-9A-F]+) \[.*\] -> \[([0-9A-F]+) ([0-9A-F]+)\]$/\1 \2 \3 \4/'
} > "$out"
echo "wrote $out ($(wc -l < "$out") lines)"
