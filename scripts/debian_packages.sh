#!/usr/bin/env bash
# Debian packages of the modules for the Debian release this runs on, each built here against
# this release's ICU, Samba and Firebird headers with Debian's build flags:
#   firebird-kelmar-common        (all)    /usr/share/firebird-kelmar-common: the SQL declarations
#                                          (as sql/ holds them, and for UTF8 in UTF8/) and
#                                          declarations.sh
#   firebird<version>-kelmar      (amd64)  one per Firebird version the release ships: both
#                                          modules and kelmar_share_lookup in that version's UDF/
#                                          and plugins/udr/ folders
# Needs only build dependencies (scripts/setup.sh build) and lintian, which must report no error
# and no warning. The packages change no setting of the server.
# Usage: debian_packages.sh OUT_DIR   the .deb files go there (emptied first)
# Environment: KELMAR_DEB_MAINTAINER (Maintainer field, "Name <address>")
set -euo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$PROJECT_ROOT"

log() { printf 'debian-packages: %s\n' "$*"; }

[[ $# -eq 1 ]] || { echo "usage: debian_packages.sh OUT_DIR" >&2; exit 2; }
OUT="$(mkdir -p "$1" && cd "$1" && pwd)"

RELEASE="$(. /etc/os-release && printf '%s' "${VERSION_ID:-}")"
SUITE="$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")"
case "$RELEASE" in
    12) FIREBIRD_VERSIONS=(3.0) ;;
    13) FIREBIRD_VERSIONS=(3.0 4.0) ;;
    *) log "no package layout for Debian '$RELEASE'"; exit 1 ;;
esac
MAINTAINER="${KELMAR_DEB_MAINTAINER:-fb_udf_kelmar maintainers <maintainers@fb-udf-kelmar.example.org>}"
MULTIARCH="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
COMMON=firebird-kelmar-common
SHARE=/usr/share/$COMMON

BUILD="$PROJECT_ROOT/build/debian-build"
WORK="$PROJECT_ROOT/build/debian-packaging"
# Debian's hardening flags; CMake takes CFLAGS, CXXFLAGS and LDFLAGS from the environment on
# the first configure only, so the build folder starts afresh.
rm -rf "$BUILD"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMAR_BUILD_TESTS=OFF \
    -DKELMAR_BUILD_BENCHMARKS=OFF > "$BUILD.configure.log" \
    || { cat "$BUILD.configure.log" >&2; exit 1; }
cmake --build "$BUILD" --target fb_udf_kelmar fb_udr_kelmar kelmar_share_lookup kelmar_declarations -j8 \
    > "$BUILD.log" || { tail -40 "$BUILD.log" >&2; exit 1; }

UPSTREAM="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
[[ -n "$UPSTREAM" ]] || { log "no project version in $BUILD"; exit 1; }
VERSION="$UPSTREAM-1+deb$RELEASE"
# The changelog's date and, through dpkg-deb, the newest time of the packages' files: the last
# commit's where there is one, so a rebuild of the same commit gives the same packages.
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2> /dev/null || date +%s)}"
export SOURCE_DATE_EPOCH

