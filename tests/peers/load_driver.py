"""Drives a server under test: COUNT connections to 127.0.0.1:PORT, at most
OPEN of them at once, each sending a payload of its own and reading it back
whole before it closes. With IDLE, that many connections are opened first
and held, silent, through the load; each then echoes one byte of its own
before it closes. It listens on nothing, yet prints "ready 1" at once as
every peer does; at the end "ok COUNT" when every echo was right, else
"failed ..." and it exits with 1.
"""
import argparse
import asyncio
import os
import sys


async def connect(port, n, failures):
    for attempt in range(50):
        try:
            return await asyncio.open_connection("127.0.0.1", port)
        except ConnectionError:
            await asyncio.sleep(0.05)
    failures.append("connection %d refused" % n)
    return None


async def one(port, n, limit, failures):
    async with limit:
        payload = (b"%d:" % n) + os.urandom(1 + n % 3000)
        pair = await connect(port, n, failures)
        if not pair:
            return
        reader, writer = pair
        writer.write(payload)
        await writer.drain()
        got = b""
        while len(got) < len(payload):
            chunk = await reader.read(65536)
            if not chunk:
                break
            got += chunk
        writer.close()
        await writer.wait_closed()
        if got != payload:
            failures.append("connection %d: %d bytes back of %d" % (n, len(got), len(payload)))


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--open", type=int, default=100)
    parser.add_argument("--idle", type=int, default=0)
    args = parser.parse_args()
    print("ready 1", flush=True)
    limit = asyncio.Semaphore(args.open)
    failures = []
    idle = [await connect(args.port, -1 - n, failures) for n in range(args.idle)]
    await asyncio.gather(*(one(args.port, n, limit, failures) for n in range(args.count)))
    for n, pair in enumerate(idle):
        if not pair:
            continue
        reader, writer = pair
        writer.write(b"%c" % (65 + n % 26))
        await writer.drain()
        got = await reader.read(1)
        writer.close()
        if got != b"%c" % (65 + n % 26):
            failures.append("idle connection %d: %r back" % (n, got))
    if failures:
        print("failed", len(failures), failures[:5], flush=True)
        sys.exit(1)
    print("ok", args.count, flush=True)


asyncio.run(main())
