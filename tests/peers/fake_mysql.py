#!/usr/bin/env python3
"""A scripted server of the old MySQL protocol, for what real servers never send.

    fake_mysql.py [--greeting normal|proto9|proto8|short] [--auth ok|switch|plugin|other] [--charset N]

Listens on a free loopback port and prints "ready PORT". Every connection
gets a greeting with the salt 604F4B6B58572D79; the login packet is printed
as "login HEX". The answer to the login, by --auth: ok, an OK packet; switch,
the one-byte 0xFE, then OK when the scramble of "secret" comes back (an
error packet otherwise); plugin, 0xFE naming mysql_old_password with the salt
3132333435363738, the same check; other, 0xFE naming another plugin. The
greeting names the character set N (8, latin1, by default).

A query's text picks what comes back:
    ok          an OK packet (no columns)
    one         one INT column, rows 1 2 3
    zero        a zero-length packet
    lc254       one text column, a value whose length takes 9 bytes
    few         two columns announced, one sent
    many        one column announced, two sent
    endheader   an end marker in place of the header
    rowerror    one INT column, a row, then an error packet
    timestamps  TIMESTAMP columns of display lengths 14 12 8 6 2 4
    big         a text column, one row of 16 MiB + 100 bytes, split
    longrow     one text column whose length runs past its packet
    cut         a packet cut off, then the connection closed
Anything else is answered by an error packet naming the text.
"""
import argparse
import socket
import socketserver
import sys
import threading

from threaded_server import Server, serve

SALT = bytes.fromhex("604F4B6B58572D79")
SWITCH_SALT = b"12345678"
lock = threading.Lock()


def hash323(data):
    nr, nr2, add = 0x50305735, 0x12345671, 7
    for c in data:
        if c in (32, 9):
            continue
        nr = (nr ^ ((((nr & 63) + add) * c + (nr << 8)) & 0xFFFFFFFF)) & 0xFFFFFFFF
        nr2 = (nr2 + (((nr2 << 8) & 0xFFFFFFFF) ^ nr)) & 0xFFFFFFFF
        add = (add + c) & 0xFFFFFFFF
    return nr & 0x7FFFFFFF, nr2 & 0x7FFFFFFF


def scramble(salt, password):
    limit = 0x3FFFFFFF
    p, s = hash323(password), hash323(salt)
    seeds = [(p[0] ^ s[0]) % limit, (p[1] ^ s[1]) % limit]

    def draw():
        seeds[0] = (seeds[0] * 3 + seeds[1]) % limit
        seeds[1] = (seeds[0] + seeds[1] + 33) % limit
        return seeds[0] / limit

    out = [int(draw() * 31) + 64 for _ in range(8)]
    extra = int(draw() * 31)
    return bytes(c ^ extra for c in out)


def lcb(n):
    if n < 251:
        return bytes([n])
    if n < 1 << 16:
        return b"\xfc" + n.to_bytes(2, "little")
    if n < 1 << 24:
        return b"\xfd" + n.to_bytes(3, "little")
    return b"\xfe" + n.to_bytes(8, "little")


def column(name, display, type_code):
    return b"\x01t" + bytes([len(name)]) + name + b"\x03" + display.to_bytes(3, "little") + b"\x01" + bytes([type_code]) + b"\x02\x00\x00"


END = b"\xfe"


