#!/usr/bin/env bash
# Prepares a Debian 12 or 13 machine for building and testing: packages (only when missing),
# private locales under build/locales and a Wine prefix under build/wineprefix. Safe to run again.
# Usage: setup.sh [linux]   linux: only what the linux preset and its tests need (no Wine, no
#                           cross compilers, no sanitizer or fuzzing tools), as the Firebird 4
#                           root of scripts/fb4.sh has it.
#        setup.sh build [--dlls]
#                           build: only what building the Linux modules and the Debian packages
#                           needs (compiler, headers, dpkg-dev, lintian): no Firebird server, no
#                           Samba server, no Wine, no locales; --dlls adds the cross compilers
#                           for the Windows DLLs. Fit for a production server.
set -euo pipefail

# shellcheck source=SCRIPTDIR/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

PROFILE="${1:-all}"
WITH_DLLS=0
case "$PROFILE" in
    all|linux) [[ $# -le 1 ]] || { echo "setup: $PROFILE takes no options" >&2; exit 2; } ;;
    build)
        case "${2:-}" in
            "") ;;
            --dlls) WITH_DLLS=1 ;;
            *) echo "setup: unknown option ${2}" >&2; exit 2 ;;
        esac
        ;;
    *) echo "setup: unknown profile $PROFILE" >&2; exit 2 ;;
esac

# The package names that differ between the releases; the rest are the same on both.
DEBIAN_RELEASE="$(. /etc/os-release && printf '%s' "${VERSION_ID:-}")"
case "$DEBIAN_RELEASE" in
    12)
        FIREBIRD_PACKAGES=(firebird3.0-server firebird3.0-utils)
        CLANG_RT=libclang-rt-14-dev
        HOST_EXTRAS=(debootstrap)   # scripts/fb4.sh and scripts/package_check.sh make roots with it
        ;;
    *)  # Debian 13 (and later): Firebird 3.0 and 4.0 side by side
        FIREBIRD_PACKAGES=(firebird3.0-server firebird3.0-utils firebird4.0-server firebird4.0-utils)
        CLANG_RT=libclang-rt-dev
        HOST_EXTRAS=(debootstrap)   # scripts/package_check.sh makes its fresh roots with it
        ;;
esac

LINUX_PACKAGES=(
    build-essential cmake ninja-build pkg-config git ca-certificates locales file procps
    "${FIREBIRD_PACKAGES[@]}" firebird-dev libib-util
    libicu-dev samba samba-dev libboost-dev python3
    googletest libgtest-dev libbenchmark-dev
)
# Building the modules and their Debian packages: headers and libraries to link, no servers.
BUILD_PACKAGES=(
    build-essential cmake pkg-config ca-certificates file
    firebird-dev libib-util libicu-dev samba-dev libboost-dev dpkg-dev lintian
)
DLL_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64)
case "$PROFILE" in
    build) PACKAGES=("${BUILD_PACKAGES[@]}") ;;
    *) PACKAGES=("${LINUX_PACKAGES[@]}" dpkg-dev lintian) ;;
esac
if [[ $WITH_DLLS -eq 1 ]]; then
    PACKAGES+=("${DLL_PACKAGES[@]}" zip)
fi
if [[ "$PROFILE" == all ]]; then
    PACKAGES+=(
        "${DLL_PACKAGES[@]}"
        wine wine32:i386 wine64
        clang "$CLANG_RT" llvm valgrind
        zip unzip "${HOST_EXTRAS[@]}"
    )
fi

log() { printf 'setup: %s\n' "$*"; }

