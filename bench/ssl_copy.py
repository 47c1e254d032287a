# 100 MB from a Python TLS sender (which ends without close_notify, as most
# servers do), read whole; the port is the first argument, the certificate
# trusted through SSL_CERT_FILE.
import socket
import ssl
import sys

context = ssl.create_default_context()
context.options |= ssl.OP_IGNORE_UNEXPECTED_EOF
s = context.wrap_socket(socket.create_connection(("127.0.0.1", int(sys.argv[1]))), server_hostname="localhost")
chunks = []
while True:
    # A record is at most 16 kB: a larger request only makes Python allocate
    # and shrink a buffer of that size for each.
    b = s.recv(1 << 16)
    if not b:
        break
    chunks.append(b)
s.close()
print(len(b"".join(chunks)))
