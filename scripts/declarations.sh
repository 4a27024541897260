#!/usr/bin/env bash
# Writes the SQL that declares the module's functions in a database, to standard output: the
# legacy UDF declarations (fb_udf_kelmar) or, with --udr, the UDR routines (fb_udr_kelmar), or
# with --drop the script that removes them. sql/ holds its output for the defaults.
#
# Usage: declarations.sh [--udr] [--drop] [--charset SET] [--chars N]
#        declarations.sh --write DIR [--charset SET] [--chars N]
#        declarations.sh --list-charsets
#   --charset SET  the character set of every argument and result. The UDF works in the
#                  server's code page: NONE (its default) or OCTETS pass bytes through
#                  unchanged, any other Firebird set is converted into and out of by the server,
#                  and must be the server's code page. The UDR works in the code page of the
#                  set its arguments and result have: without --charset they name none and take
#                  the database's default character set, so one script serves a database of
#                  any set; with it they have SET wherever the script runs
#   --chars N      the longest text argument, in characters of SET (bytes for NONE and
#                  OCTETS); default: the longest for which a row of all seven results fits a
#                  Firebird record (for the UDR without --charset: in a set of 4 bytes a
#                  character)
#   --write DIR    writes all four scripts into DIR under the names of those in sql/
#   --list-charsets prints each set's name, bytes a character and how Firebird checks lengths
# UDF and UDR declarations made with the same options, --charset included, take the same
# arguments and results.
set -euo pipefail

# Firebird's character sets: the largest character in bytes (RDB$CHARACTER_SETS), and how
# Firebird checks a value against a declared length: in characters, or only in bytes (length
# times bytes a character), which lets more characters through when they are short ones.
CHARSETS="
NONE 1 bytes  OCTETS 1 bytes  ASCII 1 chars  UNICODE_FSS 3 bytes  UTF8 4 chars
SJIS_0208 2 bytes  EUCJ_0208 2 bytes  CP943C 2 chars  BIG_5 2 bytes  GB_2312 2 bytes
GBK 2 chars  KSC_5601 2 bytes  GB18030 4 chars
DOS437 1 chars  DOS737 1 chars  DOS775 1 chars  DOS850 1 chars  DOS852 1 chars
DOS857 1 chars  DOS858 1 chars  DOS860 1 chars  DOS861 1 chars  DOS862 1 chars
DOS863 1 chars  DOS864 1 chars  DOS865 1 chars  DOS866 1 chars  DOS869 1 chars
WIN1250 1 chars  WIN1251 1 chars  WIN1252 1 chars  WIN1253 1 chars  WIN1254 1 chars
WIN1255 1 chars  WIN1256 1 chars  WIN1257 1 chars  WIN1258 1 chars
ISO8859_1 1 chars  ISO8859_2 1 chars  ISO8859_3 1 chars  ISO8859_4 1 chars
ISO8859_5 1 chars  ISO8859_6 1 chars  ISO8859_7 1 chars  ISO8859_8 1 chars
ISO8859_9 1 chars  ISO8859_13 1 chars  KOI8R 1 chars  KOI8U 1 chars  CYRL 1 chars
NEXT 1 chars  TIS620 1 chars
"

# One row per function, in declaration order: SQL name | entry point | arguments | largest
# growth of the result per byte, in any code page a server may run in | per character, in the
# same code page | comment. An argument NAME takes the longest text; NAME:N and a growth =N are
# fixed lengths. Where Firebird checks lengths in characters (and the code page is the set's
# encoding) an argument holds at most that many characters and the growth per character bounds
# the result; where it checks bytes (NONE, OCTETS and some multi-byte sets) an argument holds up
# to length times bytes a character of any text, and the growth per byte bounds it. Through
# UTF-16 no character of the result takes more than 4 bytes and there are never more characters
# than argument bytes (a character splits in two only from 2 bytes or more), so 4 bytes a byte
# bounds every code page: GB18030 reaches it, with its 4-byte replacement character (84 31 A4 37)
# for every byte that is not valid text and 4-byte forms of characters that take 2 in the
# argument (a voiced kana's half-width pair, Latin letters outside GBK).
FUNCTIONS=(
    "KL_UPPERCASE|Kl_UpperCase|TEXT|1|1|Byte-wise case mapping; the length does not change."
    "KL_LOWERCASE|Kl_LowerCase|TEXT|1|1|"
    "KL_STRCONVUPPERWIDE|Kl_StrConvUpperWide|TEXT|4|1|Case mapping through UTF-16: as many characters; up to 4 bytes for each byte of the argument."
    "KL_STRCONVLOWERWIDE|Kl_StrConvLowerWide|TEXT|4|1|"
    "KL_STRCONVWIDE|Kl_StrConvWide|TEXT|4|1|Full width: no more characters; up to 4 bytes for each byte of the argument."
    "KL_STRCONVHALF|Kl_StrConvHalf|TEXT|4|2|Half width: up to twice the characters (a voiced kana splits in two); up to 4 bytes for each byte of the argument."
    "KL_GETSHAREPATH|Kl_GetSharePath|SERVER:255,SHARE:255|=1024|=1024|Local path of a share: KL_GETSHAREPATH(server, share)."
)

