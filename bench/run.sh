#!/usr/bin/env bash
# Builds the linux preset, then runs both benchmarks: Google Benchmark of the entry points
# (ratios to the floor of one call) and the SQL benchmark in embedded Firebird (sql_bench.sh).
# Usage: bash bench/run.sh [--gbench-only|--sql-only|--sql-versions] [Google Benchmark flags...]
#        bash bench/run.sh --wine-dll [BASE_COMMIT]
#   --sql-versions: only the SQL benchmark, one after the other on this machine's Firebird and,
#   through scripts/fb4.sh, on Debian 13's Firebird 3.0 and 4.0 (needs root off Debian 13)
#   --wine-dll: only the 32-bit DLL against an earlier commit's, under Wine (wine_dll_bench.sh)
# Environment: KELMAR_BENCH_LOCALE (ja_JP.UTF-8), and sql_bench.sh's KELMAR_BENCH_ROWS/_REPEAT.
# Timings only: on a shared or virtual machine expect a few per cent of noise between runs.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../scripts/env.sh
source "$HERE/../scripts/env.sh"
cd "$PROJECT_ROOT"

run_gbench=1 run_sql=1 run_versions=0
case "${1:-}" in
    --gbench-only) run_sql=0; shift ;;
    --sql-only) run_gbench=0; shift ;;
    --sql-versions) run_gbench=0; run_versions=1; shift ;;
    --wine-dll) shift; exec bash "$HERE/wine_dll_bench.sh" "$@" ;;
esac
LOCALE="${KELMAR_BENCH_LOCALE:-ja_JP.UTF-8}"
export KELMAR_BENCH_LOCALE="$LOCALE"

if [[ ! -d "$LOCPATH/$LOCALE" ]] || ! dpkg-query -W -f='${db:Status-Abbrev}' libbenchmark-dev 2>/dev/null | grep -q '^ii'; then
    bash scripts/setup.sh
fi
cmake --preset linux > /dev/null
cmake --build --preset linux
BIN=build/linux/bin
[[ -x "$BIN/kelmar_bench" ]] || { echo "bench: $BIN/kelmar_bench was not built (KELMAR_BUILD_BENCHMARKS=OFF?)" >&2; exit 1; }

echo "bench: $(date -u '+%Y-%m-%d %H:%M UTC'), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs, LC_ALL=$LOCALE"
if ((run_gbench)); then
    echo
    echo "== Google Benchmark: entry points called directly =="
    LC_ALL="$LOCALE" "$BIN/kelmar_bench" "$@"
fi
if ((run_sql)); then
    echo
    echo "== SQL: embedded Firebird, one isql session =="
    bash bench/sql_bench.sh build/linux
fi
if ((run_versions)); then
    for version in 3.0 4.0; do
        echo
        echo "== SQL: embedded Firebird $version on Debian 13 =="
        KELMAR_FB_VERSION="$version" bash scripts/fb4.sh bash bench/sql_bench.sh build/linux
    done
fi
