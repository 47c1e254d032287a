"""A TLS server peer that ends its data without close_notify, as many web
servers do. It listens on 127.0.0.1 (a port the system picks) and prints
"ready PORT". Each connection gets the handshake, then --bytes bytes (the
text "hello\n" when 0), then the socket's own end (FIN) with no TLS alert.

  --cert FILE --key FILE      the server's certificate and key
"""
import argparse
import socket
import socketserver
import ssl

from threaded_server import Server, serve


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            conn = self.server.context.wrap_socket(self.request, server_side=True)
            count = self.server.options.bytes
            if count == 0:
                conn.sendall(b"hello\n")
            # The bytes 0..255 repeated, then "x" for what is left of a cycle;
            # sent a megabyte at a time, so that a bench's 100 MB need not be held.
            block = bytes(range(256)) * 4096
            while count >= len(block):
                conn.sendall(block)
                count -= len(block)
            conn.sendall(bytes(range(256)) * (count // 256) + b"x" * (count % 256))
            # The TLS layer is left without its alert: only the socket ends.
            raw = socket.socket(fileno=conn.detach())
            raw.shutdown(socket.SHUT_WR)
            raw.settimeout(5)
            while raw.recv(65536):
                pass
            raw.close()
        except (OSError, ssl.SSLError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--bytes", type=int, default=0)
    options = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.options = options
    server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.context.load_cert_chain(options.cert, options.key)
    serve(server)


main()
