"""The driver's attributes are checked when it is made, and a lane set's name
when it is loaded: what the loader would misread is refused with a message
that names it."""
import pytest
import yaml
from labgrid import Environment


@pytest.mark.parametrize("settings, message", [
    ({"log_dir": "/dev/null"}, "log_dir '/dev/null' is not a folder (/dev/null)"),
    ({"log_dir": "a-file"}, "log_dir 'a-file' is not a folder ({folder}/a-file)"),
    ({"image": "option"}, "image 'option': '{folder}/lanes/-Mf.X0': the lane set's name '-Mf' "
                          "begins with '-', which the loader takes for an option"),
    ({"image": "help"}, "image 'help': '{folder}/lanes/?.x0': the lane set's name '?' "
                        "begins with '?', which the loader takes for an option"),
    ({"image": "missing"}, "image 'missing': no path configured for image 'missing'"),
    ({"mode": "fast", "loader": "praxwen"}, "mode 'fast' is for voskram only, not praxwen"),
], ids=["null-device", "a-file", "option", "help", "no-such-image", "mode-of-praxwen"])
def test_a_bad_attribute_is_refused_when_the_driver_is_made(tmp_path, settings, message):
    (tmp_path / "a-file").write_text("")
    environment = tmp_path / "env.yaml"
    environment.write_text(yaml.safe_dump({
        "targets": {"main": {
            "resources": [{"RawSerialPort": {"port": "/dev/ttyUSB7"}}],
            "drivers": [{"C6xLoaderDriver": {"loader": "voskram", **settings}}]}},
        "images": {"option": "lanes/-Mf.X0", "help": "lanes/?.x0"},
        "imports": ["c6x_labgrid"]}))

    with pytest.raises(ValueError) as raised:
        Environment(config_file=str(environment)).get_target("main")

    assert str(raised.value) == message.format(folder=tmp_path)


@pytest.mark.parametrize("lane_set", ["-Mf", "lanes/-C2.X0", "?"])
def test_a_lane_set_whose_name_the_loader_takes_for_an_option_is_not_loaded(env, lane_set):
    driver = env.get_target("fake-network").get_driver("C6xLoaderDriver")

    with pytest.raises(ValueError) as raised:
        driver.load(lane_set)

    assert "which the loader takes for an option" in str(raised.value)
