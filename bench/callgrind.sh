#!/usr/bin/env bash
# Instructions per input byte of each text entry point, counted by callgrind (repeatable where
# timings are not): kelmar_bench --profile calls one entry point on one input CALLS times, and
# only the instructions inside the entry point are counted. A run with one call more than
# another leaves out what the first call builds once (tables, converters).
# Usage: bash bench/callgrind.sh [BUILD_DIR] [INPUT/SIZE]   (build/linux, mixed/4096;
#        KELMAR_BENCH_LOCALE=ja_JP.UTF-8, KELMAR_PROFILE_CALLS=20, KELMAR_KEEP=1 keeps the profiles)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../scripts/env.sh
source "$HERE/../scripts/env.sh"
BUILD_DIR="$(cd "${1:-$PROJECT_ROOT/build/linux}" && pwd)"
INPUT="${2:-mixed/4096}"
LOCALE="${KELMAR_BENCH_LOCALE:-ja_JP.UTF-8}"
CALLS="${KELMAR_PROFILE_CALLS:-20}"
BENCH="$BUILD_DIR/bin/kelmar_bench"
[[ -x "$BENCH" ]] || { echo "callgrind: $BENCH not built" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "callgrind: valgrind is not installed" >&2; exit 1; }
SIZE="${INPUT##*/}"

WORK="$(mktemp -d "$BUILD_DIR/callgrind.XXXXXX")"
# shellcheck disable=SC2317  # reached through the EXIT trap
cleanup() {
    if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then echo "callgrind: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# Instructions counted inside the function over `calls` calls.
count() {
    local entry="$1" calls="$2" function="$3" out="$WORK/${1//\//_}.$2.out"
    LC_ALL="$LOCALE" valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$function" \
        "$BENCH" "--profile=$entry" "--calls=$calls" > /dev/null 2> "$out.log" ||
        { cat "$out.log" >&2; return 1; }
    awk '/^summary:/ { print $2 }' "$out"
}

echo "callgrind: $INPUT, LC_ALL=$LOCALE, instructions per call from $((CALLS + 1)) calls less 1"
printf '%-22s %14s %12s\n' "entry point" "Ir per call" "Ir per byte"
# The floor of one call (strlen, one block, one copy) on ASCII of the same size, then each entry point.
for entry in Floor Kl_UpperCase Kl_LowerCase Kl_StrConvUpperWide Kl_StrConvLowerWide Kl_StrConvWide Kl_StrConvHalf; do
    if [[ "$entry" == Floor ]]; then name="Floor/$SIZE" function="KbCopyText*"; else name="$entry/$INPUT" function="$entry"; fi
    one="$(count "$name" 1 "$function")"
    more="$(count "$name" $((CALLS + 1)) "$function")"
    awk -v e="$entry" -v a="$one" -v b="$more" -v n="$CALLS" -v s="$SIZE" \
        'BEGIN { c = (b - a) / n; printf "%-22s %14.0f %12.2f\n", e, c, c / s }'
done
