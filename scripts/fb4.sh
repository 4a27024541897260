#!/usr/bin/env bash
# The Firebird 4.0 stage of the tests: the linux preset built on Debian 13 (ICU 76, Samba 4.22,
# Firebird 4.0's headers), its tests run with Firebird 4.0 (the recorded Windows mappings, the SQL
# cases through the UDF declarations under UdfAccess = Restrict and through the UDR ones, the move
# from one to the other, the loopback server), and the install rules against Firebird 4.0.
# On Debian 13 it runs in place. Elsewhere it runs inside a Debian 13 root that debootstrap makes
# in build/trixie-root from this machine's own Debian mirror; the root, its packages and the build
# inside it are kept between runs (rebuilt when missing or left unfinished), and the project's
# files are copied in afresh each run. Needs root.
# Usage: fb4.sh [COMMAND...]   with a command: build the linux preset there and run the command
#                              in the project's copy instead of the tests (bench/run.sh does)
# Environment: KELMAR_CTEST_ARGS (more ctest arguments); every KELMAR_ variable is passed on, and
# KELMAR_FB_VERSION is 4.0 unless set.
set -euo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$PROJECT_ROOT"

log() { printf 'fb4: %s\n' "$*"; }

# The share tests too: the steps of scripts/test.sh run one after another, so the machine's port
# 445 is free here (where it is taken they say they were skipped).
read -r -a CTEST_ARGS <<< "${KELMAR_CTEST_ARGS:-}"

run_in_place() {
    bash scripts/setup.sh linux
    export KELMAR_FB_VERSION="${KELMAR_FB_VERSION:-4.0}"
    cmake --preset linux
    cmake --build --preset linux
    if [[ $# -gt 0 ]]; then
        "$@"
        return
    fi
    ctest --preset linux "${CTEST_ARGS[@]}"
    bash scripts/install_check.sh build/linux
}

if [[ "$(. /etc/os-release && printf '%s' "${VERSION_ID:-0}")" -ge 13 ]]; then
    run_in_place "$@"
    exit
fi

[[ $EUID -eq 0 ]] || { log "needs root (debootstrap, chroot)"; exit 1; }
ROOT="$PROJECT_ROOT/build/trixie-root"
READY="$ROOT/.kelmar-root-ready"
COPY=/root/fb_udf_kelmar

# shellcheck source=SCRIPTDIR/debian_root.sh
source "$PROJECT_ROOT/scripts/debian_root.sh"
trap 'debian_root_unmount "$ROOT"' EXIT
trap 'exit 130' INT TERM HUP

make_root() {
    log "making a Debian 13 root in $ROOT from $DEBIAN_MIRROR"
    debian_root_make trixie "$ROOT"
    date -u > "$READY"
}

[[ -f "$READY" ]] || make_root
debian_root_mount "$ROOT"
# debootstrap writes no hosts file; the share tests' smbd and Samba's client ask for localhost.
[[ -f "$ROOT/etc/hosts" ]] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost\n' > "$ROOT/etc/hosts"

# The project's files as git sees them (tracked and new, not ignored); the copy's build/ stays.
mkdir -p "$ROOT$COPY"
find "$ROOT$COPY" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
if git rev-parse --git-dir > /dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard \
        | tar --null -T - --ignore-failed-read -cf - 2> /dev/null | tar -C "$ROOT$COPY" -xf -
else
    tar --exclude=./build -cf - . | tar -C "$ROOT$COPY" -xf -
fi

PASSED_ON=()
for name in "${!KELMAR_@}"; do PASSED_ON+=("$name=${!name}"); done
log "running in the Debian 13 root"
chroot "$ROOT" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 "${PASSED_ON[@]}" bash -c 'cd "$1" && shift && exec bash scripts/fb4.sh "$@"' _ "$COPY" "$@"
