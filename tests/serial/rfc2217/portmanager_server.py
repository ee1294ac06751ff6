"""A third-party RFC 2217 server for the client's tests.

pySerial's serial.rfc2217.PortManager (Debian python3-serial) does the telnet
and COM-PORT work in front of a fake serial port, whose "board" echoes every
byte it receives. The server serves one client on 127.0.0.1 and records what
it sees; run it with /usr/bin/python3 (Debian's packages).

Protocol on stdin/stdout, one line each:
  out: "port N"                      once listening
  in:  "cts 0|1"                     the board changes CTS (notified at once,
                                     or at the next poll with --poll-period)
  in:  "send HEX"                    the board sends bytes to the client
  in:  "raw HEX"                     bytes written to the client unescaped
  in:  "close"                       the server ends the connection
  out: "ok"                          after each command
  out: "event T WHAT VALUE" lines, then "end", once the client has gone.
Events: rx/tx HEX (raw bytes from/to the client, at arrival/sending time),
data HH BAUD (a byte the board received, and the rate then in force),
set NAME VALUE (the port's settings and lines), purge rx|tx, eof.
"""

import argparse
import os
import queue
import socket
import sys
import threading
import time

import serial
import serial.rfc2217 as R

STARTED = time.monotonic()
events = []
events_lock = threading.Lock()
print_lock = threading.Lock()


def record(what, value=''):
    with events_lock:
        events.append((time.monotonic() - STARTED, what, value))


def say(line):
    with print_lock:
        sys.stdout.write(line + '\n')
        sys.stdout.flush()


class FakePort:
    """The board side of the UART, as PortManager reads and writes it."""

    WATCHED = {'baudrate', 'bytesize', 'parity', 'stopbits', 'xonxoff', 'rtscts',
               'rts', 'dtr', 'break_condition'}

    def __init__(self, options):
        self.options = options
        self.conn = None
        self.on_rts_pulse = None
        self.baudrate, self.bytesize = 115200, 8
        self.parity, self.stopbits = serial.PARITY_NONE, serial.STOPBITS_ONE
        self.xonxoff = self.rtscts = self.rts = self.dtr = self.break_condition = False
        self.cts = self.dsr = self.ri = self.cd = False
        self.ready = True  # from here on, changes are the client's

    def __setattr__(self, name, value):
        if name == 'baudrate' and value not in (38400, 115200, 9600):
            raise ValueError('unsupported rate')
        pulse_ended = name == 'rts' and not value and self.__dict__.get('rts')
        object.__setattr__(self, name, value)
        if pulse_ended and self.on_rts_pulse:
            self.on_rts_pulse()
        if name in self.WATCHED and self.__dict__.get('ready'):
            record('set', '%s %s' % (name, int(value) if isinstance(value, bool) else value))
            if name == 'baudrate' and self.options.baud_reply_delay:
                time.sleep(self.options.baud_reply_delay / 1000.0)

    def reset_input_buffer(self):
        record('purge', 'rx')
        if self.options.stale_on_purge:
            self.conn.write(escape(bytes.fromhex(self.options.stale_on_purge)))

    def reset_output_buffer(self):
        record('purge', 'tx')


def escape(data):
    return data.replace(b'\xff', b'\xff\xff')


class Conn:
    """Thread-safe writes to the client, recorded."""

    def __init__(self, sock, split):
        self.sock, self.split, self.lock = sock, split, threading.Lock()

    def write(self, data):
        with self.lock:
            record('tx', data.hex())
            try:
                if self.split:
                    for i in range(len(data)):
                        self.sock.sendall(data[i:i + 1])
                        time.sleep(0.001)
                else:
                    self.sock.sendall(data)
            except OSError:
                pass


class QuirkyPortManager(R.PortManager):
    """PortManager with the misbehaviours the client must survive, each
    switched on by an option: COM-PORT refused, no modem state ever, and
    commands left undone and unanswered (--ignore CODE)."""

    def __init__(self, port, conn, options):
        self.options = options
        if not options.refuse_com_port:
            super().__init__(port, conn)
            return
        # Without the COM-PORT entries an offer of option 44 is refused like
        # any unknown option; the greeting is sent again without it.
        super().__init__(port, _Mute())
        self._telnet_options = [o for o in self._telnet_options
                                if o.option != R.COM_PORT_OPTION]
        self.connection = conn
        for option in self._telnet_options:
            if option.state is R.REQUESTED:
                self.telnet_send_option(option.send_yes, option.option)

    def check_modem_lines(self, force_notification=False):
        if not self.options.no_modem_state:
            super().check_modem_lines(force_notification)

    def _telnet_process_subnegotiation(self, suboption):
        if suboption[1:2].hex() in self.options.ignore:
            record('ignored', suboption.hex())
            return
        super()._telnet_process_subnegotiation(suboption)


