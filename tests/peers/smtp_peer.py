"""An SMTP peer for the mail tests, on aiosmtpd. It listens on 127.0.0.1,
port --port, and prints "ready PORT" once it does.

Logins: user --user, password --pass, by the mechanisms of --mechanisms
(a comma list of PLAIN, LOGIN and CRAM-MD5, or "none"); CRAM-MD5 is checked here against
the HMAC-MD5 of the challenge. --refuse makes every login fail. --no-ehlo
answers EHLO with 502, as an old server does.

The log, served on --log-port (a connection gets the log since the last one,
then it is cleared), has a line per greeting, login, envelope address, the
DATA lines exactly as they came (dot-stuffing and all; of a long message the
first 40, the count of the others and the "." that ends it) and,
per attachment that Python's email package decodes, its name, size and
SHA-1. Passwords are never logged. Recipients named nobody@... are refused.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import hashlib
import hmac
import os
import signal
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, MISSING

import command_log
from command_log import note

RAW_LINES = 40
options = None


class Recorder:
    """The connection's reader, logging the lines that DATA reads: the first
    RAW_LINES of a message and its last line, with the count of those between."""

    def __init__(self, reader):
        self.reader = reader
        self.count = 0

    async def readuntil(self, separator):
        line = await self.reader.readuntil(separator)
        self.count += 1
        text = bytes(line).decode("latin-1").rstrip("\r\n")
        if self.count <= RAW_LINES or text == ".":
            if text == "." and self.count > RAW_LINES + 1:
                note("| (%d lines)" % (self.count - RAW_LINES - 1))
            note("| " + text)
        return line

    def __getattr__(self, name):
        return getattr(self.reader, name)


class PeerSMTP(SMTP):
    async def smtp_EHLO(self, hostname):
        note("EHLO " + hostname)
        if options.no_ehlo:
            await self.push("502 5.5.1 EHLO not here")
            return
        await super().smtp_EHLO(hostname)

    async def smtp_HELO(self, hostname):
        note("HELO " + hostname)
        await super().smtp_HELO(hostname)

    async def smtp_DATA(self, arg):
        reader = self._reader
        if self.envelope.rcpt_tos:
            self._reader = Recorder(reader)
        try:
            await super().smtp_DATA(arg)
        finally:
            self._reader = reader

    async def smtp_QUIT(self, arg):
        note("QUIT")
        await super().smtp_QUIT(arg)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (not options.refuse and auth_data.login.decode() == options.user
          and auth_data.password.decode() == options.password)
    note("AUTH %s %s %s" % (mechanism, auth_data.login.decode(), "accepted" if ok else "refused"))
    return AuthResult(success=ok, handled=False)


class Handler:
    async def auth_CRAM__MD5(self, server, args):
        challenge = ("<%d.%d@vanto-test>" % (os.getpid(), time.time_ns())).encode()
        response = await server.challenge_auth(challenge)
        if response is MISSING:
            return AuthResult(success=False, handled=False)
        user, _, digest = response.decode("latin-1").rpartition(" ")
        expected = hmac.new(options.password.encode(), challenge, hashlib.md5).hexdigest()
        ok = not options.refuse and user == options.user and hmac.compare_digest(digest, expected)
        note("AUTH CRAM-MD5 %s %s" % (user, "accepted" if ok else "refused"))
        return AuthResult(success=ok, handled=False)

    async def handle_MAIL(self, server, session, envelope, address, options_):
        note("MAIL FROM:<%s>" % address)
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options_):
        note("RCPT TO:<%s>" % address)
        if address.startswith("nobody@"):
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        for part in message.iter_attachments():
            data = part.get_content()
            if isinstance(data, str):
                data = data.encode("latin-1")
            note("attachment %s %d %s" % (part.get_filename(), len(data), hashlib.sha1(data).hexdigest()))
        return "250 Message accepted"


class PeerController(Controller):
    def factory(self):
        return PeerSMTP(self.handler, **self.SMTP_kwargs)


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=25)
    parser.add_argument("--log-port", type=int, default=26)
    parser.add_argument("--user", default="mailer")
    parser.add_argument("--pass", dest="password", default="Zq7-secret-Word")
    parser.add_argument("--mechanisms", default="PLAIN,LOGIN,CRAM-MD5")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--no-ehlo", action="store_true")
    options = parser.parse_args()
    wanted = set(options.mechanisms.upper().replace(",", " ").split())
    excluded = [m for m in ("PLAIN", "LOGIN", "CRAM-MD5") if m not in wanted]
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    controller = PeerController(
        Handler(), hostname="127.0.0.1", port=options.port, auth_require_tls=False,
        authenticator=authenticator, auth_exclude_mechanism=excluded, ident="vanto test peer")
    controller.start()
    command_log.serve(options.log_port)
    time.sleep(0.1)
    print("ready %d" % options.port, flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
