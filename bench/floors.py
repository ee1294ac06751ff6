"""The floors beside the loaders' byte-by-byte round trip, and their ratios.

Two floors, both measured by bench/round_trip.cpp on loopback: a bare
one-byte TCP ping-pong between two small C++ processes (the transport), and
a byte echoed by an unpaced boardsim over RFC 2217 (the transport and the
simulator). The loaders' figure is their unpaced download time per byte
they waited for the echo of: every round trip with the share of the work
around it (lane reading, framing, progress lines, checksums).
"""

import subprocess
from pathlib import Path

from boardsim_start import start_boardsim

ROUND_TRIPS = 20000  # about half a second each here


def loader_round_trip_us(download_s: float, echoed_bytes: int) -> float:
    """The loader's microseconds per echoed byte of an unpaced download."""
    return download_s / echoed_bytes * 1e6


def ratio(loader_us: float, floor_us: float) -> float:
    return loader_us / floor_us


def efficiency_allowed(rate: int, floor_us: float) -> float:
    """The most a byte-by-byte download can reach of the wire limit when each
    byte's two byte times (no turnaround) also pay the floor's round trip."""
    wire_us = 2 * 10 / rate * 1e6
    return wire_us / (wire_us + floor_us)


def run_round_trip(program: Path, arguments: list) -> float:
    done = subprocess.run([str(program)] + arguments, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"round_trip {' '.join(arguments)} failed: {done.stderr.strip()}")
    return float(done.stdout)


def ping_pong_us(build: Path) -> float:
    return run_round_trip(build / "round_trip", ["ping-pong", str(ROUND_TRIPS)])


def boardsim_echo_us(build: Path, work: Path) -> float:
    """An unpaced board that is ready from the start, so that its sync echo
    needs no wake-up; its own process, ended after the one connection."""
    directory = work / "echo-floor"
    directory.mkdir(exist_ok=True)
    sim, port = start_boardsim(build, directory, ["--cts-active-at-start", "--once"])
    try:
        return run_round_trip(build / "round_trip", ["boardsim", str(port), str(ROUND_TRIPS)])
    finally:
        try:
            sim.wait(10)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
