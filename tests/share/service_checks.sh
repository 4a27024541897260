#!/usr/bin/env bash
# Share lookups a hostile SQL user sends to the server as Debian's service runs it (fbguard
# -daemon, user firebird, no locale), with the private smbd of run_share_tests.sh on 127.0.0.1:445
# serving SHARE at PATH. Runs in a mount namespace of its own whose /etc is a copy with a
# krb5.conf naming a realm, an smb.conf asking for Kerberos and a host name for the fake server;
# the system's /etc stays as it is. Checks, each through SQL:
#   - every name of this computer gives the same path, and IPC$ no path, while another local
#     user has taken the lookups' usual state folder (and later, a link in its place);
#   - a lookup of a host named by the SQL sends no credential: a fake SMB server that offers
#     Kerberos records the session setup, with a ticket planted in the account's default cache;
#   - a storm of 200 lookups of a silent host holds at most the per-host share of processes,
#     a good lookup beside them answers within 2 s, and the server survives it;
#   - kill -9 of the server ends its lookup processes at once;
#   - SIGTERM to the guardian with 4 silent lookups in flight: guardian, server and lookups gone
#     within 3 s, the server not killed, the unique state folder removed.
# Usage: service_checks.sh BUILD_DIR SHARE PATH   (root; KELMAR_KEEP=1 keeps the scratch folder,
#        KELMAR_SHARE_STORMS=N runs the storm N times)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../scripts/env.sh
source "$HERE/../../scripts/env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
fb_private_system_log "$@"

