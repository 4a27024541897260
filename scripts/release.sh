#!/usr/bin/env bash
# Release archive: builds the presets linux, win32 and win64 and packs the UDF and UDR modules of
# each (two DLLs apiece and the Linux modules, with their install notes), the SQL scripts as
# scripts/declarations.sh writes them (sql/ for NONE, sql/<SET>/ for the sets a Windows or Linux
# server's code page most often is), the generator and the Windows install notes into
# build/release/fb_udf_kelmar-<version>.zip (version from the project() line of CMakeLists.txt).
# Then the Debian packages, one set per Debian release, each built on that release
# (scripts/debian_packages.sh): build/release/debian-12/ here and build/release/debian-13/ in the
# Debian 13 root of scripts/fb4.sh (as root; on Debian 13 itself only debian-13/), each set
# installed, used and purged on a fresh root of its release (scripts/package_check.sh).
# Environment: KELMAR_RELEASE_DEBIAN=0 leaves the Debian packages out.
set -euo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$PROJECT_ROOT"

for preset in linux win32 win64; do
    cmake --preset "$preset" > /dev/null
    cmake --build --preset "$preset" --target fb_udf_kelmar fb_udr_kelmar $([[ $preset == linux ]] && echo kelmar_share_lookup)
done

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)"
[[ -n "$version" ]] || { echo "release: no project version in build/linux" >&2; exit 1; }
name="fb_udf_kelmar-$version"
out="$PROJECT_ROOT/build/release"
stage="$out/$name"
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage/win32" "$stage/win64" "$stage/linux" "$stage/sql"

# Each DLL must be of its own architecture: a mix-up would only show when the server loads it.
# file says "PE32 executable (DLL) ..." (5.44) or "PE32 executable for MS Windows 4.00 (DLL), ..." (5.46).
check_dll() {
    local file="$1" expected="$2" kind
    kind="$(file -b "$file")"
    [[ "$kind" == "$expected executable "* && "$kind" == *"(DLL)"* ]] \
        || { echo "release: $file is '$kind', expected a $expected DLL" >&2; exit 1; }
}
for module in fb_udf_kelmar fb_udr_kelmar; do
    check_dll "build/win32/bin/$module.dll" PE32
    check_dll "build/win64/bin/$module.dll" PE32+
    cp "build/win32/bin/$module.dll" "$stage/win32/"
    cp "build/win64/bin/$module.dll" "$stage/win64/"
done
cp build/linux/bin/fb_udf_kelmar.so build/linux/bin/libfb_udr_kelmar.so build/linux/bin/kelmar_share_lookup \
    packaging/INSTALL-linux.txt \
    "$stage/linux/"
bash scripts/declarations.sh --write "$stage/sql"
for set in WIN1250 WIN1251 WIN1252 WIN1253 WIN1254 WIN1255 WIN1256 WIN1257 WIN1258 SJIS_0208 UTF8; do
    bash scripts/declarations.sh --write "$stage/sql/$set" --charset "$set"
done
cp scripts/declarations.sh packaging/INSTALL-windows.txt "$stage/"
# Text for Windows readers gets Windows line ends.
sed -i 's/$/\r/' "$stage/INSTALL-windows.txt"

(cd "$out" && zip -q -X -r "$name.zip" "$name")
unzip -l "$out/$name.zip"
echo "release: $out/$name.zip"

[[ "${KELMAR_RELEASE_DEBIAN:-1}" != 0 ]] || exit 0
release="$(. /etc/os-release && printf '%s' "${VERSION_ID:-0}")"
bash scripts/debian_packages.sh "$out/debian-$release"
sets=("$out/debian-$release")
if [[ $EUID -ne 0 ]]; then
    # debootstrap and chroot need root: the other release's set and the checks are left out.
    echo "release: not root, so only the Debian $release packages, unchecked" >&2
    exit 0
fi
if [[ "$release" -lt 13 ]]; then
    # The Debian 13 set is built in the Debian 13 root, in the project's copy there.
    copy="$PROJECT_ROOT/build/trixie-root/root/fb_udf_kelmar"
    # The copy there has no git history: the packages' time is this commit's.
    epoch="$(git log -1 --format=%ct 2> /dev/null || date +%s)"
    bash scripts/fb4.sh bash -c "export SOURCE_DATE_EPOCH=$epoch && bash scripts/setup.sh build \
        && bash scripts/debian_packages.sh build/release/debian-13"
    rm -rf "$out/debian-13"
    mkdir -p "$out/debian-13"
    cp "$copy"/build/release/debian-13/*.deb "$out/debian-13/"
    sets+=("$out/debian-13")
else
    echo "release: the Debian 12 packages are built on Debian 12 only" >&2
fi
for set in "${sets[@]}"; do
    bash scripts/package_check.sh "$set"
done
ls -l "${sets[@]}"
