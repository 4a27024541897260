#!/usr/bin/env bash
# The Wine runner against a stand-in Wine: a start that fails before the program runs is tried
# again, a program that ran and failed is not, what a program prints and returns comes through
# as it is, and the runner keeps none of it once it ends.
set -u
RUNNER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine_run.sh"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/wine-run-test.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
failures=0
check() {  # check WHAT EXPECTED ACTUAL
    if [[ "$2" != "$3" ]]; then echo "FAIL: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}

# The stand-in counts its starts in $WORK/starts and acts as $WORK/plan says for each start:
# "nostart" (start.exe's failure), "crash" (the program failed before its banner), "fail" (it ran
# and failed) or "pass".
cat > "$WORK/wine" <<'STANDIN'
#!/usr/bin/env bash
starts=$(( $(cat "$WORK/starts" 2>/dev/null || echo 0) + 1 ))
echo "$starts" > "$WORK/starts"
case "$(sed -n "${starts}p" "$WORK/plan")" in
    nostart) echo "ShellExecuteEx failed: internal error."; exit 1 ;;
    crash) echo "wine: Unhandled page fault"; exit 1 ;;
    fail) echo "[==========] Running 1 test"; echo "[  FAILED  ] Case.One"; exit 1 ;;
    *) echo "[==========] Running 1 test"; echo "[  PASSED  ] 1 test. args: $*"; exit 0 ;;
esac
STANDIN
chmod +x "$WORK/wine"
export WORK KELMAR_WINE_COMMAND="$WORK/wine"

run() {  # run PLAN...: the runner's status, starts and last line of output
    printf '%s\n' "$@" > "$WORK/plan"
    rm -f "$WORK/starts"
    local output status
    output="$(cd "$WORK" && bash "$RUNNER" prog.exe --flag 2>/dev/null)"
    status=$?
    echo "$status $(cat "$WORK/starts") ${output##*$'\n'}"
}

check "passes at once" "0 1 [  PASSED  ] 1 test. args: prog.exe --flag" "$(run pass)"
check "a failed start is tried again" "0 2 [  PASSED  ] 1 test. args: prog.exe --flag" "$(run nostart pass)"
check "three failed starts fail" "1 3 ShellExecuteEx failed: internal error." "$(run nostart nostart nostart pass)"
check "a program that ran and failed is not run again" "1 1 [  FAILED  ] Case.One" "$(run fail pass)"
check "a program that failed before its banner is not run again" "1 1 wine: Unhandled page fault" "$(run crash pass)"
check "a failure after a failed start is reported" "1 2 [  FAILED  ] Case.One" "$(run nostart fail pass)"

check "no output kept after the runs" "" "$(cd "$WORK" && ls wine-run.* 2>/dev/null)"

[[ $failures -eq 0 ]] && echo "wine_run: all cases passed"
exit $(( failures > 0 ))
