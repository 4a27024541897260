#!/usr/bin/env bash
# SQL integration test: loads BUILD_DIR/bin/fb_udf_kelmar.so into embedded Firebird, declares the
# functions and checks the cases in cases.tsv (or $KELMAR_SQL_CASES). Results are compared as bytes.
# When BUILD_DIR/bin/libfb_udr_kelmar.so exists, each database also declares the UDR functions
# (named with a _UDR suffix) and every case runs through both declaration sets.
# Cases run in a UTF8 database declaring sql/ unless an "@database" line of the case table names
# another database character set and options of scripts/declarations.sh; every such database must
# declare cleanly and, where the script says a row of all seven results fits, take a view of them.
# With KELMAR_SQL_SERVICE=1 the cases go through the server started as Debian's service starts
# Firebird (fbguard -daemon, user firebird, no locale; needs root, else exits 77 as skipped). With
# no locale the module reads text as UTF-8 with the user locale 0x409, as under en_US.UTF-8, so
# only the cases of that locale (or C) run there; the server must be the same process at the end.
# Usage: run_sql_tests.sh BUILD_DIR    (KELMAR_KEEP=1 keeps the scratch folder)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../scripts/env.sh
source "$HERE/../../scripts/env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
fb_private_system_log "$@"

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD_DIR="$(cd "$1" && pwd)"
MODULE="$BUILD_DIR/bin/fb_udf_kelmar.so"
UDR_MODULE="$BUILD_DIR/bin/libfb_udr_kelmar.so"
CASES="${KELMAR_SQL_CASES:-$HERE/cases.tsv}"
DECLARE_SQL="$PROJECT_ROOT/sql/fb_udf_kelmar.sql"
DECLARE_UDR_SQL="$PROJECT_ROOT/sql/fb_udr_kelmar.sql"
GENERATOR="$PROJECT_ROOT/scripts/declarations.sh"
DEFAULT_LOCALE=en_US.UTF-8

[[ -f "$MODULE" ]] || { echo "sql tests: module $MODULE not found" >&2; exit 1; }
[[ -f "$CASES" ]] || { echo "sql tests: case table $CASES not found" >&2; exit 1; }

SERVICE="${KELMAR_SQL_SERVICE:-0}"
SERVICE_LOCALES=" C en_US.UTF-8 "
WORK_PARENT="$BUILD_DIR"
if [[ "$SERVICE" == 1 ]]; then
    if [[ $EUID -ne 0 ]] || ! id firebird > /dev/null 2>&1; then
        echo "sql tests: skipped: the server as Debian's service runs it needs root and user firebird"
        exit 77
    fi
    WORK_PARENT="$(fb_service_work_parent "$BUILD_DIR")"
