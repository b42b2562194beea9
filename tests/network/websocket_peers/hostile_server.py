#!/usr/bin/env python3
"""Scripted WebSocket peers on 127.0.0.1 that speak the wire protocol by hand,
for what a regular server cannot do: record every frame, send fragments,
reset mid-frame, never answer, send bad text, flood pings or garbage.

hostile_server.py SCENARIO [SEED]. Prints "port N", then one line per event:
  request origin=<..> protocol=<..> extensions=<..>
  frame opcode=<n> fin=<0|1> rsv1=<0|1> length=<n>
  close code=<n> reason=<text>           (close frame received; code 1005: none)
  pongs <n>
  message opcode=<n> length=<n>         (deflate-record: a whole message, inflated)
Scenarios: record, fragments, reset, silent, badutf8, pingflood, garbage.
With permessage-deflate accepted when offered:
  deflate-plain    answers every frame with a plain (uncompressed) "plain"
  deflate-mixed    sends compressed and plain messages, fragmented ones and
                   control frames in between, then records
  deflate-record   records, and inflates what the client compressed
  deflate-corrupt  sends a compressed frame that does not inflate
  deflate-bomb     sends one small frame that inflates to 256 MiB
  deflate-random   sends 40 random binary messages (SEED): compressed or
                   not, cut into random frames with pings between, and
                   prints "sent length=<n> crc=<crc32>" for each, then
                   "sent all" and records
Serves connections one after another until stdin closes."""
import base64, hashlib, os, random, socket, struct, sys, threading, zlib

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def handshake(conn, extensions=None):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            raise EOFError
        request += chunk
    headers = {}
    for line in request.split(b"\r\n")[1:]:
        if b":" in line:
            name, value = line.split(b":", 1)
            headers[name.strip().lower().decode()] = value.strip().decode()
    offered = "permessage-deflate" in headers.get("sec-websocket-extensions", "")
    say("request origin=%s protocol=%s extensions=%s" % (
        headers.get("origin", ""), headers.get("sec-websocket-protocol", ""),
        headers.get("sec-websocket-extensions", "")))
    accept = base64.b64encode(hashlib.sha1(headers["sec-websocket-key"].encode() + GUID).digest())
    extra = b"Sec-WebSocket-Extensions: " + extensions + b"\r\n" if extensions and offered else b""
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n" + extra + b"\r\n")


