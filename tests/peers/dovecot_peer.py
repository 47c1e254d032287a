"""Dovecot as the POP3 and IMAP peer of the mail tests. Everything it needs
lives in a temporary directory made here: the configuration, the password
file (user "u", password given by --pass, stored as {PLAIN} so that APOP and
CRAM-MD5 work), the maildir of "u" with --messages fixture messages, and
dovecot's own run, state and log directories. It listens on 127.0.0.1 (POP3
on --pop, IMAP on --imap) and prints "ready POP" once both ports answer.

The fixture messages (in this order, the oldest first):
  1  Subject "one": a body with a line ".dot" (sent as "..dot" on the wire)
  2  Subject "two": a body with a line "." alone
  3.. Subject "mail N": "Body N"

With --bench-kilobytes N the mailbox holds one message instead, of about
N kB in lines of 76 characters (as an attachment's base64), and the ready
line names the IMAP port. A port given as 0 is one the system picks.

SIGTERM (the test ends the process group) stops dovecot; the directory goes
with it.
"""
import argparse
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

CONFIG = """\
protocols = pop3 imap
listen = 127.0.0.1
base_dir = {dir}/run
state_dir = {dir}/state
log_path = {dir}/dovecot.log
info_log_path = {dir}/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = {mechanisms}
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {dir}/passwd
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={dir}/home/%u
}}
mail_location = maildir:{dir}/home/%u/Maildir
mail_uid = nobody
mail_gid = nogroup
first_valid_uid = 1
first_valid_gid = 1
pop3_uidl_format = %08Xu%08Xv
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {pop}
  }}
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    address = 127.0.0.1
    port = {imap}
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
service anvil {{
  chroot =
}}
"""


def message(n):
    if n == 1:
        body = "first line\r\n.dot\r\nlast line\r\n"
        subject = "one"
    elif n == 2:
        body = "before\r\n.\r\nafter\r\n"
        subject = "two"
    else:
        body = "Body %d\r\n" % n
        subject = "mail %d" % n
    return ("From: Ann <ann@example.net>\r\nTo: u@example.net\r\nSubject: %s\r\n"
            "Date: Tue, 15 Dec 2026 10:00:0%d +0000\r\nMessage-ID: <m%d@example.net>\r\n\r\n%s"
            % (subject, n % 10, n, body))


def bench_message(kilobytes):
    line = ("".join(chr(65 + (i * 7) % 26) for i in range(76)) + "\r\n")
    head = ("From: Ann <ann@example.net>\r\nTo: u@example.net\r\nSubject: large\r\n"
            "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <large@example.net>\r\n\r\n")
    return head + line * (kilobytes * 1000 // len(line))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc):
    for _ in range(100):
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pop", type=int, default=110)
    parser.add_argument("--imap", type=int, default=143)
    parser.add_argument("--pass", dest="password", default="s3cret-Pw")
    parser.add_argument("--messages", type=int, default=5)
    # A comma list; without apop the POP3 greeting carries no time stamp.
    parser.add_argument("--mechanisms", default="plain,login,cram-md5,apop")
    parser.add_argument("--bench-kilobytes", type=int, default=0)
    options = parser.parse_args()
    options.pop = options.pop or free_port()
    options.imap = options.imap or free_port()

    top = tempfile.mkdtemp(prefix="vanto_dovecot_")
    os.chmod(top, 0o755)
    nobody = pwd.getpwnam("nobody")
    for sub in ("run", "state"):
        os.mkdir(os.path.join(top, sub))
    maildir = os.path.join(top, "home", "u", "Maildir")
    for sub in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(maildir, sub))
    texts = [bench_message(options.bench_kilobytes)] if options.bench_kilobytes else \
        [message(n) for n in range(1, options.messages + 1)]
    for n, text in enumerate(texts, 1):
        with open(os.path.join(maildir, "cur", "%d.M%dP1.vanto:2," % (1000 + n, n)), "w", newline="") as f:
            f.write(text)
    for root, dirs, files in os.walk(os.path.join(top, "home")):
        for name in dirs + files + [""]:
            os.chown(os.path.join(root, name), nobody.pw_uid, nobody.pw_gid)
    with open(os.path.join(top, "passwd"), "w") as f:
        f.write("u:{PLAIN}%s\n" % options.password)
    config = os.path.join(top, "dovecot.conf")
    with open(config, "w") as f:
        f.write(CONFIG.format(dir=top, pop=options.pop, imap=options.imap,
                             mechanisms=options.mechanisms.replace(",", " ")))

    proc = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", config])

    def stop(signum, frame):
        # The test may follow SIGTERM with SIGKILL a second later: the
        # directory goes first, and again once dovecot is down.
        proc.terminate()
        shutil.rmtree(top, ignore_errors=True)
        try:
            proc.wait(timeout=3)
        except Exception:
            proc.kill()
        shutil.rmtree(top, ignore_errors=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    if not (wait_port(options.pop, proc) and wait_port(options.imap, proc)):
        with open(os.path.join(top, "dovecot.log")) as f:
            sys.stderr.write(f.read())
        stop(0, None)
    print("ready %d" % (options.imap if options.bench_kilobytes else options.pop), flush=True)
    proc.wait()
    shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
