#!/usr/bin/env bash
# Runs a cross-built test program under Wine and reports what it reports. Now and then Wine
# fails to start a program at all: its loader hands it to start.exe, whose ShellExecuteEx fails,
# and none of the program runs. Such a start, and only such a one, is tried again (three
# tries); a program that ran, passing or failing, is never run twice. The output is passed on
# as it comes, and kept beside it in the working folder (the tests' build folder) to be read.
# Usage: wine_run.sh PROGRAM [ARGUMENTS...]   (KELMAR_WINE_COMMAND: the Wine to run, default wine)
set -u
wine_command="${KELMAR_WINE_COMMAND:-wine}"
log="$(mktemp ./wine-run.XXXXXX)" || exit 1
trap 'rm -f "$log"' EXIT
for attempt in 1 2 3; do
    "$wine_command" "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    # A program that started has printed its test banner; a failed start names ShellExecuteEx.
    if [[ $status -eq 0 || $attempt -eq 3 ]] || grep -q -F '[==========]' "$log" ||
        ! grep -q -F ShellExecuteEx "$log"; then
        exit "$status"
    fi
    echo "wine_run: Wine did not start $1 (try $attempt of 3); trying again" >&2
    sleep 1
done
