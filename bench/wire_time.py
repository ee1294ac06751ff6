"""The least time a download can take on the wire, from the bytes it moved.

Written from the protocol alone, apart from the simulator's pacing code, so
that a fault in either shows as a difference. A byte costs 10 bit times (8N1)
at the line's rate in either direction. The board begins to answer a byte
`turnaround` after that byte has arrived; its answer bytes then follow each
other without a gap.

- Byte by byte (save mode, and every flash command): each byte the host sends
  goes out, the board turns around, its echo comes back, and only then does
  the host send the next byte: 2 byte times plus the turnaround per byte.
  The checksum, the result and any busy bytes follow the last echo at once:
  one byte time each.
- A whole block (fast mode): the host sends the block's bytes back to back
  while the echoes come back alongside, so the block costs its bytes once,
  then the turnaround and the echo of its last byte, then the checksum, which
  the host must have before it sends the next block.

Bytes the host sends without waiting for an answer (the closing byte after
a program start) cost it nothing.
"""

from dataclasses import dataclass

BITS_PER_BYTE = 10  # start bit, 8 data bits, stop bit

CMD_START_PROGRAM = 0x04   # flash: answered, then the closing byte follows
CMD_RAM_LOAD_DATA = 0x00
CMD_RAM_START = 0x05       # RAM: the command byte and four address bytes
RAM_START_BYTES = 5


def byte_time(rate: int) -> float:
    """Seconds one byte occupies the line at rate (baud)."""
    return BITS_PER_BYTE / rate


@dataclass(frozen=True)
class Exchange:
    """One command as it crossed the wire."""
    host_bytes: int      # bytes the host sent and the board echoed
    answer_bytes: int    # checksum, result and busy bytes after the last echo
    as_block: bool       # sent as a whole block (fast mode)
    confirmed: bool = False  # one more byte, echoed, after the answer (RAM start)


def exchange_seconds(exchange: Exchange, rate: int, turnaround: float) -> float:
    b = byte_time(rate)
    if exchange.as_block:
        seconds = exchange.host_bytes * b + turnaround + b
    else:
        seconds = exchange.host_bytes * (2 * b + turnaround)
    seconds += exchange.answer_bytes * b
    if exchange.confirmed:
        seconds += 2 * b + turnaround
    return seconds


def exchanges_from_report(report: dict, flash: bool, fast_mode: bool) -> list:
    """The commands of a simulator report (its "commands" list) as exchanges.

    flash: the flash loader's run, else the RAM loader's. fast_mode: the RAM
    loader sent its data blocks whole; every other command goes byte by byte.
    The report lists the flash start command's closing byte and the RAM start
    block's confirmation among the command's bytes.
    """
    exchanges = []
    for command in report["commands"]:
        sent = len(command["bytes"].split())
        answers = (command["checksum"] is not None) + (command["result"] is not None)
        answers += command["busyBytes"]
        code = command["code"]
        confirmed = False
        if flash and code == CMD_START_PROGRAM:
            sent = min(sent, 1)  # the closing byte goes out without a wait
        elif not flash and code == CMD_RAM_START and sent > RAM_START_BYTES:
            confirmed = True
            sent = RAM_START_BYTES
        block = not flash and fast_mode and code == CMD_RAM_LOAD_DATA
        exchanges.append(Exchange(sent, answers, block, confirmed))
    return exchanges


def ideal_seconds(report: dict, rate: int, turnaround: float, flash: bool,
                  fast_mode: bool) -> float:
    """The wire time of every command in the report, in seconds."""
    return sum(exchange_seconds(e, rate, turnaround)
               for e in exchanges_from_report(report, flash, fast_mode))


def byte_time_units(report: dict, flash: bool, fast_mode: bool) -> float:
    """The download's wire time in byte times, without turnaround: the
    achieved time divided by this is the byte time of the fastest line that
    the download could have kept busy."""
    return ideal_seconds(report, BITS_PER_BYTE, 0.0, flash, fast_mode)


def echoed_bytes(report: dict, flash: bool) -> int:
    """How many bytes the host sent and waited for the echo of."""
    return sum(e.host_bytes + e.confirmed for e in exchanges_from_report(report, flash, False))


def answer_bytes(report: dict, flash: bool) -> int:
    """How many checksum, result and busy bytes the host waited for."""
    return sum(e.answer_bytes for e in exchanges_from_report(report, flash, False))
