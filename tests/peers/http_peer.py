"""An HTTP peer for tests of the http scheme. It listens on 127.0.0.1 and
127.0.0.2 (the same port, given by --port or picked by the system) and prints
"ready PORT" once it does.

With --files it serves a fixture tree through Python's own http.server:
  /text.txt      two CR LF lines        /a b.txt   a file with a space
  /big.bin       1 MB of bytes i*7%251  /dir/      a directory (dir/x.txt)
  /bench.bin     with --bench-file N: N MB of the bytes 0..255 repeated
  /vanopress     "vanopress", then a script compressed as the system does
  /pixel.bmp     a 2x1 image: red, then blue
  /run.vt        a script that prints its arguments
  /stall         a 200 head announcing 100 bytes, then silence for a minute

With --root DIR it serves that directory instead, as it stands on disk, on
--host (127.0.0.1 by default); --log FILE gets a line per request path.

Otherwise it answers by path, each reply written by hand:
  /log           the head (and body) of the last request before this one,
                 then forgets it; "nothing" when none came since
  /text          "one^/two^/" with a Content-Length
  /range         0123456789 repeated: 206 from the Range start when one is
                 asked for, else 200 and all of it (1000 bytes)
  /range-chunked the same 206 in chunks of 7 bytes
  /chunked       a chunked 200 reply
  /rel           302 to "text" (relative)   /abs   302 to "/text"
  /to2           302 to http://127.0.0.2:PORT/text
  /l1 /l2        302 to each other          /r/N   302 to /r/N+1, for ever
  /ftp           302 to an ftp URL          /noloc 302 without Location
  /missing       404                        /odd   status 999
  /headless      "abc^/def" without a status line, then the close
  /huge-line     a 1 MB header line         /many-lines 5,000 header lines
  /negative      Content-Length -5          /short  10 MB announced, 1 KB sent
  /endless       1 MB announced, bytes sent until the client closes
  /post          200 "posted"               /gone  410
"""
import argparse
import http.server
import os
import shutil
import signal
import socket
import socketserver
import sys
import tempfile
import struct
import threading
import time
import zlib

from threaded_server import Server

last_request = None
lock = threading.Lock()


