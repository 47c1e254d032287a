"""A TLS server peer: `openssl s_server` on 127.0.0.1 with a port the system
picks (read from its ACCEPT line), first checked with `openssl s_client
-verify_return_error` against the CA and name given, then "ready PORT" is
printed. It runs in this process group, so ending the group ends it.

  --cert FILE --key FILE      the server's certificate and key
  --ca FILE --name NAME       what the check verifies against
  --server-arg=ARG            passed on to s_server (repeatable: -rev, -www,
                              -tls1_2 ...)
  --client-arg=ARG            passed on to the checking s_client
"""
import argparse
import subprocess
import sys
import threading


def drain(stream):
    for line in stream:
        sys.stdout.write(line)
        sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--name", default="localhost")
    parser.add_argument("--server-arg", action="append", default=[])
    parser.add_argument("--client-arg", action="append", default=[])
    args = parser.parse_args()
    server = subprocess.Popen(
        ["openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", args.cert, "-key", args.key] + args.server_arg,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    port = 0
    for line in server.stdout:
        sys.stdout.write(line)
        if line.startswith("ACCEPT"):
            port = int(line.rsplit(":", 1)[1])
            break
    if not port:
        sys.stdout.write("s_server did not start\n")
        sys.exit(1)
    threading.Thread(target=drain, args=(server.stdout,), daemon=True).start()
    name = ["-verify_ip", args.name] if args.name[0].isdigit() else ["-verify_hostname", args.name, "-servername", args.name]
    check = subprocess.run(
        ["openssl", "s_client", "-connect", "127.0.0.1:%d" % port, "-CAfile", args.ca, "-verify_return_error"]
        + name + args.client_arg,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sys.stdout.write("check: %d\n" % check.returncode)
    if check.returncode != 0:
        sys.stdout.write(check.stdout)
        server.kill()
        sys.exit(1)
    sys.stdout.write("ready %d\n" % port)
    sys.stdout.flush()
    server.wait()


main()
