#!/usr/bin/env bash
# The guides and the UDF declarations give the one UdfAccess setting in the same words, so a DBA
# reading any of them sets the same thing. Line breaks, comment stars and Markdown quotes aside.
# Usage: udfaccess_wording.sh FILE...
set -euo pipefail

WORDING='"UdfAccess = Restrict UDF" in firebird.conf lets the server load UDF modules from the UDF folder of its root; without it Firebird 4 and 5, and Debian'"'"'s Firebird 3.0, load none (UdfAccess = None).'

status=0
for file in "$@"; do
    text="$(sed 's/^ *\* \{0,1\}//; s/`//g' "$file" | tr -s ' \n' '  ')"
    if [[ "$text" != *"$WORDING"* ]]; then
        echo "$file: the UdfAccess setting is not worded as: $WORDING" >&2
        status=1
    fi
done
exit $status
