#!/usr/bin/env bash
# SQL benchmark in embedded Firebird (3.0, or the version KELMAR_FB_VERSION names): "select sum(char_length(f(s))) from t" over ROWS rows of
# 64-byte ASCII text, in one isql session on one UTF8 database, for the module's six text
# functions, a do-nothing UDF declared the same way (kelmar_bench_copy: a fresh copy of its
# argument, the floor of any FREE_IT CSTRING function), the lower of Firebird's bundled ib_udf
# (declared from its own ib_udf.sql; Firebird 3 only, later versions ship none) and the built-in
# UPPER and LOWER. Each query runs REPEAT
# times, round robin; the median of isql's elapsed times is compared with the do-nothing UDF
# and with the built-in. When the UDR module is built, its twins of three of the functions
# (declared from fb_udr_kelmar.sql with a _UDR suffix) run beside them, and KL_UPPERCASE as UDR
# declared at four lengths, for what the declared length costs. Beside them, in the same
# session, the six UDR text routines declared as "declarations.sh --udr" declares them for the
# column's set and length, against the copying UDR (kelmar_bench_copy_udr: its argument
# unchanged) declared alike, printed as a table of their own; the 4 KiB part below has one too.
# Timings only, no test.
# Usage: sql_bench.sh BUILD_DIR   (KELMAR_BENCH_ROWS=1000000, KELMAR_BENCH_REPEAT=3,
#        KELMAR_BENCH_LOCALE=ja_JP.UTF-8, KELMAR_KEEP=1 keeps the scratch folder)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../scripts/env.sh
source "$HERE/../scripts/env.sh"
# shellcheck source=SCRIPTDIR/../scripts/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
fb_private_system_log "$@"

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD_DIR="$(cd "$1" && pwd)"
ROWS="${KELMAR_BENCH_ROWS:-1000000}"
REPEAT="${KELMAR_BENCH_REPEAT:-3}"
LOCALE="${KELMAR_BENCH_LOCALE:-ja_JP.UTF-8}"
MODULE="$BUILD_DIR/bin/fb_udf_kelmar.so"
COPY_UDF="$BUILD_DIR/bin/kelmar_bench_copy.so"
UDR_MODULE="$BUILD_DIR/bin/libfb_udr_kelmar.so"
COPY_UDR="$BUILD_DIR/bin/libkelmar_bench_copy_udr.so"
for f in "$MODULE" "$COPY_UDF"; do
    [[ -f "$f" ]] || { echo "sql bench: $f not found (build the linux preset)" >&2; exit 1; }
done
[[ ! -f "$UDR_MODULE" || -f "$COPY_UDR" ]] || { echo "sql bench: $COPY_UDR not found (build the linux preset)" >&2; exit 1; }
[[ -d "$LOCPATH/$LOCALE" ]] || { echo "sql bench: locale $LOCALE not in $LOCPATH (run scripts/setup.sh)" >&2; exit 1; }

# Firebird's own ib_udf module and its declaration script, wherever the packages put them;
# empty when this version has none.
find_fb_file() {
    local found="$FB_SYSTEM_ROOT/UDF/$1"
    [[ -f "$found" ]] || found="$(dpkg -L "firebird$FB_VERSION-server-core" "firebird$FB_VERSION-server" firebird-dev 2>/dev/null \
        | grep -m1 "/$1\$" || true)"
    [[ -f "$found" ]] && printf '%s' "$found"
    return 0
}
IB_UDF_SO="$(find_fb_file ib_udf.so)"
IB_UDF_SQL="$(find_fb_file ib_udf.sql)"
[[ "$FB_VERSION" != 3.* || ( -n "$IB_UDF_SO" && -n "$IB_UDF_SQL" ) ]] || { echo "sql bench: ib_udf of Firebird $FB_VERSION not found" >&2; exit 1; }

