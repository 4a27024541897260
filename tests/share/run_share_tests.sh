#!/usr/bin/env bash
# Share lookups against a private smbd: starts smbd on 127.0.0.1:445 (libnetapi knows no other
# port, so this needs root) with its own config and two shares under a scratch folder, runs the
# share unit tests, the same lookups through SQL, the load test and the hostile lookups of
# service_checks.sh against the server as Debian's service runs it, then stops smbd and
# samba-dcerpcd by pid.
# Exits 77 (skipped) when not root, when smbd is missing or cannot start, or when the port is taken.
# Usage: run_share_tests.sh BUILD_DIR    (KELMAR_KEEP=1 keeps the scratch folder)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../scripts/env.sh
source "$HERE/../../scripts/env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
# shellcheck source=SCRIPTDIR/../../scripts/smbd.sh
source "$PROJECT_ROOT/scripts/smbd.sh"
fb_private_system_log "$@"

SKIPPED=77
skip() { echo "share tests: skipped: $*"; exit "$SKIPPED"; }

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD_DIR="$(cd "$1" && pwd)"
UNIT="$BUILD_DIR/bin/kelmar_unit_tests"
[[ -x "$UNIT" ]] || { echo "share tests: $UNIT not found" >&2; exit 1; }

why="$(smbd_unavailable)"
[[ -z "$why" ]] || skip "$why"

W="$(mktemp -d "$BUILD_DIR/sharetest.XXXXXX")"
# shellcheck disable=SC2317  # reached through the EXIT trap
cleanup() {
    smbd_stop "$W/smbd"
    if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then echo "share tests: kept $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT

FIRST_NAME=kelmar_alpha
FIRST_PATH="$W/shares/alpha"
SECOND_NAME=kelmar_beta
SECOND_PATH="$W/shares/beta dir é"
smbd_start "$W/smbd" "$FIRST_NAME=$FIRST_PATH" "$SECOND_NAME=$SECOND_PATH" \
    || skip "smbd did not start listening on 127.0.0.1:445"
SMBD_PID="$(cat "$W/smbd/smbd.pid")"
echo "share tests: smbd $SMBD_PID on 127.0.0.1:445, shares $FIRST_NAME and $SECOND_NAME"

status=0

# Samba's client files go under the scratch folder (the lookup program's private folder).
export TMPDIR="$W/tmp"
mkdir -p "$TMPDIR"

# Unit tests of the share lookup; a skipped one here would pass for nothing.
LC_ALL=en_US.UTF-8 KELMAR_EXPECT_CODE_PAGE=65001 KELMAR_SHARE_SMBD=1 \
    KELMAR_SHARE_1="$FIRST_NAME=$FIRST_PATH" KELMAR_SHARE_2="$SECOND_NAME=$SECOND_PATH" \
    "$UNIT" --gtest_filter='*ShareLookup*' > "$W/unit.out" 2>&1 || status=1
cat "$W/unit.out"
if grep -q '^\[  SKIPPED \]' "$W/unit.out"; then
    echo "share tests: unit tests were skipped with smbd running" >&2
    status=1
fi

hex_of() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# The same lookups through SQL; SQL NULL reaches the module as "" (the local computer). A share
# name holding a NUL: the UDF's C string ends at it, so the share before it is found; the UDR
# twin has the whole name, which is no share's (nor is a server name that holds a NUL).
cat > "$W/cases.tsv" <<EOF
@locale en_US.UTF-8
KL_GETSHAREPATH	$FIRST_PATH	x:	$FIRST_NAME
KL_GETSHAREPATH	$SECOND_PATH	x:	$SECOND_NAME
KL_GETSHAREPATH	$FIRST_PATH	127.0.0.1	$FIRST_NAME
KL_GETSHAREPATH	$SECOND_PATH	localhost	$SECOND_NAME
KL_GETSHAREPATH	$FIRST_PATH	NULL	$FIRST_NAME
KL_GETSHAREPATH	x:	127.0.0.1	kelmar_no_such_share
KL_GETSHAREPATH	x:	x:	NULL
KL_GETSHAREPATH	x:	127.0.0.1	x:
KL_GETSHAREPATH	x:	127.0.0.2	$FIRST_NAME
@through udf
KL_GETSHAREPATH	$FIRST_PATH	x:	x:$(hex_of "$FIRST_NAME")00$(hex_of "tail")
@through udr
KL_GETSHAREPATH	x:	x:	x:$(hex_of "$FIRST_NAME")00$(hex_of "tail")
KL_GETSHAREPATH	x:	x:00$(hex_of "localhost")	$FIRST_NAME
@through both
EOF
KELMAR_SQL_CASES="$W/cases.tsv" bash "$PROJECT_ROOT/tests/sql/run_sql_tests.sh" "$BUILD_DIR" \
    > "$W/sql.out" 2>&1 || status=1
cat "$W/sql.out"
if ! grep -q '^sql: [0-9]* passed, 0 failed, 0 skipped$' "$W/sql.out"; then
    echo "share tests: SQL share cases did not all pass" >&2
    status=1
fi

# The server as Debian's service runs it (fbguard -daemon, user firebird, no locale): local
# lookups by every name of this computer among calls of all the other functions, and the server
# must still be the same process afterwards.
shares=":$FIRST_NAME,localhost:$SECOND_NAME,127.0.0.1:$FIRST_NAME"
host="$(hostname)"
if getent ahostsv4 "$host" 2>/dev/null | awk '{ print $1 }' | grep -q '^127\.'; then
    shares+=",$host:$SECOND_NAME"
fi
if id firebird > /dev/null 2>&1; then
    KELMAR_LOAD_SERVICE=1 KELMAR_LOAD_SHARES="$shares" \
        bash "$PROJECT_ROOT/tests/load/run_load_test.sh" "$BUILD_DIR" 20000 5000 \
        > "$W/service.out" 2>&1 || status=1
    cat "$W/service.out"
else
    echo "share tests: no user firebird, the service run is left out" >&2
    status=1
fi

# What SQL can make the lookups of that server do: credentials, storms, stops, another user's
# state folder, every name of this computer (service_checks.sh).
if id firebird > /dev/null 2>&1; then
    checks=0
    bash "$HERE/service_checks.sh" "$BUILD_DIR" "$FIRST_NAME" "$FIRST_PATH" > "$W/checks.out" 2>&1 || checks=$?
    cat "$W/checks.out"
    ((checks == 0 || checks == 77)) || status=1
fi

if ! smbd_running "$W/smbd"; then
    echo "share tests: smbd stopped during the tests" >&2
    status=1
fi
exit "$status"