[[ $# -eq 3 ]] || { echo "usage: $0 BUILD_DIR SHARE PATH" >&2; exit 2; }
BUILD_DIR="$(cd "$1" && pwd)"
SHARE="$2" SHARE_PATH="$3"
FAKE=(/usr/bin/python3 "$HERE/fake_smb_server.py")
FAKE_HOST=kelmar-fake.test FAKE_ADDRESS=127.0.0.5 SILENT_ADDRESS=127.0.0.4
FB_UID="$(id -u firebird)"
CCACHE="/tmp/krb5cc_$FB_UID"
MARKER=KELMAR-PLANTED-TICKET
say() { echo "service checks: $*"; }

# The checks run in a namespace whose /etc is the hostile copy; this part makes it.
if [[ -z "${KELMAR_SERVICE_CHECK_ETC:-}" ]]; then
    propagation=private
    if ! unshare --mount --propagation private true 2> /dev/null; then
        # In a chroot the root is no mount point and cannot be made private; where no mount is
        # shared, nothing mounted in the namespace reaches the system either.
        if unshare --mount --propagation unchanged true 2> /dev/null &&
                ! grep -q ' shared:' /proc/self/mountinfo; then
            propagation=unchanged
        else
            say "skipped: no mount namespace of our own"
            exit 77
        fi
    fi
    # The service's user must reach the server's files: a build tree it cannot enter (under
    # /root, say) gives way to /tmp, as in the load test.
    parent="$BUILD_DIR"
    setpriv --reuid=firebird --regid=firebird --init-groups test -x "$BUILD_DIR" 2> /dev/null || parent=/tmp
    W="$(mktemp -d "$parent/servicecheck.XXXXXX")"
    chmod 0755 "$W"  # the service's user works inside
    # shellcheck disable=SC2317  # reached through the EXIT trap
    cleanup_outer() { if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then say "kept $W"; else rm -rf "$W"; fi; }
    trap cleanup_outer EXIT
    cp -a /etc "$W/etc" 2> /dev/null || true
    echo "$FAKE_ADDRESS $FAKE_HOST" >> "$W/etc/hosts"
    printf '[libdefaults]\n default_realm = KELMAR.TEST\n dns_canonicalize_hostname = false\n rdns = false\n[domain_realm]\n %s = KELMAR.TEST\n' \
        "$FAKE_HOST" > "$W/etc/krb5.conf"
    mkdir -p "$W/etc/samba"
    printf '[global]\nclient use kerberos = required\nrealm = KELMAR.TEST\nsecurity = ads\n' > "$W/etc/samba/smb.conf"
    rc=0
    # shellcheck disable=SC2016
    KELMAR_SERVICE_CHECK_ETC="$W" unshare --mount --propagation "$propagation" bash -c \
        'mount --bind "$1/etc" /etc && shift && exec bash "$@"' _ "$W" "$(readlink -f "$0")" "$@" || rc=$?
    exit "$rc"
fi

W="$KELMAR_SERVICE_CHECK_ETC"
WORK="$W/server"
FAKE_PIDS=()
# shellcheck disable=SC2317  # reached through the EXIT trap
cleanup() {
    fb_service_stop "$WORK" 2> /dev/null || true
    local pid
    for pid in "${FAKE_PIDS[@]}"; do stop_pid "$pid"; done
    rm -f "$CCACHE"
}
trap cleanup EXIT

status=0
fail() { echo "service checks: FAIL $*" >&2; status=1; }

fb_make_root "$WORK" "$WORK/udf"
fb_install_module "$BUILD_DIR/bin/fb_udf_kelmar.so" "$WORK/udf"
DB="$WORK/db/share.fdb"
LC_ALL=C fb_isql_embedded "$WORK" -q -b > "$W/create.out" 2>&1 <<EOF || { cat "$W/create.out" >&2; exit 1; }
create database '$DB' user 'SYSDBA' default character set utf8;
commit;
input '$PROJECT_ROOT/sql/fb_udf_kelmar.sql';
EOF
PASSWORD="$(fb_password)"
PORT=""

# A temporary folder every local user may write to, as /tmp is.
STATE_BASE="$WORK/tmp"
USUAL_STATE="$STATE_BASE/kelmar-samba-$FB_UID"

start_service() {
    local port
    for ((port = 3081; port < 3101; port++)); do
        fb_port_open "$port" && continue
        # fb_service_start gives the whole folder to firebird; the temporary one is for all.
        fb_service_start "$WORK" "$port" && { PORT="$port"; chmod 1777 "$STATE_BASE"; return 0; }
    done
    echo "service checks: could not start the server" >&2
    exit 1
}
server_pid() { tr -dc 0-9 < "$WORK/server.pid"; }

# sql_lookup SERVER SHARE: the path, through a new connection.
sql_lookup() {
    local server="${1//\'/\'\'}" share="${2//\'/\'\'}"
    ISC_USER=SYSDBA ISC_PASSWORD="$PASSWORD" LC_ALL=C "$FB_ISQL" -q "127.0.0.1/$PORT:$DB" <<EOF 2>&1 |
set list on;
select '[' || KL_GETSHAREPATH('$server', '$share') || ']' as R from rdb\$database;
EOF
        sed -n 's/^R *\[\(.*\)\]$/\1/p'
}

# sql_timed_lookup SERVER SHARE: "MS PATH", MS the time the lookup took in the server.
sql_timed_lookup() {
    local server="${1//\'/\'\'}" share="${2//\'/\'\'}"
    ISC_USER=SYSDBA ISC_PASSWORD="$PASSWORD" LC_ALL=C "$FB_ISQL" -q "127.0.0.1/$PORT:$DB" <<EOF 2>&1 |
set list on;
set term ^;
execute block returns (R varchar(8000)) as
declare started timestamp;
declare path varchar(4000);
begin
  started = cast('NOW' as timestamp);
  path = KL_GETSHAREPATH('$server', '$share');
  R = cast(datediff(millisecond from started to cast('NOW' as timestamp)) as integer) || ' [' || path || ']';
  suspend;
end^
EOF
        sed -n 's/^R *\([0-9]*\) \[\(.*\)\]$/\1 \2/p'
}

# The server's lookup processes of the silent host now.
lookups_now() { pgrep -P "$(server_pid)" -f "kelmar_share_lookup .* $SILENT_ADDRESS " || true; }

# silent_lookups N: starts N lookups of the silent host, their pids in BACKGROUND.
silent_lookups() {
    local i
    BACKGROUND=()
    for ((i = 0; i < $1; i++)); do
        sql_lookup "$SILENT_ADDRESS" "$SHARE" > "$W/silent.$i" &
        BACKGROUND+=($!)
    done
}

# wait_for_lookups N: until N lookup processes run (10 s at most).
wait_for_lookups() {
    local i
    for ((i = 0; i < 100; i++)); do
        (($(lookups_now | wc -l) >= $1)) && return 0
        sleep 0.1
    done
    return 1
}

start_fake() {
    "${FAKE[@]}" "$@" > "$W/fake.$#.$1.out" 2>&1 &
    FAKE_PIDS+=($!)
    local i
    for ((i = 0; i < 50; i++)); do
        grep -q ready "$W/fake.$#.$1.out" 2> /dev/null && return 0
        sleep 0.1
    done
    fail "fake server $* did not start: $(cat "$W/fake.$#.$1.out")"
    return 1
}

# Another local user takes the usual state folder first: a folder of its own, open to all.
start_service
setpriv --reuid=nobody --regid=nogroup --clear-groups mkdir -m 0777 "$USUAL_STATE"
say "server $(server_pid) on port $PORT; $USUAL_STATE belongs to nobody"

# --- Same machine, same answer --------------------------------------------------------------
names=("" localhost LOCALHOST 127.0.0.1 127.1 ::1 "[::1]" "$(hostname)" '\\127.1')
for name in "${names[@]}"; do
    got="$(sql_lookup "$name" "$SHARE")"
    [[ "$got" == "$SHARE_PATH" ]] || fail "'$name' $SHARE gave '$got', not '$SHARE_PATH'"
    got="$(sql_lookup "$name" 'IPC$')"
    [[ -z "$got" ]] || fail "'$name' IPC\$ gave '$got', not ''"
done
say "${#names[@]} names of this computer: $SHARE_PATH, IPC\$ ''"
[[ -z "$(ls -A "$USUAL_STATE")" && "$(stat -c %U "$USUAL_STATE")" == nobody ]] \
    || fail "the lookups wrote into nobody's folder"
unique=("$USUAL_STATE"-??????)
if [[ -d "${unique[0]}" && "$(stat -c '%U %a' "${unique[0]}")" == "firebird 700" ]]; then
    say "state folder taken by nobody: the lookups used ${unique[0]##*/} (firebird, 0700)"
else
    fail "no private state folder beside nobody's: ${unique[*]}"
fi

# --- No credential on the wire ----------------------------------------------------------------
"${FAKE[@]}" ccache "$CCACHE" "firebird@KELMAR.TEST" "cifs/$FAKE_HOST@KELMAR.TEST" "$MARKER"
chown firebird:firebird "$CCACHE"
chmod 0600 "$CCACHE"
if start_fake record "$FAKE_ADDRESS" "$W/session-setups.log"; then
    got="$(sql_lookup "$FAKE_HOST" "$SHARE")"
    [[ -z "$got" ]] || fail "the fake server's share gave '$got'"
    sleep 0.3
    "${FAKE[@]}" check "$W/session-setups.log" "$MARKER" || fail "a credential reached the fake server"
fi
rm -f "$CCACHE"

# --- A storm of lookups of a silent host ------------------------------------------------------
start_fake silent "$SILENT_ADDRESS"
# KELMAR_SHARE_STORMS=N repeats the storm, to see whether one ever brings the server down.
for ((storm = 1; storm <= ${KELMAR_SHARE_STORMS:-1}; storm++)); do
    pid_before="$(server_pid)"
    silent_lookups 200
    wait_for_lookups 8 || fail "the storm's lookups did not start"
    most=0
    start_ns="$(date +%s%N)"
    read -r good_ms good < <(sql_timed_lookup "" "$SHARE") || true
    connected_ms=$((($(date +%s%N) - start_ns) / 1000000))
    for ((i = 0; i < 20; i++)); do
        n="$(lookups_now | wc -l)"
        ((n > most)) && most="$n"
        sleep 0.1
    done
    wait "${BACKGROUND[@]}" || true
    [[ "$good" == "$SHARE_PATH" ]] || fail "a good lookup beside the storm gave '$good'"
    ((${good_ms:-9999} < 2000)) || fail "a good lookup beside the storm took ${good_ms:-?} ms"
    ((most <= 8)) || fail "$most lookup processes of one silent host at once"
    answered="$(cat "$W"/silent.* | grep -c . || true)"
    ((answered == 0)) || fail "$answered of the storm's lookups gave a path"
    [[ "$(server_pid)" == "$pid_before" ]] && kill -0 "$pid_before" 2> /dev/null \
        || fail "the server did not survive the storm (was $pid_before, now $(server_pid))"
    say "storm $storm of 200: at most $most lookup processes, a good lookup beside it in ${good_ms:-?} ms ($connected_ms ms with its connection), server $pid_before still up"
done

# --- kill -9 of the server: its lookups end with it -------------------------------------------
silent_lookups 4
wait_for_lookups 4 || fail "4 silent lookups did not start"
mapfile -t orphans < <(lookups_now)
kill -KILL "$(server_pid)"
sleep 1
alive=0
for pid in "${orphans[@]}"; do
    state="$(awk '{ print $3 }' "/proc/$pid/stat" 2> /dev/null || true)"
    [[ -n "$state" && "$state" != Z ]] && alive=$((alive + 1))
done
((alive == 0)) || fail "$alive of ${#orphans[@]} lookup processes alive 1 s after kill -9 of the server"
say "kill -9 with ${#orphans[@]} lookups in flight: $alive alive 1 s later"
wait "${BACKGROUND[@]}" || true
fb_service_stop "$WORK"

# --- SIGTERM to the guardian with lookups in flight -------------------------------------------
# Now another user's link stands at the usual name.
rm -rf "$USUAL_STATE" "$USUAL_STATE"-??????
start_service
setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s /tmp "$USUAL_STATE"
[[ "$(sql_lookup "" "$SHARE")" == "$SHARE_PATH" ]] || fail "a lookup with a link at the usual state folder failed"
silent_lookups 4
wait_for_lookups 4 || fail "4 silent lookups did not start"
mapfile -t in_flight < <(lookups_now)
server="$(server_pid)" guardian="$(cat "$WORK/guardian.pid" 2> /dev/null || true)"
stopped="${guardian:-$server}"
# Firebird 3's log is one file for every server run: only what this stop adds counts.
log_lines="$(wc -l < "$(fb_log_path "$WORK")" 2> /dev/null || echo 0)"
start_ns="$(date +%s%N)"
kill -TERM "$stopped"
gone_ms=""
for ((i = 0; i < 100; i++)); do
    left=0
    for pid in "$server" $guardian "${in_flight[@]}"; do
        state="$(awk '{ print $3 }' "/proc/$pid/stat" 2> /dev/null || true)"
        [[ -n "$state" && "$state" != Z ]] && left=1
    done
    ((left)) || { gone_ms=$((($(date +%s%N) - start_ns) / 1000000)); break; }
    sleep 0.05
done
wait "${BACKGROUND[@]}" || true
if [[ -z "$gone_ms" ]]; then
    fail "guardian, server or lookups still there 5 s after SIGTERM"
elif ((gone_ms > 3000)); then
    fail "guardian, server and lookups gone only $gone_ms ms after SIGTERM"
fi
if tail -n "+$((log_lines + 1))" "$(fb_log_path "$WORK")" 2> /dev/null | grep -q "did not terminate"; then
    fail "the guardian had to kill the server"
fi
leftover=("$USUAL_STATE"-??????)
[[ ! -e "${leftover[0]}" ]] || fail "the server left its state folder ${leftover[0]}"
say "SIGTERM to $([[ -n "$guardian" ]] && echo guardian || echo server) with ${#in_flight[@]} lookups in flight: all gone in ${gone_ms:-?} ms"
rm -f "$WORK/server.pid" "$WORK/guardian.pid"

((status == 0)) && say "all passed"
exit "$status"
