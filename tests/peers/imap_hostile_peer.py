"""An IMAP peer that misbehaves on purpose, for the imap scheme's defences.
It listens on 127.0.0.1, port --port, and prints "ready PORT" once it does.

It offers AUTH=PLAIN only, or with --cram AUTH=CRAM-MD5 too, which it always
refuses. LOGIN takes any password; the user name picks what a FETCH of
message 1 of INBOX answers:
  good     a literal of 12 bytes, "Hello{1}\r\n(x"
  huge     a literal of {4294967296}
  signed   a literal of {-5}
  nobrace  a line ending in "12}" without "{"
  cut      a literal of 100 bytes, then the connection closes after 10
  bye      the connection closes before the answer
The greeting carries an ALERT.

The log, served on --log-port (a connection gets it since the last one, then
it is cleared), has every command line as it came, passwords included: the
peer's log is not the client's output.
"""
import argparse
import socketserver

import command_log
from threaded_server import Server, serve
from command_log import note

options = None


class Session(socketserver.StreamRequestHandler):
    def send(self, data):
        self.wfile.write(data if isinstance(data, bytes) else data.encode("latin-1") + b"\r\n")

    def capabilities(self):
        return "IMAP4rev1 AUTH=PLAIN" + (" AUTH=CRAM-MD5" if options.cram else "")

    def handle(self):
        self.user = None
        self.send("* OK [ALERT] Hostile test server")
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("latin-1").rstrip("\r\n")
            note(line)
            words = line.split(" ")
            if len(words) < 2:
                self.send("* BAD no tag")
                continue
            tag, command = words[0], words[1].upper()
            if command == "CAPABILITY":
                self.send("* CAPABILITY " + self.capabilities())
                self.send(tag + " OK done")
            elif command == "AUTHENTICATE":
                self.send("+ PDEyMzQ1QHRlc3Q+")
                note(self.rfile.readline().decode("latin-1").rstrip("\r\n"))
                self.send(tag + " NO refused")
            elif command == "LOGIN":
                self.user = words[2].strip('"') if len(words) > 2 else ""
                self.send(tag + " OK logged in")
            elif command == "SELECT":
                self.send("* 1 EXISTS")
                self.send("* OK [UIDVALIDITY 7] ok")
                self.send(tag + " OK [READ-WRITE] selected")
            elif command == "FETCH":
                if not self.fetch(tag):
                    return
            elif command == "LOGOUT":
                self.send("* BYE")
                self.send(tag + " OK bye")
                return
            else:
                self.send(tag + " BAD unknown")

    def fetch(self, tag):
        user = self.user
        if user == "good":
            self.send(b"* 1 FETCH (RFC822 {12}\r\nHello{1}\r\n(x)\r\n")
        elif user == "huge":
            self.send(b"* 1 FETCH (RFC822 {4294967296}\r\n")
        elif user == "signed":
            self.send(b"* 1 FETCH (RFC822 {-5}\r\n")
        elif user == "nobrace":
            self.send(b"* 1 FETCH (RFC822 12}\r\n")
        elif user == "cut":
            self.send(b"* 1 FETCH (RFC822 {100}\r\n0123456789")
            return False
        elif user == "bye":
            return False
        self.send(tag + " OK fetched")
        return True


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=143)
    parser.add_argument("--log-port", type=int, default=144)
    parser.add_argument("--cram", action="store_true")
    options = parser.parse_args()
    server = Server(("127.0.0.1", options.port), Session)
    command_log.serve(options.log_port)
    serve(server)


if __name__ == "__main__":
    main()
