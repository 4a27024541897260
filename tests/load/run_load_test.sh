#!/usr/bin/env bash
# Load test on a real Firebird 3 Super server: a private root and security database, the module
# in its UDF folder, a UTF8 database declaring the functions, the server on a loopback port under
# a UTF-8 locale, then kelmar_load_test (16 connections, every function, results compared with
# the serial ones, server VmRSS after CHECKPOINT and after CALLS calls).
# Usage: run_load_test.sh BUILD_DIR [CALLS [CHECKPOINT]]   (defaults 10^6 and 10^5)
# Environment: KELMAR_LOAD_SHARES=SERVER:SHARE,... also calls KL_GETSHAREPATH (needs a running
# smbd with those shares); KELMAR_LOAD_SERVICE=1 starts the server as Debian's service does
# (fbguard -daemon, user firebird, no locale: needs root) and checks afterwards that it is still
# the same process; KELMAR_LOAD_THREADS (16); KELMAR_LOAD_LOCALE (ja_JP.UTF-8, not with SERVICE);
# KELMAR_LOAD_PORT (first port tried, 3061); KELMAR_KEEP=1 keeps the scratch folder.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../scripts/env.sh
source "$HERE/../../scripts/env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
fb_private_system_log "$@"

[[ $# -ge 1 && $# -le 3 ]] || { echo "usage: $0 BUILD_DIR [CALLS [CHECKPOINT]]" >&2; exit 2; }
BUILD_DIR="$(cd "$1" && pwd)"
CALLS="${2:-1000000}"
CHECKPOINT="${3:-$((CALLS / 10))}"
MODULE="$BUILD_DIR/bin/fb_udf_kelmar.so"
PROGRAM="$BUILD_DIR/bin/kelmar_load_test"
LOCALE="${KELMAR_LOAD_LOCALE:-ja_JP.UTF-8}"

[[ -f "$MODULE" ]] || { echo "load test: module $MODULE not found" >&2; exit 1; }
[[ -x "$PROGRAM" ]] || { echo "load test: $PROGRAM not found" >&2; exit 1; }
[[ -d "$LOCPATH/$LOCALE" ]] || { echo "load test: locale $LOCALE not in $LOCPATH (run scripts/setup.sh)" >&2; exit 1; }

SERVICE="${KELMAR_LOAD_SERVICE:-0}"
WORK_PARENT="$BUILD_DIR"
# The service's user must reach the server's files.
[[ "$SERVICE" != 1 ]] || WORK_PARENT="$(fb_service_work_parent "$BUILD_DIR")"
WORK="$(mktemp -d "$WORK_PARENT/loadtest.XXXXXX")"
# shellcheck disable=SC2317  # reached through the EXIT trap
cleanup() {
    if [[ "$SERVICE" == 1 ]]; then fb_service_stop "$WORK"; else fb_server_stop "$WORK"; fi
    if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then echo "load test: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

fb_make_root "$WORK" "$WORK/udf"
fb_install_module "$MODULE" "$WORK/udf"
DB="$WORK/db/load.fdb"

# The UDF declarations for texts of up to 6448 bytes (the load's reach 4 KiB and a little more).
bash "$PROJECT_ROOT/scripts/declarations.sh" --chars 6448 > "$WORK/declare.sql" 2> /dev/null
LC_ALL=C fb_isql_embedded "$WORK" -q -b -m > "$WORK/create.out" 2>&1 <<EOF || { cat "$WORK/create.out" >&2; exit 1; }
create database '$DB' user 'SYSDBA' default character set utf8;
commit;
input '$WORK/declare.sql';
EOF

if [[ "$SERVICE" == 1 ]]; then
    # The service's bare environment: no locale, so the module reads text as UTF-8.
    fb_start_on_free_port "$WORK" "${KELMAR_LOAD_PORT:-3061}" fb_service_start \
        || { echo "load test: could not start the server" >&2; exit 1; }
else
    # The server's environment picks the module's code page: a UTF-8 locale from build/locales.
    LANG="$LOCALE" LC_ALL="$LOCALE" fb_start_on_free_port "$WORK" "${KELMAR_LOAD_PORT:-3061}" fb_server_start \
        || { echo "load test: could not start the server" >&2; exit 1; }
fi
port="$(cat "$WORK/server.port")"
SERVER_PID="$(cat "$WORK/server.pid")"
SERVER_PROGRAM="$(readlink "/proc/$SERVER_PID/exe" 2>/dev/null || echo unknown)"
if [[ "$SERVICE" == 1 ]]; then
    echo "load test: server pid $SERVER_PID ($SERVER_PROGRAM, guardian $(cat "$WORK/guardian.pid" 2>/dev/null || echo none), user firebird, no locale) on 127.0.0.1:$port"
else
    echo "load test: server pid $SERVER_PID ($SERVER_PROGRAM) on 127.0.0.1:$port, $LOCALE"
fi

args=(--database "127.0.0.1/$port:$DB" --server-pid "$SERVER_PID" --calls "$CALLS" --checkpoint "$CHECKPOINT"
      --threads "${KELMAR_LOAD_THREADS:-16}")
[[ -n "${KELMAR_LOAD_SHARES:-}" ]] && args+=(--shares "$KELMAR_LOAD_SHARES")
rc=0
ISC_USER=SYSDBA ISC_PASSWORD="$(fb_password)" LC_ALL=C "$PROGRAM" "${args[@]}" || rc=$?
if [[ "$SERVICE" == 1 ]]; then
    fb_service_still_running "$WORK" "$SERVER_PID" || rc=1
elif ! kill -0 "$SERVER_PID" 2>/dev/null; then
    echo "load test: FAIL the server is gone; its output:" >&2
    cat "$WORK/server.out" >&2
    rc=1
fi
exit "$rc"
