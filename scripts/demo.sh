#!/usr/bin/env bash
# Demo: sets up the machine, builds the Linux module, loads it into a scratch embedded Firebird
# database and prints what each function returns for a sample input.
# The share lookup runs against a private smbd on 127.0.0.1:445 with one share, when the machine
# allows (root, port free); otherwise the reason is printed. Exits non-zero when any call fails.
# Environment: KELMAR_DEMO_LOCALE (default ja_JP.UTF-8), KELMAR_DEMO_MODULE (use this module
# instead of building), KELMAR_KEEP=1 (keep build/demo).
set -euo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
# shellcheck source=SCRIPTDIR/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"
# shellcheck source=SCRIPTDIR/smbd.sh
source "$PROJECT_ROOT/scripts/smbd.sh"

DEMO_LOCALE="${KELMAR_DEMO_LOCALE:-ja_JP.UTF-8}"
DEMO="$PROJECT_ROOT/build/demo"

bash "$PROJECT_ROOT/scripts/setup.sh"
fb_private_system_log "$@"

if [[ -n "${KELMAR_DEMO_MODULE:-}" ]]; then
    MODULE="$(cd "$(dirname "$KELMAR_DEMO_MODULE")" && pwd)/$(basename "$KELMAR_DEMO_MODULE")"
else
    (cd "$PROJECT_ROOT" && cmake --preset linux && cmake --build --preset linux)
    MODULE="$PROJECT_ROOT/build/linux/bin/fb_udf_kelmar.so"
fi
[[ -f "$MODULE" ]] || { echo "demo: module $MODULE not found" >&2; exit 1; }

cleanup() {
    smbd_stop "$DEMO/smbd"
    if [[ "${KELMAR_KEEP:-0}" != 1 ]]; then rm -rf "$DEMO"; fi
    end_temporary_files
}
trap cleanup EXIT
rm -rf "$DEMO"
mkdir -p "$DEMO"
fb_make_root "$DEMO" "$DEMO/udf"
fb_install_module "$MODULE" "$DEMO/udf"
DB="$DEMO/db/demo.fdb"
LC_ALL="$DEMO_LOCALE" fb_isql_embedded "$DEMO" -q -b -m > "$DEMO/create.out" <<EOF || { cat "$DEMO/create.out" >&2; exit 1; }
create database '$DB' user 'SYSDBA' default character set utf8;
commit;
input '$PROJECT_ROOT/sql/fb_udf_kelmar.sql';
EOF

declare -A EXPORTED
while read -r sym; do EXPORTED[$sym]=1; done < <(nm -D --defined-only "$MODULE" | awk '{ print $NF }')

# Rows: SQL function, entry point, then arguments (NULL for SQL NULL).
ROWS=(
    "KL_UPPERCASE|Kl_UpperCase|Grüße, ｶﾞ abc"
    "KL_LOWERCASE|Kl_LowerCase|GRÜSSE, ÀÉÎ ＡＢＣ"
    "KL_UPPERCASE|Kl_UpperCase|NULL"
    "KL_STRCONVUPPERWIDE|Kl_StrConvUpperWide|Grüße, ｶﾞ abc ｱｲｳ"
    "KL_STRCONVLOWERWIDE|Kl_StrConvLowerWide|ÀÉÎ ΑΒΓ ＡＢＣ"
    "KL_STRCONVWIDE|Kl_StrConvWide|abc ｶﾞ 123"
    "KL_STRCONVHALF|Kl_StrConvHalf|ａｂｃ　ガ　１２３"
)

# The share lookup asks a private smbd on 127.0.0.1:445 for its one share.
SHARE_NOTE=""
declare -A EXPECTED
SHARE_PATH="$DEMO/share/demo files"
why="$(smbd_unavailable)"
if [[ -z "$why" ]] && ! smbd_start "$DEMO/smbd" "kelmar_demo=$SHARE_PATH" 2> "$DEMO/smbd.err"; then
    why="smbd did not start ($(tail -n 1 "$DEMO/smbd.err"))"
