"""The log of a driver's loads: a child of labgrid's logger of the target, whose
every line begins with the target's name, so that the lines of loads on two
targets at once tell themselves apart whatever the log's format."""
import logging


class _TargetLog(logging.LoggerAdapter):
    def process(self, msg, kwargs):
        return f"{self.extra['prefix']}: {msg}", kwargs


def target_log(driver):
    """A logger for driver: "target(NAME).CLASS", each message led by the
    target's name (and the driver's, where it has one: "NAME[DRIVER]")."""
    target = driver.target.name
    kind = type(driver).__name__
    prefix = f"{target}[{driver.name}]" if driver.name else target
    logger = logging.getLogger(f"target({target}).{kind}")
    return _TargetLog(logger, {"prefix": prefix})
