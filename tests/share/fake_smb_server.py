#!/usr/bin/python3
"""Stand-ins for hosts a share lookup may be sent to, for the share tests (loopback only).

  fake_smb_server.py record ADDRESS LOG     an SMB2 server that offers Kerberos and NTLM, answers
                                            a session setup's first step and refuses the next,
                                            and writes each session-setup token to LOG (hex)
  fake_smb_server.py check LOG MARKER       fails when LOG holds a credential: a Kerberos token,
                                            MARKER (bytes of a planted ticket), an NTLM
                                            authentication with a user name or a response; or
                                            when no session setup came at all
  fake_smb_server.py silent ADDRESS         accepts connections on ADDRESS:445, never answers
  fake_smb_server.py ccache FILE CLIENT SERVICE MARKER
                                            writes a credential cache holding a ticket for
                                            SERVICE (cifs/host@REALM) whose bytes hold MARKER

Servers print "ready" once listening and run until they are killed.
"""
import socket
import struct
import sys
import threading
import time

KRB5_OIDS = (bytes.fromhex("2a864886f712010202"), bytes.fromhex("2a864882f712010202"))
NTLMSSP_OID = bytes.fromhex("2b06010401823702020a")
SPNEGO_OID = bytes.fromhex("2b0601050502")
MORE_PROCESSING = 0xC0000016
LOGON_FAILURE = 0xC000006D


def der(tag, body):
    n = len(body)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + body


def oid(raw):
    return der(0x06, raw)


def server_init_token():
    mechs = der(0x30, b"".join(oid(m) for m in KRB5_OIDS + (NTLMSSP_OID,)))
    init = der(0x30, der(0xA0, mechs))
    return der(0x60, oid(SPNEGO_OID) + der(0xA0, init))


def ntlm_challenge(client_flags):
    name = "KELMAR".encode("utf-16-le")
    info = (struct.pack("<HH", 2, len(name)) + name + struct.pack("<HH", 1, 8) +
            "FAKE".encode("utf-16-le") + struct.pack("<HH", 0, 0))
    flags = (client_flags & 0xE2088235) | 0x00810000  # the client's, target type and info
    header = 56
    return (b"NTLMSSP\0" + struct.pack("<I", 2) +
            struct.pack("<HHI", len(name), len(name), header) + struct.pack("<I", flags) +
            b"\x11\x22\x33\x44\x55\x66\x77\x88" + b"\0" * 8 +
            struct.pack("<HHI", len(info), len(info), header + len(name)) +
            b"\x06\x01\xb1\x1d\0\0\0\x0f" + name + info)


def neg_token_response(token):
    body = (der(0xA0, der(0x0A, b"\x01")) + der(0xA1, oid(NTLMSSP_OID)) +
            der(0xA2, der(0x04, token)))
    return der(0xA1, der(0x30, body))


def smb2_header(command, status, message_id, session_id):
    return (b"\xfeSMB" + struct.pack("<HHIHHIIQIIQ", 64, 0, status, command, 1, 1, 0,
                                     message_id, 0, 0, session_id) + b"\0" * 16)


def negotiate_response(message_id):
    blob = server_init_token()
    now = int((time.time() + 11644473600) * 10**7)
    body = (struct.pack("<HHHH", 65, 1, 0x0210, 0) + b"KELMARFAKESERVER" +
            struct.pack("<IIIIQQHHI", 0, 65536, 65536, 65536, now, 0, 128, len(blob), 0) + blob)
    return smb2_header(0, 0, message_id, 0) + body


def session_setup_response(status, message_id, blob):
    body = struct.pack("<HHHH", 9, 0, 72, len(blob)) + blob
    return smb2_header(1, status, message_id, 0x1234) + body


