"""Runs the labgrid driver's tests with pytest and labgrid's plugin; the
arguments go to pytest. Ends with exit code 77 (a skip, for ctest) when this
Python cannot import labgrid."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

try:
    import labgrid  # noqa: F401  pylint: disable=unused-import
except ImportError as error:
    print(f"SKIPPED: {sys.executable} cannot import labgrid ({error}); "
          "install python3-labgrid and python3-pytest (scripts/install-packages)")
    sys.exit(77)

import pytest  # noqa: E402  (after the check for labgrid)

# The package under test, and no byte code left in the source tree.
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True
sys.exit(pytest.main(["-p", "no:cacheprovider", "-v", HERE, *sys.argv[1:]]))
