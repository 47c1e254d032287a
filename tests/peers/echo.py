"""A peer for network tests. It listens on 127.0.0.1 (the port given by
--port, or one the system picks) and prints "ready PORT" once it does.

Modes:
  echo    every byte a connection sends comes back (the default)
  silent  connections are taken and kept, never read nor written
  close   each connection is closed as soon as it is taken
  udp     a datagram socket sends every datagram back to its sender
  source  each connection is sent --megabytes MB of bytes, then closed
  reset   each connection is sent "hello" and, after --delay seconds,
          reset (closed with SO_LINGER 0, so the peer gets RST)
"""
import argparse
import asyncio
import socket
import struct
import sys


async def echo(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except ConnectionError:
        pass
    finally:
        writer.close()


kept = []


async def silent(reader, writer):
    kept.append(writer)


async def close(reader, writer):
    writer.close()


def source(megabytes):
    block = bytes(range(256)) * 4096

    async def send(reader, writer):
        try:
            for _ in range(megabytes):
                writer.write(block)
                await writer.drain()
        except ConnectionError:
            pass
        finally:
            writer.close()
    return send


def reset(delay):
    async def send(reader, writer):
        writer.write(b"hello")
        await writer.drain()
        await asyncio.sleep(delay)
        sock = writer.get_extra_info("socket")
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        writer.transport.abort()
    return send


class UdpEcho(asyncio.DatagramProtocol):
    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, address):
        self.transport.sendto(data, address)


def ready(port):
    sys.stdout.write("ready %d\n" % port)
    sys.stdout.flush()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", default="echo", choices=["echo", "silent", "close", "udp", "source", "reset"])
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--delay", type=float, default=0.0)
    args = parser.parse_args()
    loop = asyncio.get_running_loop()
    if args.mode == "udp":
        transport, _ = await loop.create_datagram_endpoint(UdpEcho, local_addr=("127.0.0.1", args.port))
        ready(transport.get_extra_info("sockname")[1])
        await asyncio.Event().wait()
    handler = {"echo": echo, "silent": silent, "close": close, "source": source(args.megabytes),
               "reset": reset(args.delay)}[args.mode]
    server = await asyncio.start_server(handler, "127.0.0.1", args.port, family=socket.AF_INET)
    ready(server.sockets[0].getsockname()[1])
    async with server:
        await server.serve_forever()


asyncio.run(main())
