#!/usr/bin/env bash
# Checks one set of the Debian packages (scripts/debian_packages.sh) as a DBA meets them, on
# fresh minbase roots of the set's Debian release, where no service starts (policy-rc.d):
#   1. apt-get install ./<package>.deb pulls everything the packages need: every library of
#      the modules and of kelmar_share_lookup resolves;
#   2. on another fresh root with what apt pulled there (and isql), the packages install
#      without pulling more and leave firebird.conf as Firebird's package made it; the shipped
#      UDR scripts (the default one and UTF8/), each run into a new UTF8 database on each
#      Firebird version of the set (embedded, C locale as Debian's service has it), answer
#      right; apt-get purge leaves none of the packages' files and the file tree as it was
#      before the install.
# The pristine root is kept as a tarball in build/package-roots/<suite>.tar and the packages apt
# fetched in build/package-roots/<suite>-archives, so a rerun is quick; the root it works in is
# removed at the end. Needs root.
# Usage: package_check.sh DEB_DIR
set -euo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
# shellcheck source=SCRIPTDIR/debian_root.sh
source "$PROJECT_ROOT/scripts/debian_root.sh"
cd "$PROJECT_ROOT"

log() { printf 'package-check: %s\n' "$*"; }
fail() { log "FAILED: $*"; exit 1; }

