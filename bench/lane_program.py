"""Writes a benchmark program as four lane files in Extended Tektronix hex.

Lane file <name>.Xk carries byte k of every 32-bit word; all four have the
same records and word addresses. Records hold WORDS_PER_RECORD words, the
most a lane line holds with an 8-digit address (97 characters and LF, within
the loaders' 98). The words are pseudo-random but fixed by the seed, so that
every run carries the same bytes.
"""

import random
from pathlib import Path

WORDS_PER_RECORD = 41
ADDRESS_DIGITS = 8
BLOCK_TYPE_DATA = 6
BLOCK_TYPE_TERMINATION = 8
SEED = 1


def tektronix_record(block_type: int, address: int, data: bytes) -> str:
    """One Extended Tektronix record with an 8-digit address, without its line end.

    The length counts every character after '%'; the checksum is the sum of
    the values of every hex digit of the record but its own two, modulo 256.
    """
    address_text = f"{ADDRESS_DIGITS:X}{address:0{ADDRESS_DIGITS}X}"
    data_text = data.hex().upper()
    length = 2 + 1 + 2 + len(address_text) + len(data_text)
    head = f"{length:02X}{block_type:X}"
    checksum = sum(int(digit, 16) for digit in head + address_text + data_text) % 256
    return f"%{head}{checksum:02X}{address_text}{data_text}"


def program_words(payload_bytes: int, seed: int = SEED) -> bytes:
    """payload_bytes (a multiple of 4) of fixed pseudo-random program data, in the
    order the loaders send them: each word with its .X3 byte first."""
    if payload_bytes <= 0 or payload_bytes % 4 != 0:
        raise ValueError(f"payload must be a positive multiple of 4 bytes, not {payload_bytes}")
    return random.Random(seed).randbytes(payload_bytes)


def write_lane_files(directory: Path, name: str, payload_bytes: int, start_word: int,
                     seed: int = SEED) -> int:
    """Writes <name>.X0 to <name>.X3 into directory; returns the number of data records.

    The words go to consecutive word addresses from start_word; the
    termination record carries start_word as the start address.
    """
    words = program_words(payload_bytes, seed)
    word_count = payload_bytes // 4
    lines = [[] for _ in range(4)]
    records = 0
    for first in range(0, word_count, WORDS_PER_RECORD):
        last = min(first + WORDS_PER_RECORD, word_count)
        for lane in range(4):
            # Byte `lane` of each word; the word's bytes are stored lane 3 first.
            lane_bytes = bytes(words[4 * w + 3 - lane] for w in range(first, last))
            lines[lane].append(tektronix_record(BLOCK_TYPE_DATA, start_word + first, lane_bytes))
        records += 1
    for lane in range(4):
        lines[lane].append(tektronix_record(BLOCK_TYPE_TERMINATION, start_word, b""))
        (directory / f"{name}.X{lane}").write_text("\n".join(lines[lane]) + "\n", newline="\n")
    return records



def write_one_word_records(directory: Path, name: str, count: int, start_word: int,
                           overlapping: bool) -> None:
    """Writes <name>.X0 to <name>.X3 with `count` one-word data records and a
    termination record at start_word: a lane set as big in records as its
    size allows, for the checker's memory.

    overlapping: every second record writes the word of the one before
    (record i at start_word + i // 2), so that the words form one range and
    every second record is an overlap; else the records lie a word apart
    (record i at start_word + 2 * i), each a range of its own.
    """
    # The digit sums of 16-bit halves: the checksum of millions of records
    # without a sum over their digits each.
    digit_sums = [sum(int(digit, 16) for digit in f"{half:04X}") for half in range(1 << 16)]
    head = 1 + 0 + 6 + 8  # "10", block type 6 and address width 8
    for lane in range(4):
        with open(directory / f"{name}.X{lane}", "w", newline="\n") as lane_file:
            lines = []
            for i in range(count):
                address = start_word + (i // 2 if overlapping else 2 * i)
                value = (i >> (8 * lane)) & 0xFF
                checksum = (head + digit_sums[address >> 16] + digit_sums[address & 0xFFFF]
                            + (value >> 4) + (value & 0xF)) % 256
                lines.append(f"%106{checksum:02X}8{address:08X}{value:02X}\n")
                if len(lines) == 65536:
                    lane_file.write("".join(lines))
                    lines.clear()
            lines.append(tektronix_record(BLOCK_TYPE_TERMINATION, start_word, b"") + "\n")
            lane_file.write("".join(lines))
