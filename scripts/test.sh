#!/usr/bin/env bash
# All tests, from a fresh clone as root: setup, then for each preset (linux, win32, win64 under
# Wine, linux-asan, linux-tsan) configure, build and ctest; the install rules into a scratch
# DESTDIR; the release archive; the fuzz targets for a bounded time. Every step runs even when
# an earlier one failed; a summary follows and the exit status is 1 if any step failed.
# Usage: scripts/test.sh [STEP...]   steps: linux win32 win64 linux-asan linux-tsan install
#                                    release fuzz (default: all)
# Environment: KELMAR_FUZZ_SECONDS (per fuzz target, default 20).
set -uo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
# shellcheck source=SCRIPTDIR/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
cd "$PROJECT_ROOT" || exit 1

ALL_STEPS=(linux win32 win64 linux-asan linux-tsan install release fuzz)
if [[ $# -gt 0 ]]; then STEPS=("$@"); else STEPS=("${ALL_STEPS[@]}"); fi
FUZZ_SECONDS="${KELMAR_FUZZ_SECONDS:-20}"

declare -a SUMMARY
failed=0
record() {  # record NAME STATUS SECONDS
    SUMMARY+=("$(printf '%-12s %-6s %5ss' "$1" "$2" "$3")")
    [[ "$2" == ok ]] || failed=1
}

run_step() {  # run_step NAME COMMAND...
    local name="$1" start status
    shift
    echo
    echo "=== $name"
    start=$SECONDS
    if "$@"; then status=ok; else status=FAILED; fi
    record "$name" "$status" $((SECONDS - start))
    [[ "$status" == ok ]]
}

preset_step() {
    cmake --preset "$1" && cmake --build --preset "$1" && ctest --preset "$1"
}

install_step() {
    local dest="$PROJECT_ROOT/build/install-check" cache=build/linux/CMakeCache.txt udf prefix
    rm -rf "$dest"
    DESTDIR="$dest" cmake --install build/linux || return 1
    udf="$(sed -n 's/^KELMAR_UDF_INSTALL_DIR:PATH=//p' "$cache")"
    prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$cache")"
    [[ "$udf" == /* ]] || udf="$prefix/$udf"
    ls -l "$dest$udf/fb_udf_kelmar.so" "$dest$udf/kelmar_share_lookup" "$dest$prefix/share/fb_udf_kelmar/fb_udf_kelmar.sql"
}

if ! run_step setup bash scripts/setup.sh; then
    echo "setup failed: nothing else can run" >&2
else
    # Once Firebird is installed, every test runs where its log folder is the build tree's.
    fb_private_system_log "$@"
    for step in "${STEPS[@]}"; do
        case "$step" in
            linux|win32|win64|linux-asan|linux-tsan) run_step "$step" preset_step "$step" ;;
            install)
                if [[ -f build/linux/CMakeCache.txt ]] || preset_step linux; then
                    run_step install install_step
                else
                    record install FAILED 0
                fi
                ;;
            release) run_step release bash scripts/release.sh ;;
            fuzz) run_step fuzz bash fuzz/run.sh "$FUZZ_SECONDS" ;;
            *) echo "unknown step $step (steps: ${ALL_STEPS[*]})" >&2; record "$step" FAILED 0 ;;
        esac
    done
fi

echo
echo "=== summary"
printf '%s\n' "${SUMMARY[@]}"
if [[ $failed -ne 0 ]]; then
    echo "test: FAILED"
    exit 1
fi
echo "test: all passed"
