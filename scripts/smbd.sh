# Sourceable helpers (after env.sh) for a private smbd on 127.0.0.1:445 (libnetapi knows no other port, so this
# needs root), with its own config, state and log under a scratch folder, and guest shares.
# shellcheck shell=bash

# Prints why no private smbd can run here, or nothing when one can.
smbd_unavailable() {
    [[ $EUID -eq 0 ]] || { echo "smbd must listen on 127.0.0.1:445, which needs root"; return; }
    [[ -x "$(_smbd_bin)" ]] || { echo "smbd is not installed (scripts/setup.sh installs samba)"; return; }
    if (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null; then
        echo "something else already listens on 127.0.0.1:445"
        return
    fi
    # Samba's client asks this computer as localhost; a root with no hosts file (a fresh
    # debootstrap, say) cannot name it.
    getent hosts localhost > /dev/null 2>&1 || echo "this computer does not resolve localhost (no /etc/hosts)"
}

_smbd_bin() { command -v smbd || echo /usr/sbin/smbd; }

# smbd looks up this computer's own name while it answers a session setup; where that name is in
# no hosts file (a fresh chroot, say) the lookup goes to DNS, and a resolver that does not answer
# stalls sessions for its timeout. There smbd runs in a UTS namespace of its own whose host name
# is localhost; the system's name stays as it is.
# smbd also serves IPC$ from TMPDIR, as the guest account: not the build tree's, which lies in
# root's home on a fresh machine, where the guest cannot enter (every session setup fails).
# _smbd_exec COMMAND...: replaces the shell with COMMAND, so run it in the background.
_smbd_exec() {
    local host
    unset TMPDIR
    host="$(hostname)"
    if [[ -n "$host" ]] && ! getent hosts "$host" > /dev/null 2>&1 && unshare --uts true 2> /dev/null; then
        exec unshare --uts sh -c 'hostname localhost && exec "$@"' smbd "$@"
    fi
    exec "$@"
}

# smbd_start FOLDER NAME=PATH...: starts smbd with those guest shares (read only); its files go
# under FOLDER. Returns 1, with smbd's output on stderr, when it does not come up within 15 s.
smbd_start() {
    local w="$1" share name path i
    shift
    mkdir -p "$w"/{private,lock,state,cache,pid,ncalrpc,log}
    cat > "$w/smb.conf" <<CONF
[global]
server role = standalone server
interfaces = lo
bind interfaces only = yes
disable netbios = yes
smb ports = 445
private dir = $w/private
lock directory = $w/lock
state directory = $w/state
cache directory = $w/cache
pid directory = $w/pid
ncalrpc dir = $w/ncalrpc
log file = $w/log/log.%m
passdb backend = tdbsam:$w/private/passdb.tdb
map to guest = Bad User
load printers = no
disable spoolss = yes
printcap name = /dev/null
CONF
    for share in "$@"; do
        name="${share%%=*}" path="${share#*=}"
        mkdir -p "$path"
        printf '\n[%s]\npath = %s\nguest ok = yes\nread only = yes\n' "$name" "$path" >> "$w/smb.conf"
    done
    _smbd_exec "$(_smbd_bin)" -F -s "$w/smb.conf" < /dev/null > "$w/smbd.out" 2>&1 &
    echo $! > "$w/smbd.pid"
    for ((i = 0; i < 150; i++)); do
        (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null && return 0
        kill -0 "$(cat "$w/smbd.pid")" 2>/dev/null || break
        sleep 0.1
    done
    cat "$w/smbd.out" >&2 || true
    smbd_stop "$w"
    return 1
}

# Succeeds while the smbd of FOLDER runs.
smbd_running() { [[ -f "$1/smbd.pid" ]] && kill -0 "$(cat "$1/smbd.pid")" 2>/dev/null; }

# smbd_stop FOLDER: smbd, and samba-dcerpcd, which smbd's first RPC call starts detached.
smbd_stop() {
    local file
    for file in "$1/smbd.pid" "$1/pid/samba-dcerpcd.pid"; do
        [[ -f "$file" ]] && stop_pid "$(tr -dc 0-9 < "$file")"
    done
    rm -f "$1/smbd.pid"
}
