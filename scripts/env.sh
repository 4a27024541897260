# Sourced by the project's scripts: common environment derived from this file's location.
# shellcheck shell=bash
PROJECT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PROJECT_ROOT
export LOCPATH="$PROJECT_ROOT/build/locales"
export WINEPREFIX="$PROJECT_ROOT/build/wineprefix"
export WINEDEBUG=-all
# Temporary files of the compiler and the tools stay in the build tree; writable for all as /tmp
# is, for the programs the tests run as user firebird.
export TMPDIR="$PROJECT_ROOT/build/tmp"
mkdir -p "$TMPDIR" && chmod 1777 "$TMPDIR"

# run_wine COMMAND...: a Wine program (wine, wineboot, wineserver) without TMPDIR: Debian 13's
# Wine crashes when TMPDIR is set, whatever it names. Wine then keeps its server's folder in the
# system's one (/tmp/wine-XXXXXX/server-DEVICE-INODE of the prefix); end_temporary_files
# removes it.
run_wine() { env -u TMPDIR "$@"; }

# end_wine_server: waits for this tree's Wine server to end and removes its folder, which Wine
# keeps under /tmp whatever TMPDIR says.
end_wine_server() {
    local server folder
    command -v wineserver > /dev/null && [[ -d "$WINEPREFIX" ]] || return 0
    timeout 30 env -u TMPDIR wineserver -w 2> /dev/null || run_wine wineserver -k 2> /dev/null || true
    # shellcheck disable=SC2046,SC2183  # device and inode, as two words
    server="$(printf 'server-%s-%x' $(stat -c '%D %i' "$WINEPREFIX"))"
    for folder in /tmp/wine-*/"$server"; do
        [[ -d "$folder" && -O "$folder" ]] || continue
        rm -rf "$folder"
        rmdir "${folder%/*}" 2> /dev/null || true   # the parent when no other prefix uses it
    done
}

# end_temporary_files: the last thing the demo and the test command do. Ends this tree's Wine
# server (end_wine_server) and empties TMPDIR.
end_temporary_files() {
    end_wine_server
    find "$TMPDIR" -mindepth 1 -maxdepth 1 -exec rm -rf {} + 2> /dev/null || true
}

# stop_pid PID: TERM, wait up to 10 s for it to go, then KILL. Nothing for an empty or gone pid.
stop_pid() {
    local pid="$1" i
    [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}
