"""Many loads at once: the summary of one round of N loaders, each against
its own paced boardsim, all started together."""

import statistics
from dataclasses import dataclass


@dataclass(frozen=True)
class Load:
    efficiency: float
    loader_cpu_s: float  # user + system
    sim_cpu_s: float     # the load's boardsim, user + system


@dataclass(frozen=True)
class Round:
    loads: list
    wall_s: float  # from the first start to the last end
    payload: int

    def efficiencies(self) -> list:
        return [load.efficiency for load in self.loads]

    def cpu_s(self) -> float:
        """Every loader's and every boardsim's CPU time."""
        return sum(load.loader_cpu_s + load.sim_cpu_s for load in self.loads)

    def cpu_us_per_payload_byte(self) -> float:
        """CPU per payload byte of one load, loader and boardsim together."""
        return self.cpu_s() / (len(self.loads) * self.payload) * 1e6

    def cores_busy(self) -> float:
        return self.cpu_s() / self.wall_s


def efficiency_spread(rounds: list) -> tuple:
    """Median, minimum and maximum per-load efficiency over the rounds."""
    values = [e for r in rounds for e in r.efficiencies()]
    return statistics.median(values), min(values), max(values)
