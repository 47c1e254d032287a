# One process is listener, client and server: 100 MB go through the
# loopback and back in 32,000-byte steps, then 1,000 connections are made,
# taken and closed.
import socket


def read_exactly(sock, n):
    data = bytearray()
    while len(data) < n:
        data += sock.recv(n - len(data))
    return data


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(5)
address = listener.getsockname()
client = socket.create_connection(address)
server, _ = listener.accept()
chunk = b"\x5a" * 32000
total = 0
for _ in range(3125):
    client.sendall(chunk)
    server.sendall(read_exactly(server, 32000))
    total += len(read_exactly(client, 32000))
client.close()
server.close()
for _ in range(1000):
    client = socket.create_connection(address)
    server, _ = listener.accept()
    client.close()
    server.close()
listener.close()
print(total, 1000)
