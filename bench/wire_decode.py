#!/usr/bin/env python3
"""Times `c6xcheck wire` and `c6xcheck vcd` on long transcripts and measures
their peak resident memory, beside md5sum of the same file in the same run
(a pass that reads every byte: the limit): a long save-mode load of 8, 50
and 200 MB, made by repeating the data block of a recorded RAM run
(tests/check/wire/ram-save-good.trace, its times shifted so that each block
follows the one before), decoded as text and with --json and drawn as a VCD
(beside it dd's copy of that VCD into a new file that then takes the old
copy's name, as the drawing replaces its output: what the file system
alone takes of it; and, given --before, the drawing of a build from before
a change);
the same load with its times squeezed as an unpaced simulator records them
(bytes faster than the wire carries them), drawn; and a capture whose host
wrote 1.1 million bytes without a pause (events of 65536 bytes, the most
an event carries), decoded. A benchmark, not a test: the goals are
c6xcheck wire within 4 times md5sum's time, text and --json, c6xcheck vcd
within 1.2 times c6xcheck wire's, and memory under 16 MiB resident for
every transcript. Each verdict is printed; the exit code is 1 only when a
run fails.

Usage: bench/wire_decode.py [--build DIR] [--before DIR] [--mb N ...] [--runs N]
[--short] (DIR defaults to build-bench, made as a Release build when it is
missing; --before: a tree of the sources before a change, built the same
way, whose c6xcheck vcd is timed beside; --mb gives the sizes, default 8
50 200; --short: 8 MB only, to check that the bench works.)
"""

import argparse
import sys
import tempfile
import time
from pathlib import Path

from check_lanes import build, run_watched

ROOT = Path(__file__).resolve().parent.parent
PATTERN = ROOT / "tests" / "check" / "wire" / "ram-save-good.trace"
MB = 1000 * 1000
MIB = 1024 * 1024
GOAL_RESIDENT_MIB = 16
GOAL_WIRE_TO_MD5SUM = 4.0  # c6xcheck wire at most this times md5sum's time
GOAL_VCD_TO_WIRE = 1.2     # c6xcheck vcd at most this times c6xcheck wire's
# The pieces c6xcheck vcd writes its file in, for dd's copy beside it.
VCD_COPY_BLOCK = "256K"
# How much faster than the wire the squeezed load was recorded.
UNPACED_SQUEEZE = 50
# The capture's one long write: 1.1 million bytes, written as capture
# writes it, in events of EVENT_BYTES.
LONG_WRITE_BYTES = 1_100_000
EVENT_BYTES = 65536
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


def write_transcript(path: Path, pattern: tuple, size_bytes: int, squeeze: int = 1) -> int:
    """Writes the transcript, its times divided by squeeze; returns its blocks."""
    blocks = blocks_for(pattern, size_bytes)
    with open(path, "w", buffering=1 << 20) as out:
        for index, line in enumerate(repeated_lines(pattern, blocks)):
            if index > 0 and squeeze > 1:
                micros, rest = line.split(" ", 1)
                line = f"{int(micros) // squeeze} {rest}"
            out.write(line)
            out.write("\n")
    return blocks


def write_long_capture(path: Path):
    """A capture whose host wrote LONG_WRITE_BYTES without a pause, one
    frame every 87 microseconds."""
    with open(path, "w", buffering=1 << 20) as out:
        out.write("c6x-transcript 1 side=capture program=c6xcheck version=1.0 device=lab.sr"
                  " started=2027-01-01T00:00:00.000000Z host-tx=D0 board-tx=D1\n")
        out.write("0 state rate=115200 bits=8 parity=none stop=1\n")
        for first in range(0, LONG_WRITE_BYTES, EVENT_BYTES):
            count = min(EVENT_BYTES, LONG_WRITE_BYTES - first)
            out.write(f"{10 + first * 87} tx" + " 7F" * count + "\n")
        out.write("100000000 rx 7F\n100000100 close\n")


