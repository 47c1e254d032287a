"""A raw FastCGI client for the tests: it plays the web server against a
vanto FastCGI application on 127.0.0.1, record by record, so that it can send
what no web server sends (refused roles, records of other requests, lengths
that run past their stream, a request cut off half-way) and check every
record that comes back.

    fcgi_client.py [--host ADDRESS-OR-SOCKET-PATH] --port P CASE...

Each case prints "ok CASE" or "FAIL CASE: why"; the exit code is 1 when a
case failed. The cases speak to tests/host/fastcgi_app.vt (run in FastCGI
mode) unless their name begins with "script-": those run in lockstep with
tests/host/fastcgi_listen.vt, a script that listens by itself and prints what
its request ports answer.
"""
import argparse
import socket
import struct
import sys
import time

BEGIN, ABORT, END, PARAMS, STDIN, STDOUT, STDERR, DATA, GET_VALUES, GET_VALUES_RESULT, UNKNOWN = range(1, 12)
RESPONDER, AUTHORIZER = 1, 2
WAIT_SECONDS = 20


class Failure(Exception):
    pass


def check(condition, why):
    if not condition:
        raise Failure(why)


# ---- building records ---------------------------------------------------------

def record(kind, request_id, content=b"", padding=None):
    if padding is None:
        padding = (8 - len(content) % 8) % 8
    return struct.pack(">BBHHBB", 1, kind, request_id, len(content), padding, 0) + content + b"\0" * padding


def length(n):
    return bytes([n]) if n < 128 else struct.pack(">I", n | 0x80000000)


def pair(name, value):
    name, value = name.encode("latin-1"), value.encode("latin-1")
    return length(len(name)) + length(len(value)) + name + value


def stream(kind, request_id, data, piece=65535):
    """The data in records of at most `piece` bytes, then the empty record that ends the stream."""
    out = b"".join(record(kind, request_id, data[i:i + piece]) for i in range(0, len(data), piece))
    return out + record(kind, request_id)


def begin(request_id, role=RESPONDER, flags=0):
    return record(BEGIN, request_id, struct.pack(">HB5x", role, flags))


def cgi_params(query, body=b"", extra=()):
    pairs = [("GATEWAY_INTERFACE", "CGI/1.1"), ("SERVER_SOFTWARE", "fcgi_client"),
             ("REQUEST_METHOD", "POST" if body else "GET"), ("SCRIPT_NAME", "/app"),
             ("QUERY_STRING", query), ("CONTENT_LENGTH", str(len(body)))]
    if body:
        pairs.append(("CONTENT_TYPE", "text/plain"))
    return b"".join(pair(n, v) for n, v in list(pairs) + list(extra))


def request(request_id, query="echo", body=b"", extra=()):
    """A whole request: BEGIN_REQUEST, PARAMS and STDIN."""
    return begin(request_id) + stream(PARAMS, request_id, cgi_params(query, body, extra)) + stream(STDIN, request_id, body)


# ---- reading records ----------------------------------------------------------

HOST = "127.0.0.1"