# Firebird's limits: a VARCHAR holds 32765 bytes (a CSTRING 32767, but UDF and UDR
# declarations take the same lengths, so the smaller one counts for both); a record, such as a
# view's row, 65535 bytes.
MAX_STRING_BYTES=32765
MAX_RECORD_BYTES=65535

die() { echo "declarations.sh: $*" >&2; exit 2; }

udr=0 drop=0 charset="" chars="" write_dir=""
all_options=("$@")
while (($#)); do
    case "$1" in
        --write) (($# > 1)) || die "--write needs a folder"; write_dir="$2"; shift ;;
        --udr) udr=1 ;;
        --drop) drop=1 ;;
        --charset) (($# > 1)) || die "--charset needs a value"; charset="${2^^}"; shift ;;
        --chars) (($# > 1)) || die "--chars needs a value"; chars="$2"; shift ;;
        --list-charsets)
            # shellcheck disable=SC2086  # the table splits into its fields
            printf '%s %s %s\n' $CHARSETS
            exit 0 ;;
        -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
    shift
done

if [[ -n "$write_dir" ]]; then
    # The other options as given, for each of the four scripts.
    options=()
    for ((i = 0; i < ${#all_options[@]}; i++)); do
        if [[ "${all_options[i]}" == --write ]]; then i=$((i + 1)); else options+=("${all_options[i]}"); fi
    done
    mkdir -p "$write_dir"
    self="${BASH_SOURCE[0]}"
    bash "$self" "${options[@]}" > "$write_dir/fb_udf_kelmar.sql"
    bash "$self" "${options[@]}" --drop > "$write_dir/fb_udf_kelmar_drop.sql"
    bash "$self" "${options[@]}" --udr 2> /dev/null > "$write_dir/fb_udr_kelmar.sql"
    bash "$self" "${options[@]}" --udr --drop > "$write_dir/fb_udr_kelmar_drop.sql"
    exit 0
fi

# Without --charset the UDF declares NONE, and the UDR declares no set at all: its arguments and
# result take the database's default set, so the lengths must fit the widest set (4 bytes a
# character) and the growth of any, which the growth per byte bounds (never below the growth per
# character).
any_set=0
if [[ -z "$charset" ]]; then
    if ((udr)); then any_set=1; else charset=NONE; fi
fi
bytes_per_char="" checked_in=""
if ((any_set)); then
    bytes_per_char=4 checked_in=bytes
else
    # shellcheck disable=SC2086
    set -- $CHARSETS
    while (($#)); do
        [[ "$1" == "$charset" ]] && bytes_per_char="$2" checked_in="$3"
        shift 3
    done
fi
[[ -n "$bytes_per_char" ]] || die "unknown character set $charset (--list-charsets lists them)"
if [[ "$checked_in" == bytes ]]; then growth_field=4; else growth_field=5; fi
if [[ "$charset" == NONE || "$charset" == OCTETS ]]; then unit=bytes; else unit=characters; fi
# What each argument and result says of its set.
set_clause="" set_name="the database's set"
((any_set)) || set_clause=" CHARACTER SET $charset" set_name="$charset"
# The most characters of the set that fit a string.
max_units=$((MAX_STRING_BYTES / bytes_per_char))

# field ROW INDEX: one field (1-based) of a table row.
field() {
    local IFS='|' f
    read -r -a f <<< "$1|"
    printf '%s' "${f[$2 - 1]}"
}

# Lengths of one function for the longest text N, into ARG_LEN (longest text argument) and
# RESULT_LEN, in characters (bytes for NONE and OCTETS); CLAMPED=1 when N does not fit.
function_lengths() {
    local row="$1" n="$2" growth num den limit
    growth="$(field "$row" "$growth_field")"
    CLAMPED=0
    if [[ "$growth" == =* ]]; then
        ARG_LEN="" RESULT_LEN="${growth#=}"
        return
    fi
    num="${growth%/*}" den=1
    [[ "$growth" == */* ]] && den="${growth#*/}"
    # The longest argument whose result still fits: ceil(num * A / den) <= max_units.
    limit=$((max_units * den / num))
    ((limit > max_units)) && limit=$max_units
    ARG_LEN="$n"
    if ((n > limit)); then ARG_LEN="$limit" CLAMPED=1; fi
    RESULT_LEN=$(((num * ARG_LEN + den - 1) / den))
}

# The bytes of a record holding every function's result, as a view's row of them: 4 bytes of
# null flags, then each VARCHAR's length word and bytes, aligned to 2.
record_bytes() {
    local n="$1" row total=4 size
    for row in "${FUNCTIONS[@]}"; do
        function_lengths "$row" "$n"
        size=$((RESULT_LEN * bytes_per_char + 2))
        total=$((total + size + size % 2))
    done
    printf '%s' "$total"
}

if [[ -z "$chars" ]]; then
    # The longest text for which a row of all seven results fits a record.
    low=1 high=$max_units
    while ((low < high)); do
        mid=$(((low + high + 1) / 2))
        if (($(record_bytes "$mid") <= MAX_RECORD_BYTES)); then low=$mid; else high=$((mid - 1)); fi
    done
    chars=$low
fi
[[ "$chars" =~ ^[1-9][0-9]{0,5}$ ]] || die "--chars takes a whole number of at least 1"
record="$(record_bytes "$chars")"

options="--chars $chars"
((any_set)) || options="--charset $charset $options"
((udr)) && options="--udr $options"

drop_script() {
    local row
    if ((udr)); then
        echo "/* fb_udr_kelmar: removes the functions made by fb_udr_kelmar.sql. */"
    else
        echo "/* fb_udf_kelmar: removes the declarations made by fb_udf_kelmar.sql. */"
    fi
    for row in "${FUNCTIONS[@]}"; do
        if ((udr)); then echo "DROP FUNCTION $(field "$row" 1);"; else echo "DROP EXTERNAL FUNCTION $(field "$row" 1);"; fi
    done
    echo "COMMIT;"
}

# Prints its arguments as one paragraph of a block comment, wrapped.
paragraph() {
    printf '%s\n' "$*" | fold -s -w 92 | sed -E 's/ +$//; s/^/ * /'
}

# The header's paragraphs on the character set and the lengths.
charset_note() {
    if ((any_set)); then
        paragraph "Character set: no argument or result names one, so each takes the database's" \
            "default character set when this script runs, and the functions read and write text in" \
            "the code page of that set, whatever the server's locale: UTF8 as UTF-8, WIN1250 to" \
            "WIN1258 as code pages 1250 to 1258, SJIS_0208 as 932, GBK as 936, KSC_5601 as 949," \
            "BIG_5 as 950, and so on; NONE and OCTETS in the server's code page (its LC_CTYPE" \
            "locale on Linux, the ANSI code page on Windows), as the UDF. Run it unchanged in a" \
            "database of any character set. Firebird converts text of another set into the" \
            "database's on the way in. In a database whose set has no Windows code page (NEXT," \
            "CYRL) every call fails with an error naming the function and the set."
    elif ((udr)) && [[ "$unit" == bytes ]]; then
        paragraph "Character set: every argument and result says CHARACTER SET $charset, so the" \
            "bytes of a value pass through unchanged in both directions, and the functions read" \
            "and write them in the code page of the server process (its LC_CTYPE locale on Linux," \
            "the ANSI code page on Windows), as the UDF. Without --charset the script declares no" \
            "set and serves a database of any set (README: \"Which character set to declare\")."
    elif ((udr)); then
        paragraph "Character set: every argument and result says CHARACTER SET $charset. Firebird" \
            "converts each argument into $charset and reads each result as $charset, and the" \
            "functions read and write text in the code page of $charset whatever the server's" \
            "locale. Without --charset the script declares no set and serves a database of any" \
            "set (README: \"Which character set to declare\")."
    elif [[ "$unit" == bytes ]]; then
        paragraph "Character set: every argument and result says CHARACTER SET $charset, so the" \
            "bytes of a value pass through unchanged in both directions, and the functions read" \
            "and write them in the code page of the server process (its LC_CTYPE locale on Linux," \
            "the ANSI code page on Windows). This serves the databases whose text is in that code" \
            "page: those of its character set (UTF8 under a UTF-8 or C locale, WIN1252 under a" \
            "1252 one) and NONE or OCTETS ones holding text in it. A database in any other set," \
            "or several sets on one server, needs the UDR routines of fb_udr_kelmar.sql, which" \
            "follow each database's set (README: \"Which character set to declare\")."
    else
        paragraph "Character set: every argument and result says CHARACTER SET $charset. Firebird" \
            "converts each argument into $charset and reads each result as $charset, so the code" \
            "page the functions read and write, that of the server process (its LC_CTYPE locale" \
            "on Linux, the ANSI code page on Windows), must be the encoding of $charset. For any" \
            "other server, the UDR routines follow the database's set (README: \"Which character" \
            "set to declare\")."
    fi
}

lengths_note() {
    local row clamped="" text
    for row in "${FUNCTIONS[@]}"; do
        function_lengths "$row" "$chars"
        ((CLAMPED)) && clamped+="${clamped:+, }$(field "$row" 1) $ARG_LEN"
    done
    if ((any_set)); then
        text="Lengths count characters of the database's set (bytes in NONE and OCTETS) and fit"
        text+=" the widest set, of 4 bytes a character"
    else
        text="Lengths count $unit"
        [[ "$unit" == bytes ]] || text+=" ($charset takes up to $bytes_per_char bytes a character)"
    fi
    text+=". Every text function takes up to $chars $unit"
    [[ -z "$clamped" ]] || text+=", except where the result would not fit the $MAX_STRING_BYTES bytes of a string: $clamped"
    if ((any_set)); then
        text+=". Results leave room for the largest growth of any set: in bytes where Firebird"
        text+=" checks bytes (NONE, OCTETS, and on Firebird 3 some multi-byte sets), up to 4 bytes"
        text+=" for each byte of the argument in the code pages a server may run in."
    elif [[ "$unit" == bytes ]]; then
        text+=". Results leave room for the largest growth in bytes in any code page a server"
        text+=" may run in: up to 4 bytes for each byte of the argument (GB18030 writes every byte"
        text+=" that is not valid text as a four-byte replacement character)."
    elif [[ "$checked_in" == bytes ]]; then
        text+=". Firebird 3 checks $charset text against them in bytes only, so an argument may hold"
        text+=" up to $bytes_per_char times as many one-byte characters; results leave room for the"
        text+=" largest growth in bytes of that much text."
    else
        text+=". Results leave room for the largest growth in characters."
    fi
    text+=" A result longer than its declared length is a string truncation error (SQLSTATE"
    text+=" 22001), never a cut result. A row of all seven results takes $record bytes"
    ((any_set)) && text+=" in a set of 4 bytes a character (fewer in the others)"
    text+=" of a record's $MAX_RECORD_BYTES"
    if ((record <= MAX_RECORD_BYTES)); then
        text+=", so a view or table can hold all seven."
    else
        text+=", so no view or table can hold all seven: a smaller --chars makes that possible."
    fi
    paragraph "$text"
}

udf_script() {
    local row name args arg sep comment
    cat <<EOF
/*
 * fb_udf_kelmar: declarations of the external functions (Firebird 3, legacy UDF).
 * Written by scripts/declarations.sh $options:
 * run it with other options (the set of the server's code page, the longest text) rather
 * than editing this file.
 *
 * The module file fb_udf_kelmar (.so on Linux, .dll on Windows) goes into the server's UDF
 * folder. "UdfAccess = Restrict UDF" in firebird.conf lets the server load UDF modules from the
 * UDF folder of its root; without it Firebird 4 and 5, and Debian's Firebird 3.0, load none
 * (UdfAccess = None).
 *
$(charset_note)
 *
$(lengths_note)
 *
 * Firebird resolves an entry point at the first call, not at declaration.
 * Undo with fb_udf_kelmar_drop.sql (declarations.sh --drop).
 */
EOF
    for row in "${FUNCTIONS[@]}"; do
        name="$(field "$row" 1)"
        comment="$(field "$row" 6)"
        function_lengths "$row" "$chars"
        echo
        [[ -z "$comment" ]] || echo "/* $comment */"
        echo "DECLARE EXTERNAL FUNCTION $name"
        IFS=, read -r -a args <<< "$(field "$row" 3)"
        sep=","
        for ((i = 0; i < ${#args[@]}; i++)); do
            arg="${args[i]}"
            ((i == ${#args[@]} - 1)) && sep=""
            echo "    CSTRING(${ARG_LEN:-${arg#*:}})$set_clause$sep"
        done
        echo "    RETURNS CSTRING($RESULT_LEN)$set_clause FREE_IT"
        echo "    ENTRY_POINT '$(field "$row" 2)' MODULE_NAME 'fb_udf_kelmar';"
    done
    echo
    echo "COMMIT;"
}

# The header's paragraph on moving a database from the UDF declarations.
migration_note() {
    if ((any_set)); then
        paragraph "CREATE OR ALTER turns a function declared by fb_udf_kelmar.sql into its UDR twin" \
            "in place, keeping the views, procedures and triggers that use it. In a database the UDF" \
            "serves (its set is the server's code page, or NONE or OCTETS) every function gives the" \
            "same text as before, within these lengths; declarations.sh --udr with the --charset" \
            "and --chars of the UDF declarations keeps their lengths too."
    else
        paragraph "CREATE OR ALTER turns a function declared by fb_udf_kelmar.sql into its UDR twin" \
            "in place, keeping the views, procedures and triggers that use it: run this script on a" \
            "database that has the UDF declarations made with the same options to move it to UDR." \
            "The lengths are the same, so every call that worked before gives the same result."
    fi
}

udr_script() {
    local row name args arg params comment
    cat <<EOF
/*
 * fb_udr_kelmar: the functions as UDR routines (Firebird 3 and later; the supported way on
 * Firebird 4 and 5, where legacy UDFs are off by default).
 * Written by scripts/declarations.sh $options:
 * run it with other options (a set to pin, the longest text) rather than editing this file.
 *
 * The module fb_udr_kelmar (.so on Linux, .dll on Windows) goes into the UDR engine's module
 * folder: <firebird root>/plugins/udr, or a folder named in plugins.conf (see the README).
 *
$(migration_note)
 *
$(charset_note)
 *
$(lengths_note)
 *
 * A SQL NULL argument is read as empty text. An argument arrives with its length: the six text
 * functions map and return what follows a NUL byte inside it, where a UDF's text ends at the
 * NUL; a server or share name holding a NUL gives ''. The engine moves each call's whole
 * declared messages: lengths no longer than the data needs make calls cheaper.
 * Undo with fb_udr_kelmar_drop.sql (declarations.sh --udr --drop).
 */

SET TERM ^ ;
EOF
    for row in "${FUNCTIONS[@]}"; do
        name="$(field "$row" 1)"
        comment="$(field "$row" 6)"
        function_lengths "$row" "$chars"
        IFS=, read -r -a args <<< "$(field "$row" 3)"
        params=""
        for arg in "${args[@]}"; do
            params+="${params:+,$'\n'    }${arg%%:*} VARCHAR(${ARG_LEN:-${arg#*:}})$set_clause"
        done
        echo
        [[ -z "$comment" ]] || echo "/* $comment */"
        echo "CREATE OR ALTER FUNCTION $name ($params)"
        echo "    RETURNS VARCHAR($RESULT_LEN)$set_clause"
        echo "    EXTERNAL NAME 'fb_udr_kelmar!$(field "$row" 2)' ENGINE UDR^"
    done
    echo
    echo "SET TERM ; ^"
    echo "COMMIT;"
}

if ((drop)); then
    drop_script
    exit 0
fi
# Tell the caller what the header says when the text or the row does not fit.
for row in "${FUNCTIONS[@]}"; do
    function_lengths "$row" "$chars"
    ((CLAMPED)) && echo "declarations.sh: $(field "$row" 1) takes at most $ARG_LEN $unit of $set_name" >&2
done
((record <= MAX_RECORD_BYTES)) ||
    echo "declarations.sh: a row of all seven results takes $record bytes, more than a record's $MAX_RECORD_BYTES" >&2
if ((udr)); then udr_script; else udf_script; fi
