"""C6xLoaderDriver: loads a lane set into a C6x board with praxwen (flash) or
voskram (RAM), through the board's serial port, local or RFC 2217."""
# pylint: disable=no-member
import os
import shutil
from datetime import datetime

import attr
from labgrid.driver.common import Driver
from labgrid.driver.exception import ExecutionError
from labgrid.factory import target_factory
from labgrid.protocol import BootstrapProtocol
from labgrid.resource import NetworkSerialPort
from labgrid.util.proxy import proxymanager

from .bounded_run import run_bounded
from .lane_set import LaneSet
from .load_result import check_loaded, read_result
from .log_folder import labgrid_log_folder
from .port_hand_off import port_handed_to
from .target_log import target_log

LOADERS = ("praxwen", "voskram")
MODE_OPTIONS = {"save": "-Ms", "fast": "-Mf"}
MAX_TIMEOUT_SECONDS = 1_000_000

# The default run limit: each of the three waits that --timeout bounds (CTS,
# sync pairs, the flash board's busy bytes), half a minute for everything
# else that is bounded by the loader itself, and a millisecond per byte of
# lane text for the download (a save-mode load sends a byte of data for
# every 2.4 bytes of lane text, in about 0.14 ms at 115200 baud and three
# times that at 38400).
SECONDS_BESIDE_THE_WAITS = 30.0
SECONDS_PER_LANE_BYTE = 0.001


def _positive_seconds(instance, attribute, value):
    if value is not None and not 0 < value <= MAX_TIMEOUT_SECONDS:
        raise ValueError(f"{attribute.name} must be above 0 and up to "
                         f"{MAX_TIMEOUT_SECONDS} seconds (got {value})")


def _optional_seconds(value):
    return None if value is None else float(value)


