# Sourceable helpers for a private Firebird root (embedded engine or a loopback server), for
# Debian's Firebird 3.0 or 4.0, or for a root of Firebird's release layout named by KELMAR_FB_ROOT
# (Firebird 5.0 unpacked from its release tarball by scripts/fb5.sh). Layout under WORKDIR:
# fbroot/ (config, copies and symlinks of the system root), lock/, tmp/, db/, sec/, and server
# files.
# shellcheck shell=bash

_FB_SCRIPTS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# --- The Firebird version and everything that follows from it ---------------------------------
# KELMAR_FB_VERSION picks one (3.0, 4.0); otherwise the oldest installed, so Debian 12 and 13 both
# run Firebird 3.0 unless asked. An installed version is a root with an engine plugin. Chosen when
# this file is sourced and again by fb_make_root, as a script may source it before the setup
# installs Firebird.
FB_ROOTS_DIR="/usr/lib/$(uname -m)-linux-gnu/firebird"
fb_installed_versions() {
    local engine
    for engine in "$FB_ROOTS_DIR"/*/plugins/libEngine*.so; do
        [[ ! -f "$engine" ]] || basename "$(dirname "$(dirname "$engine")")"
    done | sort -V
}
# A root of the release layout (KELMAR_FB_ROOT) holds its programs in bin/ and is its version:
# that of its client library (lib/libfbclient.so.5.0.4: 5.0).
fb_release_root_version() {
    local client
    for client in "$1"/lib/libfbclient.so.*.*.*; do
        [[ -f "$client" ]] || continue
        client="${client##*/libfbclient.so.}"
        printf '%s' "${client%.*}"
        return
    done
}
fb_choose_version() {
    if [[ -n "${KELMAR_FB_ROOT:-}" ]]; then
        _fb_choose_release_root
        return
    fi
    FB_VERSION="${KELMAR_FB_VERSION:-$(fb_installed_versions | head -n1)}"
    FB_VERSION="${FB_VERSION:-3.0}"
    FB_SYSTEM_ROOT="$FB_ROOTS_DIR/$FB_VERSION"
    # Debian 13 puts the real programs of each version in /usr/lib/firebird/<version>/bin; its
    # /usr/bin/isql-fb and /usr/sbin/firebird are wrappers that set FIREBIRD to the system root.
    # Debian 12 installs the programs themselves there. Debian 13's guardian starts the wrapper,
    # which puts back the system root (see fb_service_start).
    if [[ -x "/usr/lib/firebird/$FB_VERSION/bin/isql-fb" ]]; then
        FB_BIN_DIR="/usr/lib/firebird/$FB_VERSION/bin"
        FB_SERVER_BIN="$FB_BIN_DIR/firebird"
        FB_GUARD_STARTS_SERVER=0
    else
        FB_BIN_DIR=/usr/bin
        FB_SERVER_BIN=/usr/sbin/firebird
        FB_GUARD_STARTS_SERVER=1
    fi
    FB_ISQL="$FB_BIN_DIR/isql-fb"
    FB_GUARD_BIN="${FB_SERVER_BIN%/*}/fbguard"
    _fb_choose_provider
    # What must be a copy in the private root: a symlinked libfbintl.so breaks every non-built-in
    # character set, and Firebird 4's client library (Debian 13's, whatever the engine) refuses
    # symlinked plugins ("Actual module name does not match requested").
    FB_COPIED=(intl/libfbintl.so plugins)
    # Firebird 3 logs to a fixed file (fb_private_system_log keeps it in the build tree);
    # Firebird 4 to this name in the root ($FIREBIRD).
    FB_SYSTEM_LOG_DIR=/var/log/firebird
    if [[ "$FB_VERSION" == 3.* ]]; then
        FB_LOG_FILE="$FB_SYSTEM_LOG_DIR/firebird$FB_VERSION.log"
    else
        FB_LOG_FILE="firebird$FB_VERSION.log"
    fi
}
# The release layout: programs under bin/ by their own names, the character sets in intl/fbintl,
# the log firebird.log in the root; its guardian starts bin/firebird of the root it is given.
_fb_choose_release_root() {
    FB_SYSTEM_ROOT="${KELMAR_FB_ROOT%/}"
    FB_VERSION="${KELMAR_FB_VERSION:-$(fb_release_root_version "$FB_SYSTEM_ROOT")}"
    FB_VERSION="${FB_VERSION:-5.0}"
    FB_BIN_DIR="$FB_SYSTEM_ROOT/bin"
    FB_SERVER_BIN="$FB_BIN_DIR/firebird"
    FB_GUARD_BIN="$FB_BIN_DIR/fbguard"
    FB_GUARD_STARTS_SERVER=1
    FB_ISQL="$FB_BIN_DIR/isql"
    _fb_choose_provider
    FB_COPIED=(intl/fbintl plugins)
    FB_SYSTEM_LOG_DIR=/var/log/firebird
    FB_LOG_FILE=firebird.log
}
_fb_choose_provider() {
    # The engine plugin names the provider (Engine12: 3.0, Engine13: 4.0 and 5.0); the client
    # must be told which, as Debian 13's 4.0 client would otherwise look for Engine13 in a 3.0
    # root.
    local engine
    engine="$(ls "$FB_SYSTEM_ROOT"/plugins/libEngine*.so 2>/dev/null | head -n1 || true)"
    engine="$(basename "${engine:-libEngine12.so}" .so)"
    FB_PROVIDER="${engine#lib}"
    FB_SECURITY_DB="security${FB_VERSION%%.*}.fdb"
}
fb_choose_version
# fb_log_path WORKDIR: where the server of that private root logs.
fb_log_path() {
    if [[ "$FB_LOG_FILE" == /* ]]; then printf '%s' "$FB_LOG_FILE"; else printf '%s' "$1/fbroot/$FB_LOG_FILE"; fi
}
# ------------------------------------------------------------------------------------------------

# Prints the SYSDBA password: $KELMAR_FB_PASSWORD, else the default in settings.env.
fb_password() {
    if [[ -n "${KELMAR_FB_PASSWORD:-}" ]]; then
        printf '%s' "$KELMAR_FB_PASSWORD"
        return
    fi
    local KELMAR_FB_PASSWORD_DEFAULT=""
    # shellcheck source=SCRIPTDIR/settings.env
    source "$_FB_SCRIPTS_DIR/settings.env"
    [[ -n "$KELMAR_FB_PASSWORD_DEFAULT" ]] || { echo "fb_password: no default in settings.env" >&2; return 1; }
    printf '%s' "$KELMAR_FB_PASSWORD_DEFAULT"
}

# fb_make_root WORKDIR UDFDIR [UDRDIR]
# Builds WORKDIR/fbroot whose firebird.conf restricts UDFs to UDFDIR. With UDRDIR (or $FB_UDR_DIR)
# a private plugins.conf points the UDR engine at that folder.
fb_make_root() {
    local work="$1" udf="$2" udr="${3:-${FB_UDR_DIR:-}}"
    fb_choose_version
    [[ -d "$FB_SYSTEM_ROOT" ]] || { echo "fb_make_root: $FB_SYSTEM_ROOT missing" >&2; return 1; }
    mkdir -p "$work" "$udf"
    work="$(cd "$work" && pwd)"
    udf="$(cd "$udf" && pwd)"
    local root="$work/fbroot" e b
    rm -rf "$root"
    mkdir -p "$root/intl" "$work/lock" "$work/tmp" "$work/db" "$work/sec"
    for e in "$FB_SYSTEM_ROOT"/*; do
        b="$(basename "$e")"
        case "$b" in
            firebird.conf|databases.conf|intl) ;;
            plugins.conf) [[ -n "$udr" ]] || ln -s "$e" "$root/$b" ;;
            *) [[ " ${FB_COPIED[*]} " == *" $b "* ]] || ln -s "$e" "$root/$b" ;;
        esac
    done
    for b in "${FB_COPIED[@]}"; do cp -RL "$FB_SYSTEM_ROOT/$b" "$root/$b"; done
    ln -s "$(readlink -f "$FB_SYSTEM_ROOT/intl/fbintl.conf")" "$root/intl/fbintl.conf"
    : > "$root/databases.conf"
    printf 'UdfAccess = Restrict %s\nProviders = Remote, %s, Loopback\n' "$udf" "$FB_PROVIDER" > "$root/firebird.conf.base"
    if [[ -n "$udr" ]]; then
        mkdir -p "$udr"
        udr="$(cd "$udr" && pwd)"
        cat > "$root/plugins.conf" <<EOF
Plugin = UDR {
	Module = \$(dir_plugins)/udr_engine
	Config = UDR_config
}
Config = UDR_config {
	path = $udr
}
EOF
        # The root's other plugins stay as it declares them (Firebird 5's ChaCha64, say).
        awk '/^[ \t]*(Plugin|Config)[ \t]*=/ { keep = $0 !~ /=[ \t]*UDR(_config)?[ \t]*([{]|$)/ }
             keep && !/^[ \t]*#/' "$FB_SYSTEM_ROOT/plugins.conf" >> "$root/plugins.conf"
    fi
    cp "$root/firebird.conf.base" "$root/firebird.conf"
}

# fb_install_module MODULE FOLDER
# Copies a module into a UDF or UDR folder with what it runs from there: on Linux a share lookup
# starts kelmar_share_lookup from the module's own folder.
fb_install_module() {
    local module="$1" folder="$2" program
    program="$(dirname "$module")/kelmar_share_lookup"
    mkdir -p "$folder"
    cp "$module" "$folder/"
    if [[ -x "$program" ]]; then cp "$program" "$folder/"; fi
}

# Runs a command with the private root's environment.
_fb_with_env() {
    local work="$1"; shift
    FIREBIRD="$work/fbroot" FIREBIRD_LOCK="$work/lock" FIREBIRD_TMP="$work/tmp" "$@"
}

# fb_isql_embedded WORKDIR [isql args...]  (stdin is passed to isql)
fb_isql_embedded() {
    local work="$1"; shift
    [[ -f "$work/fbroot/firebird.conf" ]] || { echo "fb_isql_embedded: run fb_make_root first" >&2; return 1; }
    ISC_USER=SYSDBA ISC_PASSWORD="" _fb_with_env "$work" "$FB_ISQL" "$@"
}

# fb_udr_twins_sql [DECLARATION OPTION...] > FILE
# The UDR twins of the UDF declarations that scripts/declarations.sh OPTION... writes (of
# sql/fb_udf_kelmar.sql without options): the same set (NONE unless an option names one) and the
# same lengths, under names of their own (KL_X_UDR), so they can stand beside the UDF
# declarations in one database.
fb_udr_twins_sql() {
    bash "$PROJECT_ROOT/scripts/declarations.sh" --udr --charset NONE "$@" 2> /dev/null |
        sed -E 's/^(CREATE OR ALTER FUNCTION KL_[A-Z]+)/\1_UDR/'
}

# Succeeds when something accepts TCP connections on 127.0.0.1:PORT.
fb_port_open() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# _fb_server_config WORKDIR PORT: the loopback server's firebird.conf and, when missing, its
# security database with SYSDBA's password from fb_password.
_fb_server_config() {
    local work="$1" port="$2" root="$1/fbroot" sec="$1/sec/$FB_SECURITY_DB" pw
    {
        cat "$root/firebird.conf.base"
        printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\n' "$port"
        printf 'SecurityDatabase = %s\nServerMode = Super\n' "$sec"
        printf 'AuthServer = Srp\nAuthClient = Srp\nUserManager = Srp\n'
    } > "$root/firebird.conf"
    if [[ ! -f "$sec" ]]; then
        pw="$(fb_password)" || return 1
        pw="${pw//\'/\'\'}"
        fb_isql_embedded "$work" -q <<EOF
create database '$sec' user 'SYSDBA';
create user SYSDBA password '$pw' using plugin Srp;
commit;
EOF
    fi
}

# fb_server_start WORKDIR PORT
# Starts a Super server bound to 127.0.0.1:PORT with a private security database (created embedded,
# SYSDBA password from fb_password). Connect as 127.0.0.1/PORT:WORKDIR/db/x.fdb. Stop with fb_server_stop.
fb_server_start() {
    local work="$1" port="$2" root
    work="$(cd "$work" && pwd)"
    root="$work/fbroot"
    [[ -f "$root/firebird.conf.base" ]] || { echo "fb_server_start: run fb_make_root first" >&2; return 1; }
    if [[ -f "$work/server.pid" ]] && kill -0 "$(cat "$work/server.pid")" 2>/dev/null; then
        echo "fb_server_start: already running (pid $(cat "$work/server.pid"))" >&2
        return 1
    fi
    if fb_port_open "$port"; then
        echo "fb_server_start: port $port is already in use" >&2
        return 1
    fi
    _fb_server_config "$work" "$port" || return 1
    # The pid is written from inside so it is the server's own, whatever setsid does.
    # shellcheck disable=SC2016
    setsid bash -c 'echo $$ > "$1"; shift; exec "$@"' _ "$work/server.pid" \
        env FIREBIRD="$root" FIREBIRD_LOCK="$work/lock" FIREBIRD_TMP="$work/tmp" "$FB_SERVER_BIN" \
        > "$work/server.out" 2>&1 < /dev/null &
    local i pid=""
    for ((i = 0; i < 100; i++)); do
        [[ -z "$pid" && -s "$work/server.pid" ]] && pid="$(cat "$work/server.pid")"
        if [[ -n "$pid" ]] && ! kill -0 "$pid" 2>/dev/null; then
            echo "fb_server_start: server exited; see $work/server.out and $(fb_log_path "$work")" >&2
            rm -f "$work/server.pid"
            return 1
        fi
        fb_port_open "$port" && { echo "$port" > "$work/server.port"; return 0; }
        sleep 0.1
    done
    echo "fb_server_start: port $port did not open within 10 s" >&2
    fb_server_stop "$work"
    return 1
}

# fb_service_start WORKDIR PORT [LOCALE]
# Starts the server as Debian's service does (and the service unit of Firebird's release, the
# same command): fbguard -daemon -forever as user firebird, with the
# service's bare environment (no locale) apart from the private root, so descriptors 1 and 2 of
# the server are Firebird's own files (on Debian 13 see below). WORKDIR becomes the firebird
# user's. Writes the server's pid to WORKDIR/server.pid and the guardian's to WORKDIR/guardian.pid;
# a server pid that changes means the server died and the guardian restarted it. Stop with
# fb_service_stop. Needs root. With LOCALE the service's environment also names that locale
# (LANG, and LOCPATH for the private ones), as a DBA's override of the service does.
fb_service_start() {
    local work="$1" port="$2" locale="${3:-}" root i pid=""
    work="$(cd "$work" && pwd)"
    root="$work/fbroot"
    [[ -f "$root/firebird.conf.base" ]] || { echo "fb_service_start: run fb_make_root first" >&2; return 1; }
    [[ -x "$FB_GUARD_BIN" ]] || { echo "fb_service_start: $FB_GUARD_BIN missing" >&2; return 1; }
    id firebird > /dev/null 2>&1 || { echo "fb_service_start: no user firebird" >&2; return 1; }
    if fb_port_open "$port"; then
        echo "fb_service_start: port $port is already in use" >&2
        return 1
    fi
    _fb_server_config "$work" "$port" || return 1
    chown -R firebird:firebird "$work"
    if ! setpriv --reuid=firebird --regid=firebird --init-groups test -r "$root/firebird.conf"; then
        echo "fb_service_start: user firebird cannot reach $work (a parent folder is closed to it)" >&2
        return 1
    fi
    if ! setpriv --reuid=firebird --regid=firebird --init-groups test -x "$FB_GUARD_BIN"; then
        echo "fb_service_start: user firebird cannot run $FB_GUARD_BIN" >&2
        return 1
    fi
    rm -f "$work/server.pid" "$work/guardian.pid" "$work/server.fds"
    local service=(setpriv --reuid=firebird --regid=firebird --init-groups
        env -i PATH=/usr/sbin:/usr/bin:/bin FIREBIRD="$root" FIREBIRD_LOCK="$work/lock"
        FIREBIRD_TMP="$work/tmp")
    [[ -z "$locale" ]] || service+=(LANG="$locale" LOCPATH="$LOCPATH")
    if ((FB_GUARD_STARTS_SERVER)); then
        "${service[@]}" "$FB_GUARD_BIN" -daemon -forever -pidfile "$work/server.pid" \
            < /dev/null > /dev/null 2>&1 || { echo "fb_service_start: fbguard failed" >&2; return 1; }
    else
        # Debian 13's guardian starts /usr/sbin/firebird, a wrapper that puts back the system's
        # root: the server runs on its own here, with descriptors 1 and 2 on a file that must
        # stay empty (WORKDIR/server.fds), as nothing of the module's may write there.
        # shellcheck disable=SC2016
        setsid "${service[@]}" sh -c 'echo $$ > "$1"; shift; exec "$@"' _ "$work/server.pid" \
            "$FB_SERVER_BIN" < /dev/null > "$work/server.fds" 2>&1 &
    fi
    for ((i = 0; i < 100; i++)); do
        [[ -z "$pid" && -s "$work/server.pid" ]] && pid="$(tr -dc 0-9 < "$work/server.pid")"
        if [[ -n "$pid" ]] && fb_port_open "$port"; then
            [[ -f "$work/server.fds" ]] || ps -o ppid= -p "$pid" | tr -dc 0-9 > "$work/guardian.pid"
            echo "$port" > "$work/server.port"
            return 0
        fi
        sleep 0.1
    done
    echo "fb_service_start: the server did not listen on port $port within 10 s" >&2
    fb_service_stop "$work"
    return 1
}

# fb_service_stop WORKDIR: TERM the guardian (it stops the server), wait up to 10 s, then KILL.
fb_service_stop() {
    local work="$1"
    stop_pid "$(cat "$work/guardian.pid" 2>/dev/null)"
    stop_pid "$(cat "$work/server.pid" 2>/dev/null)"
    rm -f "$work/server.pid" "$work/guardian.pid" "$work/server.port"
}

# fb_private_system_log "$@"  (call right after sourcing this file, before any Firebird runs)
# Firebird 3 always logs to $FB_SYSTEM_LOG_DIR, and a server or embedded engine run as root
# creates its log there as root:root, which Debian's service (user firebird) can no longer
# write. As root, this re-runs the calling script in a mount namespace of its own where that
# folder is a folder of the build tree, so the system's log stays as it was. Elsewhere (not
# root, no such folder, no namespaces) it does nothing.
fb_private_system_log() {
    [[ -z "${KELMAR_FB_PRIVATE_LOG:-}" && $EUID -eq 0 && -d "$FB_SYSTEM_LOG_DIR" ]] || return 0
    command -v unshare > /dev/null 2>&1 || return 0
    local log_dir="$PROJECT_ROOT/build/firebird-log"
    mkdir -p "$log_dir"
    chown firebird:firebird "$log_dir" 2>/dev/null || true
    chmod 0770 "$log_dir"
    unshare --mount --propagation private true 2> /dev/null || return 0
    export KELMAR_FB_PRIVATE_LOG="$log_dir"
    # shellcheck disable=SC2016
    exec unshare --mount --propagation private bash -c \
        'mount --bind "$1" "$2" && shift 2 && exec "$@"' _ "$log_dir" "$FB_SYSTEM_LOG_DIR" \
        bash "$(readlink -f "$0")" "$@"
}

# fb_server_stop WORKDIR  (TERM, wait up to 10 s, then KILL)
fb_server_stop() {
    local work="$1"
    [[ -f "$work/server.pid" ]] || return 0
    stop_pid "$(cat "$work/server.pid")"
    rm -f "$work/server.pid" "$work/server.port"
}

# fb_service_work_parent FOLDER: FOLDER when user firebird can enter it, else /tmp, for the
# scratch folder of a server started by fb_service_start (a build tree under /root, say, is
# closed to the service's user).
fb_service_work_parent() {
    if setpriv --reuid=firebird --regid=firebird --init-groups test -x "$1" 2> /dev/null; then
        printf '%s' "$1"
    else
        printf '/tmp'
    fi
}

# fb_start_on_free_port WORKDIR FIRST_PORT START: runs START WORKDIR PORT (fb_server_start or
# fb_service_start) on the first free one of 20 ports from FIRST_PORT; the port it listens on is
# then in WORKDIR/server.port.
fb_start_on_free_port() {
    local work="$1" port="$2" start="$3" try
    for ((try = 0; try < 20; try++, port++)); do
        fb_port_open "$port" && continue
        "$start" "$work" "$port" && return 0
    done
    return 1
}

# fb_service_still_running WORKDIR PID: fails, saying why, when the server started by
# fb_service_start as PID is gone or was restarted by its guardian (a crash), or when something
# wrote to its descriptors 1 and 2 where it runs without its guardian.
fb_service_still_running() {
    local work="$1" pid="$2" now
    now="$(tr -dc 0-9 < "$work/server.pid" 2>/dev/null || true)"
    if [[ "$now" != "$pid" ]] || ! kill -0 "$pid" 2>/dev/null; then
        echo "FAIL the server $pid is gone (now '${now}'); its log:" >&2
        cat "$(fb_log_path "$work")" >&2 2>/dev/null || true
        return 1
    fi
    if [[ -s "$work/server.fds" ]]; then
        echo "FAIL something wrote to the server's descriptors 1 and 2:" >&2
        head -c 2000 "$work/server.fds" >&2
        return 1
    fi
}

# fb_isql_remote WORKDIR [isql args...]: isql as SYSDBA with the password of the private root's
# server (fb_password); databases are named 127.0.0.1/PORT:FILE.
fb_isql_remote() {
    local work="$1" pw; shift
    pw="$(fb_password)" || return 1
    ISC_USER=SYSDBA ISC_PASSWORD="$pw" _fb_with_env "$work" "$FB_ISQL" "$@"
}
