"""C6xLoaderDriver under labgrid's pytest plugin, against simulated boards."""
import json
import logging
import os
import threading
import time

import pytest
from labgrid.binding import BindingState
from labgrid.driver.exception import ExecutionError

from c6x_labgrid import C6xLoadError

# What the demo lane set puts into the board: its image at byte address
# 0x4000 (word address 0x1000), where the program starts.
DEMO_IMAGE = (b"Hello from praxwen! This little program was stored in the flash of "
              b"the board.\n\0\0")
DEMO_START = 0x1000


def driver_of(env, target_name):
    return env.get_target(target_name).get_driver("C6xLoaderDriver")


def flash_image(program):
    """A flash program's bytes as the lane files hold them: each word
    reaches the board with its .X3 byte first."""
    data = bytes.fromhex("".join(block["payload"] for block in program["blocks"]))
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def last_line(path):
    with open(path, encoding="utf-8") as file:
        return file.read().splitlines()[-1]


def assert_flashed_demo(board):
    report, = board.reports(1)
    program, = report["flashFileSystem"]
    assert (program["name"], program["startAddress"]) == ("DEMO", DEMO_START)
    assert flash_image(program) == DEMO_IMAGE


def assert_demo_in_ram(board):
    report, = board.reports(1)
    ram = report["ram"]
    segment, = ram["image"]
    assert (segment["address"], bytes.fromhex(segment["bytes"])) == (4 * DEMO_START, DEMO_IMAGE)
    assert (ram["startAddress"], ram["started"]) == (DEMO_START, True)


def test_flash_load_stores_the_program_and_leaves_a_transcript(target, farm, demo_lanes,
                                                               request):
    # Beside labgrid's logs (--lg-log), or in the current folder without.
    log_folder = os.path.abspath(request.config.option.lg_log or os.curdir)
    logs_before = set(os.listdir(log_folder)) if os.path.isdir(log_folder) else set()

    result = target.get_driver("C6xLoaderDriver").load(demo_lanes)

    board = farm.boards["main"]
    assert {key: result[key] for key in ("program", "outcome", "fault", "name", "mode",
                                         "bytes_loaded", "start_address", "device")} == {
        "program": "praxwen", "outcome": "loaded", "fault": None, "name": "DEMO",
        "mode": "flash", "bytes_loaded": 80, "start_address": DEMO_START,
        "device": f"rfc2217://127.0.0.1:{board.port}"}
    assert_flashed_demo(board)
    stem, = {name.rsplit(".", 2)[0] for name in set(os.listdir(log_folder)) - logs_before}
    assert stem.startswith("c6x_main_praxwen_DEMO_")
    transcript = os.path.join(log_folder, stem + ".trace")
    assert last_line(transcript).endswith(" close")
    with open(transcript[:-len(".trace")] + ".result.json", encoding="utf-8") as file:
        assert json.load(file) == result


def test_ram_load_in_fast_mode_from_the_x0_file_name(env, farm, demo_lanes):
    result = driver_of(env, "ram").load(demo_lanes + ".X0")

    assert (result["program"], result["outcome"], result["mode"]) == ("voskram", "loaded", "fast")
    assert_demo_in_ram(farm.boards["ram"])


def test_a_corrupted_echo_raises_the_fault(env, farm, demo_lanes):
    with pytest.raises(C6xLoadError) as raised:
        driver_of(env, "bad-echo").load(demo_lanes)

    error = raised.value
    assert (error.outcome, error.fault_kind, error.exit_code) == ("failed", "echo_mismatch", 2)
    assert error.fault_message == error.result["fault"]["message"] == (
        "ERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0x80")
    assert str(error) == f"praxwen load of DEMO failed (echo_mismatch): {error.fault_message}"
    assert last_line(error.transcript).endswith(" close")
    # The board stored nothing.
    report, = farm.boards["bad-echo"].reports(1)
    assert report["flashFileSystem"] == []


def test_a_board_that_never_answers_ends_by_the_loaders_timeout(env, farm, demo_lanes):
    with pytest.raises(C6xLoadError) as raised:
        driver_of(env, "never-ready").load(demo_lanes)

    error = raised.value
    assert (error.outcome, error.fault_kind, error.exit_code) == ("timed-out", "timed_out", 2)
    assert str(error) == ("voskram load of DEMO timed-out (timed_out): "
                          "Timed Out After 1.0 Seconds Waiting For CTS From The Board")
    # The line is left sane: RTS low and flow control off.
    report, = farm.boards["never-ready"].reports(1)
    assert (report["finalRts"], report["finalHandshake"]) == (False, False)


def test_the_driver_stops_a_loader_at_its_run_limit(env, farm, demo_lanes):
    with pytest.raises(C6xLoadError) as raised:
        driver_of(env, "stuck").load(demo_lanes)

    error = raised.value
    assert str(error) == ("voskram load of DEMO still running after the driver's limit of 1 s: "
                          "ended by SIGTERM; the result says interrupted (interrupted)")
    assert error.outcome == "interrupted"
    # SIGTERM let the loader close its line and its transcript.
    assert last_line(error.transcript).endswith(" close")
    report, = farm.boards["stuck"].reports(1)
    assert (report["finalRts"], report["finalHandshake"]) == (False, False)


