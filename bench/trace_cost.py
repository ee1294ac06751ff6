#!/usr/bin/env python3
"""What a wire transcript (C6X_TRACE) costs a download: voskram -Mf of a
16 MiB program against an unpaced boardsim (the host's ceiling, where the
recorder's share is largest), runs without and with a transcript taking
turns, each with its own boardsim --once, the download timed from the
loader's own output as loader_bench.py times it. A benchmark, not a test:
the goal is the median with a transcript at most 1.1 times the median
without, both measured in this run. The verdict is printed; the exit code
is 1 only when a run fails.

Usage: bench/trace_cost.py --build DIR [--mib N] [--runs N] [--short]
(DIR holds voskram and boardsim, as bench/run builds them; --short: a
1 MiB program and one run each, to check that the bench works.)
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

import loader_bench

MIB = 1024 * 1024
GOAL_RATIO = 1.1


def timed_download(bench: loader_bench.Bench, case: loader_bench.Case, index: int,
                   trace: Path = None) -> tuple:
    """The download's seconds and the loader's CPU seconds (user + system) of
    one run, with a transcript to trace if given.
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
    return finished_at - connected_at, usage.ru_utime + usage.ru_stime


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--mib", type=int, default=16)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--short", action="store_true")
    options = parser.parse_args()
    mib, runs = (1, 1) if options.short else (options.mib, options.runs)
    os.environ.pop("C6X_TRACE", None)
    with tempfile.TemporaryDirectory(prefix="trace_cost_") as work:
        bench = loader_bench.Bench(build=options.build.resolve(), work=Path(work))
        case = loader_bench.Case("voskram", "f", 115200, 0, mib * MIB, paced=False)
        without, traced = [], []
        for index in range(runs):
            without.append(timed_download(bench, case, 2 * index))
            traced.append(timed_download(bench, case, 2 * index + 1, Path(work) / "run.trace"))
    plain_s, plain_cpu = (statistics.median(values) for values in zip(*without))
    traced_s, traced_cpu = (statistics.median(values) for values in zip(*traced))
    ratio = traced_s / plain_s
    print(f"voskram -Mf, {mib} MiB unpaced, median of {runs}: download {plain_s:.3f} s without a"
          f" transcript, {traced_s:.3f} s with one; the loader's CPU {plain_cpu:.3f} s and"
          f" {traced_cpu:.3f} s ({traced_cpu / plain_cpu:.3f} times)")
    met = ratio <= GOAL_RATIO
    print(f"download with a transcript {ratio:.3f} times the run without (limit {GOAL_RATIO}):"
          f" {'met' if met else 'missed'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
