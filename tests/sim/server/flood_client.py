"""A client that floods boardsim: it wakes the board as the RAM loader does
(115200 baud, the RTS pulse, flow control on, the sync pair), then sends RAM
data blocks without end for a while: SECONDS, and on until it has sent at
least MIN_BYTES (0 when not given), so that a slow machine still sends as
much as the caller needs. "pipeline" never reads what comes back (and keeps
a small receive buffer); "stream" reads all of it as it comes. Prints the
bytes sent and received.

python3 flood_client.py PORT pipeline|stream SECONDS [MIN_BYTES]"""

import socket
import sys
import time

IAC, SB, SE = 255, 250, 240
COM_PORT_OPTION = 44
SET_BAUDRATE, SET_CONTROL = 1, 5
FLOW_HARDWARE, RTS_ON, RTS_OFF = 3, 11, 12
SYNC_PAIR = bytes([0x0F, 0x0F])
# A RAM data block of 256 data bytes (size 264 with command byte, size,
# kind and address) for word address 0x1000; no byte is telnet's IAC.
BLOCK = bytes([0x00, 0x01, 0x08, 0x01, 0x00, 0x00, 0x10, 0x00]) + bytes([0x11]) * 256
CTS_DELAY_S = 0.5  # the board raises CTS 300 ms after the pulse
RECEIVE_BUFFER_BYTES = 4096


def com_port(code, value):
    return bytes([IAC, SB, COM_PORT_OPTION, code]) + value + bytes([IAC, SE])


def wake(connection):
    connection.sendall(com_port(SET_BAUDRATE, (115200).to_bytes(4, "big"))
                       + com_port(SET_CONTROL, bytes([RTS_ON]))
                       + com_port(SET_CONTROL, bytes([RTS_OFF])))
    time.sleep(CTS_DELAY_S)
    connection.sendall(com_port(SET_CONTROL, bytes([FLOW_HARDWARE])) + SYNC_PAIR)


def drain(connection):
    """What has come, without waiting; 0 when nothing."""
    total = 0
    try:
        while True:
            got = connection.recv(1 << 16)
            if not got:
                return total
            total += len(got)
    except BlockingIOError:
        return total


def flood(port, mode, seconds, min_bytes):
    """Returns (bytes sent, bytes received)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as connection:
        if mode == "pipeline":
            # The connection fills soon: its echoes then wait with the server.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER_BYTES)
        connection.connect(("127.0.0.1", port))
        wake(connection)
        connection.setblocking(False)
        data = BLOCK * 64
        sent = received = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline or sent < min_bytes:
            try:
                sent += connection.send(data)
            except BlockingIOError:
                time.sleep(0.001)  # the server holds us back
            if mode == "stream":
                received += drain(connection)
        if mode == "stream":
            # Closed with echoes unread, the connection would end in a reset,
            # which throws away what the server has not read yet: it is ended
            # in order instead, its answers read to their end.
            connection.shutdown(socket.SHUT_WR)
            connection.setblocking(True)
            connection.settimeout(20)
            try:
                while chunk := connection.recv(65536):
                    received += len(chunk)
            except (TimeoutError, ConnectionError):
                pass
        return sent, received


def main():
    port, mode, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    min_bytes = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    sent, received = flood(port, mode, seconds, min_bytes)
    print(f"sent {sent} received {received}")


if __name__ == "__main__":
    main()