class Session(socketserver.BaseRequestHandler):
    def setup(self):
        self.sequence = 0
        self.buffer = b""

    def recv_exact(self, n):
        while len(self.buffer) < n:
            chunk = self.request.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read(self):
        header = self.recv_exact(4)
        self.sequence = header[3]
        return self.recv_exact(int.from_bytes(header[:3], "little"))

    def send(self, payload):
        out = b""
        while True:
            piece, payload = payload[:0xFFFFFF], payload[0xFFFFFF:]
            self.sequence = (self.sequence + 1) & 0xFF
            out += len(piece).to_bytes(3, "little") + bytes([self.sequence]) + piece
            if len(piece) < 0xFFFFFF:
                break
        self.request.sendall(out)

    def error(self, text):
        self.send(b"\xff\x28\x04" + text)

    def result(self, columns, rows):
        self.send(lcb(len(columns)))
        for c in columns:
            self.send(c)
        self.send(END)
        for row in rows:
            self.send(row)
        self.send(END)

    def greeting(self):
        kind = self.server.options.greeting
        protocol = {"proto9": 9, "proto8": 8}.get(kind, 10)
        body = bytes([protocol]) + b"3.23.58-fake\x00" + b"\x07\x00\x00\x00" + SALT + b"\x00" + b"\x2c\x20" + bytes([self.server.options.charset]) + b"\x02\x00" + b"\x00" * 13
        if kind == "short":
            body = body[:12]
        self.sequence = 255
        self.send(body)

    def check_scramble(self, salt):
        answer = self.read()
        if answer == scramble(salt, b"secret") + b"\x00":
            self.send(b"\x00\x00\x00\x02\x00")
        else:
            self.error(b"Access denied by the fake")

    def login(self):
        login = self.read()
        with lock:
            print("login", login.hex(), flush=True)
        auth = self.server.options.auth
        if auth == "ok":
            self.send(b"\x00\x00\x00\x02\x00")
        elif auth == "switch":
            self.send(b"\xfe")
            self.check_scramble(SALT)
        elif auth == "plugin":
            self.send(b"\xfemysql_old_password\x00" + SWITCH_SALT + b"abcdefghijkl\x00")
            self.check_scramble(SWITCH_SALT)
        else:
            self.send(b"\xfecaching_sha2_password\x00" + SWITCH_SALT + b"\x00")

    def query(self, text):
        int_column = column(b"i", 11, 3)
        text_column = column(b"s", 255, 253)
        if text == b"ok":
            self.send(b"\x00\x01\x00\x02\x00")
        elif text == b"one":
            self.result([int_column], [lcb(1) + b"1", lcb(1) + b"2", lcb(1) + b"3"])
        elif text == b"zero":
            self.request.sendall(b"\x00\x00\x00\x01")
        elif text == b"lc254":
            self.result([text_column], [b"\xfe" + (5).to_bytes(8, "little") + b"hello"])
        elif text == b"few":
            self.send(lcb(2))
            self.send(int_column)
            self.send(END)
        elif text == b"many":
            self.send(lcb(1))
            self.send(int_column)
            self.send(int_column)
            self.send(END)
        elif text == b"endheader":
            self.send(END)
        elif text == b"rowerror":
            self.send(lcb(1))
            self.send(int_column)
            self.send(END)
            self.send(lcb(1) + b"7")
            self.error(b"Query execution was interrupted")
        elif text == b"timestamps":
            values = [b"20261216101112", b"261216101112", b"20261216", b"261216", b"26", b"2612"]
            columns = [column(b"t%d" % len(v), len(v), 7) for v in values]
            self.result(columns, [b"".join(lcb(len(v)) + v for v in values)])
        elif text == b"big":
            value = bytes(range(256)) * ((0xFFFFFF + 100) // 256) + b"x" * ((0xFFFFFF + 100) % 256)
            self.result([column(b"b", 0xFFFFFF, 252)], [lcb(len(value)) + value])
        elif text == b"longrow":
            self.result([text_column], [lcb(10) + b"abc"])
        elif text == b"cut":
            self.request.sendall(b"\x64\x00\x00\x01" + b"0123456789")
            self.request.shutdown(socket.SHUT_RDWR)
            raise EOFError
        else:
            self.error(b"Unknown query " + text)

    def handle(self):
        try:
            self.greeting()
            if self.server.options.greeting in ("proto8", "short"):
                self.recv_exact(1)
                return
            self.login()
            while True:
                command = self.read()
                if command[:1] == b"\x01":
                    with lock:
                        print("quit", flush=True)
                    return
                if command[:1] == b"\x03":
                    with lock:
                        print("query", command[1:].hex(), flush=True)
                    self.query(command[1:])
        except (EOFError, ConnectionError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--greeting", default="normal")
    parser.add_argument("--auth", default="ok")
    parser.add_argument("--charset", type=int, default=8)
    options = parser.parse_args()
    server = Server(("127.0.0.1", 0), Session)
    server.options = options
    serve(server)


if __name__ == "__main__":
    sys.exit(main())
