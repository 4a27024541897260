#!/usr/bin/env bash
# The Firebird 5.0 stage of the tests: the linux preset's modules in a Firebird 5.0 unpacked from
# Firebird's Linux x64 release tarball into the build tree (its buildroot.tar.gz only; the
# tarball's install.sh, which adds a user and a service and links libraries into system folders,
# never runs). On that root every ctest test labelled "sql" runs (the SQL cases through the UDF
# declarations under UdfAccess = Restrict and the UDR ones, embedded and through the server as
# Debian's service runs Firebird, and the load test on a loopback server; the share lookups,
# which need port 445, are left out), then the load test against its server started as Debian's
# service starts Firebird (its own fbguard -daemon, user firebird, no locale).
# Without a tarball the stage says so and exits 77, which scripts/test.sh reports as skipped.
# Usage: fb5.sh
# Environment: KELMAR_FB5_TARBALL (the release tarball, Firebird-5.*-linux-x64.tar.gz; default:
# the newest in ../shared/firebird beside the checkout, checked against the SHA256SUMS beside it
# when that lists it), KELMAR_CTEST_ARGS (more ctest arguments).
set -euo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$PROJECT_ROOT"

log() { printf 'fb5: %s\n' "$*"; }

CTEST_ARGS=(-L sql -LE share --parallel 4)
read -r -a EXTRA_CTEST_ARGS <<< "${KELMAR_CTEST_ARGS:-}"
CTEST_ARGS+=("${EXTRA_CTEST_ARGS[@]}")
SHARED_DIR="$PROJECT_ROOT/../shared/firebird"
UNPACKED_PARENT="$PROJECT_ROOT/build/fb5"
# The service tests run Firebird 5's guardian and server as the user firebird: where that user
# cannot reach the checkout (under /root, or in a folder of root's alone), the root is unpacked
# into a temporary folder of its own instead, removed when the stage ends.
if [[ $EUID -eq 0 ]] && id firebird > /dev/null 2>&1 &&
        ! setpriv --reuid=firebird --regid=firebird --init-groups test -x "$PROJECT_ROOT" 2> /dev/null; then
    UNPACKED_PARENT="$(mktemp -d /tmp/kelmar-fb5.XXXXXX)"
    chmod 0755 "$UNPACKED_PARENT"
    # shellcheck disable=SC2064  # the folder is known now
    trap "rm -rf '$UNPACKED_PARENT'" EXIT
fi

find_tarball() {
    if [[ -n "${KELMAR_FB5_TARBALL:-}" ]]; then
        printf '%s' "$KELMAR_FB5_TARBALL"
        return
    fi
    [[ -d "$SHARED_DIR" ]] || return 0
    find "$SHARED_DIR" -maxdepth 1 -name 'Firebird-5.*-linux-x64.tar.gz' | sort -V | tail -n1
}

TARBALL="$(find_tarball)"
if [[ -z "$TARBALL" ]]; then
    log "skipped: no Firebird 5 release tarball. To run this stage, download Firebird's official"
    log "Linux x64 release (Firebird-5.0.x.y-0-linux-x64.tar.gz) and name it in KELMAR_FB5_TARBALL,"
    log "or put it in ../shared/firebird beside the checkout."
    exit 77
fi
[[ -f "$TARBALL" ]] || { log "KELMAR_FB5_TARBALL names $TARBALL, which is not a file"; exit 1; }
TARBALL="$(cd "$(dirname "$TARBALL")" && pwd)/$(basename "$TARBALL")"
NAME="$(basename "$TARBALL" .tar.gz)"

SUM="$(sha256sum "$TARBALL" | awk '{ print $1 }')"
SUMS="$(dirname "$TARBALL")/SHA256SUMS"
if [[ -f "$SUMS" ]]; then
    listed="$(awk -v name="$NAME.tar.gz" '{ file = $2; sub(/^\*/, "", file) } file == name { print $1 }' "$SUMS")"
    if [[ -n "$listed" && "$listed" != "$SUM" ]]; then
        log "$TARBALL does not match its checksum in $SUMS"
        exit 1
    fi
    [[ -z "$listed" ]] || log "$NAME.tar.gz matches $SUMS"
fi

# The unpacked root is kept between runs and made again when the tarball changes.
UNPACKED="$UNPACKED_PARENT/$NAME"
FB_ROOT="$UNPACKED/opt/firebird"
if [[ "$(cat "$UNPACKED/.kelmar-sha256" 2> /dev/null || true)" != "$SUM" ]]; then
    log "unpacking the buildroot.tar.gz of $TARBALL into $UNPACKED"
    rm -rf "$UNPACKED"
    mkdir -p "$UNPACKED"
    inner="$(tar -tzf "$TARBALL" | grep -E '(^|/)buildroot\.tar\.gz$' | head -n1 || true)"
    [[ -n "$inner" ]] || { log "$TARBALL holds no buildroot.tar.gz: not a Firebird release tarball"; exit 1; }
    tar -xzOf "$TARBALL" "$inner" | tar -xz -C "$UNPACKED"
    [[ -x "$FB_ROOT/bin/isql" ]] || { log "no opt/firebird/bin/isql in $inner"; exit 1; }
    # This build keeps its libtommath in lib/.tm, which install.sh links into the system: the
    # root's own lib/ (its programs' and libraries' run path) takes the links instead.
    if [[ -d "$FB_ROOT/lib/.tm" ]]; then
        for lib in "$FB_ROOT"/lib/.tm/libtommath.so*; do
            [[ -e "$FB_ROOT/lib/${lib##*/}" ]] || ln -s ".tm/${lib##*/}" "$FB_ROOT/lib/${lib##*/}"
        done
    fi
    echo "$SUM" > "$UNPACKED/.kelmar-sha256"
fi
export KELMAR_FB_ROOT="$FB_ROOT"

if ! version="$("$FB_ROOT/bin/isql" -z < /dev/null 2>&1)"; then
    log "$FB_ROOT/bin/isql does not run here (Firebird 5 needs glibc 2.36 or later and the system's ICU):"
    printf '%s\n' "$version" >&2
    exit 1
fi
log "$(head -n1 <<< "$version") in $FB_ROOT"

cmake --preset linux
cmake --build --preset linux
status=0
ctest --preset linux "${CTEST_ARGS[@]}" || status=1
if [[ $EUID -eq 0 ]]; then
    KELMAR_LOAD_SERVICE=1 bash tests/load/run_load_test.sh build/linux 40000 10000 || status=1
else
    log "the load test against the server run as Debian's service needs root: not run"
fi
exit "$status"
