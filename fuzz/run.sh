#!/usr/bin/env bash
# Builds the fuzz targets (preset linux-fuzz) and runs each for a bounded time, starting from the
# seed corpus in fuzz/corpus/<family>. Prints the executions of each target; fails when a target
# finds a crash, a leak or a broken invariant (the input is kept under build/linux-fuzz/artifacts).
# Usage: fuzz/run.sh [SECONDS per target, default 20]
set -euo pipefail

# shellcheck source=SCRIPTDIR/../scripts/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/env.sh"

SECONDS_PER_TARGET="${1:-20}"
[[ "$SECONDS_PER_TARGET" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }
TARGETS=(case width utf8)
BUILD="$PROJECT_ROOT/build/linux-fuzz"

cd "$PROJECT_ROOT"
cmake --preset linux-fuzz > /dev/null
cmake --build --preset linux-fuzz --target "${TARGETS[@]/#/fuzz_}"

# Third-party suppressions only, shared with the sanitizer test runs; see the file. They match
# function names, so reports must be symbolized (llvm-symbolizer, from the setup's llvm).
command -v llvm-symbolizer > /dev/null || { echo "fuzz: llvm-symbolizer missing (run scripts/setup.sh)" >&2; exit 1; }
export LSAN_OPTIONS="suppressions=$PROJECT_ROOT/tests/sanitizers/lsan.supp"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
declare -A EXECS RESULT
for target in "${TARGETS[@]}"; do
    work="$BUILD/corpus/$target"     # new inputs go here, not into the repository
    artifacts="$BUILD/artifacts/$target"
    log="$BUILD/fuzz_$target.log"
    mkdir -p "$work" "$artifacts"
    echo "fuzz: $target for ${SECONDS_PER_TARGET}s"
    if "$BUILD/bin/fuzz_$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$work" "$PROJECT_ROOT/fuzz/corpus/$target" > "$log" 2>&1; then
        RESULT[$target]=clean
    else
        RESULT[$target]="FAILED (see $log)"
        status=1
        tail -n 40 "$log" >&2
    fi
    EXECS[$target]="$(awk '/stat::number_of_executed_units:/ { print $2 }' "$log" | tail -n1)"
done

echo
printf '%-8s %12s  %s\n' target executions result
for target in "${TARGETS[@]}"; do
    printf '%-8s %12s  %s\n' "$target" "${EXECS[$target]:-?}" "${RESULT[$target]}"
done
exit "$status"
