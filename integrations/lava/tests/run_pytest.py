"""Runs the LAVA device's tests with pytest; the arguments go to pytest. Ends
with exit code 77 (a skip, for ctest) where lava-run is not installed, or
cannot run here: it runs as root only."""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

if shutil.which("lava-run") is None:
    print("SKIPPED: no lava-run; install Debian's lava-dispatcher (scripts/install-packages)")
    sys.exit(77)
if os.geteuid() != 0:
    print("SKIPPED: lava-run runs as root only, and this is not root")
    sys.exit(77)

import pytest  # noqa: E402  (after the checks)

sys.dont_write_bytecode = True
sys.exit(pytest.main(["-p", "no:cacheprovider", "-v", HERE, *sys.argv[1:]]))
