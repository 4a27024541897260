#!/usr/bin/env bash
# One Firebird server process hosting databases of several character sets (charsets.tsv): in
# each, the UDR routines declared by sql/fb_udr_kelmar.sql, which names no set, and by
# declarations.sh --udr --charset SET (as KL_X_PIN), every text function called with text of the
# set and checked against its right answer, in the database's own bytes. Each pass runs every
# database in one isql process, so in one embedded engine, or through one loopback server started
# as Debian's service does (fbguard, user firebird, a bare environment; needs root), under the C
# locale and the locales below. Each pass also checks a routine whose argument and result are in
# different sets, a set with no Windows code page (an error naming it), and UDF results longer
# than Firebird takes (SQLSTATE 22001, never a short or empty result).
# Usage: run_charset_tests.sh BUILD_DIR
# Environment: KELMAR_FB_VERSION and the rest of scripts/firebird.sh pick the Firebird;
# KELMAR_CHARSET_LOCALES the embedded passes' locales (default "C ja_JP.WINDOWS-31J ja_JP.UTF-8
# en_US.CP1252 zh_CN.GB18030"), KELMAR_CHARSET_SERVICE_LOCALES the service's (default "C
# ja_JP.WINDOWS-31J zh_CN.GB18030"), "" for none (the service is skipped when not root);
# KELMAR_CHARSET_PORT the first loopback port tried (3071); KELMAR_KEEP=1 keeps the scratch folder.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../scripts/env.sh
source "$HERE/../../scripts/env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
fb_private_system_log "$@"

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD_DIR="$(cd "$1" && pwd)"
UDF_MODULE="$BUILD_DIR/bin/fb_udf_kelmar.so"
UDR_MODULE="$BUILD_DIR/bin/libfb_udr_kelmar.so"
TABLE="$HERE/charsets.tsv"
GENERATOR="$PROJECT_ROOT/scripts/declarations.sh"
read -r -a LOCALES <<< "${KELMAR_CHARSET_LOCALES-C ja_JP.WINDOWS-31J ja_JP.UTF-8 en_US.CP1252 zh_CN.GB18030}"
read -r -a SERVICE_LOCALES <<< "${KELMAR_CHARSET_SERVICE_LOCALES-C ja_JP.WINDOWS-31J zh_CN.GB18030}"
FUNCTIONS=(KL_UPPERCASE KL_LOWERCASE KL_STRCONVUPPERWIDE KL_STRCONVLOWERWIDE KL_STRCONVWIDE KL_STRCONVHALF)
# The set of a database with no Windows code page, and one pinned in a UTF8 database.
NO_PAGE_DB=NEXT NO_PAGE_PIN=CYRL

for f in "$UDF_MODULE" "$UDR_MODULE"; do
    [[ -f "$f" ]] || { echo "charset tests: module $f not found" >&2; exit 1; }
done
for loc in "${LOCALES[@]}" "${SERVICE_LOCALES[@]}"; do
    [[ "$loc" == C || -d "$LOCPATH/$loc" ]] || { echo "charset tests: locale $loc not in $LOCPATH (run scripts/setup.sh)" >&2; exit 1; }
