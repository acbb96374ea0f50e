#!/usr/bin/python3
"""A DNS server that the VPN servers push to their clients, reachable only
through the tunnel: it answers one name that no other resolver knows.

It listens on ADDRESS, an address no device holds, on UDP port 53 of each
server-side tunnel DEVICE (SO_BINDTODEVICE): a query reaches it only when a
client's tunnel carried it to the server, which the sandbox routes to this
address for packets coming in on those devices; the answer leaves through
the device it came in on, back through the tunnel.

It answers NAME's A record with ANSWER, any other type of NAME with no
record, and every other name with NXDOMAIN. Each query is appended to
STATE_DIR/queries.jsonl as {"device", "name", "type"}; STATE_DIR/ready
appears once every socket listens.
"""
import argparse
import json
import os
import select
import socket
import struct

IP_TRANSPARENT = 19
TYPE_A = 1
RCODE_NXDOMAIN = 3
RCODE_FORMERR = 1


def read_question(message: bytes):
    """The first question's name (lower case, no final dot), its type and the
    bytes of the question section; None for a message that is no query."""
    if len(message) < 12:
        return None
    flags, qdcount = struct.unpack("!HH", message[2:6])
    if flags & 0x8000 or qdcount != 1:
        return None
    labels, at = [], 12
    while True:
        if at >= len(message):
            return None
        length = message[at]
        at += 1
        if length == 0:
            break
        if length & 0xC0 or at + length > len(message):
            return None
        labels.append(message[at:at + length].decode("ascii", "replace").lower())
        at += length
    if at + 4 > len(message):
        return None
    qtype = struct.unpack("!H", message[at:at + 2])[0]
    return ".".join(labels), qtype, message[12:at + 4]


def answer(message: bytes, name: str, address: str):
    """The reply to `message`, and what it asked for."""
    question = read_question(message)
    if question is None:
        return message[:2] + struct.pack("!HHHHH", 0x8000 | RCODE_FORMERR, 0, 0, 0, 0), None
    asked, qtype, section = question
    # Response, opcode and recursion desired echoed, recursion available.
    flags = 0x8000 | (struct.unpack("!H", message[2:4])[0] & 0x7900) | 0x0080
    records = b""
    if asked != name:
        flags |= RCODE_NXDOMAIN
    elif qtype == TYPE_A:
        records = (b"\xc0\x0c" + struct.pack("!HHIH", TYPE_A, 1, 60, 4) + socket.inet_aton(address))
    header = message[:2] + struct.pack("!HHHHH", flags, 1, 1 if records else 0, 0, 0)
    return header + section + records, {"name": asked, "type": qtype}


def listen(address: str, device: str) -> socket.socket:
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, device.encode())
    # The address is routed here, not held by a device: binding to it, and
    # answering from it, needs a transparent socket.
    sock.setsockopt(socket.SOL_IP, IP_TRANSPARENT, 1)
    sock.bind((address, 53))
    return sock


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", required=True)
    parser.add_argument("--device", action="append", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--answer", required=True)
    parser.add_argument("--state-dir", required=True)
    args = parser.parse_args()
    name = args.name.lower().rstrip(".")
    sockets = {listen(args.address, device): device for device in args.device}
    log_path = os.path.join(args.state_dir, "queries.jsonl")
    with open(os.path.join(args.state_dir, "ready"), "w"):
        pass
    while True:
        readable, _, _ = select.select(list(sockets), [], [])
        for sock in readable:
            message, client = sock.recvfrom(4096)
            reply, asked = answer(message, name, args.answer)
            if asked is not None:
                with open(log_path, "a") as log:
                    log.write(json.dumps({"device": sockets[sock], **asked}) + "\n")
            sock.sendto(reply, client)


if __name__ == "__main__":
    main()