class Connection:
    """A connection to HOST: an address, or the path of a Unix socket."""

    def __init__(self, port):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            try:
                if HOST.startswith("/"):
                    self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    self.sock.settimeout(WAIT_SECONDS)
                    self.sock.connect(HOST)
                else:
                    self.sock = socket.create_connection((HOST, port), timeout=WAIT_SECONDS)
                    self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.pending = b""
        self.closed = False
        # A peer closed unread may end the connection with a reset.
        self.reset_is_end = False

    def send(self, data):
        self.sock.sendall(data)

    def send_quietly(self, data):
        """Sends what the application takes before it closes."""
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def _fill(self):
        try:
            data = self.sock.recv(65536)
        except ConnectionResetError:
            if not self.reset_is_end:
                raise Failure("the connection was reset")
            data = b""
        except socket.timeout:
            raise Failure("no answer within %d s" % WAIT_SECONDS)
        if not data:
            self.closed = True
        self.pending += data
        return bool(data)

    def next_record(self):
        """(type, id, content) of the next record, or None at the end of the connection."""
        while len(self.pending) < 8:
            if not self._fill():
                check(not self.pending, "the connection ended inside a record header")
                return None
        version, kind, request_id, n, padding, reserved = struct.unpack(">BBHHBB", self.pending[:8])
        check(version == 1, "record version %d" % version)
        check(reserved == 0, "reserved byte %d" % reserved)
        check((n + padding) % 8 == 0, "type %d: %d content bytes padded by %d" % (kind, n, padding))
        while len(self.pending) < 8 + n + padding:
            check(self._fill(), "the connection ended inside a record")
        content = self.pending[8:8 + n]
        self.pending = self.pending[8 + n + padding:]
        return kind, request_id, content

    def all_records(self):
        records = []
        while True:
            r = self.next_record()
            if r is None:
                return records
            records.append(r)

    def response(self, request_id):
        """The records up to the request's END_REQUEST: its STDOUT text and the other records."""
        out, others = b"", []
        while True:
            r = self.next_record()
            check(r is not None, "the connection ended before END_REQUEST")
            kind, rid, content = r
            if kind == STDOUT and rid == request_id:
                out += content
            elif kind == END and rid == request_id:
                return out, end_status(content), others
            else:
                others.append(r)

    def close(self):
        self.sock.close()


def end_status(content):
    check(len(content) == 8, "END_REQUEST of %d bytes" % len(content))
    app, protocol = struct.unpack(">IB3x", content)
    return app, protocol


def pairs_of(content):
    found, at = [], 0
    while at < len(content):
        lengths = []
        for _ in range(2):
            if content[at] < 128:
                lengths.append(content[at])
                at += 1
            else:
                lengths.append(struct.unpack(">I", content[at:at + 4])[0] & 0x7FFFFFFF)
                at += 4
        name = content[at:at + lengths[0]].decode()
        value = content[at + lengths[0]:at + lengths[0] + lengths[1]].decode()
        found.append((name, value))
        at += lengths[0] + lengths[1]
    return found


def body_lines(out):
    """The application's response: its CGI header, then its lines."""
    check(b"\r\n\r\n" in out, "no header in %r" % out[:200])
    header, text = out.split(b"\r\n\r\n", 1)
    check(header == b"Content-Type: text/plain", "header %r" % header)
    return text.decode("latin-1").split("\r\n")


def field(lines, name):
    for line in lines:
        if line.startswith(name + ":"):
            return line[len(name) + 1:].strip()
    raise Failure("no %s line in %r" % (name, lines))


def served(port, request_id=1, query="echo", body=b"", extra=()):
    """Sends one whole request on a new connection: the lines of its answer."""
    c = Connection(port)
    c.send(request(request_id, query, body, extra))
    out, status, others = c.response(request_id)
    check(status == (0, 0), "END_REQUEST status %r" % (status,))
    check(not others, "records besides the response: %r" % others)
    check(c.all_records() == [], "records after END_REQUEST")
    c.close()
    return body_lines(out)


def expect_echo(lines, query="echo", body=b""):
    check(field(lines, "query") == query, "query line %r" % field(lines, "query"))
    check(field(lines, "body") == body.decode("latin-1"), "body line %r" % field(lines, "body")[:80])


def closed_unanswered(c):
    records = c.all_records()
    check(records == [], "records on a request that had to end: %r" % records)


# ---- cases against the FastCGI-mode application -------------------------------

def case_get_values(port):
    c = Connection(port)
    asked = b"".join(pair(n, "") for n in ("FCGI_MAX_CONNS", "FCGI_MAX_REQS", "FCGI_MPXS_CONNS", "FCGI_OTHER"))
    c.send(record(GET_VALUES, 0, asked))
    kind, rid, content = c.next_record()
    check((kind, rid) == (GET_VALUES_RESULT, 0), "answer %d id %d" % (kind, rid))
    check(pairs_of(content) == [("FCGI_MAX_CONNS", "1"), ("FCGI_MAX_REQS", "1"), ("FCGI_MPXS_CONNS", "0")],
          "values %r" % pairs_of(content))
    # The connection carries on with a request.
    c.send(request(1))
    out, status, _ = c.response(1)
    check(status == (0, 0), "status %r" % (status,))
    expect_echo(body_lines(out))
    c.close()