# A source-like tree: debian/control and debian/changelog drive dpkg-shlibdeps and
# dpkg-gencontrol, and debian/<package> is each package's file tree.
rm -rf "$WORK"
mkdir -p "$WORK/debian"
subst() {  # subst FILE [NAME VALUE]...: FILE with each @NAME@ replaced
    local text
    text="$(cat "$1")"
    shift
    while [[ $# -ge 2 ]]; do text="${text//@$1@/$2}"; shift 2; done
    printf '%s\n' "$text"
}
{
    subst packaging/debian/control.in MAINTAINER "$MAINTAINER"
    for fb in "${FIREBIRD_VERSIONS[@]}"; do subst packaging/debian/control-firebird.in FBVER "$fb"; done
} > "$WORK/debian/control"
subst packaging/debian/changelog.in VERSION "$VERSION" SUITE "$SUITE" UPSTREAM "$UPSTREAM" RELEASE "$RELEASE" \
    FBVERSIONS "${FIREBIRD_VERSIONS[*]}" MAINTAINER "$MAINTAINER" \
    DATE "$(date -R -d "@$SOURCE_DATE_EPOCH")" > "$WORK/debian/changelog"

add_docs() {  # add_docs PACKAGE: copyright and changelog, as policy wants them
    local doc="$WORK/debian/$1/usr/share/doc/$1"
    install -d -m 755 "$doc"
    subst packaging/debian/copyright MAINTAINER "$MAINTAINER" > "$doc/copyright"
    gzip -9n < "$WORK/debian/changelog" > "$doc/changelog.Debian.gz"
    chmod 644 "$doc/copyright" "$doc/changelog.Debian.gz"
}

# The common package: the declarations as the generator writes them, and the generator.
tree="$WORK/debian/$COMMON"
install -d -m 755 "$tree$SHARE/UTF8"
install -m 644 "$BUILD"/sql/*.sql "$tree$SHARE/"
bash scripts/declarations.sh --write "$tree$SHARE/UTF8" --charset UTF8
chmod 644 "$tree$SHARE"/UTF8/*.sql
install -m 755 scripts/declarations.sh "$tree$SHARE/"
add_docs "$COMMON"

# One package per Firebird version; the same modules serve each (they use no interface that
# differs between the versions).
for fb in "${FIREBIRD_VERSIONS[@]}"; do
    pkg="firebird$fb-kelmar"
    tree="$WORK/debian/$pkg"
    root="$tree/usr/lib/$MULTIARCH/firebird/$fb"
    install -d -m 755 "$root/UDF" "$root/plugins/udr" "$tree/DEBIAN"
    install -m 644 "$BUILD/bin/fb_udf_kelmar.so" "$root/UDF/"
    install -m 644 "$BUILD/bin/libfb_udr_kelmar.so" "$root/plugins/udr/"
    install -m 755 "$BUILD/bin/kelmar_share_lookup" "$root/UDF/"
    install -m 755 "$BUILD/bin/kelmar_share_lookup" "$root/plugins/udr/"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note \
        "$root/UDF/fb_udf_kelmar.so" "$root/plugins/udr/libfb_udr_kelmar.so"
    strip --remove-section=.comment --remove-section=.note \
        "$root/UDF/kelmar_share_lookup" "$root/plugins/udr/kelmar_share_lookup"
    # Debian 13 runs 4.0 on the standard port and 3.0 on 3051; Debian 12 has 3.0 alone.
    isql=/usr/lib/firebird/$fb/bin/isql-fb server=localhost:
    [[ "$RELEASE" != 12 ]] || isql="isql-fb"
    [[ "$RELEASE" == 12 || "$fb" != 3.0 ]] || server=localhost/3051:
    add_docs "$pkg"
    subst packaging/debian/README.Debian.in FBVER "$fb" MULTIARCH "$MULTIARCH" ISQL "$isql" SERVER "$server" \
        > "$tree/usr/share/doc/$pkg/README.Debian"
    chmod 644 "$tree/usr/share/doc/$pkg/README.Debian"
    (cd "$WORK" && dpkg-shlibdeps -T"debian/$pkg.substvars" \
        "debian/$pkg/usr/lib/$MULTIARCH/firebird/$fb/UDF/fb_udf_kelmar.so" \
        "debian/$pkg/usr/lib/$MULTIARCH/firebird/$fb/UDF/kelmar_share_lookup" \
        "debian/$pkg/usr/lib/$MULTIARCH/firebird/$fb/plugins/udr/libfb_udr_kelmar.so")
done

find "$OUT" -mindepth 1 -maxdepth 1 -name '*.deb' -delete
debs=()
for pkg in "$COMMON" $(printf 'firebird%s-kelmar ' "${FIREBIRD_VERSIONS[@]}"); do
    tree="$WORK/debian/$pkg"
    install -d -m 755 "$tree/DEBIAN"
    (cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z \
        | xargs -0 md5sum > DEBIAN/md5sums)
    chmod 644 "$tree/DEBIAN/md5sums"
    substvars=()
    [[ ! -f "$WORK/debian/$pkg.substvars" ]] || substvars=(-T"debian/$pkg.substvars")
    (cd "$WORK" && dpkg-gencontrol -p"$pkg" -P"debian/$pkg" "${substvars[@]}")
    arch="$(sed -n 's/^Architecture: //p' "$tree/DEBIAN/control")"
    deb="$OUT/${pkg}_${VERSION}_$arch.deb"
    dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" > /dev/null
    debs+=("$deb")
done

for deb in "${debs[@]}"; do
    dpkg-deb -I "$deb" control | sed -n 's/^\(Package\|Depends\): /  &/p'
done
log "lintian ${debs[*]##*/}"
lintian --fail-on error,warning --info "${debs[@]}"
rm -rf "$WORK"
log "Debian $RELEASE: $OUT"