fi
WORK="$(mktemp -d "$WORK_PARENT/sqltest.XXXXXX")"
cleanup() {
    [[ "$SERVICE" != 1 ]] || fb_service_stop "$WORK"
    if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then echo "sql tests: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

WITH_UDR=0
if [[ -f "$UDR_MODULE" ]]; then WITH_UDR=1; fi
if ((WITH_UDR)); then
    fb_make_root "$WORK" "$WORK/udf" "$WORK/udr"
    fb_install_module "$UDR_MODULE" "$WORK/udr"
else
    fb_make_root "$WORK" "$WORK/udf"
fi
fb_install_module "$MODULE" "$WORK/udf"

# The engine that answers must be the chosen version's (Debian 13's wrappers would swap the
# private root for the system one).
LC_ALL=C fb_isql_embedded "$WORK" -q -m > "$WORK/engine.out" 2>&1 <<EOF || true
create database '$WORK/db/engine.fdb' user 'SYSDBA';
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

# The databases of the case table: "CHARSET" alone declares sql/, "CHARSET OPTIONS..." what
# declarations.sh OPTIONS writes.
declare -a DATABASES=("utf8")
declare -A DATABASE_INDEX=([utf8]=0)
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
declare -a C_LOCALE C_DB C_FUNC C_EXPECT C_SQL C_DESC C_LINE
locale_now="$DEFAULT_LOCALE"
through=both
firebird=all
database_now=0
lineno=0
other_locales=0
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
    if [[ "$line" == @firebird* ]]; then
        read -r _ firebird <<< "$line"
        continue
    fi
    # Cases of another Firebird version's rules are not run here ("@firebird 4.0 5.0": either).
    [[ "$firebird" == all || " $firebird " == *" $FB_VERSION "* ]] || continue
    if [[ "$line" == @database* ]]; then
        read -r _ database <<< "$line"
        database="${database:-utf8}"
        if [[ -z "${DATABASE_INDEX[$database]+set}" ]]; then
            DATABASE_INDEX[$database]=${#DATABASES[@]}
            DATABASES+=("$database")
        fi
        database_now="${DATABASE_INDEX[$database]}"
        continue
    fi
    if [[ "$SERVICE" == 1 && "$SERVICE_LOCALES" != *" $locale_now "* ]]; then
        other_locales=$((other_locales + 1))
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
    case "$expected" in
        NULL) expect="<null>" ;;
        ERROR) expect="<error>" ;;
        ERROR:*) expect="<error>${expected#ERROR:}" ;;
        *) expect="$(cell_hex "$expected")" ;;
    esac
    suffixes=()
    [[ "$through" == udr ]] || suffixes+=("")
    # The same case through the UDR twin: every call of a KL_ function gets the suffix.
    ((WITH_UDR)) && [[ "$through" != udf ]] && suffixes+=(_UDR)
    for suffix in "${suffixes[@]}"; do
        C_LOCALE[N]="$locale_now"
        C_DB[N]="$database_now"
        C_FUNC[N]="$func"
        C_EXPECT[N]="$expect"
        C_SQL[N]="$(sed -E "s/\\b(KL_[A-Za-z]+)\\(/\\1$suffix(/g" <<< "$sql")"
        C_DESC[N]="$(sed -E "s/\\b(KL_[A-Za-z]+)\\(/\\1$suffix(/g" <<< "$desc")"
        C_LINE[N]="$lineno"
        N=$((N + 1))
    done
done < "$CASES"

# Each database: created with LC_ALL=C so the declarations do not depend on the caller's locale,
# the UDF declarations and the UDR twins, then a view of all seven results of each set.
declare -a DB_FILE VIEW_OUT VIEW_FITS
SEVEN="KL_UPPERCASE('a') u, KL_LOWERCASE('a') l, KL_STRCONVUPPERWIDE('a') uw, KL_STRCONVLOWERWIDE('a') lw, KL_STRCONVWIDE('a') w, KL_STRCONVHALF('a') h, KL_GETSHAREPATH('', '') p"
for k in "${!DATABASES[@]}"; do
    read -r db_charset db_options <<< "${DATABASES[k]}"
    read -r -a db_options <<< "${db_options:-}"
    DB_FILE[k]="$WORK/db/test$k.fdb"
    if ((${#db_options[@]})); then
        bash "$GENERATOR" "${db_options[@]}" > "$WORK/declare$k.sql" 2> /dev/null
    else
        cp "$DECLARE_SQL" "$WORK/declare$k.sql"
    fi
    if ((WITH_UDR)); then fb_udr_twins_sql "${db_options[@]}" > "$WORK/declare_udr$k.sql"; else : > "$WORK/declare_udr$k.sql"; fi
    LC_ALL=C fb_isql_embedded "$WORK" -q -b -m > "$WORK/create$k.out" 2>&1 <<EOF || { echo "sql tests: database ${DATABASES[k]} does not declare cleanly:" >&2; cat "$WORK/create$k.out" >&2; exit 1; }
create database '${DB_FILE[k]}' user 'SYSDBA' default character set $db_charset;
commit;
input '$WORK/declare$k.sql';
input '$WORK/declare_udr$k.sql';
EOF
    # What the script says of a row of all seven results.
    if sed 's/^ \* //' "$WORK/declare$k.sql" | tr '\n' ' ' | grep -q 'a view or table can hold all seven'; then
        VIEW_FITS[k]=1
    else
        VIEW_FITS[k]=0
    fi
    views="create view all_udf as select $SEVEN from rdb\$database;"
    ((WITH_UDR)) && views+=" create view all_udr as select $(sed -E 's/(KL_[A-Z]+)\(/\1_UDR(/g' <<< "$SEVEN") from rdb\$database;"
    VIEW_OUT[k]="$(LC_ALL=C fb_isql_embedded "$WORK" -q -m "${DB_FILE[k]}" <<< "$views commit;" 2>&1 || true)"
done

# One isql session per database and locale; each case prints a marker row, then its value as
# octets (hex).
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
if [[ "$SERVICE" == 1 ]]; then
    fb_start_on_free_port "$WORK" "${KELMAR_SQL_PORT:-3071}" fb_service_start \
        || { echo "sql tests: could not start the server" >&2; exit 1; }
    SERVICE_PORT="$(cat "$WORK/server.port")"
    SERVICE_PID="$(cat "$WORK/server.pid")"
    echo "sql tests: cases through the server pid $SERVICE_PID ($(readlink "/proc/$SERVICE_PID/exe" 2>/dev/null || echo unknown)), user firebird, no locale, on 127.0.0.1:$SERVICE_PORT; $other_locales case lines of other locales left to the embedded run"
fi
mapfile -t SESSIONS < <(for ((i = 0; i < N; i++)); do echo "${C_DB[i]} ${C_LOCALE[i]}"; done | awk '!seen[$0]++')
for session in "${SESSIONS[@]}"; do
    read -r k loc <<< "$session"
    if [[ ! -d "$LOCPATH/$loc" ]] && ! locale -a 2>/dev/null | grep -qxF "$loc"; then
        echo "sql tests: locale $loc not found in $LOCPATH (run scripts/setup.sh)" >&2
        exit 1
    fi
    sqlfile="$WORK/cases.$k.$loc.sql"
    {
        echo "set list on;"
        for ((i = 0; i < N; i++)); do
            [[ "${C_DB[i]}" == "$k" && "${C_LOCALE[i]}" == "$loc" && -z "${SKIP[i]:-}" ]] || continue
            echo "select 'C$i' as KCASE from rdb\$database;"
            echo "select cast((${C_SQL[i]}) as varchar(32765) character set octets) as KRESULT from rdb\$database;"
        done
    } > "$sqlfile"
    if [[ "$SERVICE" == 1 ]]; then
        LC_ALL="$loc" fb_isql_remote "$WORK" -q -m -i "$sqlfile" "127.0.0.1/$SERVICE_PORT:${DB_FILE[k]}" > "$WORK/cases.$k.$loc.out" 2>&1 || true
    else
        LC_ALL="$loc" fb_isql_embedded "$WORK" -q -m -i "$sqlfile" "${DB_FILE[k]}" > "$WORK/cases.$k.$loc.out" 2>&1 || true
    fi
    while IFS=$'\t' read -r kind id value; do
        if [[ "$kind" == R ]]; then RESULT[$id]="$value"; else ERROR[$id]="${ERROR[$id]:-}${value} "; fi
    done < <(awk '
        $1 == "KCASE" { cur = substr($2, 2); next }
        $1 == "KRESULT" { printf "R\t%s\t%s\n", cur, $2; next }
        cur != "" && NF > 0 { printf "E\t%s\t%s\n", cur, $0 }
    ' "$WORK/cases.$k.$loc.out")
done

pass=0 fail=0 skip=0
# The server ran every case without dying (its guardian would have restarted it); the checks
# below open the databases embedded, so it stops here.
if [[ "$SERVICE" == 1 ]]; then
    label="the server as Debian's service runs it, after every case"
    if fb_service_still_running "$WORK" "$SERVICE_PID"; then
        echo "ok   $label: still pid $SERVICE_PID"
        pass=$((pass + 1))
    else
        echo "FAIL $label"
        fail=$((fail + 1))
    fi
    fb_service_stop "$WORK"
fi
for ((i = 0; i < N; i++)); do
    label="${C_DESC[i]}"
    ((${#label} <= 90)) || label="${label:0:87}..."
    label+=" [${C_LOCALE[i]}$( ((C_DB[i] == 0)) || echo ", ${DATABASES[C_DB[i]]}")]"
    expect="${C_EXPECT[i]}"
    if [[ -n "${SKIP[i]:-}" ]]; then
        echo "SKIP $label: entry point ${SKIP[i]} not in module"
        skip=$((skip + 1))
    elif [[ "$expect" == "<error>"* && -z "${RESULT[$i]+set}" && "${ERROR[$i]:-}" == *"SQLSTATE = ${expect#<error>}"* ]]; then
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
# Each database's view of all seven results is made exactly when its script says the row fits.
views=1
((WITH_UDR)) && views=2
for k in "${!DATABASES[@]}"; do
    label="view of all seven results, UDF$( ((WITH_UDR)) && echo " and UDR") [${DATABASES[k]}]"
    too_big="$(grep -c 'record size .* too big' <<< "${VIEW_OUT[k]}" || true)"
    if ((VIEW_FITS[k])) && [[ "${VIEW_OUT[k]}" != *"Statement failed"* ]]; then
        echo "ok   $label: made"
        pass=$((pass + 1))
    elif ((!VIEW_FITS[k] && too_big == views)); then
        echo "ok   $label: too big, as the script says"
        pass=$((pass + 1))
    else
        echo "FAIL $label (the script says the row $( ((VIEW_FITS[k])) || echo "does not ")fit)"
        sed 's/^/  | /' <<< "${VIEW_OUT[k]}"
        fail=$((fail + 1))
    fi
done
# The generator's table of character sets is Firebird's: the same names and bytes a character,
# and for each multi-byte set the way the server checks a declared length (a CSTRING(1) takes
# two one-byte characters where it checks bytes only).
label="character sets of $(basename "$GENERATOR") as the server has them"
probe="$WORK/charsets.sql"
{
    echo "set list on;"
    echo "select trim(rdb\$character_set_name) || ' ' || rdb\$bytes_per_character as KSET from rdb\$character_sets;"
    while read -r set bytes _; do
        ((bytes > 1)) || continue
        echo "declare external function KC_$set cstring(1) character set $set returns cstring(2) character set $set free_it entry_point 'Kl_UpperCase' module_name 'fb_udf_kelmar';"
        echo "commit;"
        echo "select '$set' as KPROBE from rdb\$database;"
        echo "select 'bytes' as KCHECKED from rdb\$database where KC_$set(cast('ab' as varchar(2) character set $set)) = 'AB';"
    done < <(bash "$GENERATOR" --list-charsets)
} > "$probe"
LC_ALL=C fb_isql_embedded "$WORK" -q -m -i "$probe" "${DB_FILE[0]}" > "$WORK/charsets.out" 2>&1 || true
server_sets="$(awk '$1 == "KSET" { print $2, $3 }' "$WORK/charsets.out" | sort)"
server_checks="$(awk '
    $1 == "KPROBE" { if (set != "") print set, checked; set = $2; checked = "chars" }
    $1 == "KCHECKED" { checked = $2 }
    END { if (set != "") print set, checked }
' "$WORK/charsets.out" | sort)"
table_sets="$(bash "$GENERATOR" --list-charsets | awk '{ print $1, $2 }' | sort)"
# Firebird 4 checks every set in characters. Sizes made for a set that Firebird 3 checks in
# bytes hold there too (they leave room for as many characters as bytes), so only a set the
# server checks in bytes and the table in characters is a fault.
table_checks="$(bash "$GENERATOR" --list-charsets | awk '$2 > 1 { print $1, $3 }' | sort \
    | while read -r set checked; do
        if [[ "$checked" == bytes ]] && grep -qx "$set chars" <<< "$server_checks"; then checked=chars; fi
        echo "$set $checked"
    done)"
if [[ -n "$server_sets" && "$server_sets" == "$table_sets" && "$server_checks" == "$table_checks" ]]; then
    echo "ok   $label"
    pass=$((pass + 1))
else
    echo "FAIL $label (< the server, > the generator)"
    diff <(printf '%s\n' "$server_sets" "$server_checks") <(printf '%s\n' "$table_sets" "$table_checks") | sed 's/^/  | /' || true
    fail=$((fail + 1))
fi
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
