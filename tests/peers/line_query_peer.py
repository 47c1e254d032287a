"""A peer for the one-line schemes: finger, whois and daytime. It listens on
127.0.0.1 (the port given by --port or picked by the system) and prints
"ready PORT" once it does. Per connection, by --mode:

  finger, whois  reads one line (the query, up to CR LF), answers a few lines
                 that repeat it, and closes
  daytime        sends the time of day line at once and closes
"""
import argparse
import socket
import sys
import threading

ANSWERS = {
    "finger": "Login: {0}\r\nName: Test User\r\nNo plan.\r\n",
    "whois": "Domain Name: {0}\r\nRegistrar: Vanto Test Registry\r\n",
}


def read_line(conn):
    data = b""
    while b"\n" not in data and len(data) < 4096:
        chunk = conn.recv(1024)
        if not chunk:
            break
        data += chunk
    return data.split(b"\n")[0].rstrip(b"\r").decode("latin-1")


def serve(conn, mode):
    try:
        if mode == "daytime":
            conn.sendall(b"Wednesday, December 16, 2026 10:00:00-UTC\r\n")
        else:
            query = read_line(conn)
            print("query %r" % query, flush=True)
            conn.sendall(ANSWERS[mode].format(query or "(everyone)").encode("latin-1"))
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", choices=["finger", "whois", "daytime"], required=True)
    options = parser.parse_args()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", options.port))
    server.listen(16)
    print("ready %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, options.mode), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
