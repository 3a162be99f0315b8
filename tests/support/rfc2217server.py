#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A serial device server for the tests: pyserial's RFC 2217 port manager between one
TCP client at a time on 127.0.0.1 and a serial device (the simulator's
pseudo-terminal). Prints the port it listens on, then serves until it is ended.

usage: rfc2217server.py DEVICE [PORT]
"""
import socket
import sys
import threading

import serial
import serial.rfc2217


class PseudoTerminal(serial.Serial):
    """A port without modem lines, as a pseudo-terminal is: they read as off, and
    switching them does nothing."""

    cts = dsr = ri = cd = property(lambda self: False)

    def _update_rts_state(self):
        pass

    def _update_dtr_state(self):
        pass

    def _update_break_state(self):
        pass


class Connection:
    """What the port manager writes its answers to."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            self.sock.sendall(data)


def serve_client(client, device):
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    port = PseudoTerminal()
    port.port = device
    port.timeout = 0.05
    port.open()
    connection = Connection(client)
    manager = serial.rfc2217.PortManager(port, connection)
    alive = True

    def device_to_client():
        while alive:
            try:
                data = port.read(port.in_waiting or 1)
            except serial.SerialException:
                break
            if data:
                try:
                    connection.write(b"".join(manager.escape(data)))
                except OSError:
                    break

    reader = threading.Thread(target=device_to_client, daemon=True)
    reader.start()
    try:
        while True:
            data = client.recv(1024)
            if not data:
                break
            port.write(b"".join(manager.filter(data)))
    except OSError:
        pass
    finally:
        alive = False
        reader.join()
        port.close()
        client.close()


def main():
    device = sys.argv[1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(sys.argv[2]) if len(sys.argv) > 2 else 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        serve_client(client, device)


if __name__ == "__main__":
    main()
