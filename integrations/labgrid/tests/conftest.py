"""The driver's tests run under labgrid's pytest plugin against a farm of
simulated boards (boardsim), started before the plugin reads its
environment file: that file is written here, with the ports the boardsims
chose, at the path given by --lg-env (or in the farm folder).

    /usr/bin/python3 -m pytest integrations/labgrid/tests \\
        --c6x-build build --lg-env build/labgrid-farm/boards.yaml
"""
import os
import tempfile

import pytest

from simulated_farm import Board, SimulatedFarm

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
FAKE_LOADER = os.path.join(HERE, "fake_loader.py")
LEAVES_A_CHILD = os.path.join(HERE, "leaves_a_child.sh")


def farm_boards(build):
    """The farm's targets: name, what their boardsim does, their driver."""
    def loader(name, **settings):
        return {"loader": name, "executable": build, **settings}
    return [
        Board("main", loader("praxwen", timeout=10)),
        Board("ram", loader("voskram", mode="fast", timeout=10)),
        Board("bad-echo", loader("praxwen", timeout=10), faults=("--corrupt-echo", "2:5")),
        Board("never-ready", loader("voskram", timeout=1), faults=("--cts-never-ready",)),
        Board("stuck", loader("voskram", timeout=30, run_limit=1),
              faults=("--cts-never-ready",)),
        Board("orphaning", {"loader": "voskram", "executable": LEAVES_A_CHILD, "run_limit": 2,
                            "stop_grace": 1}, faults=None,
              resource={"RawSerialPort": {"port": "/dev/ttyUSB7"}}),
        Board("console", loader("praxwen", timeout=10), console=True),
        Board("console-bad-echo", loader("praxwen", timeout=10),
              faults=("--corrupt-echo", "2:5"), console=True),
        Board("board-a", loader("praxwen", timeout=10)),
        Board("board-b", loader("voskram", mode="fast", timeout=10)),
        # Never connected: a stand-in loader reports how it was started.
        Board("fake-network", {"loader": "voskram", "executable": FAKE_LOADER,
                               "timeout": 7.5}),
        Board("fake-serial", {"loader": "praxwen", "executable": FAKE_LOADER, "image": "demo",
                              "log_dir": "fake-logs"},
              faults=None, resource={"RawSerialPort": {"port": "/dev/ttyUSB7"}}),
    ]


def pytest_addoption(parser):
    group = parser.getgroup("c6x", "C6x loaders")
    group.addoption("--c6x-build", default=os.path.join(SOURCE_ROOT, "build"),
                    help="folder of the built praxwen, voskram and boardsim")
    group.addoption("--c6x-farm", default=None,
                    help="folder for the farm's ports, reports and environment file "
                         "(default: a new temporary folder)")


def pytest_configure(config):
    # Runs before labgrid's own pytest_configure (trylast), which reads the
    # environment file written here.
    build = os.path.abspath(config.getoption("--c6x-build"))
    boardsim = os.path.join(build, "boardsim")
    if not os.access(boardsim, os.X_OK):
        raise pytest.UsageError(f"no boardsim in {build} (--c6x-build)")
    folder = config.getoption("--c6x-farm") or tempfile.mkdtemp(prefix="c6x-labgrid-farm-")
    os.makedirs(folder, exist_ok=True)
    farm = SimulatedFarm(folder=os.path.abspath(folder), boardsim=boardsim)
    boards = farm_boards(build)
    config.c6x_farm = farm
    farm.start(boards)
    env_file = config.option.lg_env or os.path.join(folder, "boards.yaml")
    farm.write_environment(env_file, boards, images={"demo": demo_lanes_path() + ".X0"})
    config.option.lg_env = env_file


def pytest_unconfigure(config):
    farm = getattr(config, "c6x_farm", None)
    if farm is not None:
        farm.stop()


@pytest.fixture(scope="session")
def farm(request):
    return request.config.c6x_farm


def demo_lanes_path():
    return os.path.join(SOURCE_ROOT, "examples", "demo", "DEMO")


@pytest.fixture(scope="session")
def demo_lanes():
    """The demo program's lane set, as a path without extension."""
    return demo_lanes_path()
