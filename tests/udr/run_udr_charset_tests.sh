#!/usr/bin/env bash
# UDR routines declared in character sets of their own, in one embedded Firebird database, with
# the server in the C locale and in a Japanese one: each routine reads its argument in the
# argument's set and writes its result in the result's, whatever the server's code page; a set no
# code page holds is an error naming the routine and the set; a result is measured in characters
# where the server counts them. Cases: cases.tsv beside this script.
# Usage: run_udr_charset_tests.sh BUILD_DIR    (KELMAR_KEEP=1 keeps the scratch folder)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../scripts/env.sh
source "$HERE/../../scripts/env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
fb_private_system_log "$@"

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD_DIR="$(cd "$1" && pwd)"
UDR_MODULE="$BUILD_DIR/bin/libfb_udr_kelmar.so"
CASES="$HERE/cases.tsv"
LOCALES=(C ja_JP.WINDOWS-31J)
[[ -f "$UDR_MODULE" ]] || { echo "udr tests: module $UDR_MODULE not found" >&2; exit 1; }

WORK="$(mktemp -d "$BUILD_DIR/udrtest.XXXXXX")"
cleanup() {
    if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then echo "udr tests: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

fb_make_root "$WORK" "$WORK/udf" "$WORK/udr"
fb_install_module "$UDR_MODULE" "$WORK/udr"
DATABASE="$WORK/db/charsets.fdb"

# Case lines: name, argument set, result type, entry point, argument (SQL), expected (hex
# bytes, or ERROR:SQLSTATE:text the message holds), and where Firebird 4.0 and later answer
# otherwise, what they give (they count every set's lengths in characters, 3.0 some only in bytes).
declare -a NAMES ARGUMENTS EXPECTED
{
    echo "create database '$DATABASE' user 'SYSDBA' default character set UTF8;"
    while IFS=$'\t' read -r name in_set out_set entry argument expected expected_from_4; do
        [[ -z "$name" || "$name" == \#* ]] && continue
        if [[ -n "$expected_from_4" && "$FB_VERSION" != 3.* ]]; then expected="$expected_from_4"; fi
        NAMES+=("$name")
        ARGUMENTS+=("$argument")
        EXPECTED+=("$expected")
        if [[ "$entry" == Kl_GetSharePath ]]; then
            parameters="server varchar(100) character set $in_set, share varchar(100) character set $in_set"
        else
            parameters="s varchar(100) character set $in_set"
        fi
        echo "create function $name($parameters) returns $out_set external name 'fb_udr_kelmar!$entry' engine udr;"
    done < "$CASES"
    echo "commit;"
} > "$WORK/declare.sql"
LC_ALL=C fb_isql_embedded "$WORK" -q -m -b -i "$WORK/declare.sql" > "$WORK/declare.out" 2>&1 ||
    { echo "udr tests: declarations failed:" >&2; cat "$WORK/declare.out" >&2; exit 1; }

failed=0
passed=0
for locale in "${LOCALES[@]}"; do
    for i in "${!NAMES[@]}"; do
        name="${NAMES[$i]}"
        printf "connect '%s';\nset list on;\nselect cast(%s(%s) as varchar(400) character set octets) as R from rdb\$database;\n" \
            "$DATABASE" "$name" "${ARGUMENTS[$i]}" > "$WORK/case.sql"
        LC_ALL="$locale" LOCPATH="$PROJECT_ROOT/build/locales" fb_isql_embedded "$WORK" -q -m -i "$WORK/case.sql" \
            > "$WORK/case.out" 2>&1 || true
        expected="${EXPECTED[$i]}"
        if [[ "$expected" == ERROR:* ]]; then
            state="${expected#ERROR:}"
            text="${state#*:}"
            state="${state%%:*}"
            grep -q "SQLSTATE = $state" "$WORK/case.out" && grep -qF -- "$text" "$WORK/case.out" && ok=1 || ok=0
        else
            got="$(awk '$1 == "R" { print $2 }' "$WORK/case.out")"
            [[ "$got" == "$expected" ]] && ok=1 || ok=0
        fi
        if ((ok)); then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "FAIL $name [$locale]: expected $expected, got:"
            sed 's/^/  /' "$WORK/case.out"
        fi
    done
done
echo "udr tests: $passed passed, $failed failed"
((failed == 0))
