#!/usr/bin/env python3
"""Times `c6xcheck wire` on long transcripts and measures its peak resident
memory: a long save-mode load of 8, 50 and 200 MB, made by repeating the
data block of a recorded RAM run (tests/check/wire/ram-save-good.trace, its
times shifted so that each block follows the one before), decoded as text
and with --json. A benchmark, not a test: the goals are memory that does
not grow with the transcript (under 64 MiB resident for 200 MB) and time
linear in its size (the MB/s alike for every size).

Usage: bench/wire_decode.py [--build DIR] [--mb N ...] [--runs N]
(DIR defaults to build-bench, made as a Release build when it is missing;
--mb gives the sizes, default 8 50 200.)
"""

import argparse
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from check_lanes import build, timed_runs

ROOT = Path(__file__).resolve().parent.parent
PATTERN = ROOT / "tests" / "check" / "wire" / "ram-save-good.trace"
MB = 1000 * 1000
MIB = 1024 * 1024
GOAL_RESIDENT_MIB = 64
# Where the repeated block begins and where the part after the blocks
# begins: the console line of the first data block, the start block's
# command byte.
BLOCK_START = ' console "\\rWriting Target Address'
BLOCK_END = " tx 05"


def split_pattern(text: str) -> tuple:
    """The recorded run as the lines before its data block, the block's lines
    and the lines after them, each line as (time in microseconds, the rest
    with its leading space)."""
    header, *lines = text.splitlines()
    events = []
    for line in lines:
        micros, rest = line.split(" ", 1)
        events.append((int(micros), " " + rest))
    start = next(i for i, (_, rest) in enumerate(events) if rest.startswith(BLOCK_START))
    end = next(i for i, (_, rest) in enumerate(events) if i > start and rest == BLOCK_END)
    return header, events[:start], events[start:end], events[end:]


def repeated_lines(pattern: tuple, blocks: int):
    """The transcript's lines, the block repeated blocks times: each repeat
    and the part after them shifted by the block's span, so that the times
    never run back."""
    header, before, block, after = pattern
    yield header
    for micros, rest in before:
        yield f"{micros}{rest}"
    span = after[0][0] - block[0][0]
    for repeat in range(blocks):
        shift = repeat * span
        for micros, rest in block:
            yield f"{micros + shift}{rest}"
    shift = (blocks - 1) * span
    for micros, rest in after:
        yield f"{micros + shift}{rest}"


def blocks_for(pattern: tuple, size_bytes: int) -> int:
    """How many repeats of the block make a transcript of about size_bytes
    (at least one): the block's lines cost their text with the times of the
    middle repeat."""
    once = sum(len(line) + 1 for line in repeated_lines(pattern, 1))
    _, _, block, _ = pattern
    per_block = sum(len(str(micros)) + len(rest) + 1 for micros, rest in block) + len(block) * 2
    return max(1, (size_bytes - once) // per_block + 1)


def write_transcript(path: Path, pattern: tuple, size_bytes: int) -> int:
    """Writes the transcript; returns its blocks."""
    blocks = blocks_for(pattern, size_bytes)
    with open(path, "w", buffering=1 << 20) as out:
        for line in repeated_lines(pattern, blocks):
            out.write(line)
            out.write("\n")
    return blocks


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--mb", type=int, nargs="+", default=[8, 50, 200])
    parser.add_argument("--runs", type=int, default=1)
    options = parser.parse_args()

    program = build(options.build.resolve())
    pattern = split_pattern(PATTERN.read_text())
    met = True
    with tempfile.TemporaryDirectory(prefix="wire_decode_") as work:
        rates = []
        for mb in options.mb:
            path = Path(work) / f"load-{mb}mb.trace"
            started = time.monotonic()
            blocks = write_transcript(path, pattern, mb * MB)
            size = path.stat().st_size
            print(f"{size / MB:.1f} MB transcript ({blocks} data blocks) written in"
                  f" {time.monotonic() - started:.1f} s")
            for extra in ([], ["--json"]):
                measured = timed_runs([str(program), "wire", str(path), *extra], work,
                                      options.runs)
                if measured is None:
                    return 1
                times, peak_kib = measured
                median = times[len(times) // 2]
                under = peak_kib / 1024 < GOAL_RESIDENT_MIB
                met = met and under
                rates.append(size / MB / median)
                label = " ".join(["c6xcheck wire", path.name, *extra])
                print(f"{label}: {median:.2f} s ({size / MB / median:.1f} MB/s), peak resident"
                      f" {peak_kib / 1024:.1f} MiB (/proc); under {GOAL_RESIDENT_MIB} MiB:"
                      f" {'met' if under else 'missed'}")
            path.unlink()
        print(f"MB/s from {min(rates):.1f} to {max(rates):.1f} over the sizes"
              " (alike when the time is linear in the size)")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