fi
if [[ -z "$why" ]]; then
    ROWS+=("KL_GETSHAREPATH|Kl_GetSharePath|NULL|kelmar_demo")
    EXPECTED[$((${#ROWS[@]} - 1))]="'$SHARE_PATH'"
    ROWS+=("KL_GETSHAREPATH|Kl_GetSharePath|localhost|kelmar_no_such_share")
else
    SHARE_NOTE="KL_GETSHAREPATH: not shown, no private smbd: $why"
fi

hex_of() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
hex_text() {
    local h="$1" out="" i
    for ((i = 0; i < ${#h}; i += 2)); do out+="\\x${h:i:2}"; done
    printf '%b' "$out" | tr '\000-\037\177' '?'
}

join() { local sep="$1" out="$2"; shift 2; for a in "$@"; do out+="$sep$a"; done; printf '%s' "$out"; }

# All rows in one isql session: a marker row, then the result as octets (hex).
declare -a CALL RESULT ERR
sqlfile="$DEMO/demo.sql"
echo "set list on;" > "$sqlfile"
for i in "${!ROWS[@]}"; do
    IFS='|' read -r -a f <<< "${ROWS[i]}"
    args=() shown=()
    for a in "${f[@]:2}"; do
        if [[ "$a" == NULL ]]; then args+=("null"); shown+=("NULL")
        else args+=("x'$(hex_of "$a")'"); shown+=("'$a'"); fi
    done
    CALL[i]="${f[0]}($(join ', ' "${shown[@]}"))"
    if [[ -z "${EXPORTED[${f[1]}]:-}" ]]; then
        RESULT[i]="(not exported by the module)"
        continue
    fi
    echo "select 'R$i' as KROW from rdb\$database;" >> "$sqlfile"
    echo "select cast(${f[0]}($(join ', ' "${args[@]}")) as varchar(32765) character set octets) as KRESULT from rdb\$database;" >> "$sqlfile"
done
LC_ALL="$DEMO_LOCALE" fb_isql_embedded "$DEMO" -q -m -i "$sqlfile" "$DB" > "$DEMO/demo.out" 2>&1 || true
while IFS=$'\t' read -r kind id value; do
    case "$kind" in
        R) if [[ "$value" == "<null>" ]]; then RESULT[id]="NULL"; else RESULT[id]="'$(hex_text "$value")'"; fi ;;
        E) ERR[id]="${ERR[id]:-}${ERR[id]:+; }$value" ;;
    esac
done < <(awk '
    $1 == "KROW" { cur = substr($2, 2); next }
    $1 == "KRESULT" { printf "R\t%s\t%s\n", cur, $2; next }
    cur != "" && /^(Statement failed|-)/ { sub(/^-/, ""); printf "E\t%s\t%s\n", cur, $0 }
' "$DEMO/demo.out")

failed=0
for i in "${!ROWS[@]}"; do
    if [[ -n "${ERR[i]:-}" ]]; then RESULT[i]="(error: ${ERR[i]})"; fi
    [[ -n "${RESULT[i]:-}" && "${RESULT[i]}" != "("* ]] || failed=1
    if [[ -n "${EXPECTED[$i]:-}" && "${RESULT[i]:-}" != "${EXPECTED[$i]}" ]]; then
        RESULT[i]="${RESULT[i]:-} (expected ${EXPECTED[$i]})"
        failed=1
    fi
done

# Pads by display width (full-width characters take two columns).
width() { printf '%s' "$1" | LC_ALL="$DEMO_LOCALE" wc -L; }
pad() { local w; w="$(width "$1")"; printf '%s%*s' "$1" $(($2 > w ? $2 - w : 0)) ''; }
cw=4
for i in "${!ROWS[@]}"; do w="$(width "${CALL[i]}")"; ((w > cw)) && cw=$w; done
echo
echo "fb_udf_kelmar demo (module $(basename "$MODULE"), LC_ALL=$DEMO_LOCALE, UTF8 database)"
echo
printf '%s  %s\n' "$(pad call "$cw")" result
printf '%s  %s\n' "$(pad "$(printf '%*s' "$cw" '' | tr ' ' -)" "$cw")" "------"
for i in "${!ROWS[@]}"; do
    printf '%s  %s\n' "$(pad "${CALL[i]}" "$cw")" "${RESULT[i]:-(no result)}"
done
[[ -z "$SHARE_NOTE" ]] || { echo; echo "$SHARE_NOTE"; }
if ((failed)); then
    echo
    echo "demo: FAILED: a call gave an error or no result (isql output: $DEMO/demo.out)" >&2
    KELMAR_KEEP=1
    exit 1
fi
