# Sourced by the project's scripts: common environment derived from this file's location.
# shellcheck shell=bash
PROJECT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PROJECT_ROOT
export LOCPATH="$PROJECT_ROOT/build/locales"
export WINEPREFIX="$PROJECT_ROOT/build/wineprefix"
export WINEDEBUG=-all
