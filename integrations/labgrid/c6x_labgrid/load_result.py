"""What a loader run's result file says, and the exception of a failed load."""
import json
import signal

import attr
from labgrid.driver.exception import ExecutionError


@attr.s(eq=False)
class C6xLoadError(ExecutionError):
    """A load that did not end with the program loaded.

    outcome, fault_kind and fault_message are the result file's "outcome",
    "fault"."kind" and "fault"."message" (None where the run wrote no result
    file, or the result has no fault); result is the whole result document
    (or None), exit_code the loader's exit code, console its output lines
    (also in stdout, as labgrid's ExecutionError keeps them), transcript the
    wire transcript's path. str() names the loader, the program, the outcome
    and the fault.
    """
    outcome = attr.ib(default=None)
    fault_kind = attr.ib(default=None)
    fault_message = attr.ib(default=None)
    result = attr.ib(default=None)
    exit_code = attr.ib(default=None)
    transcript = attr.ib(default=None)

    @property
    def console(self):
        return self.stdout

    def __str__(self):
        return self.msg


def read_result(path):
    """The result file's document, or None when it is missing or is not one
    JSON object (a loader that was killed, or that does not know --result)."""
    try:
        with open(path, encoding="utf-8") as file:
            document = json.load(file)
    except (OSError, ValueError):
        return None
    return document if isinstance(document, dict) else None


def check_loaded(*, what, run_end, result, run_limit, transcript):
    """Returns the result of a run that loaded its program (exit code 0 and
    outcome "loaded"); raises C6xLoadError for anything else. what names the
    load in messages ("praxwen load of DEMO")."""
    outcome = result.get("outcome") if result else None
    if run_end.stopped_by is None and run_end.exit_code == 0 and outcome == "loaded":
        return result
    fault = (result or {}).get("fault") or {}
    kind = fault.get("kind")
    message = fault.get("message")
    if run_end.stopped_by is not None:
        reason = (f"still running after the driver's limit of {run_limit:g} s: "
                  f"ended by {signal.Signals(run_end.stopped_by).name}")
    elif result is None:
        reason = f"no result file (exit code {run_end.exit_code})"
    elif outcome == "loaded":
        reason = f"exit code {run_end.exit_code} after the outcome \"loaded\""
    else:
        reason = (f"{outcome}" + (f" ({kind})" if kind else "")
                  + (f": {message}" if message else ""))
    if run_end.stopped_by is not None and outcome is not None:
        reason += f"; the result says {outcome}" + (f" ({kind})" if kind else "")
    raise C6xLoadError(msg=f"{what} {reason}", stdout=run_end.console, outcome=outcome,
                       fault_kind=kind, fault_message=message, result=result,
                       exit_code=run_end.exit_code, transcript=transcript)