def case_unknown_role(port):
    c = Connection(port)
    c.send(begin(1, AUTHORIZER))
    kind, rid, content = c.next_record()
    check((kind, rid, end_status(content)) == (END, 1, (40, 3)), "answer %r" % ((kind, rid, content),))
    c.send(request(2))
    out, status, _ = c.response(2)
    check(status == (0, 0), "status %r" % (status,))
    expect_echo(body_lines(out))
    c.close()


def case_busy(port):
    c = Connection(port)
    c.send(begin(1) + begin(2))
    kind, rid, content = c.next_record()
    check((kind, rid, end_status(content)) == (END, 2, (40, 1)), "answer %r" % ((kind, rid, content),))
    c.send(stream(PARAMS, 1, cgi_params("echo")) + stream(STDIN, 1, b""))
    out, status, _ = c.response(1)
    check(status == (0, 0), "status %r" % (status,))
    expect_echo(body_lines(out))
    c.close()


def case_unknown_type(port):
    c = Connection(port)
    c.send(record(7, 0, b"abc"))
    kind, rid, content = c.next_record()
    check((kind, rid, content) == (UNKNOWN, 0, bytes([7]) + b"\0" * 7), "answer %r" % ((kind, rid, content),))
    c.send(request(1))
    out, status, _ = c.response(1)
    expect_echo(body_lines(out))
    c.close()


def case_big_write(port):
    c = Connection(port)
    c.send(request(1, "big"))
    sizes = []
    data = b""
    while True:
        kind, rid, content = c.next_record()
        if kind == END:
            check(end_status(content) == (0, 0), "status")
            break
        check((kind, rid) == (STDOUT, 1), "record %d id %d" % (kind, rid))
        sizes.append(len(content))
        data += content
    check(sizes == [65280, 4720, 0], "STDOUT records of %r bytes" % sizes)
    check(data == b"0123456789" * 7000, "the data written")
    c.close()


def case_long_name(port):
    long_name = "HTTP_" + "X" * 195
    extra = [("HTTP_ACCEPT", "text/html"), (long_name, "long"), ("HTTP_HOST", "first"), ("HTTP_HOST", "second")]
    lines = served(port, extra=extra)
    headers = field(lines, "headers")
    # A long string molds in braces.
    wanted = '["HTTP_ACCEPT" "text/html" {%s} "long" "HTTP_HOST" "second"]' % long_name
    check(headers == wanted, "other-headers %r" % headers[:300])
    check(field(lines, "server") == "fcgi_client", "server-software")


def case_other_id(port):
    c = Connection(port)
    c.send(begin(1) + record(PARAMS, 5, pair("QUERY_STRING", "theirs")) + stream(PARAMS, 1, cgi_params("mine", b"ours"))
           + record(STDIN, 5, b"not ours") + record(STDIN, 1, b"ours") + record(ABORT, 5) + record(STDIN, 1))
    out, status, others = c.response(1)
    check(status == (0, 0), "status %r" % (status,))
    check(others == [(END, 5, struct.pack(">IB3x", 40, 1))], "records for request 5: %r" % others)
    expect_echo(body_lines(out), "mine", b"ours")
    c.close()


def case_split(port):
    c = Connection(port)
    body = b"split body"
    for byte in request(1, "split", body):
        c.send(bytes([byte]))
    out, status, _ = c.response(1)
    check(status == (0, 0), "status %r" % (status,))
    expect_echo(body_lines(out), "split", body)
    c.close()


def case_post(port):
    body = bytes((i * 7) % 26 + 65 for i in range(10000))
    c = Connection(port)
    c.send(begin(1) + stream(PARAMS, 1, cgi_params("echo", body)) + stream(STDIN, 1, body, piece=3000))
    out, status, _ = c.response(1)
    lines = body_lines(out)
    expect_echo(lines, "echo", body)
    check(field(lines, "length") == "10000" and field(lines, "type") == "text/plain", "content fields")
    check(field(lines, "method") == "POST", "method")
    c.close()


def case_ignore_body(port):
    # The script never reads its body: the answer still arrives whole, and the connection ends cleanly.
    lines = served(port, query="ignore", body=b"B" * 3000)
    check(field(lines, "ignored") == "yes", "answer")