[[ $# -eq 1 ]] || { echo "usage: package_check.sh DEB_DIR" >&2; exit 2; }
[[ $EUID -eq 0 ]] || { log "needs root (debootstrap, chroot)"; exit 1; }
DEBS=("$(cd "$1" && pwd)"/*.deb)
[[ -f "${DEBS[0]}" ]] || fail "no .deb in $1"

VERSION="$(dpkg-deb -f "${DEBS[0]}" Version)"
case "$VERSION" in
    *+deb12) SUITE=bookworm ;;
    *+deb13) SUITE=trixie ;;
    *) fail "no Debian release in version $VERSION" ;;
esac
PACKAGES=()
FIREBIRD_VERSIONS=()
for deb in "${DEBS[@]}"; do
    pkg="$(dpkg-deb -f "$deb" Package)"
    PACKAGES+=("$pkg")
    if [[ "$pkg" =~ ^firebird([0-9.]+)-kelmar$ ]]; then FIREBIRD_VERSIONS+=("${BASH_REMATCH[1]}"); fi
done
[[ ${#FIREBIRD_VERSIONS[@]} -gt 0 ]] || fail "no package of a Firebird version in $1"
DEB_FILES=() UTILS=()
for deb in "${DEBS[@]}"; do DEB_FILES+=("/root/debs/${deb##*/}"); done
for fb in "${FIREBIRD_VERSIONS[@]}"; do UTILS+=("firebird$fb-utils"); done

CACHE="$PROJECT_ROOT/build/package-roots"
PRISTINE="$CACHE/$SUITE.tar"
ARCHIVES="$CACHE/$SUITE-archives"
ROOT="$PROJECT_ROOT/build/package-check-$SUITE"
MULTIARCH="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

cleanup() {
    debian_root_unmount "$ROOT" var/cache/apt/archives
    rm -rf --one-file-system "$ROOT" "$CACHE/$SUITE.new" "$CACHE/$SUITE.new.debootstrap.log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if [[ ! -f "$PRISTINE" ]]; then
    log "making a fresh $SUITE root from $DEBIAN_MIRROR (kept as $PRISTINE)"
    debian_root_make "$SUITE" "$CACHE/$SUITE.new"
    tar -C "$CACHE/$SUITE.new" -cf "$PRISTINE.part" .
    mv "$PRISTINE.part" "$PRISTINE"
    rm -rf --one-file-system "$CACHE/$SUITE.new"
fi

in_root() {
    chroot "$ROOT" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive "$@"
}
apt_get() { in_root apt-get -q -y -o APT::Keep-Downloaded-Packages=true "$@" > "$ROOT.apt.log" 2>&1 || { tail -30 "$ROOT.apt.log" >&2; return 1; }; }
# shellcheck disable=SC2016  # dpkg-query's format, not the shell's
installed_packages() { in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }

# fresh_root: ROOT as the pristine tarball has it, the packages to check in /root/debs, apt's
# lists up to date.
fresh_root() {
    cleanup
    mkdir -p "$ROOT" "$ARCHIVES/partial"
    tar -C "$ROOT" -xf "$PRISTINE"
    printf '#!/bin/sh\nexit 101\n' > "$ROOT/usr/sbin/policy-rc.d"
    chmod 755 "$ROOT/usr/sbin/policy-rc.d"
    debian_root_mount "$ROOT"
    mount --bind "$ARCHIVES" "$ROOT/var/cache/apt/archives"
    mkdir -p "$ROOT/root/debs"
    cp "${DEBS[@]}" "$ROOT/root/debs/"
    apt_get update
}

# The file tree apt and dpkg keep for themselves, logs, caches and run-time folders aside:
# every path with its type, mode and owner, and the checksum of every file under /etc.
snapshot() {
    (cd "$ROOT" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./run -o -path ./tmp \
        -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log \
        -o -path ./root/debs \) -prune -o -printf '%y %m %u:%g %p\n' | sort
     cd "$ROOT" && find ./etc -xdev -type f -print0 | sort -z | xargs -0 md5sum)
}
firebird_conf() { for fb in "${FIREBIRD_VERSIONS[@]}"; do md5sum "$ROOT/etc/firebird/$fb/firebird.conf"; done; }

# 1. What apt pulls for the packages on a fresh root, and whether that is all they need.
log "$SUITE: fresh root, apt-get install ${DEBS[*]##*/}"
fresh_root
pristine_packages="$(installed_packages)"
apt_get install --no-install-recommends "${DEB_FILES[@]}"
for fb in "${FIREBIRD_VERSIONS[@]}"; do
    for file in UDF/fb_udf_kelmar.so UDF/kelmar_share_lookup plugins/udr/libfb_udr_kelmar.so plugins/udr/kelmar_share_lookup; do
        path="/usr/lib/$MULTIARCH/firebird/$fb/$file"
        [[ -f "$ROOT$path" ]] || fail "$path not installed"
        if in_root ldd "$path" | grep -q 'not found'; then
            in_root ldd "$path" | grep 'not found' >&2
            fail "$path needs a library its package does not depend on"
        fi
    done
done
mapfile -t PULLED < <(comm -13 <(printf '%s\n' "$pristine_packages") <(installed_packages) \
    | grep -vxF -f <(printf '%s\n' "${PACKAGES[@]}"))
[[ ${#PULLED[@]} -gt 0 ]] || fail "apt pulled nothing for the packages"

# 2. Another fresh root with what apt pulled, and isql: the tree before the packages.
log "$SUITE: fresh root with the ${#PULLED[@]} packages apt pulled, and isql"
fresh_root
apt_get install --no-install-recommends "${PULLED[@]}" "${UTILS[@]}"
before="$(snapshot)"
conf_before="$(firebird_conf)"
packages_before="$(installed_packages)"
log "$SUITE: apt-get install ${DEBS[*]##*/}, the shipped UDR scripts into new UTF8 databases"
apt_get install --no-install-recommends "${DEB_FILES[@]}"
[[ "$(comm -13 <(printf '%s\n' "$packages_before") <(installed_packages))" == "$(printf '%s\n' "${PACKAGES[@]}" | sort)" ]] \
    || fail "the packages pulled other packages the second time"
in_root dpkg -L "${PACKAGES[@]}" | sort -u > "$ROOT.files"
[[ "$(firebird_conf)" == "$conf_before" ]] || fail "the packages changed firebird.conf"
[[ "$(snapshot)" != "$before" ]] || fail "the file tree does not show the packages' files"
SHARE=/usr/share/firebird-kelmar-common
# Query, then the answer each row must give (isql -list prints NAME<spaces>VALUE).
CHECKS=(
    "KL_STRCONVUPPERWIDE('é')|É"
    "KL_LOWERCASE('ÀÉÎ ABC')|àéî abc"
    "KL_STRCONVWIDE('abc ｶﾞ')|ａｂｃ　ガ"
    "KL_STRCONVHALF('ガＡ')|ｶﾞA"
    "KL_GETSHAREPATH('', 'no-such-share')|"
)
mkdir -p "$ROOT/root/db"
for fb in "${FIREBIRD_VERSIONS[@]}"; do
    isql=/usr/lib/firebird/$fb/bin/isql-fb
    [[ -x "$ROOT$isql" ]] || isql=/usr/bin/isql-fb
    for script in "$SHARE/fb_udr_kelmar.sql" "$SHARE/UTF8/fb_udr_kelmar.sql"; do
        db="/root/db/check-$fb.fdb"
        {
            echo "set names utf8; set list on; create database '$db' user 'SYSDBA' default character set utf8; commit;"
            echo "input '$script';"
            for check in "${CHECKS[@]}"; do echo "select '[' || ${check%%|*} || ']' as r from rdb\$database;"; done
        } > "$ROOT/root/db/check.sql"
        out="$(in_root "$isql" -q -b -m -ch UTF8 -i /root/db/check.sql 2>&1)" \
            || { printf '%s\n' "$out" >&2; fail "Firebird $fb: $script"; }
        got="$(printf '%s\n' "$out" | sed -n 's/^R \{1,\}//p')"
        want="$(for check in "${CHECKS[@]}"; do printf '[%s]\n' "${check#*|}"; done)"
        if [[ "$got" != "$want" ]]; then
            diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") >&2 || true
            fail "Firebird $fb: $script gives other answers"
        fi
        log "$SUITE: Firebird $fb, $script: ${#CHECKS[@]} answers right"
        rm -f "$ROOT$db"
    done
done
rm -rf "$ROOT/root/db"

log "$SUITE: apt-get purge ${PACKAGES[*]}"
apt_get purge "${PACKAGES[@]}"
while read -r path; do
    [[ -d "$ROOT$path" || ! -e "$ROOT$path" ]] || fail "$path left after the purge"
done < "$ROOT.files"
if ! diff <(printf '%s\n' "$before") <(snapshot) >&2; then
    fail "the file tree after the purge is not the one before the install"
fi
rm -f "$ROOT.files" "$ROOT.apt.log"
log "$SUITE: ${PACKAGES[*]} install, answer and purge cleanly"
