#!/usr/bin/env python3
"""What a wire transcript (C6X_TRACE) costs a download: voskram -Mf of a
16 MiB program against an unpaced boardsim (the host's ceiling, where the
recorder's share is largest), each run with its own boardsim --once, the
download timed from the loader's own output as loader_bench.py times it and
the loader's CPU time (user + system) taken from wait4.

A busy machine slows some runs by more than a transcript costs, and slows
the runs of a moment alike. So the runs come in pairs, one without and one
with a transcript, taking turns at going first (a slowing that builds up or
fades over a pair falls on both sides alike over two pairs), and the
verdict compares the fastest download of each side: a busy machine only
ever adds time, so the fastest run is the one it disturbed least. The
medians are printed beside, for both the download and the loader's CPU
time. A benchmark, not a test: the goal is a transcript costing at most
1.1 times the run without, both measured in this run; the verdict is
printed, and the exit code is 1 only when a run fails.

Usage: bench/trace_cost.py --build DIR [--mib N] [--runs N] [--short]
(DIR holds voskram and boardsim, as bench/run builds them; --runs: the
pairs, 7 unless told; --short: a 1 MiB program and one pair, to check that
the bench works.)
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

import loader_bench

MIB = 1024 * 1024
GOAL_RATIO = 1.1


@dataclass(frozen=True)
class Timing:
    download_s: float
    cpu_s: float  # the loader's user + system


def timed_download(bench: loader_bench.Bench, case: loader_bench.Case, index: int,
                   trace: Path = None) -> Timing:
    """One run, with a transcript to trace if given.
    The loader's exit code 0 tells that the board confirmed every block (the
    simulator's report lists the blocks of a program this long only in part)."""
    run_dir = Path(tempfile.mkdtemp(prefix=f"run-{index}-", dir=bench.work))
    sim, port = loader_bench.start_case_boardsim(bench, case, run_dir)
    if trace is not None:
        os.environ["C6X_TRACE"] = str(trace)
    try:
        command = loader_bench.loader_command(bench, case, run_dir, bench.program(case.payload),
                                              [])
        output, connected_at, finished_at, code, usage = loader_bench.run_loader(
            command, run_dir, port, 120)
    finally:
        os.environ.pop("C6X_TRACE", None)
        loader_bench.stop(sim, 10)
    if code != 0 or connected_at is None or finished_at is None:
        raise loader_bench.BenchError(f"{' '.join(command)} ended with exit code {code}:\n"
                                      + output.decode(errors="replace"))
    if trace is not None:
        trace.unlink()
    shutil.rmtree(run_dir, ignore_errors=True)
    return Timing(finished_at - connected_at, usage.ru_utime + usage.ru_stime)


def summary_line(what: str, without: list, traced: list) -> str:
    """The fastest and the median of both sides of one figure, and their
    ratios."""
    fastest = (min(without), min(traced))
    middle = (statistics.median(without), statistics.median(traced))
    return (f"{what}: fastest {fastest[0]:.3f} s without a transcript, {fastest[1]:.3f} s with one"
            f" ({fastest[1] / fastest[0]:.3f} times); median {middle[0]:.3f} s and"
            f" {middle[1]:.3f} s ({middle[1] / middle[0]:.3f} times)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--mib", type=int, default=16)
    parser.add_argument("--runs", type=int, default=7, help="pairs of runs")
    parser.add_argument("--short", action="store_true")
    options = parser.parse_args()
    mib, pairs = (1, 1) if options.short else (options.mib, options.runs)
    os.environ.pop("C6X_TRACE", None)
    with tempfile.TemporaryDirectory(prefix="trace_cost_") as work:
        bench = loader_bench.Bench(build=options.build.resolve(), work=Path(work))
        case = loader_bench.Case("voskram", "f", 115200, 0, mib * MIB, paced=False)
        trace = Path(work) / "run.trace"
        without, traced = [], []
        for pair in range(pairs):
            # Each side goes first in every other pair.
            for traced_side in ((False, True) if pair % 2 == 0 else (True, False)):
                index = 2 * pair + traced_side
                if traced_side:
                    traced.append(timed_download(bench, case, index, trace))
                else:
                    without.append(timed_download(bench, case, index))
    print(f"voskram -Mf, {mib} MiB unpaced, {pairs} pair{'s' if pairs != 1 else ''} of runs,"
          " each side going first in every other pair")
    print(summary_line("download", [t.download_s for t in without],
                       [t.download_s for t in traced]))
    print(summary_line("the loader's CPU", [t.cpu_s for t in without], [t.cpu_s for t in traced]))
    ratio = min(t.download_s for t in traced) / min(t.download_s for t in without)
    met = ratio <= GOAL_RATIO
    print(f"fastest download with a transcript {ratio:.3f} times the fastest without"
          f" (limit {GOAL_RATIO}): {'met' if met else 'missed'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
