"""The log a peer keeps of what its client sent, one line a note. A
connection to the log port gets the notes since the last one (then the log is
forgotten), or "nothing", and is closed."""

import socket
import threading

_log = []
_lock = threading.Lock()


def note(line):
    with _lock:
        _log.append(line + "\n")


def _serve(port):
    server = socket.create_server(("127.0.0.1", port))
    while True:
        conn, _ = server.accept()
        with _lock:
            text = "".join(_log)
            _log.clear()
        conn.sendall(text.encode("latin-1") if text else b"nothing\n")
        conn.close()


def serve(port):
    """Serves the log on a port of loopback, in a thread of its own."""
    threading.Thread(target=_serve, args=(port,), daemon=True).start()
