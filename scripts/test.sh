#!/usr/bin/env bash
# All tests, from a fresh clone as root: setup, then for each preset (linux, win32, win64 under
# Wine, linux-asan, linux-tsan) configure, build and ctest; the install rules into a scratch
# DESTDIR; the Firebird 4.0 stage (scripts/fb4.sh: a Debian 13 build, its tests on Firebird 4.0);
# the Firebird 5.0 stage (scripts/fb5.sh: the SQL tests on Firebird 5.0 from its release tarball,
# skipped when there is none); the release archive and the Debian packages (each set checked on a
# fresh root of its release); the fuzz targets for a bounded time. Every step runs even when
# an earlier one failed; a summary follows and the exit status is 1 if any step failed. A step
# that exits 77 was skipped (fb5 without a Firebird 5 tarball): the summary says so.
# Usage: scripts/test.sh [STEP...]   steps: linux win32 win64 linux-asan linux-tsan install
#                                    fb4 fb5 release fuzz (default: all)
# Environment: KELMAR_FUZZ_SECONDS (per fuzz target, default 20), KELMAR_CTEST_ARGS (more ctest
# arguments for every preset, fb4 and fb5, e.g. "-E share"), KELMAR_FB5_TARBALL (see fb5.sh).
set -uo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
# shellcheck source=SCRIPTDIR/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
cd "$PROJECT_ROOT" || exit 1

ALL_STEPS=(linux win32 win64 linux-asan linux-tsan install fb4 fb5 release fuzz)
if [[ $# -gt 0 ]]; then STEPS=("$@"); else STEPS=("${ALL_STEPS[@]}"); fi
FUZZ_SECONDS="${KELMAR_FUZZ_SECONDS:-20}"
read -r -a CTEST_ARGS <<< "${KELMAR_CTEST_ARGS:-}"

declare -a SUMMARY
failed=0
record() {  # record NAME STATUS SECONDS
    SUMMARY+=("$(printf '%-12s %-7s %5ss' "$1" "$2" "$3")")
    [[ "$2" == ok || "$2" == skipped ]] || failed=1
}

run_step() {  # run_step NAME COMMAND...
    local name="$1" start status
    shift
    echo
    echo "=== $name"
    start=$SECONDS
    "$@"
    case $? in
        0) status=ok ;;
        77) status=skipped ;;
        *) status=FAILED ;;
    esac
    record "$name" "$status" $((SECONDS - start))
    [[ "$status" != FAILED ]]
}

preset_step() {
    cmake --preset "$1" && cmake --build --preset "$1" && ctest --preset "$1" "${CTEST_ARGS[@]}"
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
                    run_step install bash scripts/install_check.sh build/linux
                else
                    record install FAILED 0
                fi
                ;;
            fb4) run_step fb4 bash scripts/fb4.sh ;;
            fb5) run_step fb5 bash scripts/fb5.sh ;;
            release) run_step release bash scripts/release.sh ;;
            fuzz) run_step fuzz bash fuzz/run.sh "$FUZZ_SECONDS" ;;
            *) echo "unknown step $step (steps: ${ALL_STEPS[*]})" >&2; record "$step" FAILED 0 ;;
        esac
    done
fi

end_temporary_files
echo
echo "=== summary"
printf '%s\n' "${SUMMARY[@]}"
if [[ $failed -ne 0 ]]; then
    echo "test: FAILED"
    exit 1
fi
echo "test: all passed"
