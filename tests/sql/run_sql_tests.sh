#!/usr/bin/env bash
# SQL integration test: loads BUILD_DIR/bin/fb_udf_kelmar.so into embedded Firebird, declares the
# functions and checks the cases in cases.tsv (or $KELMAR_SQL_CASES). Results are compared as bytes.
# When BUILD_DIR/bin/libfb_udr_kelmar.so exists, the same database also declares the UDR functions
# (named with a _UDR suffix) and every case runs through both declaration sets.
# Usage: run_sql_tests.sh BUILD_DIR    (KELMAR_KEEP=1 keeps the scratch folder)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../scripts/env.sh
source "$HERE/../../scripts/env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD_DIR="$(cd "$1" && pwd)"
MODULE="$BUILD_DIR/bin/fb_udf_kelmar.so"
UDR_MODULE="$BUILD_DIR/bin/libfb_udr_kelmar.so"
CASES="${KELMAR_SQL_CASES:-$HERE/cases.tsv}"
DECLARE_SQL="$PROJECT_ROOT/sql/fb_udf_kelmar.sql"
DECLARE_UDR_SQL="$PROJECT_ROOT/sql/fb_udr_kelmar.sql"
DEFAULT_LOCALE=en_US.UTF-8

[[ -f "$MODULE" ]] || { echo "sql tests: module $MODULE not found" >&2; exit 1; }
[[ -f "$CASES" ]] || { echo "sql tests: case table $CASES not found" >&2; exit 1; }

