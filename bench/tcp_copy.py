# 100 MB from a Python sender, read whole through a socket; the port is the
# first argument.
import socket
import sys

s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
chunks = []
while True:
    b = s.recv(1 << 20)
    if not b:
        break
    chunks.append(b)
s.close()
print(len(b"".join(chunks)))
