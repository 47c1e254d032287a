#!/usr/bin/python3
"""The FastCGI benchmark: nginx in front of one FastCGI process, loaded by
`ab -n 10000 -c 50`, once with vanto serving bench/fastcgi/app.vt and once
with the same responder in C over libfcgi (bench/fastcgi/responder.c, built
here). Both run under spawn-fcgi on loopback, in a network namespace of
their own (tests/support/in_netns), so their fixed ports meet nothing else.
Prints both request rates and their ratio; the target is at least 0.5.

    bench/fastcgi_bench.py [--vanto PATH] [-n REQUESTS] [-c CONCURRENCY]

Exit status: 0 when every request was answered right (whatever the rate),
1 when vanto failed some, 2 when the benchmark itself is broken.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
APP_PORT, WEB_PORT = 9400, 8400
TARGET = 0.5

NGINX_CONFIG = """worker_processes 1;
{user}error_log {dir}/error.log;
pid {dir}/nginx.pid;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {dir}/body;
    fastcgi_temp_path {dir}/fastcgi;
    proxy_temp_path {dir}/proxy;
    uwsgi_temp_path {dir}/uwsgi;
    scgi_temp_path {dir}/scgi;
    server {{
        listen 127.0.0.1:{web};
        location / {{
            fastcgi_pass 127.0.0.1:{app};
            fastcgi_param QUERY_STRING $query_string;
            fastcgi_param REQUEST_METHOD $request_method;
            fastcgi_param SCRIPT_NAME $fastcgi_script_name;
            fastcgi_param SERVER_PROTOCOL $server_protocol;
            fastcgi_param GATEWAY_INTERFACE CGI/1.1;
            fastcgi_param SERVER_SOFTWARE nginx;
            fastcgi_param REMOTE_ADDR $remote_addr;
        }}
    }}
}}
"""
EXPECTED = b"query: bench\r\nmethod: GET\r\nhello from FastCGI\r\n"


def listening(port, timeout=10):
    wanted = "0100007F:%04X" % port
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open("/proc/net/tcp") as table:
            for line in table.readlines()[1:]:
                words = line.split()
                if words[1] == wanted and words[3] == "0A":
                    return True
        time.sleep(0.02)
    return False


def start(command, log):
    return subprocess.Popen(command, cwd=TOP, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=2)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def measure(name, server, scratch, requests, concurrency):
    """Requests per second of one server, or None and what went wrong."""
    log = open(os.path.join(scratch, name + ".log"), "wb")
    app = start(["spawn-fcgi", "-n", "-a", "127.0.0.1", "-p", str(APP_PORT), "--", *server], log)
    web = start(["nginx", "-e", scratch + "/error.log", "-p", scratch, "-c", scratch + "/nginx.conf",
                 "-g", "daemon off;"], log)
    try:
        if not listening(APP_PORT) or not listening(WEB_PORT):
            return None, "the servers did not start (see %s.log)" % name
        url = "http://127.0.0.1:%d/app?bench" % WEB_PORT
        body = subprocess.run(["curl", "-sS", url], capture_output=True).stdout
        if body != EXPECTED:
            return None, "answered %r" % body[:200]
        run = subprocess.run(["ab", "-q", "-n", str(requests), "-c", str(concurrency), url],
                             capture_output=True, text=True)
        out = run.stdout
        complete = re.search(r"Complete requests:\s+(\d+)", out)
        failed = re.search(r"Failed requests:\s+(\d+)", out)
        rate = re.search(r"Requests per second:\s+([\d.]+)", out)
        if not (complete and failed and rate) or int(complete.group(1)) != requests or int(failed.group(1)) != 0 \
                or "Non-2xx" in out:
            return None, "ab: " + (out.strip().splitlines()[-1] if out.strip() else run.stderr.strip())
        return float(rate.group(1)), None
    finally:
        stop(web)
        stop(app)
        log.close()


def main():
    parser = argparse.ArgumentParser(description="FastCGI: vanto against a libfcgi responder behind nginx.")
    parser.add_argument("--vanto", default=str(TOP / "build" / "vanto"))
    parser.add_argument("-n", "--requests", type=int, default=10000)
    parser.add_argument("-c", "--concurrency", type=int, default=50)
    opts = parser.parse_args()
    if os.environ.get("VANTO_NETNS") != "1":
        os.execv(str(TOP / "tests/support/in_netns"),
                 [str(TOP / "tests/support/in_netns"), sys.executable, __file__, *sys.argv[1:]])
    missing = [tool for tool in ("nginx", "spawn-fcgi", "ab", "curl", "cc") if not shutil.which(tool)]
    if missing:
        print("fastcgi: benchmark broken: missing " + ", ".join(missing))
        return 2
    with tempfile.TemporaryDirectory() as scratch:
        user = "user root;\n" if os.geteuid() == 0 else ""
        with open(os.path.join(scratch, "nginx.conf"), "w") as f:
            f.write(NGINX_CONFIG.format(user=user, dir=scratch, web=WEB_PORT, app=APP_PORT))
        responder = os.path.join(scratch, "responder")
        built = subprocess.run(["cc", "-O2", str(TOP / "bench/fastcgi/responder.c"), "-lfcgi", "-o", responder],
                               capture_output=True, text=True)
        if built.returncode != 0:
            print("fastcgi: benchmark broken: the C responder does not build: " + built.stderr.strip()[:200])
            return 2
        c_rate, problem = measure("libfcgi", [responder], scratch, opts.requests, opts.concurrency)
        if problem:
            print("fastcgi: benchmark broken: libfcgi " + problem)
            return 2
        rate, problem = measure("vanto", [os.path.realpath(opts.vanto), "bench/fastcgi/app.vt"], scratch,
                                opts.requests, opts.concurrency)
        if problem:
            print("fastcgi: vanto cannot run this benchmark yet (%s)" % problem)
            return 1
    print("fastcgi      ab -n %d -c %d via nginx: vanto %.0f req/s  libfcgi %.0f req/s (%.2fx, target %.1fx)"
          % (opts.requests, opts.concurrency, rate, c_rate, rate / c_rate, TARGET))
    return 0


if __name__ == "__main__":
    sys.exit(main())
