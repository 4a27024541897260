#!/usr/bin/env bash
# Records how the Windows text services behave, running a small probe under Wine:
#  - tests/data/windows_unit_mappings.txt: case and width of every UTF-16 unit;
#  - tests/data/windows_code_pages.tar.xz: every byte, valid byte pair and BMP unit of each
#    Windows ANSI code page (874, 932, 936, 949, 950, 1250-1258), as the code page reads and writes them;
#    with the six text functions of the 32-bit DLL (build/win32) on generated valid text in each;
#  - src/linux/windows_code_pages.inc: where those conversions differ from ICU's converters,
#    which the Linux layer applies.
# The unit tests hold the Linux layer to the records. Run again after a Wine or ICU upgrade and
# review the difference.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/env.sh"
work="$PROJECT_ROOT/build/wine-reference"
mkdir -p "$work"
i686-w64-mingw32-gcc -O1 -Wall -static -o "$work/probe.exe" "$here/wine_probe.c" -luser32
wine_version=$(run_wine wine --version)
out="$PROJECT_ROOT/tests/data/windows_unit_mappings.txt"
{
  echo "# Windows text services as $wine_version implements them; every line a unit that changes."
  echo "# WF/WH unit [units]: LCMapStringW LCMAP_FULLWIDTH/LCMAP_HALFWIDTH of one unit."
  echo "# U/L unit unit: CharUpperBuffW/CharLowerBuffW. SU/SL: the same for a surrogate pair."
  LC_ALL=en_US.UTF-8 run_wine wine "$work/probe.exe" widthfull casewfull casesupp | tr -d '\r' |
    grep -E '^(WF|WH|U|L|SU|SL) ' |
    sed -E 's/^(S[UL]) ([0-9A-F]+) \[.*\] -> \[([0-9A-F]+) ([0-9A-F]+)\]$/\1 \2 \3 \4/'
} > "$out"
echo "wrote $out ($(wc -l < "$out") lines)"

# shellcheck disable=SC2046
g++ -std=c++17 -O2 -Wall -o "$work/code_page_tables" "$here/code_page_tables.cpp" \
  $(pkg-config --cflags --libs icu-uc)
LC_ALL=en_US.UTF-8 run_wine wine "$work/probe.exe" cptables | tr -d '\r' > "$work/cptables.txt"
"$work/code_page_tables" "$work/cptables.txt" "$work/windows_code_pages.txt" \
  "$PROJECT_ROOT/src/linux/windows_code_pages.inc" "$wine_version, ICU $(pkg-config --modversion icu-uc)"

# The DLL on a generated corpus, in a Wine locale per code page.
if [[ ! -f "$PROJECT_ROOT/build/win32/bin/fb_udf_kelmar.dll" ]]; then
  (cd "$PROJECT_ROOT" && cmake --preset win32 > /dev/null && cmake --build --preset win32 > /dev/null)
fi
i686-w64-mingw32-gcc -O1 -Wall -static -o "$work/corpus_probe.exe" "$here/corpus_probe.c" -luser32
dll=$(run_wine winepath -w "$PROJECT_ROOT/build/win32/bin/fb_udf_kelmar.dll")
{
  echo "# The six text functions of the 32-bit DLL under $wine_version, per Windows ANSI code page:"
  echo "# T page input upper lower upperwide lowerwide wide half (hex; -: the input; =: empty)."
  for locale in th_TH ja_JP zh_CN ko_KR zh_TW pl_PL ru_RU en_US el_GR tr_TR he_IL ar_SA lt_LT vi_VN; do
    LC_ALL=$locale.UTF-8 run_wine wine "$work/corpus_probe.exe" "$dll" 200 | tr -d '\r'
  done
} > "$work/windows_code_page_corpus.txt"
archive="$PROJECT_ROOT/tests/data/windows_code_pages.tar.xz"
tar -C "$work" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cJf "$archive" \
  windows_code_pages.txt windows_code_page_corpus.txt
echo "wrote $archive and src/linux/windows_code_pages.inc"