def read_request(conn):
    """The head and the body (by Content-Length) of one request, or None."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def reply(conn, status, headers=(), body=b""):
    lines = ["HTTP/1.0 " + status] + list(headers)
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + body)


def counted(conn, status, body, headers=()):
    reply(conn, status, ["Content-Length: %d" % len(body)] + list(headers), body)


def chunks(body, size):
    out = b""
    for i in range(0, len(body), size):
        piece = body[i:i + size]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


DIGITS = b"0123456789" * 100


def range_start(request):
    for line in request.split(b"\r\n"):
        if line.lower().startswith(b"range: bytes="):
            return int(line.split(b"=")[1].rstrip(b"-"))
    return None


def serve(conn, port):
    global last_request
    request = read_request(conn)
    if request is None:
        return
    target = request.split(b" ")[1].decode("latin-1").split("?")[0]
    if target == "/log":
        with lock:
            text, last_request = last_request or b"nothing", None
        counted(conn, "200 OK", text)
        return
    with lock:
        last_request = request
    start = range_start(request)
    if target == "/text":
        counted(conn, "200 OK", b"one\r\ntwo\r\n", ["Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT"])
    elif target == "/range":
        if start is None:
            counted(conn, "200 OK", DIGITS)
        else:
            counted(conn, "206 Partial Content", DIGITS[start:])
    elif target == "/range-chunked":
        conn.sendall(b"HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: chunked\r\n\r\n" +
                     chunks(DIGITS[start or 0:], 7))
    elif target == "/chunked":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks(b"chunked body\n" * 50, 100))
    elif target == "/rel":
        reply(conn, "302 Found", ["Location: text"])
    elif target == "/abs":
        reply(conn, "302 Found", ["Location: /text"])
    elif target == "/to2":
        reply(conn, "302 Found", ["Location: http://127.0.0.2:%d/text" % port])
    elif target in ("/l1", "/l2"):
        reply(conn, "302 Found", ["Location: " + ("/l2" if target == "/l1" else "/l1")])
    elif target.startswith("/r/"):
        reply(conn, "302 Found", ["Location: /r/%d" % (int(target[3:]) + 1)])
    elif target == "/ftp":
        reply(conn, "302 Found", ["Location: ftp://127.0.0.1/x"])
    elif target == "/noloc":
        reply(conn, "302 Found")
    elif target == "/odd":
        reply(conn, "999 Odd")
    elif target == "/headless":
        conn.sendall(b"abc\ndef")
    elif target == "/huge-line":
        reply(conn, "200 OK", ["X-Huge: " + "y" * (1 << 20)], b"body")
    elif target == "/many-lines":
        reply(conn, "200 OK", ["X-Line-%d: y" % i for i in range(5000)], b"body")
    elif target == "/negative":
        reply(conn, "200 OK", ["Content-Length: -5"], b"abc")
    elif target == "/short":
        reply(conn, "200 OK", ["Content-Length: %d" % (10 << 20)], b"x" * 1024)
    elif target == "/endless":
        reply(conn, "200 OK", ["Content-Length: %d" % (1 << 20)])
        block = b"e" * 65536
        try:
            while True:
                conn.sendall(block)
        except OSError:
            pass
    elif target == "/post":
        counted(conn, "200 OK", b"posted")
    elif target == "/gone":
        counted(conn, "410 Gone", b"gone for good")
    else:
        counted(conn, "404 Not Found", b"no such page")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            serve(self.request, self.server.server_address[1])
        except (OSError, ValueError):
            pass


def fixture_tree(bench_megabytes):
    root = tempfile.mkdtemp(prefix="vanto_http_")
    if bench_megabytes:
        with open(os.path.join(root, "bench.bin"), "wb") as f:
            f.write(bytes(range(256)) * (4096 * bench_megabytes))
    with open(os.path.join(root, "text.txt"), "wb") as f:
        f.write(b"line one\r\nline two\r\n")
    with open(os.path.join(root, "a b.txt"), "wb") as f:
        f.write(b"spaced\n")
    with open(os.path.join(root, "big.bin"), "wb") as f:
        f.write(bytes(i * 7 % 251 for i in range(1 << 20)))
    script = b'VANTO [Title: "packed"]\nprint "unpacked"\n'
    with open(os.path.join(root, "vanopress"), "wb") as f:
        f.write(b"vanopress" + zlib.compress(script) + struct.pack("<I", len(script)))
    # 24-bit rows of blue, green, red, padded to four bytes, bottom row first.
    pixels = bytes([0, 0, 255, 255, 0, 0, 0, 0])
    info = struct.pack("<IiiHHIIiiII", 40, 2, 1, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(os.path.join(root, "pixel.bmp"), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels)
    with open(os.path.join(root, "run.vt"), "wb") as f:
        f.write(b'VANTO [Title: "run" Version: 1.2.3]\nprint ["ran with" mold system/script/args]\n')
    os.mkdir(os.path.join(root, "dir"))
    with open(os.path.join(root, "dir", "x.txt"), "wb") as f:
        f.write(b"x\n")
    return root


request_log = None


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def log_request(self, *args):
        if request_log:
            with lock, open(request_log, "a") as f:
                f.write(self.path + "\n")

    def do_GET(self):
        if self.path != "/stall":
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Length", "100")
        self.end_headers()
        self.wfile.flush()
        time.sleep(60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--files", action="store_true")
    parser.add_argument("--bench-file", type=int, default=0, help="with --files: bench.bin of this many MB")
    parser.add_argument("--root", help="serves this directory")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--log", help="with --root: a line per request path")
    args = parser.parse_args()
    if args.root:
        global request_log
        request_log = args.log
        signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
        handler = lambda *a, **k: Quiet(*a, directory=args.root, **k)
        servers = [http.server.ThreadingHTTPServer((args.host, args.port), handler)]
    elif args.files:
        root = fixture_tree(args.bench_file)
        # The tree goes when the peer is stopped.
        signal.signal(signal.SIGTERM, lambda *_: (shutil.rmtree(root, ignore_errors=True), os._exit(0)))
        handler = lambda *a, **k: Quiet(*a, directory=root, **k)
        servers = [http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)]
    else:
        servers = [Server(("127.0.0.1", args.port), Handler)]
        try:
            servers.append(Server(("127.0.0.2", servers[0].server_address[1]), Handler))
        except OSError:
            pass
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    sys.stdout.write("ready %d\n" % servers[0].server_address[1])
    sys.stdout.flush()
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
