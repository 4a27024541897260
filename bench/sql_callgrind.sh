#!/usr/bin/env bash
# Instructions a row through SQL, counted by callgrind in embedded isql (repeatable where the
# timings of sql_bench.sh are not): the 4 KiB table of sql_bench.sh, built by that script
# (KELMAR_BENCH_LONG_ROWS rows of mixed text in the locale's set), and each query of its 4 KiB
# part, "select sum(char_length(f(s))) from t4k": the UDFs, the built-in UPPER, the UDR routines
# and the copies they are held to. A session running the query three times less one running it
# once, over two queries and the rows, is what one row costs the engine and the function together;
# each is printed beside its copy's (the copying UDF, or the copying UDR declared alike).
# Counts only, no test.
# Usage: sql_callgrind.sh BUILD_DIR   (KELMAR_BENCH_LONG_ROWS=500, KELMAR_BENCH_LOCALE=ja_JP.UTF-8,
#        KELMAR_KEEP=1 keeps the scratch folder)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../scripts/env.sh
source "$HERE/../scripts/env.sh"
# shellcheck source=SCRIPTDIR/../scripts/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD_DIR="$(cd "$1" && pwd)"
ROWS="${KELMAR_BENCH_LONG_ROWS:-500}"
LOCALE="${KELMAR_BENCH_LOCALE:-ja_JP.UTF-8}"
command -v valgrind > /dev/null || { echo "sql callgrind: valgrind is not installed" >&2; exit 1; }
((ROWS > 0)) || { echo "sql callgrind: KELMAR_BENCH_LONG_ROWS must be above 0" >&2; exit 2; }

# The database and declarations of sql_bench.sh, kept; its own timed queries run once over few rows.
made="$(KELMAR_KEEP=1 KELMAR_BENCH_ROWS=100 KELMAR_BENCH_REPEAT=1 KELMAR_BENCH_LONG_ROWS="$ROWS" \
    bash "$HERE/sql_bench.sh" "$BUILD_DIR" 2>&1)" || { printf '%s\n' "$made" >&2; exit 1; }
WORK="$(printf '%s\n' "$made" | sed -n 's/^sql bench: kept //p')"
[[ -d "$WORK" && -f "$WORK/bench_4k.sql" ]] || { printf '%s\n' "$made" >&2; exit 1; }
# shellcheck disable=SC2317  # reached through the EXIT trap
cleanup() {
    if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then echo "sql callgrind: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# isql under callgrind, which fb_isql_embedded runs as its isql (bash: the paths are quoted by %q).
CALLGRIND_OUT="$WORK/callgrind.out"
ISQL_UNDER_CALLGRIND="$WORK/isql-under-callgrind"
printf '#!/usr/bin/env bash\nexec valgrind --tool=callgrind --callgrind-out-file=%q %q "$@"\n' "$CALLGRIND_OUT" "$FB_ISQL" \
    > "$ISQL_UNDER_CALLGRIND"
chmod +x "$ISQL_UNDER_CALLGRIND"

# Instructions of a session that runs the query `times` times.
session() {
    local expression="$1" times="$2" out="$CALLGRIND_OUT" sql i
    sql="connect '$WORK/db/bench.fdb' user 'SYSDBA';"
    for ((i = 0; i < times; i++)); do sql+=" select sum(char_length($expression)) from t4k;"; done
    printf '%s\n' "$sql" | LC_ALL="$LOCALE" FB_ISQL="$ISQL_UNDER_CALLGRIND" fb_isql_embedded "$WORK" -q -b \
        > "$out.log" 2>&1 || { cat "$out.log" >&2; return 1; }
    ! grep -q 'Statement failed\|SQLSTATE' "$out.log" || { cat "$out.log" >&2; return 1; }
    awk '/^summary:/ { print $2 }' "$out"
}

per_row() {
    local once thrice
    once="$(session "$1" 1)"
    thrice="$(session "$1" 3)"
    echo $(((thrice - once) / 2 / ROWS))
}

# The queries of the 4 KiB part, and the copy each is held to.
mapfile -t expressions < <(sed -n 's/^select sum(char_length(\(.*\))) as WARMUP from t4k;$/\1/p' "$WORK/bench_4k.sql")
declare -A copy_of=()
while IFS='|' read -r name copy _; do
    [[ -n "$copy" ]] && copy_of["$name"]="$copy"
done < <(cat "$WORK/udr_4k.routines" 2>/dev/null || true)
udf_copy="${expressions[0]%%(*}"

echo "sql callgrind: Firebird $FB_VERSION, $ROWS rows of 4 KiB mixed text, LC_ALL=$LOCALE, instructions a row"
printf '%-28s %12s %10s  %s\n' "query" "Ir a row" "/ copy" "copy"
declare -A counted=()
for expression in "${expressions[@]}"; do
    name="${expression%%(*}"
    counted["$name"]="$(per_row "$expression")"
    copy="${copy_of[$name]:-$udf_copy}"
    [[ "$name" != KB_COPY_UDR_* ]] || copy="$name"
    ratio="$(awk -v n="${counted[$name]}" -v c="${counted[$copy]:-0}" 'BEGIN { if (c > 0) printf "%.2fx", n / c; else print "-" }')"
    printf '%-28s %12s %10s  %s\n' "$name" "${counted[$name]}" "$ratio" "$copy"
done
