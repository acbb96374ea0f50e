"""Keeps a little traffic flowing through every OpenVPN tunnel in the sandbox.

Both ends of a tunnel live in one network namespace, so the kernel delivers
packets between them locally and OpenVPN never sees them. A datagram sent on
a socket bound to a tun device (SO_BINDTODEVICE) does leave through that
device: from the client's device to the server's address it counts as sent
by the client, from the server's device to the client's address as received.
"""
import fcntl
import socket
import struct
import time

SIOCGIFADDR = 0x8915
# Server devices by the third byte of their tunnel subnet (see sandbox.py).
SERVER_DEVICES = {0: "vpnsrv-udp", 1: "vpnsrv-tcp"}


def address_of(device):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            answer = fcntl.ioctl(s, SIOCGIFADDR, struct.pack("256s", device.encode()))
        except OSError:
            return None
    return socket.inet_ntoa(answer[20:24])


def send(device, destination):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, device.encode())
            s.sendto(b"vanectl end-to-end traffic" * 4, (destination, 9))
        except OSError:
            pass  # the device went away between the listing and the send


def main():
    while True:
        for _, device in socket.if_nameindex():
            if device == "lo" or device in SERVER_DEVICES.values():
                continue
            client = address_of(device)
            if client is None or not client.startswith("198.18."):
                continue
            subnet = int(client.split(".")[2])
            if subnet not in SERVER_DEVICES:
                continue
            send(device, f"198.18.{subnet}.1")
            send(SERVER_DEVICES[subnet], client)
        time.sleep(0.25)


if __name__ == "__main__":
    main()