WORK="$(mktemp -d "$BUILD_DIR/sqltest.XXXXXX")"
cleanup() {
    if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then echo "sql tests: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

WITH_UDR=0
if [[ -f "$UDR_MODULE" ]]; then WITH_UDR=1; fi
if ((WITH_UDR)); then
    fb_make_root "$WORK" "$WORK/udf" "$WORK/udr"
    cp "$UDR_MODULE" "$WORK/udr/"
    # The UDR declarations under names of their own, beside the UDF ones.
    fb_udr_twins_sql > "$WORK/declare_udr.sql"
else
    fb_make_root "$WORK" "$WORK/udf"
    : > "$WORK/declare_udr.sql"
fi
cp "$MODULE" "$WORK/udf/"
DB="$WORK/db/test.fdb"

# Creates the database with LC_ALL=C so the declaration does not depend on the caller's locale.
LC_ALL=C fb_isql_embedded "$WORK" -q -b -m > "$WORK/create.out" <<EOF || { cat "$WORK/create.out" >&2; exit 1; }
create database '$DB' user 'SYSDBA' default character set utf8;
commit;
input '$DECLARE_SQL';
input '$WORK/declare_udr.sql';
EOF

# The engine that answers must be the chosen version's (Debian 13's wrappers would swap the
# private root for the system one).
LC_ALL=C fb_isql_embedded "$WORK" -q -m "$DB" > "$WORK/engine.out" 2>&1 <<EOF || true
set list on;
select rdb\$get_context('SYSTEM', 'ENGINE_VERSION') as ENGINE_VERSION from rdb\$database;
EOF
engine="$(awk '$1 == "ENGINE_VERSION" { print $2 }' "$WORK/engine.out")"
if [[ "$engine" != "$FB_VERSION".* ]]; then
    echo "sql tests: engine version '${engine}' instead of Firebird $FB_VERSION:" >&2
    cat "$WORK/engine.out" >&2
    exit 1
fi
echo "sql tests: embedded Firebird $engine ($FB_ISQL, provider $FB_PROVIDER)"

# SQL function name -> entry point, read from the declaration script.
declare -A ENTRY
while read -r name entry; do
    ENTRY[$name]="$entry"
done < <(awk '
    toupper($0) ~ /DECLARE EXTERNAL FUNCTION/ { for (i = 1; i <= NF; i++) if (toupper($i) == "FUNCTION") name = toupper($(i + 1)) }
    toupper($0) ~ /ENTRY_POINT/ { if (match($0, /'\''[^'\'']*'\''/)) print name, substr($0, RSTART + 1, RLENGTH - 2) }
' "$DECLARE_SQL")
declare -A EXPORTED
while read -r sym; do
    EXPORTED[$sym]=1
done < <(nm -D --defined-only "$MODULE" | awk '{ print $NF }')

hex_of() { od -An -v -tx1 | tr -d ' \n' | tr 'a-f' 'A-F'; }

# Cell -> "SQL literal" (x'..' or null) and its bytes as hex.
cell_hex() {
    local v="$1"
    if [[ "$v" == x:* ]]; then
        printf '%s' "${v#x:}" | tr 'a-f' 'A-F'
    else
        printf '%s' "$v" | hex_of
    fi
}
cell_sql() {
    if [[ "$1" == NULL ]]; then printf 'null'; else printf "x'%s'" "$(cell_hex "$1")"; fi
}

# Hex -> printable text for the report.
hex_text() {
    local h="$1" out="" i
    for ((i = 0; i < ${#h}; i += 2)); do out+="\\x${h:i:2}"; done
    printf '%b' "$out" | tr '\000-\037\177' '?'
}
show() {
    if [[ "$1" == "<null>" ]]; then printf 'NULL'; return; fi
    local t
    t="$(hex_text "$1")"
    if ((${#1} > 64)); then printf "'%s...' (%d bytes)" "${t:0:24}" $((${#1} / 2)); else printf "'%s' [%s]" "$t" "$1"; fi
}

N=0
declare -a C_LOCALE C_FUNC C_EXPECT C_SQL C_DESC C_LINE
locale_now="$DEFAULT_LOCALE"
through=both
lineno=0
while IFS= read -r line || [[ -n "$line" ]]; do
    lineno=$((lineno + 1))
    line="${line%$'\r'}"
    [[ -z "${line//[[:space:]]/}" || "$line" == \#* ]] && continue
    if [[ "$line" == @locale* ]]; then
        read -r _ locale_now <<< "$line"
        continue
    fi
    if [[ "$line" == @through* ]]; then
        read -r _ through <<< "$line"
        continue
    fi
    fields=()
    rest="$line"
    while [[ "$rest" == *$'\t'* ]]; do fields+=("${rest%%$'\t'*}"); rest="${rest#*$'\t'}"; done
    fields+=("$rest")
    if ((${#fields[@]} < 3)); then
        echo "sql tests: $CASES:$lineno: need FUNCTION, EXPECTED and an argument" >&2
        exit 1
    fi
    func="${fields[0]}"
    expected="${fields[1]}"
    if [[ "$func" == =* ]]; then
        func="${func#=}"
        sql="${fields[2]}"
        desc="$sql"
    else
        args=()
        shown=()
        for a in "${fields[@]:2}"; do
            args+=("$(cell_sql "$a")")
            if [[ "$a" == NULL || "$a" == x:* ]]; then shown+=("$a"); else shown+=("'$a'"); fi
        done
        sql="$func($(IFS=,; echo "${args[*]}"))"
        desc="$func($(IFS=,; echo "${shown[*]}"))"
        desc="${desc//,/, }"
    fi
    func="${func^^}"
    C_LOCALE[N]="$locale_now"
    C_FUNC[N]="$func"
    case "$expected" in
        NULL) C_EXPECT[N]="<null>" ;;
        ERROR) C_EXPECT[N]="<error>" ;;
        *) C_EXPECT[N]="$(cell_hex "$expected")" ;;
    esac
    C_SQL[N]="$sql"
    C_DESC[N]="$desc"
    C_LINE[N]="$lineno"
    N=$((N + 1))
    if ((WITH_UDR)) && [[ "$through" == both ]]; then
        # The same case through the UDR twin: every call of a KL_ function gets the suffix.
        C_LOCALE[N]="$locale_now"
        C_FUNC[N]="$func"
        C_EXPECT[N]="${C_EXPECT[N - 1]}"
        C_SQL[N]="$(sed -E 's/\b(KL_[A-Za-z]+)\(/\1_UDR(/g' <<< "$sql")"
        C_DESC[N]="$(sed -E 's/\b(KL_[A-Za-z]+)\(/\1_UDR(/g' <<< "$desc")"
        C_LINE[N]="$lineno"
        N=$((N + 1))
    fi
done < "$CASES"

# One isql session per locale; each case prints a marker row, then its value as octets (hex).
declare -A RESULT ERROR
declare -a SKIP
for ((i = 0; i < N; i++)); do
    entry="${ENTRY[${C_FUNC[i]}]:-}"
    if [[ -z "$entry" ]]; then
        echo "sql tests: $CASES:${C_LINE[i]}: ${C_FUNC[i]} is not declared in $(basename "$DECLARE_SQL")" >&2
        exit 1
    fi
    if [[ -z "${EXPORTED[$entry]:-}" ]]; then SKIP[i]="$entry"; fi
done
mapfile -t LOCALES < <(printf '%s\n' "${C_LOCALE[@]}" | awk '!seen[$0]++')
for loc in "${LOCALES[@]}"; do
    if [[ ! -d "$LOCPATH/$loc" ]] && ! locale -a 2>/dev/null | grep -qxF "$loc"; then
        echo "sql tests: locale $loc not found in $LOCPATH (run scripts/setup.sh)" >&2
        exit 1
    fi
    sqlfile="$WORK/cases.$loc.sql"
    {
        echo "set list on;"
        for ((i = 0; i < N; i++)); do
            [[ "${C_LOCALE[i]}" == "$loc" && -z "${SKIP[i]:-}" ]] || continue
            echo "select 'C$i' as KCASE from rdb\$database;"
            echo "select cast((${C_SQL[i]}) as varchar(32765) character set octets) as KRESULT from rdb\$database;"
        done
    } > "$sqlfile"
    LC_ALL="$loc" fb_isql_embedded "$WORK" -q -m -i "$sqlfile" "$DB" > "$WORK/cases.$loc.out" 2>&1 || true
    while IFS=$'\t' read -r kind id value; do
        if [[ "$kind" == R ]]; then RESULT[$id]="$value"; else ERROR[$id]="${ERROR[$id]:-}${value} "; fi
    done < <(awk '
        $1 == "KCASE" { cur = substr($2, 2); next }
        $1 == "KRESULT" { printf "R\t%s\t%s\n", cur, $2; next }
        cur != "" && NF > 0 { printf "E\t%s\t%s\n", cur, $0 }
    ' "$WORK/cases.$loc.out")
done

pass=0 fail=0 skip=0
for ((i = 0; i < N; i++)); do
    label="${C_DESC[i]}"
    ((${#label} <= 90)) || label="${label:0:87}..."
    label+=" [${C_LOCALE[i]}]"
    if [[ -n "${SKIP[i]:-}" ]]; then
        echo "SKIP $label: entry point ${SKIP[i]} not in module"
        skip=$((skip + 1))
    elif [[ "${C_EXPECT[i]}" == "<error>" && -z "${RESULT[$i]+set}" && -n "${ERROR[$i]:-}" ]]; then
        echo "ok   $label: ${ERROR[$i]:0:80}"
        pass=$((pass + 1))
    elif [[ -n "${RESULT[$i]+set}" && "${RESULT[$i]}" == "${C_EXPECT[i]}" ]]; then
        echo "ok   $label"
        pass=$((pass + 1))
    else
        echo "FAIL $label  ($(basename "$CASES") line ${C_LINE[i]})"
        echo "  - expected $(show "${C_EXPECT[i]}")"
        if [[ -n "${RESULT[$i]+set}" ]]; then
            echo "  + got      $(show "${RESULT[$i]}")"
        else
            echo "  + error    ${ERROR[$i]:-no output from isql}"
        fi
        fail=$((fail + 1))
    fi
done
# Moving a database from the UDF declarations to the UDR ones in place: a view that uses a
# function keeps working, now through the UDR engine.
if ((WITH_UDR)); then
    label="migration: UDF declarations, a view, then $(basename "$DECLARE_UDR_SQL")"
    LC_ALL=C fb_isql_embedded "$WORK" -q -m > "$WORK/migration.out" 2>&1 <<EOF || true
create database '$WORK/db/migration.fdb' user 'SYSDBA' default character set utf8;
commit;
input '$DECLARE_SQL';
create view upper_abc as select KL_UPPERCASE('abc') as result from rdb\$database;
commit;
input '$DECLARE_UDR_SQL';
set list on;
select cast(result as varchar(10)) as VIEW_RESULT from upper_abc;
select trim(rdb\$engine_name) as ENGINE from rdb\$functions where rdb\$function_name = 'KL_UPPERCASE';
EOF
    if grep -qE '^VIEW_RESULT +ABC$' "$WORK/migration.out" && grep -qE '^ENGINE +UDR$' "$WORK/migration.out"; then
        echo "ok   $label"
        pass=$((pass + 1))
    else
        echo "FAIL $label"
        sed 's/^/  | /' "$WORK/migration.out"
        fail=$((fail + 1))
    fi
fi

echo
echo "sql: $pass passed, $fail failed, $skip skipped"
if ((N == 0)); then echo "sql tests: no cases" >&2; exit 1; fi
((fail == 0))