done
SERVICE=0
if ((${#SERVICE_LOCALES[@]})); then
    if [[ $EUID -eq 0 ]] && id firebird > /dev/null 2>&1; then SERVICE=1; else echo "charset tests: not root, the service passes are skipped"; fi
fi

# The service's user must reach the scratch folder and the locales.
WORK_PARENT="$BUILD_DIR"
if ((SERVICE)) && ! setpriv --reuid=firebird --regid=firebird --init-groups test -x "$BUILD_DIR"; then
    WORK_PARENT=/tmp
fi
WORK="$(mktemp -d "$WORK_PARENT/charsettest.XXXXXX")"
chmod 0755 "$WORK"
# shellcheck disable=SC2317  # reached through the EXIT trap
cleanup() {
    ((SERVICE)) && fb_service_stop "$WORK"
    if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then echo "charset tests: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

fb_make_root "$WORK" "$WORK/udf" "$WORK/udr"
fb_install_module "$UDF_MODULE" "$WORK/udf"
fb_install_module "$UDR_MODULE" "$WORK/udr"

hex_of() { od -An -v -tx1 | tr -d ' \n' | tr 'a-f' 'A-F'; }
# utf8 text -> hex of it in ENCODING
encoded_hex() { printf '%s' "$2" | iconv -f UTF-8 -t "$1" | hex_of; }
# The codeset the module reads under a server locale (C: UTF-8).
server_encoding() {
    local charmap
    charmap="$(LC_ALL="$1" locale charmap 2> /dev/null || true)"
    case "$charmap" in
        ANSI_X3.4-1968|"") echo UTF-8 ;;
        WINDOWS-31J) echo CP932 ;;
        *) echo "$charmap" ;;
    esac
}
rename_to() { sed -E "s/^(CREATE OR ALTER FUNCTION KL_[A-Z]+)/\\1_$1/"; }

# --- The databases ------------------------------------------------------------------------------
declare -a DB_SET DB_ENC DB_TEXT DB_ANSWERS
while IFS=$'\t' read -r set enc text answers; do
    [[ -z "$set" || "$set" == \#* ]] && continue
    DB_SET+=("$set") DB_ENC+=("$enc") DB_TEXT+=("$text") DB_ANSWERS+=("$answers")
done < "$TABLE"
SEVEN="KL_UPPERCASE('a') u, KL_LOWERCASE('a') l, KL_STRCONVUPPERWIDE('a') uw, KL_STRCONVLOWERWIDE('a') lw, KL_STRCONVWIDE('a') w, KL_STRCONVHALF('a') h, KL_GETSHAREPATH('', '') p"
setup_fail=0
for set in "${DB_SET[@]}" "$NO_PAGE_DB"; do
    bash "$GENERATOR" --udr --charset "$set" 2> /dev/null | rename_to PIN > "$WORK/pin_$set.sql"
    extra=""
    # Routines whose argument and result are in different sets, one whose result is too
    # short, and one pinned to a set without a Windows code page.
    if [[ "$set" == UTF8 ]]; then
        extra="set term ^ ;
create function KX_UPPERWIDE_1252_UTF8 (t varchar(100) character set win1252) returns varchar(100) character set utf8 external name 'fb_udr_kelmar!Kl_StrConvUpperWide' engine udr^
create function KX_WIDE_SJIS_UTF8 (t varchar(100) character set sjis_0208) returns varchar(100) character set utf8 external name 'fb_udr_kelmar!Kl_StrConvWide' engine udr^
create function KX_HALF_UTF8_SJIS (t varchar(100) character set utf8) returns varchar(200) character set sjis_0208 external name 'fb_udr_kelmar!Kl_StrConvHalf' engine udr^
create function KX_WIDE_SHORT (t varchar(10)) returns varchar(2) external name 'fb_udr_kelmar!Kl_StrConvWide' engine udr^
create function KX_UPPER_NO_PAGE (t varchar(100) character set $NO_PAGE_PIN) returns varchar(100) character set $NO_PAGE_PIN external name 'fb_udr_kelmar!Kl_UpperCase' engine udr^
set term ; ^
commit;"
    fi
    LC_ALL=C fb_isql_embedded "$WORK" -q -m > "$WORK/create_$set.out" 2>&1 <<EOF || true
create database '$WORK/db/$set.fdb' user 'SYSDBA' default character set $set;
commit;
input '$PROJECT_ROOT/sql/fb_udr_kelmar.sql';
input '$WORK/pin_$set.sql';
$extra
create view all_seven as select $SEVEN from rdb\$database;
commit;
EOF
    # The shipped lengths fit every set: the routines declare and a view of all seven results is
    # made in each database.
    if grep -q 'Statement failed\|error' "$WORK/create_$set.out"; then
        echo "FAIL database $set: the declarations or the view of all seven results"
        sed 's/^/  | /' "$WORK/create_$set.out"
        setup_fail=1
    else
        echo "ok   database $set: sql/fb_udr_kelmar.sql, --udr --charset $set, a view of all seven results"
    fi
done
# The UDF's over-long results, in a NONE database: the shipped declarations and declarations
# of the largest CSTRING.
LC_ALL=C fb_isql_embedded "$WORK" -q -b -m > "$WORK/create_cut.out" 2>&1 <<EOF || { echo "FAIL database cut:"; sed 's/^/  | /' "$WORK/create_cut.out"; setup_fail=1; }
create database '$WORK/db/cut.fdb' user 'SYSDBA' default character set NONE;
commit;
input '$PROJECT_ROOT/sql/fb_udf_kelmar.sql';
declare external function KC_WIDE cstring(32767) character set none returns cstring(32767) character set none free_it entry_point 'Kl_StrConvWide' module_name 'fb_udf_kelmar';
declare external function KC_UPPERWIDE cstring(32767) character set none returns cstring(32767) character set none free_it entry_point 'Kl_StrConvUpperWide' module_name 'fb_udf_kelmar';
commit;
EOF

# The engine that answers is the chosen version's.
engine="$(LC_ALL=C fb_isql_embedded "$WORK" -q "$WORK/db/UTF8.fdb" <<< "set list on; select rdb\$get_context('SYSTEM', 'ENGINE_VERSION') as ENGINE_VERSION from rdb\$database;" 2>&1 |
    awk '$1 == "ENGINE_VERSION" { print $2 }')"
if [[ "$engine" != "$FB_VERSION".* ]]; then
    echo "FAIL engine version '$engine' instead of Firebird $FB_VERSION"
    setup_fail=1
else
    echo "charset tests: Firebird $engine ($FB_ISQL)"
fi

# --- The cases of one pass ----------------------------------------------------------------------
# CASE_DB, CASE_SQL, CASE_EXPECT (hex of the bytes, E:SQLSTATE, or M:TEXT for an error whose
# message holds TEXT), CASE_LABEL, CASE_GROUP (the locale x database x declaration it counts in).
declare -a CASE_DB CASE_SQL CASE_EXPECT CASE_LABEL CASE_GROUP
add_case() {
    local n=${#CASE_DB[@]}
    CASE_DB[n]="$1" CASE_GROUP[n]="$2" CASE_LABEL[n]="$3" CASE_SQL[n]="$4" CASE_EXPECT[n]="$5"
}
make_cases() {
    local loc="$1" server_enc k set enc i arg answers expect decl fn
    server_enc="$(server_encoding "$loc")"
    CASE_DB=() CASE_SQL=() CASE_EXPECT=() CASE_LABEL=() CASE_GROUP=()
    for k in "${!DB_SET[@]}"; do
        set="${DB_SET[k]}" enc="${DB_ENC[k]}"
        [[ "$enc" == server ]] && enc="$server_enc"
        # A NONE database's text must be one the server's code page holds (not so in 1252).
        if ! printf '%s' "${DB_TEXT[k]}" | iconv -f UTF-8 -t "$enc" > /dev/null 2>&1; then
            echo "skip $loc: $set, its text is not in $enc"
            continue
        fi
        arg="cast(x'$(encoded_hex "$enc" "${DB_TEXT[k]}")' as varchar(100) character set $set)"
        IFS=$'\t' read -r -a answers <<< "${DB_ANSWERS[k]}"
        for decl in "" _PIN; do
            for i in "${!FUNCTIONS[@]}"; do
                fn="${FUNCTIONS[i]}$decl"
                expect="$(encoded_hex "$enc" "${answers[i]}")"
                add_case "$set" "$set $( [[ -n "$decl" ]] && echo "--charset $set" || echo shipped)" "$fn('${DB_TEXT[k]}')" "$fn($arg)" "$expect"
            done
        done
    done
    add_case UTF8 "UTF8 different sets" "KX_UPPERWIDE_1252_UTF8('grüße é')" \
        "KX_UPPERWIDE_1252_UTF8(cast(x'$(encoded_hex CP1252 'grüße é')' as varchar(100) character set win1252))" \
        "$(encoded_hex UTF-8 'GRÜßE É')"
    add_case UTF8 "UTF8 different sets" "KX_WIDE_SJIS_UTF8('abc ｶﾞ')" \
        "KX_WIDE_SJIS_UTF8(cast(x'$(encoded_hex SHIFT_JIS 'abc ｶﾞ')' as varchar(100) character set sjis_0208))" \
        "$(encoded_hex UTF-8 'ａｂｃ　ガ')"
    add_case UTF8 "UTF8 different sets" "KX_HALF_UTF8_SJIS('ガＡ')" \
        "KX_HALF_UTF8_SJIS(cast(x'$(encoded_hex UTF-8 'ガＡ')' as varchar(100) character set utf8))" \
        "$(encoded_hex SHIFT_JIS 'ｶﾞA')"
    # As Firebird's own message: the declared and the needed length in characters.
    add_case UTF8 "UDR result longer than declared" "KX_WIDE_SHORT('abc') into VARCHAR(2)" "KX_WIDE_SHORT('abc')" "M:EXPECTED LENGTH 2, ACTUAL 3"
    add_case UTF8 "no Windows code page" "KX_UPPER_NO_PAGE('abc')" "KX_UPPER_NO_PAGE('abc')" "M:$NO_PAGE_PIN"
    add_case "$NO_PAGE_DB" "no Windows code page" "KL_UPPERCASE('abc') in a $NO_PAGE_DB database" "KL_UPPERCASE('abc')" "M:$NO_PAGE_DB"
    add_case "$NO_PAGE_DB" "no Windows code page" "KL_STRCONVWIDE_PIN('abc') in a $NO_PAGE_DB database" "KL_STRCONVWIDE_PIN('abc')" "M:$NO_PAGE_DB"
    # Longer than Firebird takes from a UDF (65535 bytes): an error, never a short result.
    # Under a UTF-8 locale 'a' grows to 3 bytes and every invalid byte becomes 3; under GB18030
    # an invalid byte becomes 4, which the shipped declarations leave room for.
    case "$server_enc" in
        UTF-8)
            add_case cut "UDF results too long" "KC_WIDE(21846 x 'a')" "char_length(KC_WIDE(rpad('', 21846, 'a')))" E:22001
            add_case cut "UDF results too long" "KC_UPPERWIDE(21846 x ff)" "char_length(KC_UPPERWIDE(rpad('', 21846, x'ff')))" E:22001
            ;;
        GB18030)
            add_case cut "UDF results too long" "KC_UPPERWIDE(21843 x ff)" "char_length(KC_UPPERWIDE(rpad('', 21843, x'ff')))" E:22001
            add_case cut "UDF results too long" "KC_UPPERWIDE(16384 x ff)" "char_length(KC_UPPERWIDE(rpad('', 16384, x'ff')))" E:22001
            add_case cut "UDF results too long" "KC_WIDE(16384 x ff)" "char_length(KC_WIDE(rpad('', 16384, x'ff')))" E:22001
            for fn in KL_STRCONVUPPERWIDE KL_STRCONVLOWERWIDE KL_STRCONVWIDE KL_STRCONVHALF; do
                add_case cut "UDF longest arguments" "$fn(3582 x ff): 3582 four-byte replacement characters" \
                    "octet_length($fn(cast(rpad('', 3582, x'ff') as varchar(3582))))" "$(printf 14328 | hex_of)"
            done
            ;;
    esac
}

# --- One pass: every database in one isql process -------------------------------------------------
# run_pass NAME LOCALE CONNECT_PREFIX [ISQL ARGS...]; counts into the totals below.
combos=0 combos_ok=0 calls=0 calls_ok=0 fail=0
run_pass() {
    local name="$1" loc="$2" prefix="$3" sql="$WORK/pass.sql" out="$WORK/pass_$1_$2.out" i db="" kind id value
    shift 3
    make_cases "$loc"
    {
        echo "set list on;"
        for i in "${!CASE_DB[@]}"; do
            if [[ "${CASE_DB[i]}" != "$db" ]]; then
                db="${CASE_DB[i]}"
                echo "commit;"
                echo "connect '$prefix$WORK/db/$db.fdb';"
            fi
            echo "select 'C$i' as KCASE from rdb\$database;"
            echo "select cast((${CASE_SQL[i]}) as varchar(32765) character set octets) as KRESULT from rdb\$database;"
        done
    } > "$sql"
    LC_ALL="$loc" "$@" -q -m -i "$sql" > "$out" 2>&1 || true
    declare -A result=() error=()
    while IFS=$'\t' read -r kind id value; do
        if [[ "$kind" == R ]]; then result[$id]="$value"; else error[$id]="${error[$id]:-}${value} "; fi
    done < <(awk '
        $1 == "KCASE" { cur = substr($2, 2); next }
        $1 == "KRESULT" { printf "R\t%s\t%s\n", cur, $2; next }
        cur != "" && NF > 0 { printf "E\t%s\t%s\n", cur, $0 }
    ' "$out")
    local group="" group_ok=1 report="" expect got message ok
    for i in "${!CASE_DB[@]}" end; do
        if [[ "$i" == end || "${CASE_GROUP[i]}" != "$group" ]]; then
            if [[ -n "$group" ]]; then
                combos=$((combos + 1))
                if ((group_ok)); then
                    combos_ok=$((combos_ok + 1))
                    echo "ok   $name $loc: $group"
                else
                    fail=$((fail + 1))
                    echo "FAIL $name $loc: $group"
                    printf '%s' "$report"
                fi
            fi
            [[ "$i" == end ]] && break
            group="${CASE_GROUP[i]}" group_ok=1 report=""
        fi
        expect="${CASE_EXPECT[i]}"
        ok=0
        if [[ -n "${result[$i]+set}" ]]; then
            got="result ${result[$i]}"
            [[ "$expect" != [EM]:* && "${result[$i]}" == "$expect" ]] && ok=1
        else
            got="error ${error[$i]:-no output from isql}"
            [[ "$expect" == E:* && "$got" == *"SQLSTATE = ${expect#E:}"* ]] && ok=1
            message="${got%%After line*}"  # not the file's name
            [[ "$expect" == M:* && "${message^^}" == *"${expect#M:}"* ]] && ok=1
        fi
        calls=$((calls + 1))
        if ((ok)); then
            calls_ok=$((calls_ok + 1))
        else
            group_ok=0
            report+="  ${CASE_LABEL[i]}: expected ${expect}, got ${got:0:300}"$'\n'
        fi
    done
    # Every failed call ends its statement: the session commits and goes on to the next database.
    combos=$((combos + 1))
    if grep -q 'Transaction is in use' "$out"; then
        fail=$((fail + 1))
        echo "FAIL $name $loc: a failed call leaves its transaction in use:"
        grep -B6 'Transaction is in use' "$out" | grep -v '^$' | head -12 | sed 's/^/  | /'
    else
        combos_ok=$((combos_ok + 1))
        echo "ok   $name $loc: every failed call leaves the transaction free to commit"
    fi
}

for loc in "${LOCALES[@]}"; do
    run_pass embedded "$loc" "" fb_isql_embedded "$WORK" -user SYSDBA
done
if ((SERVICE)); then
    port="${KELMAR_CHARSET_PORT:-3071}"
    password="$(fb_password)"
    for loc in "${SERVICE_LOCALES[@]}"; do
        started=0
        for ((try = 0; try < 20; try++, port++)); do
            fb_port_open "$port" && continue
            if [[ "$loc" == C ]]; then
                fb_service_start "$WORK" "$port" && { started=1; break; }
            else
                # The service's user may not reach the build tree's locales: a copy of its own.
                mkdir -p "$WORK/locales"
                [[ -d "$WORK/locales/$loc" ]] || cp -R "$LOCPATH/$loc" "$WORK/locales/"
                LOCPATH="$WORK/locales" fb_service_start "$WORK" "$port" "$loc" && { started=1; break; }
            fi
        done
        if ((!started)); then echo "FAIL service $loc: the server did not start"; fail=$((fail + 1)); continue; fi
        pid="$(cat "$WORK/server.pid")"
        run_pass service "$loc" "127.0.0.1/$port:" _fb_with_env "$WORK" "$FB_ISQL" -user SYSDBA -password "$password"
        # The server is still the process that started, and wrote nothing to its descriptors.
        if ! kill -0 "$pid" 2> /dev/null || [[ -s "$WORK/server.fds" ]]; then
            echo "FAIL service $loc: the server died or wrote to its descriptors"
            fail=$((fail + 1))
        fi
        fb_service_stop "$WORK"
    done
fi

echo
echo "charsets: $combos_ok of $combos locale x database x declaration groups right, $calls_ok of $calls calls"
((fail == 0 && setup_fail == 0))
