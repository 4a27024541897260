# Sourced by the project's scripts: common environment derived from this file's location.
# shellcheck shell=bash
PROJECT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PROJECT_ROOT
export LOCPATH="$PROJECT_ROOT/build/locales"
export WINEPREFIX="$PROJECT_ROOT/build/wineprefix"
export WINEDEBUG=-all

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
