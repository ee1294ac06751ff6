"""The LAVA device's tests: lava-run, the dispatcher of Debian's
lava-dispatcher, runs jobs on a device rendered from the device type,
against boardsims on free loopback ports.

    sudo /usr/bin/python3 integrations/lava/tests/run_pytest.py --c6x-build build
"""
import os
import subprocess
import sys
import tempfile
import time

import attr
import jinja2
import pytest
import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
LAVA = os.path.dirname(HERE)
SOURCE_ROOT = os.path.normpath(os.path.join(LAVA, "..", ".."))
# The labgrid driver's tests keep the farm of boardsims that these use too.
sys.path.insert(0, os.path.join(SOURCE_ROOT, "integrations", "labgrid", "tests"))
from simulated_farm import Board, SimulatedFarm  # noqa: E402  pylint: disable=wrong-import-position

# The templates a LAVA server renders a device from: the device type and
# dictionaries shipped here, on a stand-in for the server's own base.jinja2.
TEMPLATE_FOLDERS = [os.path.join(LAVA, "devices"), os.path.join(LAVA, "device-types"),
                    os.path.join(HERE, "server_base")]
GATHER_SCRIPT = os.path.join(LAVA, "c6x-lava-load")
EXAMPLE_JOB = os.path.join(LAVA, "jobs", "c6x-load-demo.yaml")
DEMO_LANES = os.path.join(SOURCE_ROOT, "examples", "demo", "DEMO")
LAVA_RUN_SECONDS = 120

BOARDS = [
    Board("flash", driver=None),
    Board("ram", driver=None),
    Board("bad-echo", driver=None, faults=("--corrupt-echo", "2:5")),
    Board("never-ready", driver=None, faults=("--cts-never-ready",)),
    Board("outlasting", driver=None, faults=("--cts-never-ready",)),
]


def pytest_addoption(parser):
    group = parser.getgroup("c6x", "C6x loaders")
    group.addoption("--c6x-build", default=os.path.join(SOURCE_ROOT, "build"),
                    help="folder of the built praxwen, voskram and boardsim")
    group.addoption("--c6x-farm", default=None,
                    help="folder for the boardsims' ports and reports "
                         "(default: a new temporary folder)")


@pytest.fixture(scope="session")
def build(request):
    folder = os.path.abspath(request.config.getoption("--c6x-build"))
    if not os.access(os.path.join(folder, "boardsim"), os.X_OK):
        raise pytest.UsageError(f"no boardsim in {folder} (--c6x-build)")
    return folder


@pytest.fixture(scope="session")
def farm(request, build):
    folder = request.config.getoption("--c6x-farm") or tempfile.mkdtemp(prefix="c6x-lava-farm-")
    os.makedirs(folder, exist_ok=True)
    simulated = SimulatedFarm(folder=os.path.abspath(folder),
                              boardsim=os.path.join(build, "boardsim"))
    simulated.start(BOARDS)
    yield simulated
    simulated.stop()


def render(template, **dictionary):
    """The device file a LAVA server renders from template (a device type or
    a device dictionary) with the variables of dictionary."""
    environment = jinja2.Environment(loader=jinja2.FileSystemLoader(TEMPLATE_FOLDERS),
                                     trim_blocks=True, autoescape=False)
    return environment.get_template(template).render(**dictionary)


@attr.s(frozen=True)
class JobRun:
    """What lava-run did with a job: its result.yaml, its log's entries
    (each {"lvl": ..., "msg": ...}), the lines the deploy's command printed,
    and how long it took."""
    result = attr.ib()
    log = attr.ib()
    command_lines = attr.ib()
    seconds = attr.ib()


@pytest.fixture
def run_job(tmp_path, build, request):
    """Runs the example job, its images the demo lane set (and its deploy's
    time-out deploy_seconds, where given), on a device of the device type
    c6x-board with the dictionary's variables (c6x_loader named in the build
    folder)."""
    def run(deploy_seconds=None, **dictionary):
        dictionary = dict(dictionary, c6x_lava_load=GATHER_SCRIPT,
                          c6x_loader=os.path.join(build, dictionary["c6x_loader"]))
        device = tmp_path / "device.yaml"
        device.write_text(render("c6x-board.jinja2", **dictionary))
        job = tmp_path / "job.yaml"
        job.write_text(yaml.safe_dump(demo_job(deploy_seconds)))
        began = time.monotonic()
        finished = subprocess.run(
            ["lava-run", "--job-id", f"c6x-{os.getpid()}-{request.node.name}",
             "--output-dir", str(tmp_path / "output"), "--device", str(device), str(job)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            timeout=LAVA_RUN_SECONDS, check=False)
        seconds = time.monotonic() - began
        # One YAML flow mapping a line.
        log = [yaml.load(line, Loader=yaml.CSafeLoader)
               for line in finished.stdout.decode().splitlines() if line.startswith("{")]
        with open(tmp_path / "output" / "result.yaml", encoding="utf-8") as file:
            result = yaml.safe_load(file)
        # LAVA logs each line of the command as ">> LINE", with the CR of
        # the terminal it runs the command on.
        command_lines = [entry["msg"][3:].rstrip("\r") for entry in log
                         if isinstance(entry["msg"], str) and entry["msg"].startswith(">> ")]
        return JobRun(result=result, log=log, command_lines=command_lines, seconds=seconds)
    return run


def demo_job(deploy_seconds):
    """The example job, its images the demo lane set's files."""
    with open(EXAMPLE_JOB, encoding="utf-8") as file:
        job = yaml.safe_load(file)
    deploy = job["actions"][0]["deploy"]
    if deploy_seconds is not None:
        deploy["timeout"] = {"seconds": deploy_seconds}
    images = deploy["images"]
    for key in images:
        images[key]["url"] = f"file://{DEMO_LANES}.{key.upper()}"
    return job
