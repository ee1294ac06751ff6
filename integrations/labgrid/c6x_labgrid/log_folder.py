"""The folder where labgrid writes its console logs, if it writes any."""
from labgrid.consoleloggingreporter import ConsoleLoggingReporter
from labgrid.step import steps


def labgrid_log_folder():
    """The folder of labgrid's console logs (pytest's --lg-log, or a
    ConsoleLoggingReporter started by a script), or None when none is kept.

    labgrid 0.4.1's pytest plugin makes its ConsoleLoggingReporter without
    registering it as ConsoleLoggingReporter.instance; the reporter is then
    found among the subscribers of labgrid's steps, which it joined.
    """
    if ConsoleLoggingReporter.instance is not None:
        return ConsoleLoggingReporter.instance.logpath
    for subscriber in getattr(steps, "_subscribers", ()):
        reporter = getattr(subscriber, "__self__", None)
        if isinstance(reporter, ConsoleLoggingReporter):
            return reporter.logpath
    return None
