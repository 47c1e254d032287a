"""A proxy peer for tests of the http scheme. It listens on 127.0.0.1 (the
port given by --port or picked by the system) and prints "ready PORT" once it
does. What a connection speaks first chooses the kind:

  byte 4        SOCKS4 (CONNECT only)
  byte 5        SOCKS5: no login, or with --user/--pass user and password;
                --name-reply answers with a name-type address; BIND waits
                for one connection to a listener of its own
  anything else HTTP: a generic proxy for absolute URLs (--auth u:p asks for
                that login with 407), CONNECT tunnels, and "GET /log", which
                answers the heads it passed on since the last /log (then
                forgets them), or "nothing"

With --microsocks it runs /usr/bin/microsocks on 127.0.0.1 instead (its own
SOCKS5, with --user/--pass), in this process group, and waits for it.
"""
import argparse
import base64
import socket
import socketserver
import subprocess
import sys
import threading
import time

from threaded_server import Server

options = None
log = []
lock = threading.Lock()


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("short read")
        data += chunk
    return data


def relay(a, b):
    def pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        finally:
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    t = threading.Thread(target=pump, args=(b, a), daemon=True)
    t.start()
    pump(a, b)
    t.join()


def note(text):
    with lock:
        log.append(text)


def socks4(conn):
    head = b"\4" + recv_exact(conn, 7)
    while recv_exact(conn, 1) != b"\0":
        pass
    port = int.from_bytes(head[2:4], "big")
    host = socket.inet_ntoa(head[4:8])
    note(b"SOCKS4 %s:%d\r\n" % (host.encode(), port))
    upstream = socket.create_connection((host, port))
    conn.sendall(b"\0\x5a" + head[2:8])
    relay(conn, upstream)


def socks5(conn):
    methods = recv_exact(conn, recv_exact(conn, 1)[0])
    want = 2 if options.user else 0
    if want not in methods:
        conn.sendall(b"\5\xff")
        return
    conn.sendall(bytes([5, want]))
    if want == 2:
        recv_exact(conn, 1)
        user = recv_exact(conn, recv_exact(conn, 1)[0]).decode()
        password = recv_exact(conn, recv_exact(conn, 1)[0]).decode()
        if (user, password) != (options.user, options.password):
            conn.sendall(b"\1\1")
            return
        conn.sendall(b"\1\0")
    request = recv_exact(conn, 4)
    kind = request[3]
    if kind == 1:
        host = socket.inet_ntoa(recv_exact(conn, 4))
    elif kind == 3:
        host = recv_exact(conn, recv_exact(conn, 1)[0]).decode()
    else:
        host = socket.inet_ntop(socket.AF_INET6, recv_exact(conn, 16))
    port = int.from_bytes(recv_exact(conn, 2), "big")
    if request[1] == 2:
        socks5_bind(conn, host, port)
        return
    note(b"SOCKS5 %s:%d\r\n" % (host.encode(), port))
    upstream = socket.create_connection((host, port))
    if options.name_reply:
        name = b"proxy.example.invalid"
        answer = bytes([5, 0, 0, 3, len(name)]) + name
    else:
        answer = bytes([5, 0, 0, 1]) + socket.inet_aton(upstream.getsockname()[0])
    conn.sendall(answer + upstream.getsockname()[1].to_bytes(2, "big"))
    relay(conn, upstream)


def socks5_bind(conn, host, port):
    """BIND: a listener for the one connection the client expects, announced
    in the first reply; the second reply names who connected."""
    note(b"SOCKS5 BIND %s:%d\r\n" % (host.encode(), port))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    address = listener.getsockname()
    conn.sendall(bytes([5, 0, 0, 1]) + socket.inet_aton(address[0]) + address[1].to_bytes(2, "big"))
    listener.settimeout(30)
    upstream, remote = listener.accept()
    listener.close()
    conn.sendall(bytes([5, 0, 0, 1]) + socket.inet_aton(remote[0]) + remote[1].to_bytes(2, "big"))
    relay(conn, upstream)


def read_head(conn, first):
    data = first
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            raise ConnectionError("no head")
        data += chunk
    return data


def http(conn, first):
    data = read_head(conn, first)
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    method, target, version = lines[0].split(b" ")
    if target == b"/log":
        with lock:
            text = b"".join(log) or b"nothing"
            log.clear()
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(text) + text)
        return
    if options.auth:
        expected = b"Proxy-Authorization: Basic " + base64.b64encode(options.auth.encode())
        if expected not in lines:
            note(head + b"\r\n\r\n")
            conn.sendall(b"HTTP/1.0 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"test\"\r\n\r\n")
            return
    note(head + b"\r\n\r\n")
    if method == b"CONNECT":
        host, _, port = target.decode().rpartition(":")
        upstream = socket.create_connection((host, int(port)))
        conn.sendall(b"HTTP/1.0 200 Connection established\r\nX-Tunnel: yes\r\n\r\n")
        relay(conn, upstream)
        return
    url = target.decode()
    authority, _, path = url.split("://", 1)[1].partition("/")
    host, _, port = authority.partition(":")
    upstream = socket.create_connection((host, int(port or 80)))
    kept = [l for l in lines[1:] if not l.lower().startswith(b"proxy-authorization:")]
    upstream.sendall(b"\r\n".join([b"%s /%s %s" % (method, path.encode(), version)] + kept) + b"\r\n\r\n" + rest)
    relay(conn, upstream)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        try:
            first = conn.recv(1)
            if first == b"\4":
                socks4(conn)
            elif first == b"\5":
                socks5(conn)
            elif first:
                http(conn, first)
        except (OSError, ValueError, ConnectionError):
            pass


def run_microsocks(port):
    if port == 0:
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
    command = ["/usr/bin/microsocks", "-i", "127.0.0.1", "-p", str(port)]
    if options.user:
        command += ["-u", options.user, "-P", options.password]
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.02)
    sys.stdout.write("ready %d\n" % port)
    sys.stdout.flush()
    child.wait()


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--auth", help="the generic proxy's login, user:password")
    parser.add_argument("--user")
    parser.add_argument("--pass", dest="password")
    parser.add_argument("--name-reply", action="store_true")
    parser.add_argument("--microsocks", action="store_true")
    options = parser.parse_args()
    if options.microsocks:
        run_microsocks(options.port)
        return
    server = Server(("127.0.0.1", options.port), Handler)
    sys.stdout.write("ready %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
