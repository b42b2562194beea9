#!/usr/bin/env python3
"""A scripted Socket.IO server on 127.0.0.1 for hostile cases.

sio_mock.py status CODE           every handshake is answered with that HTTP status
sio_mock.py reply BODY            every handshake is answered 200 with BODY (may be malformed)
sio_mock.py packets P1 P2 ...     a good 1.x handshake, then on the WebSocket the texts P1, P2, ...
                                  (after the client's upgrade "5"), then "42[\"done\"]"
Prints "port N", then "request <path>" per HTTP request and "text <t>" per
WebSocket text the client sends. Serves until stdin closes."""
import base64, hashlib, os, socket, struct, sys, threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
OPEN = b'0{"sid":"mock-sid","upgrades":["websocket"],"pingInterval":25000,"pingTimeout":60000}'


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def frame(text):
    data = text.encode("utf-8", "surrogateescape")
    n = len(data)
    head = bytes([0x81]) + (bytes([n]) if n < 126 else bytes([126]) + struct.pack("!H", n))
    return head + data


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_text(conn):
    b0, b1 = read_exact(conn, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", read_exact(conn, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", read_exact(conn, 8))[0]
    mask = read_exact(conn, 4)
    data = bytes(c ^ mask[i % 4] for i, c in enumerate(read_exact(conn, n)))
    return b0 & 0x0F, data.decode("utf-8", "replace")


def serve(conn, mode, args):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            return
        request += chunk
    lines = request.split(b"\r\n")
    say("request " + lines[0].split(b" ")[1].decode())
    headers = {l.split(b":", 1)[0].strip().lower(): l.split(b":", 1)[1].strip() for l in lines[1:] if b":" in l}
    if b"upgrade" not in headers:
        if mode == "status":
            conn.sendall(b"HTTP/1.1 %s Nope\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % args[0].encode())
            return
        body = args[0].encode() if mode == "reply" else b"%d:%s" % (len(OPEN), OPEN)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                     % len(body) + body)
        return
    accept = base64.b64encode(hashlib.sha1(headers[b"sec-websocket-key"] + GUID).digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    sent = False
    while True:
        opcode, text = read_text(conn)
        if opcode == 8:
            return
        say("text " + text)
        if text == "5" and not sent:
            sent = True
            conn.sendall(b"".join(frame(p) for p in args) + frame('42["done"]'))


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    say("port %d" % listener.getsockname()[1])
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()

    def run(conn):
        try:
            serve(conn, mode, args)
        except (EOFError, OSError):
            pass
        finally:
            conn.close()

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=run, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