@target_factory.reg_driver
@attr.s(eq=False)
class C6xLoaderDriver(Driver, BootstrapProtocol):
    """Runs praxwen or voskram for each load() on the bound serial port.

    While a load runs, the port is the loader's: a SerialDriver that watches
    the board's console on the same port (or any other driver holding it),
    and what is built on it, are deactivated for the load and activated
    again afterwards, whatever its outcome. Each log line of a load begins
    with the target's name.

    Attributes (checked when the driver is made; a bad one is a ValueError
    that names it):
        loader (str): "praxwen" (flash) or "voskram" (RAM).
        mode (str): voskram's download mode, "save" (the default) or "fast".
        timeout (float): seconds, the loader's --timeout (30).
        executable (str): the loader's path, or the folder that holds it;
            default the environment's tools: entry named after the loader,
            else the loader's name on PATH.
        log_dir (str): the folder of each load's wire transcript and result
            file, made when missing; default labgrid's console log folder
            (--lg-log), else the current folder.
        run_limit (float): seconds the driver lets the loader run before it
            stops it (SIGTERM, and SIGKILL stop_grace seconds later);
            default 3 x timeout + 30 s + 1 ms per byte of the lane files.
        stop_grace (float): seconds between SIGTERM and SIGKILL (5).
        image (str): the environment's images: key that load() without a
            file name loads; its lane set's name may not begin with "-" or
            "?", which the loader takes for an option.
    """
    bindings = {"port": {"SerialPort", "NetworkSerialPort"}}

    loader = attr.ib(default=None, validator=attr.validators.in_(LOADERS))
    mode = attr.ib(default=None,
                   validator=attr.validators.optional(attr.validators.in_(tuple(MODE_OPTIONS))))
    timeout = attr.ib(default=30.0, converter=float, validator=_positive_seconds)
    executable = attr.ib(default=None,
                         validator=attr.validators.optional(attr.validators.instance_of(str)))
    log_dir = attr.ib(default=None,
                      validator=attr.validators.optional(attr.validators.instance_of(str)))
    run_limit = attr.ib(default=None, converter=_optional_seconds, validator=_positive_seconds)
    stop_grace = attr.ib(default=5.0, converter=float, validator=_positive_seconds)
    image = attr.ib(default=None,
                    validator=attr.validators.optional(attr.validators.instance_of(str)))

    def __attrs_post_init__(self):
        super().__attrs_post_init__()
        if self.mode is not None and self.loader != "voskram":
            raise ValueError(f"mode {self.mode!r} is for voskram only, not {self.loader}")
        self.logger = target_log(self)
        given_log_dir = self._given_log_dir()
        if given_log_dir is not None and os.path.exists(given_log_dir) and not os.path.isdir(
                given_log_dir):
            raise ValueError(f"log_dir {self.log_dir!r} is not a folder ({given_log_dir})")
        if self.image is not None and self.target.env:
            try:
                LaneSet.from_path(self._image_path())
            except (KeyError, ValueError) as error:
                raise ValueError(f"image {self.image!r}: {error.args[0]}") from error

    def on_activate(self):
        pass

    def on_deactivate(self):
        pass

    # Not a labgrid step: labgrid 0.4.1 keeps one stack of steps for the
    # whole process, so two loads at once in two threads would break it.
    @Driver.check_active
    def load(self, filename=None):
        """Loads the lane set filename (its path without extension, or the
        path of its .X0 file); without filename, the driver's image. Returns
        the result file's document; raises C6xLoadError when the program was
        not loaded, ValueError for a file name that names no lane set or one
        that the loader would take for an option."""
        if filename is None:
            if self.image is None or not self.target.env:
                raise ValueError(f"{self.display_name}: load() needs a file name, or an "
                                 f"image and an environment")
            filename = self._image_path()
        lanes = LaneSet.from_path(filename)
        if not os.path.isdir(lanes.folder):
            raise ExecutionError(f"no folder {lanes.folder} for the lane set {lanes.name}")
        stem = os.path.join(self._log_folder(), self._file_stem(lanes))
        transcript = stem + ".trace"
        result_path = stem + ".result.json"
        argv = [self._executable_path(), lanes.name, f"--port={self._device()}", "--no-key",
                f"--timeout={self.timeout:.15g}", "--settings=none", f"--result={result_path}"]
        if self.loader == "voskram":
            argv.append(MODE_OPTIONS[self.mode or "save"])
        run_limit = self.run_limit or self._default_run_limit(lanes)
        what = f"{self.loader} load of {lanes.name}"
        self.logger.info("%s: %s (in %s, transcript %s)", what, " ".join(argv), lanes.folder,
                         transcript)
        with port_handed_to(self, self.logger.info):
            try:
                run_end = run_bounded(argv, cwd=lanes.folder,
                                      env=dict(os.environ, C6X_TRACE=transcript),
                                      limit=run_limit, grace=self.stop_grace,
                                      on_line=self.logger.info)
            except OSError as error:
                raise ExecutionError(f"cannot start {argv[0]}: {error.strerror}") from error
        return check_loaded(what=what, run_end=run_end, result=read_result(result_path),
                            run_limit=run_limit, transcript=transcript)

    def _device(self):
        if isinstance(self.port, NetworkSerialPort):
            if self.port.protocol != "rfc2217":
                raise ExecutionError(f"{self.port}: the loaders reach a network port by RFC 2217 "
                                     f"only, not {self.port.protocol!r}")
            host, port = proxymanager.get_host_and_port(self.port)
            if port is None:
                raise ExecutionError(f"{self.port} names no TCP port")
            if ":" in host:
                host = f"[{host}]"
            return f"rfc2217://{host}:{port}"
        if not self.port.port:
            raise ExecutionError(f"{self.port} names no device")
        return self.port.port

    def _executable_path(self):
        config = self.target.env.config if self.target.env else None
        if self.executable is not None:
            path = config.resolve_path(self.executable) if config else os.path.abspath(
                self.executable)
            return os.path.join(path, self.loader) if os.path.isdir(path) else path
        tool = config.get_tool(self.loader) if config else None
        found = tool or shutil.which(self.loader)
        if found is None:
            raise ExecutionError(f"{self.loader} is not on PATH: give the driver's executable, "
                                 f"or the environment's tools: {self.loader}: entry")
        return found

    def _image_path(self):
        return self.target.env.config.get_image_path(self.image)

    def _given_log_dir(self):
        """log_dir as a path, relative to the environment file where there is
        one; None when no log_dir is given."""
        if self.log_dir is None:
            return None
        if self.target.env:
            return os.path.abspath(self.target.env.config.resolve_path(self.log_dir))
        return os.path.abspath(self.log_dir)

    def _log_folder(self):
        folder = self._given_log_dir() or os.path.abspath(labgrid_log_folder() or os.curdir)
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError as error:
            raise ExecutionError(f"cannot make the log folder {folder}: "
                                 f"{error.strerror}") from error
        return folder

    def _file_stem(self, lanes):
        parts = ["c6x", self.target.name] + ([self.name] if self.name else [])
        parts += [self.loader, lanes.name, datetime.now().strftime("%Y%m%d-%H%M%S-%f")]
        return "_".join(part.replace(os.sep, "-") for part in parts)

    def _default_run_limit(self, lanes):
        return (3 * self.timeout + SECONDS_BESIDE_THE_WAITS
                + SECONDS_PER_LANE_BYTE * lanes.size_in_bytes())
