"""c6x-lava-load takes four lane files that share a name, NAME.X0 to NAME.X3,
wherever LAVA downloaded each, and refuses anything else with one line,
before the loader runs."""
import os
import subprocess

import pytest

from conftest import GATHER_SCRIPT


@pytest.mark.parametrize("names, refusal", [
    (["x0/DEMO.X0", "x1/DEMO.X1", "x2/DEMO.X2"],
     "a lane set is four files, NAME.X0 to NAME.X3; got 3: {given}"),
    (["a/DEMO.X0", "a/DEMO.X1", "a/DEMO.X2", "a/DEMO.X3", "b/DEMO.X3"],
     "a lane set is four files, NAME.X0 to NAME.X3; got 5: {given}"),
    (["x0/DEMO.X0", "x1/OTHER.X1", "x2/DEMO.X2", "x3/DEMO.X3"],
     "the lane files do not share a name NAME.X0 to NAME.X3: {given}"),
    (["x0/DEMO.X0", "x1/DEMO.X0", "x2/DEMO.X2", "x3/DEMO.X3"],
     "the lane files do not share a name NAME.X0 to NAME.X3: {given}"),
    (["x0/DEMO.X0", "x1/DEMO.X1", "x2/DEMO.X2", "x3/DEMO.BIN"],
     "the lane files do not share a name NAME.X0 to NAME.X3: {given}"),
    (["x0/-Mf.X0", "x1/-Mf.X1", "x2/-Mf.X2", "x3/-Mf.X3"],
     "the lane set's name '-Mf' begins with '-', which the loader takes for an option"),
    (["x0/?.x0", "x1/?.x1", "x2/?.x2", "x3/?.x3"],
     "the lane set's name '?' begins with '?', which the loader takes for an option"),
    (["x0/DEMO.X0", "x1/DEMO.X1", "x2/DEMO.X2", "missing/DEMO.X3"],
     "no lane file missing/DEMO.X3"),
], ids=["three", "five", "two-names", "two-x0", "not-a-lane", "option", "help", "missing"])
def test_a_set_that_is_not_four_lane_files_of_one_name_is_refused(tmp_path, build, names,
                                                                  refusal):
    for name in names:
        if not name.startswith("missing/"):
            (tmp_path / name).parent.mkdir(exist_ok=True)
            (tmp_path / name).write_text("")

    finished = subprocess.run(
        [GATHER_SCRIPT, f"--loader={build}/praxwen", "--port=rfc2217://127.0.0.1:9",
         *names], cwd=tmp_path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, check=False)

    assert finished.returncode == 2
    assert finished.stdout.decode() == f"c6x-lava-load: {refusal.format(given=' '.join(names))}\n"
    # Nothing was gathered and the loader did not run.
    assert sorted(os.listdir(tmp_path)) == sorted({name.split("/")[0] for name in names} -
                                                  {"missing"})


@pytest.mark.parametrize("options, refusal", [
    (["--loader=cat"], "the loader is praxwen or voskram, not 'cat'"),
    (["--loader=/nonexistent/voskram"], "no /nonexistent/voskram to run (not on PATH, "
                                        "or not executable)"),
    (["--loader={build}/praxwen", "--mode=fast"], "--mode is voskram's only, not praxwen's"),
])
def test_a_loader_that_cannot_load_is_refused(tmp_path, build, options, refusal):
    names = [f"x{lane}/DEMO.X{lane}" for lane in range(4)]
    for name in names:
        (tmp_path / name).parent.mkdir()
        (tmp_path / name).write_text("")

    finished = subprocess.run(
        [GATHER_SCRIPT, *(option.format(build=build) for option in options),
         "--port=rfc2217://127.0.0.1:9", *names], cwd=tmp_path, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)

    assert (finished.returncode, finished.stdout.decode()) == (2, f"c6x-lava-load: {refusal}\n")
