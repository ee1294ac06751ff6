"""Starts boardsim for a benchmark: on a free loopback port, its error
stream in a file, and waits until it listens."""

import subprocess
import time
from pathlib import Path


class StartError(Exception):
    pass


def start_boardsim(build: Path, directory: Path, options: list):
    """boardsim with these options (beside --listen and --port-file, which
    this gives), its error stream in directory/boardsim.err; waits up to
    10 s for its port. Returns the process and its port."""
    port_file = directory / "port"
    port_file.unlink(missing_ok=True)
    command = [str(build / "boardsim"), "--listen", "127.0.0.1:0", "--port-file",
               str(port_file)] + options
    with open(directory / "boardsim.err", "wb") as errors:
        sim = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=errors)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        text = port_file.read_text().strip() if port_file.exists() else ""
        if text.isdigit():
            return sim, int(text)
        if sim.poll() is not None:
            raise StartError(f"boardsim ended with {sim.returncode}: "
                             + (directory / "boardsim.err").read_text())
        time.sleep(0.005)
    sim.kill()
    sim.wait()
    raise StartError("boardsim did not write its port file within 10 s")
