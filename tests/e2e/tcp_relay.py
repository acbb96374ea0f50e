"""A far link between a client and a TCP server: a relay that holds every
chunk a fixed time each way, so each round trip costs twice the delay.

    tcp_relay.py --listen ADDRESS:PORT --forward ADDRESS:PORT [--delay MS] --state-dir DIR

Every connection accepted on the listening address gets a connection of its
own to the forwarded one; bytes keep their order, and an end of stream
(either side's) is passed on after the same delay. The relay accepts a
connection at once, so the client's first bytes wait one round trip more, as
the TCP handshake of a far server would hold them. It writes DIR/ready once
it listens.
"""
import argparse
import asyncio
from pathlib import Path

CHUNK = 65536


def address(text):
    host, port = text.rsplit(":", 1)
    return host, int(port)


async def carry(reader, writer, delay_s, opened):
    """Copies one direction: each chunk is written DELAY after it arrived, or
    after the moment the link is open (loop time), whichever is later."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    def due():
        return max(loop.time(), opened) + delay_s

    async def read():
        while data := await reader.read(CHUNK):
            queue.put_nowait((due(), data))
        queue.put_nowait((due(), b""))

    async def write():
        while True:
            due, data = await queue.get()
            await asyncio.sleep(max(0.0, due - loop.time()))
            if not data:
                writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(read(), write())
    except OSError:
        pass


async def relay(client_reader, client_writer, forward, delay_s):
    try:
        server_reader, server_writer = await asyncio.open_connection(*forward)
    except OSError:
        client_writer.close()
        return
    now = asyncio.get_running_loop().time()
    await asyncio.gather(carry(client_reader, server_writer, delay_s, now + 2 * delay_s),
                         carry(server_reader, client_writer, delay_s, now))
    for writer in (client_writer, server_writer):
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", type=address, required=True)
    parser.add_argument("--forward", type=address, required=True)
    parser.add_argument("--delay", type=int, default=0, help="milliseconds each way")
    parser.add_argument("--state-dir", type=Path, required=True)
    options = parser.parse_args()
    delay_s = options.delay / 1000

    server = await asyncio.start_server(
        lambda reader, writer: relay(reader, writer, options.forward, delay_s), *options.listen)
    options.state_dir.mkdir(parents=True, exist_ok=True)
    (options.state_dir / "ready").write_text("ready\n")
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
