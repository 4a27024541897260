# Sourced by the scripts that work in a Debian root of their own (scripts/fb4.sh,
# scripts/package_check.sh): making one with debootstrap from this machine's own Debian mirror,
# and mounting what programs inside it need. Needs root.
# shellcheck shell=bash

# Debian's mirror as this machine's apt sources name it: the first URIs (or deb) line, and the
# security archive when a source names one.
debian_apt_uris() {
    {
        awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; break } }' \
            /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
    } | awk '!seen[$0]++'
}
DEBIAN_MIRROR="$(debian_apt_uris | grep -v -- '-security' | head -n1)"
DEBIAN_SECURITY="$(debian_apt_uris | grep -- '-security' | head -n1 || true)"

# debian_root_make SUITE DIR: a minbase root of SUITE in DIR (replaced), its apt sources the
# suite, its updates and, where this machine has one, its security archive. The log of
# debootstrap goes to DIR.debootstrap.log.
debian_root_make() {
    local suite="$1" dir="$2"
    [[ -n "$DEBIAN_MIRROR" ]] || { echo "no Debian mirror in /etc/apt/sources*" >&2; return 1; }
    command -v debootstrap > /dev/null || bash "$PROJECT_ROOT/scripts/setup.sh"
    debian_root_unmount "$dir"
    rm -rf --one-file-system "$dir"
    mkdir -p "$(dirname "$dir")"
    if ! debootstrap --variant=minbase "$suite" "$dir" "$DEBIAN_MIRROR" > "$dir.debootstrap.log" 2>&1; then
        tail -20 "$dir.debootstrap.log" >&2
        echo "debootstrap $suite failed (log: $dir.debootstrap.log)" >&2
        return 1
    fi
    rm -f "$dir/etc/apt/sources.list"
    {
        printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' "$DEBIAN_MIRROR" "$suite" "$suite"
        printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
        if [[ -n "$DEBIAN_SECURITY" ]]; then
            printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' "$DEBIAN_SECURITY" "$suite"
            printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
        fi
    } > "$dir/etc/apt/sources.list.d/debian.sources"
}

# debian_root_mount DIR: /proc and /dev inside DIR (the machine's /dev as a slave, so that
# unmounting never reaches it), and the machine's resolver.
debian_root_mount() {
    local dir="$1"
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    debian_root_unmount "$dir"
    mount -t proc proc "$dir/proc"
    mount --rbind /dev "$dir/dev"
    mount --make-rslave "$dir/dev"
}

# debian_root_unmount DIR [MORE...]: unmounts /proc, /dev and the MORE folders (relative to DIR).
debian_root_unmount() {
    local dir="$1" m
    shift
    for m in "$@" proc dev; do
        if mountpoint -q "$dir/$m" 2>/dev/null; then
            umount -R "$dir/$m" 2>/dev/null || umount -lR "$dir/$m"
        fi
    done
}
