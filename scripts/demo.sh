#!/usr/bin/env bash
# Demo: sets up the machine, builds the Linux module, loads it into a scratch embedded Firebird
# database and prints what each function returns for a sample input.
# Environment: KELMAR_DEMO_LOCALE (default ja_JP.UTF-8), KELMAR_DEMO_SHARE (share to look up),
# KELMAR_DEMO_MODULE (use this module instead of building), KELMAR_KEEP=1 (keep build/demo).
set -euo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
# shellcheck source=SCRIPTDIR/firebird.sh
source "$PROJECT_ROOT/scripts/firebird.sh"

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
    if [[ "${KELMAR_KEEP:-0}" != 1 ]]; then rm -rf "$DEMO"; fi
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

# A share lookup needs a local smbd listening on 127.0.0.1:445.
SHARE_NOTE=""
if pgrep -x smbd > /dev/null 2>&1 && fb_port_open 445; then
    share="${KELMAR_DEMO_SHARE:-}"
    if [[ -z "$share" ]]; then
        share="$(testparm -s 2>/dev/null | sed -n 's/^\[\(.*\)\]$/\1/p' \
            | grep -vxE 'global|homes|printers|print\$' | head -n1 || true)"
    fi
    ROWS+=("KL_GETSHAREPATH|Kl_GetSharePath|localhost|${share:-IPC\$}")
else
    SHARE_NOTE="KL_GETSHAREPATH: share lookup skipped, no local smbd is listening on 127.0.0.1:445"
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
        RESULT[i]="(not built yet)"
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

for i in "${!ROWS[@]}"; do
    [[ -n "${RESULT[i]:-}" || -z "${ERR[i]:-}" ]] || RESULT[i]="(error: ${ERR[i]})"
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