def measured(command: list, work: str, runs: int, codes=(0,)):
    """The median seconds and the peak resident MiB of runs runs (any exit
    code in codes); None when a run fails."""
    times, peak_kib = [], 0
    for _ in range(runs):
        seconds, kib, code = run_watched(command, work)
        if code not in codes:
            print(f"{' '.join(command)} ended with exit code {code}", file=sys.stderr)
            return None
        times.append(seconds)
        peak_kib = max(peak_kib, kib)
    return sorted(times)[len(times) // 2], peak_kib / 1024


def verdict(met: bool) -> str:
    return "met" if met else "missed"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--before", type=Path)
    parser.add_argument("--mb", type=int, nargs="+", default=[8, 50, 200])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--short", action="store_true")
    options = parser.parse_args()
    if options.short:
        options.mb, options.runs = [8], 1

    program = str(build(options.build.resolve()))
    before = str(build(options.before.resolve())) if options.before else None
    pattern = split_pattern(PATTERN.read_text())
    met = True
    with tempfile.TemporaryDirectory(prefix="wire_decode_") as work:
        vcd = str(Path(work) / "out.vcd")

        def memory_line(label: str, peak_mib: float) -> str:
            nonlocal met
            under = peak_mib < GOAL_RESIDENT_MIB
            met = met and under
            return (f"{label}: peak resident {peak_mib:.1f} MiB (/proc); under"
                    f" {GOAL_RESIDENT_MIB} MiB: {verdict(under)}")

        for mb in options.mb:
            path = Path(work) / f"load-{mb}mb.trace"
            started = time.monotonic()
            blocks = write_transcript(path, pattern, mb * MB)
            size = path.stat().st_size
            print(f"{size / MB:.1f} MB transcript ({blocks} data blocks) written in"
                  f" {time.monotonic() - started:.1f} s")
            results = {
                "md5sum": measured(["md5sum", str(path)], work, options.runs),
                "wire": measured([program, "wire", str(path)], work, options.runs),
                "wire --json": measured([program, "wire", str(path), "--json"], work,
                                        options.runs),
                "vcd": measured([program, "vcd", str(path), vcd], work, options.runs),
            }
            if before:
                results["vcd before"] = measured([before, "vcd", str(path), vcd], work,
                                                 options.runs)
            if None in results.values():
                return 1
            md5sum_s = results["md5sum"][0]
            print(f"  md5sum: {md5sum_s:.3f} s ({size / MB / md5sum_s:.0f} MB/s)")
            for label in ("wire", "wire --json"):
                seconds, peak = results[label]
                ratio = seconds / md5sum_s
                met = met and ratio <= GOAL_WIRE_TO_MD5SUM
                print(f"  c6xcheck {label}: {seconds:.3f} s ({size / MB / seconds:.0f} MB/s),"
                      f" {ratio:.2f} times md5sum (limit {GOAL_WIRE_TO_MD5SUM}):"
                      f" {verdict(ratio <= GOAL_WIRE_TO_MD5SUM)}; "
                      + memory_line("", peak)[2:])
            seconds, peak = results["vcd"]
            ratio = seconds / results["wire"][0]
            met = met and ratio <= GOAL_VCD_TO_WIRE
            print(f"  c6xcheck vcd: {seconds:.3f} s, {ratio:.2f} times c6xcheck wire (limit"
                  f" {GOAL_VCD_TO_WIRE}): {verdict(ratio <= GOAL_VCD_TO_WIRE)}, a VCD of"
                  f" {Path(vcd).stat().st_size / MB:.0f} MB; " + memory_line("", peak)[2:])
            if before:
                seconds, peak = results["vcd before"]
                print(f"    before: {seconds:.3f} s, {seconds / results['wire'][0]:.2f} times"
                      f" c6xcheck wire, peak resident {peak:.1f} MiB")
            # What the file system alone takes of that: the same bytes
            # copied by dd into a new file, which then takes the name of the
            # copy made before, as the drawing replaces the VCD of the run
            # before.
            copied = measured(["sh", "-c", f'dd if="$1" of="$1.new" bs={VCD_COPY_BLOCK}'
                               ' status=none && mv -f "$1.new" "$1.copy"', "copy", vcd], work,
                              options.runs)
            if copied is None:
                return 1
            print(f"    the VCD copied by dd: {copied[0]:.3f} s"
                  f" ({copied[0] / results['wire'][0]:.2f} times c6xcheck wire)")
            Path(f"{vcd}.copy").unlink()
            path.unlink()

        squeezed = Path(work) / "unpaced.trace"
        write_transcript(squeezed, pattern, options.mb[0] * MB, UNPACED_SQUEEZE)
        result = measured([program, "vcd", str(squeezed), vcd], work, 1)
        if result is None:
            return 1
        print(memory_line(f"c6xcheck vcd of the {options.mb[0]} MB load recorded"
                          f" {UNPACED_SQUEEZE} times faster than the wire, {result[0]:.2f} s",
                          result[1]))
        squeezed.unlink()
        Path(vcd).unlink(missing_ok=True)

        capture = Path(work) / "long-write.trace"
        write_long_capture(capture)
        for extra in ([], ["--json"]):
            # Its sync bytes answered by none: a fault (exit code 1) or none.
            result = measured([program, "wire", str(capture), *extra], work, 1, codes=(0, 1))
            if result is None:
                return 1
            label = " ".join(["c6xcheck wire", *extra])
            print(memory_line(f"{label} of a capture of {capture.stat().st_size / MB:.1f} MB"
                              f" with one write of {LONG_WRITE_BYTES} bytes", result[1]))
    print(f"all goals: {verdict(met)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
