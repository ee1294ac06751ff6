"""lava-run loads the demo program on a device of the type c6x-board, against
boardsim: flash and RAM loads pass, checked in boardsim's report, and a
failed load fails the job at its deploy with the fault in the log."""
import pytest
import yaml

from conftest import LAVA, render

# What the demo lane set puts into the board: its image at byte address
# 0x4000 (word address 0x1000), where the program starts.
DEMO_IMAGE = (b"Hello from praxwen! This little program was stored in the flash of "
              b"the board.\n\0\0")
DEMO_START = 0x1000
# The addresses of the demo's three data blocks, each version of the address
# line that the loader rewrites in place.
ADDRESS_LINES = [f"Writing Target Address: {address:08X}(HEX)"
                 for address in (0x1000, 0x1008, 0x1010)]


def results(job_run):
    """The results the job's actions logged, by action."""
    return {entry["msg"]["case"]: entry["msg"]["result"] for entry in job_run.log
            if entry["lvl"] == "results"}


def test_a_flash_load_passes_and_the_board_stores_the_program(run_job, farm):
    board = farm.boards["flash"]
    job_run = run_job(c6x_port=f"rfc2217://127.0.0.1:{board.port}", c6x_loader="praxwen",
                      c6x_timeout=10)

    assert job_run.result["result"] == "pass", job_run.command_lines
    # The progress is plain lines, one for each version of the address line.
    for line in ADDRESS_LINES:
        assert line in job_run.command_lines
    assert job_run.command_lines[-1] == (
        "praxwen load of DEMO loaded (flash): 80 bytes, start address 0x00001000")
    report, = board.reports(1)
    program, = report["flashFileSystem"]
    assert (program["name"], program["startAddress"]) == ("DEMO", DEMO_START)
    data = bytes.fromhex("".join(block["payload"] for block in program["blocks"]))
    # Each word reaches a flash board with its .X3 byte first.
    assert b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4)) == DEMO_IMAGE


def test_a_ram_load_in_fast_mode_passes_and_the_board_runs_the_program(run_job, farm):
    board = farm.boards["ram"]
    job_run = run_job(c6x_port=f"rfc2217://127.0.0.1:{board.port}", c6x_loader="voskram",
                      c6x_mode="fast", c6x_timeout=10)

    assert job_run.result["result"] == "pass", job_run.command_lines
    assert job_run.command_lines[-1] == (
        "voskram load of DEMO loaded (fast): 80 bytes, start address 0x00001000")
    report, = board.reports(1)
    ram = report["ram"]
    segment, = ram["image"]
    assert (segment["address"], bytes.fromhex(segment["bytes"])) == (4 * DEMO_START, DEMO_IMAGE)
    assert (ram["startAddress"], ram["started"]) == (DEMO_START, True)


@pytest.mark.parametrize("board_name, loader, timeout, fault_line, most_seconds", [
    ("bad-echo", "praxwen", 10,
     "praxwen load of DEMO failed (echo_mismatch): "
     "ERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0x80", None),
    # The device's time-out, and what lava-run takes to start and end.
    ("never-ready", "voskram", 2,
     "voskram load of DEMO timed-out (timed_out): "
     "Timed Out After 2.0 Seconds Waiting For CTS From The Board", 2 + 8),
])
def test_a_failed_load_fails_the_job_at_its_deploy_with_the_fault_in_the_log(
        run_job, farm, board_name, loader, timeout, fault_line, most_seconds):
    board = farm.boards[board_name]
    job_run = run_job(c6x_port=f"rfc2217://127.0.0.1:{board.port}", c6x_loader=loader,
                      c6x_timeout=timeout)

    assert (job_run.result["result"], job_run.result["error_type"]) == ("fail", "Job")
    assert results(job_run)["deploy-flasher"] == "fail"
    assert fault_line in job_run.command_lines
    if most_seconds is not None:
        assert job_run.seconds < most_seconds
    # The loader left the line sane: RTS low and flow control off.
    report, = board.reports(1)
    assert (report["finalRts"], report["finalHandshake"]) == (False, False)


def test_the_deploys_time_out_ends_the_load_in_its_orderly_way(run_job, farm):
    board = farm.boards["outlasting"]
    job_run = run_job(c6x_port=f"rfc2217://127.0.0.1:{board.port}", c6x_loader="voskram",
                      c6x_timeout=30, deploy_seconds=3)

    assert job_run.result["error_msg"] == "deploy-flasher timed out after 3 seconds"
    # LAVA closed the command's terminal; the loader, told so, dropped RTS
    # and switched flow control off before it closed the line.
    report, = board.reports(1)
    assert (report["finalRts"], report["finalHandshake"]) == (False, False)


def test_the_rendered_device_file_is_the_device_dictionarys():
    with open(f"{LAVA}/devices/c6x-board-01.yaml", encoding="utf-8") as file:
        shipped = yaml.safe_load(file)

    assert shipped == yaml.safe_load(render("c6x-board-01.jinja2"))
    command, = shipped["actions"]["deploy"]["methods"]["flasher"]["commands"]
    assert command == ("c6x-lava-load --loader=voskram --mode=fast "
                       "--port=rfc2217://127.0.0.1:7000 --timeout=30 "
                       "'{X0}' '{X1}' '{X2}' '{X3}'")