def case_overlong_pair(port):
    c = Connection(port)
    c.send(begin(1) + stream(PARAMS, 1, b"\xff\xff\xff\xff\x01" + b"n" * 20) + stream(STDIN, 1, b""))
    closed_unanswered(c)
    c.close()
    expect_echo(served(port))


def case_params_limit(port):
    c = Connection(port)
    c.send_quietly(begin(1) + stream(PARAMS, 1, pair("HTTP_BIG", "v" * (1 << 20))))
    closed_unanswered(c)
    c.close()
    expect_echo(served(port))


def case_peer_close(port):
    c = Connection(port)
    c.send(begin(1) + record(PARAMS, 1, pair("QUERY_STRING", "echo")))
    c.close()
    # The application takes the end as the end of the request and serves the next one.
    expect_echo(served(port))


def case_abort(port):
    c = Connection(port)
    c.send(begin(1) + stream(PARAMS, 1, cgi_params("echo", b"x")) + record(ABORT, 1))
    records = c.all_records()
    check(records == [(END, 1, struct.pack(">IB3x", 0, 0))], "records %r" % records)
    c.close()
    expect_echo(served(port))


def case_refused(port):
    # FCGI_WEB_SERVER_ADDRS does not name this peer: it is closed unread.
    c = Connection(port)
    c.reset_is_end = True
    c.send_quietly(request(1))
    closed_unanswered(c)
    c.close()


def case_served(port):
    expect_echo(served(port))


def case_launch(port):
    # In FastCGI mode launch is refused (its message goes to standard error).
    lines = served(port, query="launch")
    check(field(lines, "launch") == "none", "launch answered %r" % field(lines, "launch"))
    check(int(field(lines, "flags")) & 0x2011 == 0x2011, "boot flags %s" % field(lines, "flags"))


# ---- cases in lockstep with the listening script ------------------------------

def case_script_no_wait(port):
    # The script reads with no-wait before PARAMS is whole (-4), says so by
    # connecting to the next port, then waits for the parameters and answers.
    told = socket.socket()
    told.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    told.bind(("127.0.0.1", port + 1))
    told.listen(1)
    told.settimeout(WAIT_SECONDS)
    c = Connection(port)
    c.send(begin(1) + record(PARAMS, 1, pair("QUERY_STRING", "half")))
    try:
        told.accept()[0].close()
    except socket.timeout:
        raise Failure("the script did not read")
    told.close()
    c.send(record(PARAMS, 1) + stream(STDIN, 1, b""))
    out, status, _ = c.response(1)
    check(out == b"half" and status == (0, 0), "answer %r %r" % (out, status))
    check(c.all_records() == [], "records after END_REQUEST")
    c.close()


def case_script_abort(port):
    c = Connection(port)
    c.send(begin(1) + stream(PARAMS, 1, cgi_params("abort")) + record(ABORT, 1))
    records = c.all_records()
    check(records == [(END, 1, struct.pack(">IB3x", 0, 0))], "records %r" % records)
    c.close()


def case_script_overrun(port):
    c = Connection(port)
    c.send(begin(1) + stream(PARAMS, 1, pair("A", "1") + b"\x05\x10AB"))
    closed_unanswered(c)
    c.close()


def case_script_peer_close(port):
    c = Connection(port)
    c.send(begin(1) + record(PARAMS, 1, pair("QUERY_STRING", "gone")))
    c.close()


def case_script_wait(port):
    c = Connection(port)
    c.send(request(1, "waited", b"body"))
    out, status, _ = c.response(1)
    check(out == b"body" and status == (0, 0), "answer %r %r" % (out, status))
    c.close()


CASES = {name[5:].replace("_", "-"): f for name, f in list(globals().items()) if name.startswith("case_")}


def main():
    global HOST
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1", help="an address, or a Unix socket's path")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("cases", nargs="+", choices=sorted(CASES))
    args = parser.parse_args()
    HOST = args.host
    failed = False
    for name in args.cases:
        try:
            CASES[name](args.port)
            print("ok", name)
        except (Failure, OSError) as e:
            print("FAIL %s: %s" % (name, e))
            failed = True
        sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