WORK="$(mktemp -d "$BUILD_DIR/sqlbench.XXXXXX")"
# shellcheck disable=SC2317  # reached through the EXIT trap
cleanup() {
    if [[ "${KELMAR_KEEP:-0}" == 1 ]]; then echo "sql bench: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

UDR_DECL="$WORK/declare_udr.sql"
UDR_LENGTHS=(256 1024 4096 16384)   # beside the length fb_udr_kelmar.sql declares
if [[ -f "$UDR_MODULE" ]]; then
    fb_make_root "$WORK" "$WORK/udf" "$WORK/udr"
    fb_install_module "$UDR_MODULE" "$WORK/udr"
    cp "$COPY_UDR" "$WORK/udr/"
    fb_udr_twins_sql > "$UDR_DECL"
    # The engine moves whole messages: a UDR declared to fit the column is much cheaper.
    {
        echo 'SET TERM ^ ;'
        for n in "${UDR_LENGTHS[@]}"; do
            printf 'CREATE FUNCTION KL_UPPERCASE_UDR%s (TEXT VARCHAR(%s) CHARACTER SET NONE)\n' "$n" "$n"
            printf '    RETURNS VARCHAR(%s) CHARACTER SET NONE\n' "$n"
            printf "    EXTERNAL NAME 'fb_udr_kelmar!Kl_UpperCase' ENGINE UDR^\n"
        done
        echo 'SET TERM ; ^'
        echo 'COMMIT;'
    } >> "$UDR_DECL"
else
    fb_make_root "$WORK" "$WORK/udf"
    : > "$UDR_DECL"
fi

# udr_text_routines SET CHARS SUFFIX SQL_FILE: writes to SQL_FILE the six text routines as
# "declarations.sh --udr --charset SET --chars CHARS" declares them, named KL_X<SUFFIX>, and the
# copying UDR declared alike: once for each argument and result among them (KB_COPY<SUFFIX>_1,
# _2, ...). Prints a line for each, copies first: NAME|COPY|DECLARATION, COPY being the
# routine's copying UDR and empty on a copy's own line, DECLARATION its argument and result.
udr_text_routines() {
    local set="$1" chars="$2" suffix="$3" sql="$4"
    bash "$PROJECT_ROOT/scripts/declarations.sh" --udr --charset "$set" --chars "$chars" 2> /dev/null |
        awk -v suffix="$suffix" -v sql="$sql" '
            $1 == "CREATE" && $5 ~ /^KL_/ && $5 != "KL_GETSHAREPATH" {
                name = $5; args = $0; sub(/^[^(]*/, "", args)
                getline result; sub(/^[ \t]+/, "", result)
                getline external; sub(/^[ \t]+/, "", external)
                shape = args " " result
                if (!(shape in copy)) { copy[shape] = "KB_COPY" suffix "_" (++copies); copy_shape[copies] = shape
                    copy_args[copies] = args; copy_result[copies] = result }
                routine[++routines] = name; routine_args[routines] = args
                routine_result[routines] = result; routine_external[routines] = external; routine_shape[routines] = shape
            }
            END {
                if (routines != 6) { print "sql bench: declarations.sh declared " routines " text routines, not 6" > "/dev/stderr"; exit 1 }
                print "SET TERM ^ ;" > sql
                for (i = 1; i <= copies; i++) {
                    printf "CREATE FUNCTION %s %s\n    %s\n    EXTERNAL NAME %s ENGINE UDR^\n", copy[copy_shape[i]], \
                        copy_args[i], copy_result[i], "\047kelmar_bench_copy_udr!Kb_Copy\047" > sql
                    print copy[copy_shape[i]] "||" copy_shape[i]
                }
                for (i = 1; i <= routines; i++) {
                    printf "CREATE FUNCTION %s%s %s\n    %s\n    %s\n", routine[i], suffix, routine_args[i], \
                        routine_result[i], routine_external[i] > sql
                    print routine[i] suffix "|" copy[routine_shape[i]] "|" routine_shape[i]
                }
                print "SET TERM ; ^" > sql
                print "COMMIT;" > sql
            }'
}

# The 64-byte table's routines, for its column: VARCHAR(64) in the database's UTF8.
UDR_SHORT_ROUTINES=()
if [[ -f "$UDR_MODULE" ]]; then
    udr_text_routines UTF8 64 _UDR_64B "$WORK/declare_udr_64b.sql" > "$WORK/udr_64b.routines"
    cat "$WORK/declare_udr_64b.sql" >> "$UDR_DECL"
    mapfile -t UDR_SHORT_ROUTINES < "$WORK/udr_64b.routines"
fi
fb_install_module "$MODULE" "$WORK/udf"
cp "$COPY_UDF" "$WORK/udf/"
[[ -z "$IB_UDF_SO" ]] || cp "$IB_UDF_SO" "$WORK/udf/"   # UdfAccess must allow ib_udf's folder too
# A page cache that holds the whole table, so every query reads it from memory.
printf 'DefaultDbCachePages = 65536\n' >> "$WORK/fbroot/firebird.conf"
DB="$WORK/db/bench.fdb"

# ib_udf.sql has LOWER in a comment (LOWER is built in since Firebird 2.0): take its declaration
# as it is, under another name.
IB_LOWER_DECL=""
if [[ -n "$IB_UDF_SQL" ]]; then
    IB_LOWER_DECL="$(awk '
        toupper($0) ~ /DECLARE EXTERNAL FUNCTION LOWER[ \t]*$/ { on = 1 }
        on { sub(/\*\/[ \t]*$/, ""); print }
        on && /;/ { exit }
    ' "$IB_UDF_SQL" | sed -E 's/(FUNCTION[[:space:]]+)[Ll][Oo][Ww][Ee][Rr]/\1IB_LOWER/')"
    [[ "$IB_LOWER_DECL" == *IB_UDF_lower* ]] || { echo "sql bench: no LOWER declaration in $IB_UDF_SQL" >&2; exit 1; }
fi

echo "sql bench: Firebird $FB_VERSION ($FB_ISQL), $ROWS rows of 64 bytes, $REPEAT runs each, LC_ALL=$LOCALE"
if [[ -n "$IB_LOWER_DECL" ]]; then
    echo "sql bench: ib_udf from $(dirname "$IB_UDF_SO"), its LOWER as declared in $(basename "$IB_UDF_SQL"), renamed:"
    printf '%s\n' "$IB_LOWER_DECL" | sed 's/^/    /'
fi

# The do-nothing UDF declared as sql/fb_udf_kelmar.sql declares KL_UPPERCASE.
COPY_DECL="$(awk '/^DECLARE EXTERNAL FUNCTION KL_UPPERCASE$/ { on = 1 } on { print } on && /;/ { exit }' \
    "$PROJECT_ROOT/sql/fb_udf_kelmar.sql" \
    | sed -e 's/KL_UPPERCASE/KB_COPY/' -e "s/'Kl_UpperCase'/'Kb_Copy'/" -e "s/'fb_udf_kelmar'/'kelmar_bench_copy'/")"
[[ "$COPY_DECL" == *Kb_Copy* ]] || { echo "sql bench: no KL_UPPERCASE declaration in sql/fb_udf_kelmar.sql" >&2; exit 1; }

LC_ALL=C fb_isql_embedded "$WORK" -q -b -m > "$WORK/create.out" 2>&1 <<EOF || { cat "$WORK/create.out" >&2; exit 1; }
create database '$DB' user 'SYSDBA' default character set utf8;
commit;
input '$PROJECT_ROOT/sql/fb_udf_kelmar.sql';
input '$UDR_DECL';
$COPY_DECL
$IB_LOWER_DECL
commit;
create table t (s varchar(64));
commit;
set term ^;
execute block as
  declare i integer = 0;
begin
  while (i < $ROWS) do
  begin
    insert into t values (substring(rpad(:i || ' The Quick Brown Fox Jumps Over the Lazy Dog ', 64, 'AbCd eFgH ') from 1 for 64));
    i = i + 1;
  end
end^
set term ;^
commit;
EOF

# The module's text functions by entry point (Kl_NAME, declared as KL_NAME in capitals), timed
# in both parts.
TEXT_FUNCTIONS=(UpperCase LowerCase StrConvUpperWide StrConvLowerWide StrConvWide StrConvHalf)

# The measured expressions: label, then SQL.
CASES=("KB_COPY (do-nothing UDF)|KB_COPY(s)")
for f in "${TEXT_FUNCTIONS[@]}"; do CASES+=("KL_${f^^}|KL_${f^^}(s)"); done
CASES+=("built-in UPPER|UPPER(s)" "built-in LOWER|LOWER(s)")
[[ -z "$IB_LOWER_DECL" ]] || CASES+=("ib_udf LOWER|IB_LOWER(s)")
if [[ -s "$UDR_DECL" ]]; then
    CASES+=(
        "KL_UPPERCASE_UDR|KL_UPPERCASE_UDR(s)"
        "KL_STRCONVUPPERWIDE_UDR|KL_STRCONVUPPERWIDE_UDR(s)"
        "KL_STRCONVWIDE_UDR|KL_STRCONVWIDE_UDR(s)"
    )
    for n in "${UDR_LENGTHS[@]}"; do CASES+=("KL_UPPERCASE_UDR$n (VARCHAR($n))|KL_UPPERCASE_UDR$n(s)"); done
fi
# The UDR table's cases (labels "UDR NAME"), left out of the UDF table.
for routine in "${UDR_SHORT_ROUTINES[@]}"; do CASES+=("UDR ${routine%%|*}|${routine%%|*}(s)"); done
{
    echo "set list on;"
    echo "select count(*) as WARM, min(octet_length(s)) as MINLEN, max(octet_length(s)) as MAXLEN from t;"
    for c in "${CASES[@]}"; do   # one untimed pass of each loads the modules and warms the cache
        echo "select sum(char_length(${c#*|})) as WARMUP from t;"
    done
    echo "set stats on;"
    for ((r = 1; r <= REPEAT; r++)); do
        for i in "${!CASES[@]}"; do
            echo "select 'K$i' as KCASE, sum(char_length(${CASES[i]#*|})) as KSUM from t;"
        done
    done
} > "$WORK/bench.sql"

# run_timed SQL OUT: the queries in one isql session under the benchmark's locale; stops the
# benchmark when isql reports an error.
run_timed() {
    LC_ALL="$LOCALE" LANG="$LOCALE" fb_isql_embedded "$WORK" -q -m -i "$1" "$DB" > "$2" 2>&1 || true
    if grep -qiE 'Statement failed|SQLSTATE|error' "$2"; then
        echo "sql bench: isql reported an error:" >&2
        grep -iE -A3 'Statement failed|SQLSTATE|error' "$2" | head -20 >&2
        exit 1
    fi
}

# The start of both tables' awk programs: the labels of the cases (labels=, one a line), the
# text lengths, each case's sum and timed runs from isql's output, and median(i) of case i.
TIMES_AWK='
    BEGIN { n = split(labels, label, "\n") }
    $1 == "MINLEN" || $1 == "MAXLEN" { len[$1] = $2 }
    $1 == "KCASE" { cur = substr($2, 2) + 1; next }
    $1 == "KSUM" { sum[cur] = $2; next }
    /^Elapsed time/ && cur { v = $0; sub(/.*= */, "", v); sub(/ sec.*/, "", v); t[cur, ++count[cur]] = v + 0; cur = 0 }
    function median(i,   k, j, x, m, a) {
        m = count[i]; for (k = 1; k <= m; k++) a[k] = t[i, k]
        for (k = 2; k <= m; k++) { x = a[k]; for (j = k - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
        return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
'

# The UDR table of one part, after TIMES_AWK: the cases labelled "UDR NAME", in µs a row
# (rows=), median and fastest run, each routine against its copying UDR (routines=:
# udr_text_routines' lines), with the target (target=, times the copying UDR, on the medians)
# and the declarations (declared=).
UDR_TABLE_AWK='
    function fastest(i,   k, x) { x = t[i, 1]; for (k = 2; k <= count[i]; k++) if (t[i, k] < x) x = t[i, k]; return x }
    function ratio(a, b) { return b > 0 ? a / b : 0 }
    END {
        split(routines, line, "\n")
        for (j in line) { split(line[j], f, "|"); copy_of[f[1]] = f[2]; shape[f[1]] = f[3] }
        for (i = 1; i <= n; i++) if (label[i] ~ /^UDR /) {
            name = substr(label[i], 5); order[++m] = name; total[name] = sum[i]
            us[name] = median(i) * 1e6 / rows; best[name] = fastest(i) * 1e6 / rows
        }
        if (m == 0) exit
        printf "\nUDR routines against the copying UDR declared alike (%s), µs a row:\n\n", declared
        printf "%-30s %10s %10s %15s %15s  %-20s %12s\n", "routine", "median", "fastest", "/ copying UDR", "(fastest)", "copying UDR", "sum(len)"
        for (k = 1; k <= m; k++) {
            name = order[k]; base = copy_of[name] != "" ? copy_of[name] : name
            printf "%-30s %10.2f %10.2f %14.2fx %14.2fx  %-20s %12s\n", name, us[name], best[name], \
                ratio(us[name], us[base]), ratio(best[name], best[base]), base, total[name]
        }
        printf "\n"
        for (k = 1; k <= m; k++) if (copy_of[order[k]] == "") printf "  %s %s\n", order[k], shape[order[k]]
        printf "\nTarget: every text routine <= %sx the copying UDR declared alike\n", target
        for (k = 1; k <= m; k++) { name = order[k]; base = copy_of[name]; if (base == "") continue
            printf "  %-28s %s %sx copying UDR (%.2fx)\n", name, \
                (us[name] <= target * us[base] ? "within" : "MISSES"), target, ratio(us[name], us[base])
        }
    }
'

echo "sql bench: running $(( ${#CASES[@]} * REPEAT )) timed queries in one isql session"
run_timed "$WORK/bench.sql" "$WORK/bench.out"

# Times per case, then the table.
awk -v labels="$(printf '%s\n' "${CASES[@]%%|*}")" -v repeat="$REPEAT" "$TIMES_AWK"'
    function runs(i,   k, s) { s = ""; for (k = 1; k <= count[i]; k++) s = s sprintf("%s%.3f", (k > 1 ? " " : ""), t[i, k]); return s }
    END {
        printf "sql bench: text of %s..%s bytes per row\n\n", len["MINLEN"], len["MAXLEN"]
        for (i = 1; i <= n; i++) { med[i] = median(i); if (label[i] ~ /do-nothing/) floor = med[i]
            if (label[i] == "built-in UPPER") bup = med[i]; if (label[i] == "built-in LOWER") blow = med[i]
            if (label[i] == "ib_udf LOWER") ib = med[i] }
        printf "%-38s %10s  %-26s %12s %12s %12s\n", "function", "median s", "runs (s)", "/ do-nothing", "/ built-in", "sum(len)"
        for (i = 1; i <= n; i++) {
            if (label[i] ~ /^UDR /) continue
            b = (label[i] ~ /LOWER/) ? blow : bup
            printf "%-38s %10.3f  %-26s %11.3fx %11.2fx %12s\n", label[i], med[i], runs(i), \
                (floor > 0 ? med[i] / floor : 0), (b > 0 ? med[i] / b : 0), sum[i]
        }
        printf "\n(built-in column: each against the built-in of its case, UPPER for the width pair)\n"
        printf "\nTargets: every text function <= 1.05x the do-nothing UDF and no slower than ib_udf LOWER\n"
        for (i = 1; i <= n; i++) if (label[i] ~ /^KL_/ && label[i] !~ /_UDR/) {
            printf "  %-22s %s 1.05x do-nothing (%.3fx), %s ib_udf LOWER (%.3fx)\n", label[i], \
                (med[i] <= 1.05 * floor ? "within" : "MISSES"), med[i] / floor, \
                (ib == 0 ? "no" : med[i] <= ib ? "no slower than" : "SLOWER than"), (ib > 0 ? med[i] / ib : 0)
        }
        for (i = 1; i <= n; i++) if (label[i] ~ /^KL_UPPERCASE_UDR/)
            printf "UDR: %s %s 3x the built-in UPPER (%.2fx)\n", label[i], \
                (med[i] <= 3 * bup ? "within" : "MISSES"), med[i] / bup
    }
' "$WORK/bench.out"
if ((${#UDR_SHORT_ROUTINES[@]})); then
    awk -v labels="$(printf '%s\n' "${CASES[@]%%|*}")" -v rows="$ROWS" -v target=1.05 \
        -v routines="$(printf '%s\n' "${UDR_SHORT_ROUTINES[@]}")" \
        -v declared="declarations.sh --udr --charset UTF8 --chars 64, as the column" \
        "$TIMES_AWK$UDR_TABLE_AWK" "$WORK/bench.out"
fi

# 4 KiB of mixed text: LONG_ROWS rows of 4096 bytes of Japanese, accented Latin and ASCII text
# in the same database, every text function declared CSTRING(8000) -> CSTRING(32000)
# CHARACTER SET NONE (names ending in _4K), against the copying UDF declared the same way and the
# built-in UPPER, in one isql session; median of REPEAT runs, in µs a row. The column holds text
# of the locale's code page: all of it in UTF8, its Latin part in WIN1252 (a .CP1252 locale),
# its Japanese part in SJIS_0208 (a .WINDOWS-31J locale). The UDR table of this part declares
# the routines and their copying UDR in that set for the column's 4096 characters.
# KELMAR_BENCH_LONG_ROWS=20000 (0 leaves this part out).
LONG_ROWS="${KELMAR_BENCH_LONG_ROWS:-20000}"
case "$LOCALE" in
    *.CP1252) LONG_SET=WIN1252 LONG_PIECE='été ÉTÉ Straße «Ça» The Quick fox, 0123 ' ;;
    *.WINDOWS-31J) LONG_SET=SJIS_0208 LONG_PIECE='日本語の テキスト ｶﾞｲﾄﾞ ガイド ＡＢＣ１ The Quick fox, 0123 ' ;;
    *) LONG_SET=UTF8 LONG_PIECE='日本語の テキスト ｶﾞｲﾄﾞ été ÉTÉ Straße ガイド ＡＢＣ１ «Ça» The Quick fox, 0123 ' ;;
esac
if ((LONG_ROWS > 0)); then
    LONG_CASES=("KB_COPY_4K (copying UDF)|KB_COPY_4K(s)|Kb_Copy|kelmar_bench_copy")
    for f in "${TEXT_FUNCTIONS[@]}"; do
        name="KL_${f^^}_4K"
        LONG_CASES+=("$name|$name(s)|Kl_$f|fb_udf_kelmar")
    done
    LONG_CASES+=("built-in UPPER|UPPER(s)||")
    # The UDR routines for the column: VARCHAR(4096) in its set.
    UDR_LONG_ROUTINES=()
    if [[ -f "$UDR_MODULE" ]]; then
        udr_text_routines "$LONG_SET" 4096 _UDR_4K "$WORK/declare_udr_4k.sql" > "$WORK/udr_4k.routines"
        mapfile -t UDR_LONG_ROUTINES < "$WORK/udr_4k.routines"
    else
        : > "$WORK/declare_udr_4k.sql"
    fi
    for routine in "${UDR_LONG_ROUTINES[@]}"; do LONG_CASES+=("UDR ${routine%%|*}|${routine%%|*}(s)||"); done
    {
        for c in "${LONG_CASES[@]}"; do
            IFS='|' read -r _ call entry module <<< "$c"
            [[ -n "$entry" ]] || continue
            printf "DECLARE EXTERNAL FUNCTION %s CSTRING(8000) CHARACTER SET NONE\n" "${call%(s)}"
            printf "    RETURNS CSTRING(32000) CHARACTER SET NONE FREE_IT\n"
            printf "    ENTRY_POINT '%s' MODULE_NAME '%s';\n" "$entry" "$module"
        done
        cat "$WORK/declare_udr_4k.sql"
        cat <<EOSQL
commit;
create table t4k (s varchar(4096) character set $LONG_SET);
commit;
set term ^;
execute block as
  declare i integer = 0;
  declare piece varchar(200) character set $LONG_SET = '$LONG_PIECE';
  declare body varchar(4096) character set $LONG_SET = '';
  declare s varchar(4096) character set $LONG_SET;
begin
  while (octet_length(body) + octet_length(piece) <= 4096 - 8) do body = body || piece;
  while (i < $LONG_ROWS) do
  begin
    s = i || ' ' || body;
    insert into t4k values (rpad(:s, char_length(:s) + 4096 - octet_length(:s), 'x'));
    i = i + 1;
  end
end^
set term ;^
commit;
EOSQL
    } > "$WORK/create_4k.sql"
    LC_ALL=C fb_isql_embedded "$WORK" -q -b -m -ch UTF8 -i "$WORK/create_4k.sql" "$DB" > "$WORK/create_4k.out" 2>&1 ||
        { cat "$WORK/create_4k.out" >&2; exit 1; }
    {
        echo "set list on;"
        echo "select count(*) as WARM, min(octet_length(s)) as MINLEN, max(octet_length(s)) as MAXLEN from t4k;"
        for c in "${LONG_CASES[@]}"; do
            IFS='|' read -r _ call _ _ <<< "$c"
            echo "select sum(char_length($call)) as WARMUP from t4k;"
        done
        echo "set stats on;"
        for ((r = 1; r <= REPEAT; r++)); do
            for i in "${!LONG_CASES[@]}"; do
                IFS='|' read -r _ call _ _ <<< "${LONG_CASES[i]}"
                echo "select 'K$i' as KCASE, sum(char_length($call)) as KSUM from t4k;"
            done
        done
    } > "$WORK/bench_4k.sql"
    echo
    echo "sql bench: $LONG_ROWS rows of 4 KiB mixed text in $LONG_SET, $REPEAT runs each, LC_ALL=$LOCALE"
    run_timed "$WORK/bench_4k.sql" "$WORK/bench_4k.out"
    awk -v labels="$(printf '%s\n' "${LONG_CASES[@]%%|*}")" -v rows="$LONG_ROWS" "$TIMES_AWK"'
        END {
            printf "sql bench: text of %s..%s bytes per row\n\n", len["MINLEN"], len["MAXLEN"]
            for (i = 1; i <= n; i++) { us[i] = median(i) * 1e6 / rows
                if (label[i] ~ /copying/) copy = us[i]; if (label[i] == "built-in UPPER") bup = us[i] }
            printf "%-28s %10s %12s %12s %12s\n", "function", "µs/row", "/ copying", "/ UPPER", "sum(len)"
            for (i = 1; i <= n; i++) if (label[i] !~ /^UDR /)
                printf "%-28s %10.2f %11.2fx %11.2fx %12s\n", label[i], us[i], \
                    (copy > 0 ? us[i] / copy : 0), (bup > 0 ? us[i] / bup : 0), sum[i]
            printf "\nTargets: every text function <= 1.3x the copying UDF and faster than the built-in UPPER\n"
            for (i = 1; i <= n; i++) if (label[i] ~ /^KL_/)
                printf "  %-22s %s 1.3x copying (%.2fx), %s UPPER (%.2fx)\n", label[i], \
                    (us[i] <= 1.3 * copy ? "within" : "MISSES"), us[i] / copy, \
                    (us[i] < bup ? "faster than" : "NOT faster than"), us[i] / bup
        }
    ' "$WORK/bench_4k.out"
    if ((${#UDR_LONG_ROUTINES[@]})); then
        awk -v labels="$(printf '%s\n' "${LONG_CASES[@]%%|*}")" -v rows="$LONG_ROWS" -v target=1.3 \
            -v routines="$(printf '%s\n' "${UDR_LONG_ROUTINES[@]}")" \
            -v declared="declarations.sh --udr --charset $LONG_SET --chars 4096, as the column" \
            "$TIMES_AWK$UDR_TABLE_AWK" "$WORK/bench_4k.out"
    fi
fi
