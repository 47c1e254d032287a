"""A news server peer for the nntp scheme. It listens on 127.0.0.1, port
--port, and prints "ready PORT" once it does. With --auth, HELP answers 480
until AUTHINFO USER --user and AUTHINFO PASS --pass log in. --no-xhdr leaves
XHDR out of the help text (the client then lists numbers with LISTGROUP).

Groups:
  comp.test    articles 1..3, ids <a1@test> .. <a3@test>; article 2 holds a
               line "." and a line ".x" (stuffed on the wire)
  empty.group  no articles
  late.group   GROUP says 1..2; a third article follows NEXT from 2
  broken.group one article, which ARTICLE answers with 503

The log, served on --log-port (a connection gets it since the last one, then
it is cleared), has every command line as it came (AUTHINFO PASS starred)
and the lines of each POST as they came, each after "| ".
"""
import argparse
import socketserver

import command_log
from threaded_server import Server, serve
from command_log import note

options = None


def article(group, n):
    body = "Article %d of %s\r\n" % (n, group)
    if group == "comp.test" and n == 2:
        body = "before\r\n.\r\n.x\r\nafter\r\n"
    return ("Path: test\r\nFrom: ann@example.net\r\nNewsgroups: %s\r\nSubject: article %d\r\n"
            "Message-ID: <a%d@test>\r\n\r\n%s" % (group, n, n, body))


GROUPS = {
    "comp.test": (1, 3, 3),
    "empty.group": (1, 0, 0),
    "late.group": (1, 3, 2),      # first, last held, last announced
    "broken.group": (1, 1, 1),
}


class Session(socketserver.StreamRequestHandler):
    def send(self, line):
        self.wfile.write(line.encode("latin-1") + b"\r\n")

    def send_text(self, text):
        for line in text.split("\r\n")[:-1] if text.endswith("\r\n") else text.split("\r\n"):
            self.send("." + line if line.startswith(".") else line)
        self.send(".")

    def handle(self):
        self.authed = not options.auth
        self.user = None
        self.group = None
        self.current = None
        self.send("200 vanto test news server ready")
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("latin-1").rstrip("\r\n")
            words = line.split()
            command = words[0].upper() if words else ""
            shown = "AUTHINFO PASS ****" if line.upper().startswith("AUTHINFO PASS") else line
            note(shown)
            if command == "QUIT":
                self.send("205 bye")
                return
            if command == "AUTHINFO" and len(words) >= 3:
                if words[1].upper() == "USER":
                    self.user = words[2]
                    self.send("381 password please")
                elif self.user == options.user and words[2] == options.password:
                    self.authed = True
                    self.send("281 welcome")
                else:
                    self.send("481 no")
                continue
            if not self.authed:
                self.send("480 authentication required")
                continue
            getattr(self, "do_" + command, self.unknown)(words[1:])

    def unknown(self, args):
        self.send("500 unknown command")

    def do_HELP(self, args):
        self.send("100 help text follows")
        commands = ["ARTICLE", "GROUP", "HELP", "LIST", "LISTGROUP", "MODE READER", "NEXT", "POST", "STAT"]
        if not options.no_xhdr:
            commands.append("XHDR")
        for c in commands:
            self.send("  " + c)
        self.send(".")

    def do_MODE(self, args):
        self.send("200 reader mode")

    def do_LIST(self, args):
        self.send("215 list follows")
        for name, (first, last, _) in GROUPS.items():
            self.send("%s %d %d y" % (name, last, first))
        self.send(".")

    def do_GROUP(self, args):
        if not args or args[0] not in GROUPS:
            self.send("411 no such group")
            return
        self.group = args[0]
        first, _, announced = GROUPS[self.group]
        count = announced - first + 1 if announced else 0
        self.current = first if count else None
        self.send("211 %d %d %d %s" % (count, first if count else 0, announced, self.group))

    def held(self, n):
        return self.group and GROUPS[self.group][0] <= n <= GROUPS[self.group][1]

    def number(self, arg):
        if arg.startswith("<"):
            for n in range(1, 10):
                if arg == "<a%d@test>" % n and self.held(n):
                    return n
            return None
        return int(arg) if arg.isdigit() and self.held(int(arg)) else None

    def do_XHDR(self, args):
        low, _, high = args[1].partition("-")
        self.send("221 message-id follows")
        for n in range(int(low), int(high) + 1):
            self.send("%d <a%d@test>" % (n, n))
        self.send(".")

    def do_LISTGROUP(self, args):
        first, _, announced = GROUPS[self.group]
        self.send("211 list follows")
        for n in range(first, announced + 1):
            self.send(str(n))
        self.send(".")

    def do_STAT(self, args):
        n = self.number(args[0]) if args else self.current
        if n is None:
            self.send("423 no such article")
            return
        self.current = n
        self.send("223 %d <a%d@test> status" % (n, n))

    def do_NEXT(self, args):
        if self.current is None or not self.held(self.current + 1):
            self.send("421 no next article")
            return
        self.current += 1
        self.send("223 %d <a%d@test> next" % (self.current, self.current))

    def do_ARTICLE(self, args):
        n = self.number(args[0]) if args else self.current
        if self.group == "broken.group":
            self.send("503 program fault")
            return
        if n is None:
            self.send("430 no such article")
            return
        self.send("220 %d <a%d@test> article" % (n, n))
        self.send_text(article(self.group, n))

    def do_POST(self, args):
        self.send("340 send it")
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("latin-1").rstrip("\r\n")
            note("| " + line)
            if line == ".":
                break
        self.send("240 article posted")


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=119)
    parser.add_argument("--log-port", type=int, default=120)
    parser.add_argument("--auth", action="store_true")
    parser.add_argument("--user", default="reader")
    parser.add_argument("--pass", dest="password", default="Nn-secret-77")
    parser.add_argument("--no-xhdr", action="store_true")
    options = parser.parse_args()
    server = Server(("127.0.0.1", options.port), Session)
    command_log.serve(options.log_port)
    serve(server)


if __name__ == "__main__":
    main()