def test_two_boards_load_at_once_from_one_environment(env, farm, demo_lanes, caplog):
    caplog.set_level(logging.INFO)
    drivers = {name: driver_of(env, name) for name in ("board-a", "board-b")}
    start = threading.Barrier(len(drivers))
    outcomes = {}

    def load(name):
        start.wait()
        began = time.monotonic()
        try:
            outcomes[name] = drivers[name].load(demo_lanes)["outcome"]
        except Exception as error:  # pylint: disable=broad-except
            outcomes[name] = repr(error)
        outcomes[name, "span"] = (began, time.monotonic())

    threads = [threading.Thread(target=load, args=(name,)) for name in drivers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    assert (outcomes["board-a"], outcomes["board-b"]) == ("loaded", "loaded")
    (began_a, ended_a), (began_b, ended_b) = (outcomes[name, "span"] for name in drivers)
    assert began_a < ended_b and began_b < ended_a, "the two loads ran one after the other"
    assert_flashed_demo(farm.boards["board-a"])
    assert_demo_in_ram(farm.boards["board-b"])
    # Each line of a load names its target, in labgrid's logger of the target.
    for name in drivers:
        lines = [record.getMessage() for record in caplog.records
                 if record.name == f"target({name}).C6xLoaderDriver"]
        assert f"{name}: Connected To Target" in lines
        assert all(line.startswith(f"{name}: ") for line in lines), lines
    assert {record.name for record in caplog.records
            if "C6xLoaderDriver" in record.name} == {
        "target(board-a).C6xLoaderDriver", "target(board-b).C6xLoaderDriver"}


@pytest.mark.parametrize("target_name, fault_kind", [
    ("console", None),
    ("console-bad-echo", "echo_mismatch"),
])
def test_a_watched_console_hands_the_port_to_the_load_and_gets_it_back(
        env, demo_lanes, target_name, fault_kind):
    target = env.get_target(target_name)
    console = target.get_driver("SerialDriver")
    assert console.serial.is_open

    loader = target.get_driver("C6xLoaderDriver")
    if fault_kind is None:
        assert loader.load(demo_lanes)["outcome"] == "loaded"
    else:
        with pytest.raises(C6xLoadError) as raised:
            loader.load(demo_lanes)
        assert raised.value.fault_kind == fault_kind

    assert console.state is BindingState.active
    assert console.serial.is_open


def test_a_loader_that_leaves_a_child_holding_its_output_is_stopped_in_time(env):
    driver = driver_of(env, "orphaning")
    began = time.monotonic()
    with pytest.raises(C6xLoadError) as raised:
        driver.load("DEMO")
    took = time.monotonic() - began

    assert str(raised.value) == ("voskram load of DEMO still running after the driver's limit "
                                 "of 2 s: ended by SIGTERM")
    # The run limit, the grace period and a second.
    assert 2 <= took < 2 + 1 + 1


# fake-serial loads its image, the environment's images: entry for DEMO.X0,
# and keeps its logs in its log_dir, relative to the environment file.
@pytest.mark.parametrize("target_name, by_image, expected_options, device", [
    ("fake-network", False, ["--timeout=7.5", "-Ms"], "rfc2217://127.0.0.1:{port}"),
    ("fake-serial", True, ["--timeout=30"], "/dev/ttyUSB7"),
])
def test_how_the_loader_is_started(env, farm, demo_lanes, tmp_path, monkeypatch, request,
                                   target_name, by_image, expected_options, device):
    record = tmp_path / "started.json"
    monkeypatch.setenv("C6X_FAKE_LOADER_RECORD", str(record))

    with pytest.raises(C6xLoadError) as raised:
        driver = driver_of(env, target_name)
        driver.load() if by_image else driver.load(demo_lanes)

    # A loader that ends with exit code 0 but leaves no result has not loaded.
    error = raised.value
    assert str(error).endswith(" load of DEMO no result file (exit code 0)")
    assert error.console == ["Loading File: stand-in", "Writing 1", "Writing 2"]
    log_folder = (os.path.join(env.config.base, "fake-logs") if target_name == "fake-serial"
                  else os.path.abspath(request.config.option.lg_log or os.curdir))
    assert os.path.dirname(error.transcript) == log_folder
    started = json.loads(record.read_text())
    result_option = f"--result={error.transcript[:-len('.trace')]}.result.json"
    port = farm.boards[target_name].port if target_name in farm.boards else None
    assert started == {
        "argv": ["DEMO", f"--port={device.format(port=port)}", "--no-key",
                 expected_options[0], "--settings=none", result_option, *expected_options[1:]],
        "cwd": os.path.dirname(demo_lanes),
        "trace": error.transcript,
        "stdin": "/dev/null"}


@pytest.mark.parametrize("executable, lane_set, message", [
    ("/nonexistent/voskram", "DEMO",
     "cannot start /nonexistent/voskram: No such file or directory"),
    (None, "/nonexistent/DEMO.x0", "no folder /nonexistent for the lane set DEMO"),
])
def test_a_load_that_cannot_start_says_why(env, demo_lanes, monkeypatch, executable, lane_set,
                                           message):
    driver = driver_of(env, "fake-network")
    if executable:
        monkeypatch.setattr(driver, "executable", executable)

    with pytest.raises(ExecutionError) as raised:
        driver.load(os.path.join(os.path.dirname(demo_lanes), lane_set))

    assert str(raised.value) == message