class _Mute:
    """A connection that swallows PortManager's first greeting."""

    def write(self, data):
        pass


def serve_busy(client):
    # Read the client's greeting first: closing with unread input would
    # reset the connection and could lose the text.
    client.settimeout(1)
    try:
        client.recv(4096)
    except OSError:
        pass
    client.sendall(b'Port already in use\r\n')
    client.close()


def serve_silent(client):
    client.settimeout(20)
    while client.recv(4096):
        pass


def serve_raw_echo(client):
    client.settimeout(20)
    while True:
        data = client.recv(4096)
        if not data:
            break
        record('rx', data.hex())
        client.sendall(data)


def serve(client, options):
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    port = FakePort(options)
    conn = Conn(client, options.split_writes)
    port.conn = conn
    pm_lock = threading.Lock()
    with pm_lock:
        pm = QuirkyPortManager(port, conn, options)

    def board_receive(byte):
        record('data', '%s %d' % (byte.hex(), port.baudrate))
        at_its_rate = not options.board_rate or port.baudrate == options.board_rate
        if not options.no_echo and at_its_rate:
            conn.write(escape(byte))

    def board_wakes_up():
        with pm_lock:
            port.cts = True
            pm.check_modem_lines()

    if options.board_ready_after_pulse:
        delay = options.board_ready_after_pulse / 1000.0
        port.on_rts_pulse = lambda: threading.Timer(delay, board_wakes_up).start()

    def commands():
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            with pm_lock:
                if words[0] == 'cts':
                    port.cts = words[1] == '1'
                    if not options.poll_period:
                        pm.check_modem_lines()
                elif words[0] == 'send':
                    conn.write(escape(bytes.fromhex(words[1])))
                elif words[0] == 'raw':
                    conn.write(bytes.fromhex(words[1]))
                elif words[0] == 'close':
                    client.shutdown(socket.SHUT_RDWR)
                # Still under the lock: the record comes out only after this.
                say('ok')

    def poller():
        while True:
            time.sleep(options.poll_period)
            with pm_lock:
                pm.check_modem_lines()

    threading.Thread(target=commands, daemon=True).start()
    if options.poll_period:
        threading.Thread(target=poller, daemon=True).start()

    # Arrival is recorded by its own thread, so that "rx" times show when the
    # client sent, not when the (possibly delayed) processing got to it.
    chunks = queue.Queue()

    def reader():
        while True:
            try:
                data = client.recv(4096)
            except OSError:
                data = b''
            record('rx' if data else 'eof', data.hex())
            chunks.put(data)
            if not data:
                return

    threading.Thread(target=reader, daemon=True).start()
    while True:
        data = chunks.get()
        if not data:
            break
        with pm_lock:
            # Byte by byte, so that data before a command reaches the board
            # before the command is applied.
            for byte in pm.filter(data):
                board_receive(byte)
    with pm_lock:
        client.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--refuse-com-port', action='store_true')
    parser.add_argument('--split-writes', action='store_true')
    parser.add_argument('--no-echo', action='store_true')
    parser.add_argument('--ignore', action='append', default=[],
                        help='hex COM-PORT command code to leave undone and unanswered')
    parser.add_argument('--no-modem-state', action='store_true')
    parser.add_argument('--baud-reply-delay', type=int, default=0, help='ms')
    parser.add_argument('--stale-on-purge', default='', help='hex bytes sent just before 112')
    parser.add_argument('--poll-period', type=float, default=0, help='s; 0: notify at once')
    parser.add_argument('--board-ready-after-pulse', type=int, default=0,
                        help='ms after an RTS pulse until the board raises CTS')
    parser.add_argument('--board-rate', type=int, default=0,
                        help='the board echoes only bytes at this rate')
    parser.add_argument('--busy', action='store_true', help='say "Port already in use", close')
    parser.add_argument('--raw-echo', action='store_true', help='a plain TCP echo server')
    parser.add_argument('--silent', action='store_true', help='reads, never answers')
    options = parser.parse_args()

    # The test must end by itself even if the client never comes or never goes.
    threading.Timer(30, lambda: (say('timeout'), _exit())).start()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    say('port %d' % listener.getsockname()[1])
    client, _ = listener.accept()
    listener.close()
    if options.busy:
        serve_busy(client)
    elif options.raw_echo:
        serve_raw_echo(client)
    elif options.silent:
        serve_silent(client)
    else:
        serve(client, options)
    with events_lock:
        for t, what, value in events:
            say('event %.6f %s %s' % (t, what, value))
    say('end')
    _exit()


def _exit():
    os._exit(0)


if __name__ == '__main__':
    main()