def frame(opcode, payload, fin=True, rsv1=False):
    head = bytes([(0x80 if fin else 0) | (0x40 if rsv1 else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


def read_frame(conn):
    b0, b1 = read_exact(conn, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", read_exact(conn, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", read_exact(conn, 8))[0]
    mask = read_exact(conn, 4) if b1 & 0x80 else b"\0\0\0\0"
    data = bytearray(read_exact(conn, n))
    for i in range(n):
        data[i] ^= mask[i % 4]
    return b0 & 0x0F, (b0 >> 7) & 1, (b0 >> 6) & 1, bytes(data)


def record_until_close(conn, log_frames=True):
    """Logs frames until a close frame arrives, answers it; returns pong count."""
    pongs = 0
    while True:
        opcode, fin, rsv1, data = read_frame(conn)
        if opcode == 0xA:
            pongs += 1
            continue
        if log_frames:
            say("frame opcode=%d fin=%d rsv1=%d length=%d" % (opcode, fin, rsv1, len(data)))
        if opcode == 0x8:
            code = struct.unpack("!H", data[:2])[0] if len(data) >= 2 else 1005
            say("close code=%d reason=%s" % (code, data[2:].decode("utf-8", "replace")))
            conn.sendall(frame(0x8, data[:2]))
            return pongs
        if opcode == 0x1 and data == b"please-close":
            conn.sendall(frame(0x8, struct.pack("!H", 1000)))


class Deflater:
    """One compression context per direction, kept across messages (the
    extension's default), with the 00 00 FF FF tail stripped."""

    def __init__(self):
        self.stream = zlib.compressobj(wbits=-15)

    def message(self, payload):
        data = self.stream.compress(payload) + self.stream.flush(zlib.Z_SYNC_FLUSH)
        assert data.endswith(b"\0\0\xff\xff")
        return data[:-4]


def record_deflated(conn):
    """Logs frames and each whole message inflated, until a close frame."""
    inflater = zlib.decompressobj(wbits=-15)
    parts, first_opcode, compressed = [], 0, False
    while True:
        opcode, fin, rsv1, data = read_frame(conn)
        say("frame opcode=%d fin=%d rsv1=%d length=%d" % (opcode, fin, rsv1, len(data)))
        if opcode == 0x8:
            code = struct.unpack("!H", data[:2])[0] if len(data) >= 2 else 1005
            say("close code=%d reason=%s" % (code, data[2:].decode("utf-8", "replace")))
            conn.sendall(frame(0x8, data[:2]))
            return
        if opcode & 0x8:
            continue
        if opcode != 0:
            parts, first_opcode, compressed = [], opcode, bool(rsv1)
        parts.append(data)
        if fin:
            payload = b"".join(parts)
            if compressed:
                payload = inflater.decompress(payload + b"\0\0\xff\xff")
            say("message opcode=%d length=%d" % (first_opcode, len(payload)))


def serve_deflate(conn, scenario, rng):
    deflater = Deflater()
    if scenario == "deflate-plain":
        # Every answer is a plain (uncompressed) frame, as servers send small
        # messages.
        while True:
            opcode, fin, rsv1, data = read_frame(conn)
            if opcode == 0x8:
                return
            say("frame opcode=%d fin=%d rsv1=%d length=%d" % (opcode, fin, rsv1, len(data)))
            conn.sendall(frame(0x1, b"plain"))
    elif scenario == "deflate-mixed":
        # Compressed in the order sent: the stream carries its context across.
        frames = [frame(0x1, b"plain first"),
                  frame(0x1, deflater.message(b"compressed text"), rsv1=True),
                  frame(0xA, b"unasked pong"),
                  frame(0x2, b"\0\1\2"),
                  frame(0x1, deflater.message(b""), rsv1=True),
                  frame(0x9, b"ping"),
                  frame(0x2, deflater.message(bytes(range(256)) * 40), rsv1=True)]
        split = deflater.message(b"fragmented and compressed")
        frames += [frame(0x1, split[:5], fin=False, rsv1=True), frame(0x9, b"between"), frame(0x0, split[5:]),
                   frame(0x1, b"plain ", fin=False), frame(0x0, b"in two"),
                   frame(0x1, b"plain last")]
        conn.sendall(b"".join(frames))
        record_deflated(conn)
    elif scenario == "deflate-record":
        record_deflated(conn)
    elif scenario == "deflate-random":
        for _ in range(40):
            size = rng.choice([0, 1, rng.randint(2, 2000), rng.randint(60000, 140000), rng.randint(140000, 300000)])
            kind = rng.random()
            if kind < 0.3:
                payload = bytes(size)
            elif kind < 0.6:
                payload = bytes((i * 7 + i // 251) & 0xFF for i in range(size))
            else:
                payload = rng.randbytes(size)
            compressed = rng.random() < 0.7
            data = deflater.message(payload) if compressed else payload
            cuts = sorted(rng.randint(0, len(data)) for _ in range(rng.choice([0, 0, 1, 3])))
            pieces = [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]
            frames = []
            for index, piece in enumerate(pieces):
                frames.append(frame(0x2 if index == 0 else 0x0, piece, fin=index == len(pieces) - 1,
                                    rsv1=compressed and index == 0))
                if rng.random() < 0.3:
                    frames.append(frame(0x9, b"p"))
            conn.sendall(b"".join(frames))
            say("sent length=%d crc=%d" % (len(payload), zlib.crc32(payload)))
        say("sent all")
        record_deflated(conn)
    elif scenario == "deflate-corrupt":
        conn.sendall(frame(0x1, deflater.message(b"good"), rsv1=True))
        conn.sendall(frame(0x1, b"\xff" * 32, rsv1=True))
        record_deflated(conn)
    elif scenario == "deflate-bomb":
        zeros = bytes(1 << 20)
        data = b"".join(deflater.stream.compress(zeros) for _ in range(256))
        data += deflater.stream.flush(zlib.Z_SYNC_FLUSH)
        conn.sendall(frame(0x2, data[:-4], rsv1=True))
        record_deflated(conn)


def serve(conn, scenario, rng):
    if scenario == "silent":
        while conn.recv(4096):
            pass
        return
    deflating = scenario.startswith("deflate-")
    handshake(conn, b"permessage-deflate" if deflating else None)
    if deflating:
        serve_deflate(conn, scenario, rng)
        return
    if scenario == "record":
        record_until_close(conn)
    elif scenario == "fragments":
        conn.sendall(frame(0x1, b"abc", fin=False) + frame(0x0, b"\0de", fin=False) + frame(0x0, b"fgh"))
        record_until_close(conn)
    elif scenario == "reset":
        conn.sendall(frame(0x2, b"x" * 1000)[:20])
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif scenario == "badutf8":
        conn.sendall(frame(0x1, b"ok") + frame(0x1, b"\xff\xfe\xfd"))
        record_until_close(conn, log_frames=False)
    elif scenario == "pingflood":
        conn.sendall(b"".join(frame(0x9, b"p%d" % i) for i in range(5000)) + frame(0x1, b"done"))
        say("pongs %d" % record_until_close(conn, log_frames=False))
    elif scenario == "garbage":
        for _ in range(rng.randint(1, 40)):
            kind = rng.random()
            if kind < 0.3:
                payload = bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 300)))
                conn.sendall(frame(rng.choice([0, 1, 2, 3, 8, 9, 10, 15]), payload, fin=rng.random() < 0.7))
            elif kind < 0.6:
                good = frame(rng.choice([1, 2]), b"hello world" * rng.randint(0, 50))
                data = bytearray(good)
                for _ in range(rng.randint(1, 4)):
                    data[rng.randrange(len(data))] = rng.getrandbits(8)
                conn.sendall(bytes(data))
            elif kind < 0.8:
                conn.sendall(bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 64))))
            else:
                # A length field that promises far more than ever comes.
                conn.sendall(bytes([0x82, 127]) + struct.pack("!Q", rng.getrandbits(63)) + b"abc")
        if rng.random() < 0.5:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def main():
    scenario = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    say("port %d" % listener.getsockname()[1])
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    def run(conn, rng):
        try:
            serve(conn, scenario, rng)
        except (EOFError, OSError, struct.error):
            pass
        finally:
            conn.close()

    index = 0
    while True:
        conn, _ = listener.accept()
        index += 1
        threading.Thread(target=run, args=(conn, random.Random(seed * 100003 + index)), daemon=True).start()


if __name__ == "__main__":
    main()