def read_frame(conn):
    head = b""
    while len(head) < 4:
        chunk = conn.recv(4 - len(head))
        if not chunk:
            return None
        head += chunk
    length = int.from_bytes(head[1:4], "big")
    data = b""
    while len(data) < length:
        chunk = conn.recv(length - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def send_frame(conn, data):
    conn.sendall(struct.pack(">I", len(data)) + data)


def serve_client(conn, log, lock):
    with conn:
        while True:
            message = read_frame(conn)
            if message is None:
                return
            if message[:4] == b"\xffSMB":  # a multi-protocol negotiate: answer in SMB2
                send_frame(conn, negotiate_response(0))
                continue
            if message[:4] != b"\xfeSMB":
                return
            command, = struct.unpack_from("<H", message, 12)
            message_id, = struct.unpack_from("<Q", message, 24)
            if command == 0:
                send_frame(conn, negotiate_response(message_id))
            elif command == 1:
                offset, length = struct.unpack_from("<HH", message, 64 + 12)
                blob = message[offset:offset + length]
                with lock:
                    log.write(blob.hex() + "\n")
                    log.flush()
                at = blob.find(b"NTLMSSP\0\x01\0\0\0")
                if at >= 0:
                    flags, = struct.unpack_from("<I", blob, at + 12)
                    reply = neg_token_response(ntlm_challenge(flags))
                    send_frame(conn, session_setup_response(MORE_PROCESSING, message_id, reply))
                else:
                    send_frame(conn, session_setup_response(LOGON_FAILURE, message_id, b""))
            else:
                return


def listen(address, backlog):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((address, 445))
    sock.listen(backlog)
    print("ready", flush=True)
    return sock


def record(address, log_path):
    sock = listen(address, 16)
    lock = threading.Lock()
    with open(log_path, "a") as log:
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=serve_client, args=(conn, log, lock), daemon=True).start()


def silent(address):
    sock = listen(address, 1024)
    held = []
    while True:
        conn, _ = sock.accept()
        held.append(conn)  # kept open and never answered


def ntlm_field(message, at):
    length, _, offset = struct.unpack_from("<HHI", message, at)
    return message[offset:offset + length]


def check(log_path, marker):
    blobs = [bytes.fromhex(line) for line in open(log_path) if line.strip()]
    faults = []
    if not blobs:
        faults.append("no session setup reached the server")
    for blob in blobs:
        if any(o in blob for o in KRB5_OIDS):
            faults.append("a Kerberos mechanism or token in a session setup")
        if marker.encode() in blob:
            faults.append("the planted ticket in a session setup")
        at = blob.find(b"NTLMSSP\0\x03\0\0\0")
        if at >= 0:
            message = blob[at:]
            user, nt = ntlm_field(message, 36), ntlm_field(message, 20)
            if user or nt:
                faults.append("an NTLM authentication as %r with a %d-byte response" %
                              (user.decode("utf-16-le", "replace"), len(nt)))
    for fault in sorted(set(faults)):
        print("fake smb: " + fault)
    print("fake smb: %d session-setup tokens, %s" % (len(blobs), "FAIL" if faults else "anonymous"))
    return 1 if faults else 0


def principal(text):
    name, realm = text.split("@")
    parts = name.split("/")
    data = struct.pack(">II", 1 if len(parts) == 1 else 2, len(parts))
    data += struct.pack(">I", len(realm)) + realm.encode()
    for part in parts:
        data += struct.pack(">I", len(part)) + part.encode()
    return data


def ticket(service, marker):
    name, realm = service.split("@")
    parts = name.split("/")
    sname = der(0x30, der(0xA0, der(0x02, b"\x02")) +
                der(0xA1, der(0x30, b"".join(der(0x1B, p.encode()) for p in parts))))
    enc = der(0x30, der(0xA0, der(0x02, b"\x12")) + der(0xA1, der(0x02, b"\x01")) +
              der(0xA2, der(0x04, marker.encode() * 4)))
    body = (der(0xA0, der(0x02, b"\x05")) + der(0xA1, der(0x1B, realm.encode())) +
            der(0xA2, sname) + der(0xA3, enc))
    return der(0x61, der(0x30, body))


def ccache(path, client, service, marker):
    now = int(time.time())
    data = struct.pack(">HH", 0x0504, 0) + principal(client)
    data += principal(client) + principal(service)
    data += struct.pack(">HI", 18, 32) + b"\x42" * 32
    data += struct.pack(">IIII", now, now, now + 36000, 0) + b"\0"
    data += struct.pack(">III", 0x40e00000 >> 0, 0, 0)
    tkt = ticket(service, marker)
    data += struct.pack(">I", len(tkt)) + tkt + struct.pack(">I", 0)
    with open(path, "wb") as out:
        out.write(data)
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "record":
        record(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "silent":
        silent(argv[2])
    elif len(argv) == 6 and argv[1] == "ccache":
        return ccache(argv[2], argv[3], argv[4], argv[5])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