as_root() {
    if [[ $EUID -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

pkg_installed() {
    [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" == ii* ]]
}

# Keeps package scripts from starting services (chroots, containers) while we install.
POLICY=/usr/sbin/policy-rc.d
POLICY_ADDED=0
cleanup() {
    if [[ $POLICY_ADDED -eq 1 ]]; then as_root rm -f "$POLICY"; fi
}
trap cleanup EXIT

install_packages() {
    local missing=() p
    if [[ "$PROFILE" == all ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        log "adding i386 architecture"
        as_root dpkg --add-architecture i386
    fi
    for p in "${PACKAGES[@]}"; do
        pkg_installed "$p" || missing+=("$p")
    done
    if [[ ${#missing[@]} -eq 0 ]]; then
        log "packages: all present"
        return
    fi
    log "about to install ${#missing[@]} packages (and what they depend on) for profile $PROFILE:"
    printf '  %s\n' "${missing[@]}"
    if [[ ! -e "$POLICY" ]]; then
        printf '#!/bin/sh\nexit 101\n' | as_root tee "$POLICY" > /dev/null
        as_root chmod 755 "$POLICY"
        POLICY_ADDED=1
    fi
    # Without the build tree's TMPDIR: package scripts run programs as their own users (Firebird's
    # makes its security database as user firebird), who may not reach the build tree.
    as_root env -u TMPDIR apt-get update
    as_root env -u TMPDIR DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Private locales: NAME=INPUT:CHARMAP. Rebuilt when glibc changes (binary format is tied to it).
LOCALES=(
    en_US.UTF-8=en_US:UTF-8
    ja_JP.UTF-8=ja_JP:UTF-8
    en_US.CP1252=en_US:CP1252
    ja_JP.WINDOWS-31J=ja_JP:WINDOWS-31J
    ja_JP.EUC-JP=ja_JP:EUC-JP
    de_DE.ISO-8859-1=de_DE:ISO-8859-1
    ru_RU.ISO-8859-5=ru_RU:ISO-8859-5
    th_TH.TIS-620=th_TH:TIS-620
    zh_CN.GBK=zh_CN:GBK
    ko_KR.CP949=ko_KR:CP949
    zh_TW.BIG5=zh_TW:BIG5
    pl_PL.CP1250=pl_PL:CP1250
    ru_RU.CP1251=ru_RU:CP1251
    el_GR.CP1253=el_GR:CP1253
    tr_TR.CP1254=tr_TR:CP1254
    he_IL.CP1255=he_IL:CP1255
    ar_SA.CP1256=ar_SA:CP1256
    lt_LT.CP1257=lt_LT:CP1257
    vi_VN.CP1258=vi_VN:CP1258
    zh_CN.GB18030=zh_CN:GB18030
)

build_locales() {
    local stamp="$LOCPATH/.glibc-version" glibc entry name input charmap
    glibc="$(dpkg-query -W -f='${Version}' libc-bin 2>/dev/null || ldd --version | head -n1)"
    mkdir -p "$LOCPATH"
    if [[ "$(cat "$stamp" 2>/dev/null)" != "$glibc" ]]; then
        find "$LOCPATH" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
    fi
    for entry in "${LOCALES[@]}"; do
        name="${entry%%=*}"
        input="${entry#*=}"; charmap="${input#*:}"; input="${input%%:*}"
        [[ -f "$LOCPATH/$name/LC_CTYPE" ]] && continue
        log "locale $name"
        # localedef exits 1 on mere warnings (e.g. non-ASCII charmaps); judge by the result.
        localedef -i "$input" -f "$charmap" "$LOCPATH/$name" > "$LOCPATH/.$name.log" 2>&1 || true
        if [[ ! -f "$LOCPATH/$name/LC_CTYPE" ]]; then
            cat "$LOCPATH/.$name.log" >&2
            log "failed to build locale $name"
            exit 1
        fi
        rm -f "$LOCPATH/.$name.log"
    done
    printf '%s\n' "$glibc" > "$stamp"
    log "locales: $LOCPATH"
}

# Prints Wine's ANSI code page for the given LC_ALL.
wine_acp() {
    LC_ALL="$1" run_wine wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null \
        | tr -d '\r' | awk '$1 == "ACP" { print $3 }'
}

make_wineprefix() {
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        log "creating Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        LC_ALL=C.UTF-8 run_wine wineboot -i > /dev/null 2>&1 || true
        run_wine wineserver -w
        [[ -f "$WINEPREFIX/system.reg" ]] || { log "wineboot did not create $WINEPREFIX"; exit 1; }
    fi
    local stamp="$WINEPREFIX/.kelmar-acp-checked" version
    version="$(run_wine wine --version 2>/dev/null || true)"
    if [[ "$(cat "$stamp" 2>/dev/null)" == "$version" ]]; then
        log "Wine prefix: $WINEPREFIX (checked before)"
        return
    fi
    # glibc must find the locale under LOCPATH; Wine itself picks the code page from the locale
    # name (it reports 932 for ja_JP.UTF-8 even when glibc cannot load it).
    if [[ "$(LC_ALL=ja_JP.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]]; then
        log "glibc does not load ja_JP.UTF-8 from $LOCPATH"
        exit 1
    fi
    local acp
    acp="$(wine_acp ja_JP.UTF-8)"
    run_wine wineserver -w
    if [[ "$acp" != 932 ]]; then
        # Fallback for a Wine that ignores LOCPATH: generate the two UTF-8 locales system-wide.
        log "Wine reports code page '${acp}' for ja_JP.UTF-8, generating system locales"
        local l
        for l in en_US.UTF-8 ja_JP.UTF-8; do
            grep -qx "$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" | as_root tee -a /etc/locale.gen > /dev/null
        done
        as_root locale-gen
        acp="$(wine_acp ja_JP.UTF-8)"
        run_wine wineserver -w
        [[ "$acp" == 932 ]] || { log "Wine still reports code page '${acp}', expected 932"; exit 1; }
    fi
    printf '%s\n' "$version" > "$stamp"
    log "Wine prefix: $WINEPREFIX (ja_JP.UTF-8 -> code page $acp)"
}

install_packages
[[ "$PROFILE" == build ]] || build_locales
if [[ "$PROFILE" == all ]]; then
    make_wineprefix
    end_wine_server   # run on its own, setup leaves nothing of Wine's under /tmp
fi
log "done"
