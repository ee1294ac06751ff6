"""The folder where labgrid writes its console logs, if it writes any.

No public interface of labgrid 0.4.1 serves: its pytest plugin makes its
ConsoleLoggingReporter for --lg-log without registering it as
ConsoleLoggingReporter.instance (only ConsoleLoggingReporter.start() does),
neither the Environment nor the target knows the folder, and pytest's
options are out of a driver's reach. The reporter is then found among the
subscribers of labgrid's steps, which it joined: a private attribute, read
here and nowhere else, and checked by the driver's tests (test_log_folder.py),
which fail when labgrid changes it.
"""
from labgrid.consoleloggingreporter import ConsoleLoggingReporter
from labgrid.step import steps


def labgrid_log_folder():
    """The folder of labgrid's console logs (pytest's --lg-log, or a
    ConsoleLoggingReporter started by a script), or None when none is kept."""
    if ConsoleLoggingReporter.instance is not None:
        return ConsoleLoggingReporter.instance.logpath
    for subscriber in getattr(steps, "_subscribers", ()):
        reporter = getattr(subscriber, "__self__", None)
        if isinstance(reporter, ConsoleLoggingReporter):
            return reporter.logpath
    return None
