"""What a USB serial adapter's latency timer costs a download: the
arithmetic of the rows that are too slow to measure whole.

Byte by byte, every echo waits for the adapter's next tick, so a 64 KiB
save-mode download at 16 ms per echo would take about 18 minutes. Such a row
measures two small programs instead and extends the line through them to
the program of the table: the larger one's time plus the cost per payload
byte between the two, times the bytes still missing. The smaller program
takes the fixed part (connection-side commands, the start) out of the cost
per byte.
"""

from dataclasses import dataclass


@dataclass(frozen=True)
class Extrapolation:
    per_payload_byte_s: float
    seconds: float


def extrapolate(small_payload: int, small_s: float, large_payload: int, large_s: float,
                target_payload: int) -> Extrapolation:
    """The download time of target_payload bytes on the line through two
    measured (payload, time) points."""
    if large_payload <= small_payload:
        raise ValueError("the larger program must be larger")
    per_byte = (large_s - small_s) / (large_payload - small_payload)
    return Extrapolation(per_byte, large_s + per_byte * (target_payload - large_payload))
