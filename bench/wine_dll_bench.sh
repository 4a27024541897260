#!/usr/bin/env bash
# Times the 32-bit Windows DLL of this tree against the one built from an earlier commit, both
# in one process under Wine (kelmar_wine_dll_bench: the six text entry points at 64 B, 4 KiB and
# 1 MiB, the candidate's time as a ratio to the baseline's), once in each locale: ja_JP.UTF-8,
# which Wine runs in code page 932, and en_US.UTF-8, which it runs in 1252.
# The baseline is built in a temporary git worktree under build/, removed when the script ends.
# Usage: bash bench/wine_dll_bench.sh [BASE_COMMIT]   (also: bash bench/run.sh --wine-dll)
#   BASE_COMMIT: default 83da403, main before the UTF-8 vector kernels and the long-text work.
# Environment: KELMAR_WINE_BENCH_LOCALES ("ja_JP.UTF-8 en_US.UTF-8"), KELMAR_WINE_BENCH_ROUNDS
# (interleaved rounds, 31), KELMAR_WINE_BENCH_BATCH_MS (least time of a batch of calls, 2).
# Timings only: on a shared or virtual machine expect a few per cent of noise between runs.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../scripts/env.sh
source "$HERE/../scripts/env.sh"
cd "$PROJECT_ROOT"

BASE_COMMIT="$(git rev-parse --verify "${1:-83da40331ec2b6b78d02c764b36152220ebde658}^{commit}")"
read -r -a LOCALES <<< "${KELMAR_WINE_BENCH_LOCALES:-ja_JP.UTF-8 en_US.UTF-8}"
ROUNDS="${KELMAR_WINE_BENCH_ROUNDS:-31}"
BATCH_MS="${KELMAR_WINE_BENCH_BATCH_MS:-2}"

for locale in "${LOCALES[@]}"; do
    if [[ ! -d "$LOCPATH/$locale" || ! -d "$WINEPREFIX" ]]; then
        bash scripts/setup.sh
        break
    fi
done

BASE_TREE=""
finish() {
    if [[ -n "$BASE_TREE" ]]; then
        git worktree remove --force "$BASE_TREE" 2> /dev/null || true
        rm -rf "$BASE_TREE"
        git worktree prune
    fi
    end_temporary_files
}
trap finish EXIT

echo "wine-dll: the candidate, this tree ($(git rev-parse --short HEAD)$(git diff --quiet HEAD -- || echo ', with changes'))"
cmake --preset win32 -DKELMAR_BUILD_BENCHMARKS=ON > /dev/null
cmake --build --preset win32 --target fb_udf_kelmar kelmar_wine_dll_bench kelmar_bench_ib_util
BENCH_DIR=build/win32/wine-bench

echo "wine-dll: the baseline, $(git log -1 --format='%h %s' "$BASE_COMMIT")"
mkdir -p build
BASE_TREE="$(mktemp -d "$PROJECT_ROOT/build/wine-bench-base.XXXXXX")"
git worktree add --detach --quiet "$BASE_TREE" "$BASE_COMMIT"
(
    cd "$BASE_TREE"
    cmake --preset win32 -DKELMAR_BUILD_TESTS=OFF -DKELMAR_BUILD_BENCHMARKS=OFF > /dev/null
    cmake --build --preset win32 --target fb_udf_kelmar
)
# Files of their own names: one process loads both.
cp "$BASE_TREE/build/win32/bin/fb_udf_kelmar.dll" "$BENCH_DIR/fb_udf_kelmar.baseline.dll"
cp build/win32/bin/fb_udf_kelmar.dll "$BENCH_DIR/fb_udf_kelmar.candidate.dll"

echo "wine-dll: $(date -u '+%Y-%m-%d %H:%M UTC'), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs, $(run_wine wine --version)"
for locale in "${LOCALES[@]}"; do
    echo
    echo "== LC_ALL=$locale: candidate $(git rev-parse --short HEAD) / baseline $(git rev-parse --short "$BASE_COMMIT") =="
    (
        cd "$BENCH_DIR"
        LC_ALL="$locale" run_wine wine ./kelmar_wine_dll_bench.exe \
            fb_udf_kelmar.baseline.dll fb_udf_kelmar.candidate.dll "$ROUNDS" "$BATCH_MS"
    )
done
