"""The example files hold what labgrid 0.4.1 takes: the environment file's
driver and the exporter file's USB serial port build without a warning."""
import os
import warnings

from labgrid.factory import target_factory
from labgrid.remote.config import ResourceConfig
from labgrid.resource.udev import USBSerialPort
from labgrid.util.yaml import load

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")


def test_the_environment_files_driver_builds_on_a_network_serial_port():
    with open(os.path.join(EXAMPLES, "env.yaml"), encoding="utf-8") as file:
        config = load(file)
    main = config["targets"]["main"]
    assert config["imports"] == ["c6x_labgrid"]
    assert list(main["resources"]) == ["RemotePlace"]
    # The place's port reaches the driver as a NetworkSerialPort.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        target = target_factory.make_target("main", {
            "resources": {"NetworkSerialPort": {"host": "serial-server.lab", "port": 7000}},
            "drivers": main["drivers"]})
    driver = target.get_driver("C6xLoaderDriver", activate=False)
    assert (driver.loader, driver.mode, driver.timeout) == ("voskram", "fast", 30.0)
    assert driver.port.host == "serial-server.lab"


def test_the_exporter_file_matches_a_usb_adapter_by_serial_number():
    data = ResourceConfig(os.path.join(EXAMPLES, "exporter.yaml")).data
    params, = data["c6x-board-1"].values()
    port = USBSerialPort(target=None, name=None, **params)
    assert port.match["ID_SERIAL_SHORT"] == "A10KZ3QN"
    assert port.speed == 115200
