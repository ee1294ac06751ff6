"""Hands a target's serial port over to a load and back: a SerialDriver that
watches the board's console (or any other driver that holds the same port),
and the drivers built on it, are deactivated for the load and activated
again afterwards, whatever its outcome."""
import contextlib

from labgrid.binding import BindingState


@contextlib.contextmanager
def port_handed_to(driver, log):
    """Within the block, no driver of driver's target but driver holds its
    port; log(text) is told which drivers were handed the port back."""
    target = driver.target
    active_before = [other for other in target.drivers
                     if other is not driver and other.state is BindingState.active]
    for holder in [other for other in driver.port.clients
                   if other is not driver and other.state is BindingState.active]:
        target.deactivate(holder)
    # Deactivating a holder deactivates what is built on it too.
    handed_over = [other for other in active_before if other.state is not BindingState.active]
    if handed_over:
        log(f"the port is taken from {_names(handed_over)} for the load")
    try:
        yield
    finally:
        for other in handed_over:
            target.activate(other)
        if handed_over:
            log(f"the port is back with {_names(handed_over)}")


def _names(drivers):
    return ", ".join(type(other).__name__ for other in drivers)
