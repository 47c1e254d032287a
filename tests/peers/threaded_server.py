"""The threaded TCP server the scripted peers share: a thread a connection,
ended with the peer, and the address reusable at once after a stop."""
import socketserver


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(server):
    """Prints "ready PORT" once the server listens, then serves until the peer is ended."""
    print("ready %d" % server.server_address[1], flush=True)
    server.serve_forever()
