"""An FTP peer for tests of the ftp scheme, on pyftpdlib's own server classes.
It listens on 127.0.0.1 (the port given by --port or picked by the system)
and prints "ready PORT" once it does. The user --user with --password has
every right on a fixture tree in a temporary directory (removed at exit);
anonymous logins may read it.

  f.txt      "hello^/world^/" (CR LF)    big.bin   5,000 bytes i*7%251
  a b.txt    a name with a space         sub/      a directory (sub/x.txt)
  bench.bin  with --bench-file N: N MB of the bytes 0..255 repeated

With --log-port L it also listens on L: a connection there gets every
command line the FTP server was sent since the last such connection (the
log is then forgotten), or "nothing", and is closed.

Odd servers for the cases a usual one never shows (--mode):
  dos         listings in the DOS form ("12-15-26  03:30PM  <DIR> name")
  pasv-elsewhere  PASV replies name 127.0.0.9 (its data port is on 127.0.0.1)
  fail-stor   a STOR or APPE ends with 452 in place of 226
  fail-retr   a RETR ends with 452 in place of 226
  understate  listings give a quarter of each file's size
  intruder    on PORT, a connection from 127.0.0.2 reaches the client's
              listener before the server's own data connection
"""
import argparse
import os
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

log = []
lock = threading.Lock()
options = None
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def fixture_tree(root):
    with open(os.path.join(root, "f.txt"), "wb") as f:
        f.write(b"hello\r\nworld\r\n")
    with open(os.path.join(root, "big.bin"), "wb") as f:
        f.write(bytes(i * 7 % 251 for i in range(5000)))
    with open(os.path.join(root, "a b.txt"), "wb") as f:
        f.write(b"spaced\r\n")
    os.mkdir(os.path.join(root, "sub"))
    with open(os.path.join(root, "sub", "x.txt"), "wb") as f:
        f.write(b"x\r\n")
    if options.bench_file:
        block = bytes(range(256)) * 4096
        with open(os.path.join(root, "bench.bin"), "wb") as f:
            for _ in range(options.bench_file):
                f.write(block)
    # A fixed date, so listings and queries answer the same in every run.
    stamp = time.mktime((2026, 12, 15, 10, 0, 0, 0, 0, 0)) - time.timezone
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            os.utime(os.path.join(dirpath, name), (stamp, stamp))


class OddFS(AbstractedFS):
    """Listings in the DOS form, or with sizes under-stated."""

    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            try:
                st = self.lstat(os.path.join(basedir, name))
            except OSError:
                continue
            t = time.gmtime(st.st_mtime)
            is_dir = (st.st_mode & 0o170000) == 0o040000
            size = st.st_size // 4 if options.mode == "understate" else st.st_size
            if options.mode == "dos":
                hour = t.tm_hour % 12 or 12
                line = "%02d-%02d-%02d  %02d:%02d%s  %14s %s\r\n" % (
                    t.tm_mon, t.tm_mday, t.tm_year % 100, hour, t.tm_min,
                    "PM" if t.tm_hour >= 12 else "AM", "<DIR>" if is_dir else size, name)
            else:
                line = "%s   1 owner    group    %8d %s %02d %02d:%02d %s\r\n" % (
                    "drwxr-xr-x" if is_dir else "-rw-r--r--", size, MONTHS[t.tm_mon - 1],
                    t.tm_mday, t.tm_hour, t.tm_min, name)
            yield line.encode()


class Handler(FTPHandler):
    failing = False

    def pre_process_command(self, line, cmd, arg):
        with lock:
            log.append(line)
        return super().pre_process_command(line, cmd, arg)

    def respond(self, resp, *args, **kwargs):
        # The reply that ends the transfer: a 226 becomes the failure.
        if self.failing and resp[:3] in ("226", "426", "451"):
            self.failing = False
            if resp.startswith("226"):
                resp = "452 Insufficient storage space."
        return super().respond(resp, *args, **kwargs)

    def ftp_STOR(self, file, mode="w"):
        self.failing = options.mode == "fail-stor"
        return super().ftp_STOR(file, mode)

    def ftp_RETR(self, file):
        self.failing = options.mode == "fail-retr"
        return super().ftp_RETR(file)

    def _on_dtp_connection(self):
        # pyftpdlib keeps the PORT connector after it hands its socket to the
        # data channel; closing it later (at the next PORT or PASV, or when the
        # session ends) takes the socket's old number out of the loop, which by
        # then may be another session's: that session is never read again.
        self._dtp_connector = None
        return super()._on_dtp_connection()

    def ftp_PORT(self, line):
        if options.mode == "intruder":
            try:
                numbers = [int(n) for n in line.split(",")]
                intruder = socket.socket()
                intruder.bind(("127.0.0.2", 0))
                intruder.connect(("%d.%d.%d.%d" % tuple(numbers[:4]), numbers[4] * 256 + numbers[5]))
                intruder.sendall(b"INTRUDER DATA\r\n")
                intruder.close()
                with lock:
                    log.append("(a connection from 127.0.0.2)")
            except (OSError, ValueError, IndexError):
                pass
        return super().ftp_PORT(line)


def serve_log(server):
    while True:
        conn, _ = server.accept()
        with lock:
            text = "\n".join(log) + "\n" if log else "nothing\n"
            log.clear()
        try:
            conn.sendall(text.encode())
        finally:
            conn.close()


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log-port", type=int, default=0)
    parser.add_argument("--user", default="u")
    parser.add_argument("--password", default="Secret-Walnut-42")
    parser.add_argument("--mode", default="plain",
                        choices=["plain", "dos", "pasv-elsewhere", "fail-stor", "fail-retr", "understate", "intruder"])
    parser.add_argument("--bench-file", type=int, default=0)
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="vanto_ftp_")

    def finish(*_):
        shutil.rmtree(root, ignore_errors=True)
        os._exit(0)

    signal.signal(signal.SIGTERM, finish)
    fixture_tree(root)

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, root, perm="elradfmwMT")
    authorizer.add_anonymous(root)
    Handler.authorizer = authorizer
    Handler.banner = "vanto test ftp ready"
    if options.mode in ("dos", "understate"):
        Handler.abstracted_fs = OddFS
    if options.mode == "pasv-elsewhere":
        Handler.masquerade_address = "127.0.0.9"

    if options.log_port:
        log_server = socket.socket()
        log_server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        log_server.bind(("127.0.0.1", options.log_port))
        log_server.listen(8)
        threading.Thread(target=serve_log, args=(log_server,), daemon=True).start()

    server = FTPServer(("127.0.0.1", options.port), Handler)
    print("ready %d" % server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever(handle_exit=False)
    finally:
        finish()


if __name__ == "__main__":
    sys.exit(main())
