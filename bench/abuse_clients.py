#!/usr/bin/env python3
"""Hostile clients for bench/abuse.sh, each kind from its own loopback source
address, for a bounded time. Every kind reconnects when the server closes it,
so the pressure lasts until the end.

usage: abuse_clients.py HOST PORT SECONDS SMALL_PATH BIG_PATH
"""
import asyncio
import struct
import sys

HOST, PORT, SECONDS = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
SMALL, BIG = sys.argv[4], sys.argv[5]
PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
counts = {}


def count(name, amount=1):
    counts[name] = counts.get(name, 0) + amount


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def literal(index, value):
    # Literal header field without indexing, indexed name (4-bit prefix), no Huffman.
    data = value.encode()
    assert index < 15 and len(data) < 127
    return bytes([index, len(data)]) + data


def request_headers(path):
    # :method GET (2), :scheme http (6), :path, :authority.
    return b"\x82\x86" + literal(4, path) + literal(1, "bench")


async def connect(source):
    return await asyncio.open_connection(HOST, PORT, local_addr=(source, 0))


async def repeat(name, source, body, pause=0.1):
    """Runs `body` on fresh connections until the time is up, `pause` seconds
    apart (0: at once)."""
    while True:
        try:
            reader, writer = await connect(source)
        except OSError:
            count(name + " refused")
            await asyncio.sleep(0.1)
            continue
        count(name + " connections")
        try:
            await body(reader, writer)
        except (OSError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()
        count(name + " closed by server")
        await asyncio.sleep(pause)


async def idle(reader, writer):
    await reader.read(1)  # returns when the server closes


async def stalled_reader(reader, writer):
    writer.write(f"GET /file-by-path?path={BIG} HTTP/1.1\r\nhost: bench\r\n\r\n".encode())
    await writer.drain()
    await reader.readexactly(64 * 1024)
    # Read no more (the stream stops reading once its buffer is full). A byte
    # sent now and then finds out when the server has given up.
    while not writer.is_closing():
        await asyncio.sleep(2)
        writer.write(b" ")
        await writer.drain()


async def zero_window(reader, writer):
    # Stream windows of zero: the server may send heads, never body bytes.
    settings = frame(4, 0, 0, struct.pack(">HI", 4, 0))
    writer.write(PREFACE + settings + frame(4, 1, 0))
    for i in range(100):
        writer.write(frame(1, 0x5, 2 * i + 1, request_headers(f"/file-by-path?path={BIG}")))
    await writer.drain()
    while await reader.read(65536):  # keep TCP flowing, grant nothing
        pass


async def files_storm(reader, writer):
    while True:
        writer.write(b"GET /files HTTP/1.1\r\nhost: bench\r\n\r\n")
        await writer.drain()
        head = await reader.readuntil(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        await reader.readexactly(length)
        count("files answered")


async def rapid_reset(reader, writer):
    writer.write(PREFACE + frame(4, 0, 0) + frame(4, 1, 0))
    stream = 1
    drain = asyncio.ensure_future(discard(reader))
    try:
        while not drain.done():
            batch = bytearray()
            for _ in range(100):
                path = "/files" if stream % 4 == 1 else f"/file-by-path?path={SMALL}"
                batch += frame(1, 0x5, stream, request_headers(path))
                batch += frame(3, 0, stream, struct.pack(">I", 8))  # RST_STREAM CANCEL
                stream += 2
            writer.write(bytes(batch))
            await writer.drain()
            count("streams reset", 100)
            if stream > 2**31 - 1000:
                return
    finally:
        drain.cancel()


async def lingering(reader, writer):
    # HTTP/2 with PINGs whose answers are never read: an evicted connection
    # can't finish its close and must not linger uncounted.
    writer.write(PREFACE + frame(4, 0, 0) + frame(4, 1, 0) + frame(6, 0, 0, b"12345678") * 500)
    await writer.drain()
    await asyncio.sleep(SECONDS)


async def one_zero_window_stream(reader, writer):
    # One download that may never send a body byte: a busy connection that
    # makes no progress.
    settings = frame(4, 0, 0, struct.pack(">HI", 4, 0))
    writer.write(PREFACE + settings + frame(4, 1, 0) + frame(1, 0x5, 1, request_headers(f"/file-by-path?path={BIG}")))
    await writer.drain()
    await discard(reader)


async def files_pinning(reader, writer):
    # Asks /files again and again on a connection that grants no window, so
    # every answer's text stays pinned while its stream is open.
    settings = frame(4, 0, 0, struct.pack(">HI", 4, 0))
    writer.write(PREFACE + settings + frame(4, 1, 0))
    drain = asyncio.ensure_future(discard(reader))
    try:
        for stream in range(1, 2 * 30, 2):
            writer.write(frame(1, 0x5, stream, request_headers("/files")))
            await writer.drain()
            count("files pinned asked")
            await asyncio.sleep(0.2)
        await drain
    finally:
        drain.cancel()


async def server_reset(reader, writer):
    # Requests that a window update past the largest window makes the server
    # reset, in batches the stream limit allows.
    writer.write(PREFACE + frame(4, 0, 0) + frame(4, 1, 0))
    drain = asyncio.ensure_future(discard(reader))
    stream = 1
    try:
        while not drain.done():
            batch = bytearray()
            for _ in range(16):
                batch += frame(1, 0x5, stream, request_headers(f"/file-by-path?path={SMALL}"))
                batch += frame(8, 0, stream, struct.pack(">I", 0x7FFFFFFF))
                stream += 2
            writer.write(bytes(batch))
            await writer.drain()
            count("server resets provoked", 16)
            await asyncio.sleep(0.005)
    finally:
        drain.cancel()


async def blocked_send(reader, writer):
    # Asks for the whole listing and reads nothing: the server's send can only
    # wait, and must never hold a network thread while it does.
    writer.write(b"GET /files HTTP/1.1\r\nhost: bench\r\n\r\n")
    await writer.drain()
    await reader.read(1)  # one byte, then nothing: returns when the server gives up
    await asyncio.sleep(SECONDS)


async def trickle(reader, writer):
    # One download whose window grows by one byte every 2 s: always some bytes
    # moving, never at any pace.
    settings = frame(4, 0, 0, struct.pack(">HI", 4, 0))
    writer.write(PREFACE + settings + frame(4, 1, 0) + frame(1, 0x5, 1, request_headers(f"/file-by-path?path={BIG}")))
    await writer.drain()
    drain = asyncio.ensure_future(discard(reader))
    try:
        while not drain.done():
            await asyncio.sleep(2)
            writer.write(frame(8, 0, 1, struct.pack(">I", 1)))
            await writer.drain()
            count("trickle bytes granted")
    finally:
        drain.cancel()


async def discard(reader):
    while await reader.read(65536):
        pass


async def main():
    tasks = []
    tasks += [repeat("idle", "127.0.0.2", idle) for _ in range(1000)]
    tasks += [repeat("stalled", "127.0.0.3", stalled_reader) for _ in range(50)]
    tasks += [repeat("zero-window", "127.0.0.4", zero_window) for _ in range(20)]
    tasks += [repeat("storm", f"127.0.5.{i % 200 + 1}", files_storm) for i in range(200)]
    tasks += [repeat("reset", "127.0.0.6", rapid_reset)]
    tasks += [repeat("lingering", "127.0.0.7", lingering) for _ in range(1000)]
    # These reconnect at once when closed.
    tasks += [repeat("zero-window-many", f"127.0.8.{i // 16 + 1}", one_zero_window_stream, 0) for i in range(32 * 16)]
    tasks += [repeat("files-pinning", "127.0.0.10", files_pinning) for _ in range(4)]
    tasks += [repeat("server-reset", "127.0.0.11", server_reset) for _ in range(4)]
    # More stalled listings than the server has network threads, each from its own address.
    tasks += [repeat("blocked-send", f"127.0.12.{i + 1}", blocked_send) for i in range(20)]
    tasks += [repeat("trickle", f"127.0.13.{i // 16 + 1}", trickle, 0) for i in range(32 * 16)]
    running = [asyncio.ensure_future(t) for t in tasks]
    await asyncio.sleep(SECONDS)
    for task in running:
        task.cancel()
    await asyncio.gather(*running, return_exceptions=True)
    print("hostile: " + ", ".join(f"{k}={v}" for k, v in sorted(counts.items())), flush=True)


asyncio.run(main())
