"""Checks of the benchmark's own arithmetic: the wire limit of known
exchanges, the lane records it writes, the system call budget, the round
trip against its floors, the summary of many loads at once, the
extrapolation of the slow adapter rows and the flooded line's floods and
memory table, and the long transcripts the decoder's bench makes. Run by
scripts/test:
python3 bench/bench_test.py"""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import boardsim_memory  # noqa: E402
import flooded_line  # noqa: E402
import floors  # noqa: E402
import lane_program  # noqa: E402
import loader_bench  # noqa: E402
import parallel_loads  # noqa: E402
import usb_latency  # noqa: E402
import wire_decode  # noqa: E402
import wire_time  # noqa: E402

B115 = 10 / 115200
B384 = 10 / 38400


def command(code, hex_bytes, checksum=0, result=None, busy=0):
    return {"code": code, "bytes": hex_bytes, "checksum": checksum, "result": result,
            "busyBytes": busy}


class BoardsimMemoryTest(unittest.TestCase):
    def test_peak_resident_is_read_off_the_status(self):
        status = "Name:\tboardsim\nVmPeak:\t  20000 kB\nVmHWM:\t    5348 kB\nVmRSS:\t 5000 kB\n"
        self.assertEqual(boardsim_memory.peak_resident_kib(status), 5348)
        with self.assertRaises(ValueError):
            boardsim_memory.peak_resident_kib("Name:\tboardsim\n")


class WireTimeTest(unittest.TestCase):
    def test_byte_by_byte_costs_two_byte_times_and_the_turnaround_per_byte(self):
        # The 16-byte flash data block: 16 echoed bytes, then checksum and result.
        report = {"commands": [command(0x02, "02 00 10 01 00 00 10 00 44 33 22 11 88 77 66 55",
                                       0x87, 1)]}
        self.assertAlmostEqual(wire_time.ideal_seconds(report, 115200, 0.0, True, False),
                               16 * 2 * B115 + 2 * B115)
        self.assertAlmostEqual(wire_time.ideal_seconds(report, 38400, 50e-6, True, False),
                               16 * (2 * B384 + 50e-6) + 2 * B384)

    def test_fast_block_costs_its_bytes_once_then_the_last_echo_and_the_checksum(self):
        report = {"commands": [command(0x00, "00 00 0C 01 00 00 04 00 44 33 22 11", 0xBB)]}
        self.assertAlmostEqual(wire_time.ideal_seconds(report, 115200, 50e-6, False, True),
                               12 * B115 + 50e-6 + B115 + B115)
        # The same block in save mode goes byte by byte.
        self.assertAlmostEqual(wire_time.ideal_seconds(report, 115200, 0.0, False, False),
                               12 * 2 * B115 + B115)

    def test_closing_byte_costs_nothing_and_the_confirmation_a_round_trip(self):
        flash = {"commands": [command(0x03, "03", 0x03, 4, busy=2),
                              command(0x04, "04 0C", 0x04, 1)]}
        self.assertAlmostEqual(wire_time.ideal_seconds(flash, 115200, 0.0, True, False),
                               2 * B115 + 4 * B115 + 2 * B115 + 2 * B115)
        self.assertEqual(wire_time.echoed_bytes(flash, True), 2)
        # The RAM start block, confirmation included, even in fast mode.
        ram = {"commands": [command(0x05, "05 80 00 00 00 05", 0x85)]}
        self.assertAlmostEqual(wire_time.ideal_seconds(ram, 115200, 10e-6, False, True),
                               6 * (2 * B115 + 10e-6) + B115)
        self.assertEqual(wire_time.echoed_bytes(ram, False), 6)


class LaneProgramTest(unittest.TestCase):
    def test_records_match_those_of_srec_cat(self):
        # The first data record and the termination record of examples/demo/DEMO.X0.
        self.assertEqual(lane_program.tektronix_record(6, 0x1000, bytes.fromhex("486F6F7265542074")),
                         "%1E67E800001000486F6F7265542074")
        self.assertEqual(lane_program.tektronix_record(8, 0x1000, b""), "%0E81F800001000")

    def test_lanes_carry_the_word_bytes_x3_first_within_the_line_limit(self):
        with tempfile.TemporaryDirectory() as directory:
            records = lane_program.write_lane_files(Path(directory), "P", 4 * 50, 0x20)
            self.assertEqual(records, 2)  # 41 words, then 9
            lanes = [(Path(directory) / f"P.X{k}").read_text().splitlines() for k in range(4)]
        words = lane_program.program_words(4 * 50)
        for k in range(4):
            self.assertEqual(len(lanes[k]), 3)
            self.assertLessEqual(max(len(line) + 1 for line in lanes[k]), 98)
            self.assertEqual(lanes[k][1][6:15], "800000049")  # 8-digit address 0x20 + 41
            data = bytes.fromhex(lanes[k][0][15:] + lanes[k][1][15:])
            self.assertEqual(data, bytes(words[4 * w + 3 - k] for w in range(50)))
            self.assertEqual(lanes[k][2], "%0E820800000020")

    def test_one_word_records_are_those_of_the_record_writer(self):
        with tempfile.TemporaryDirectory() as directory:
            for overlapping, addresses in ((True, [0xFFFF, 0xFFFF, 0x10000]),
                                           (False, [0xFFFF, 0x10001, 0x10003])):
                lane_program.write_one_word_records(Path(directory), "W", 3, 0xFFFF, overlapping)
                for k in range(4):
                    lines = (Path(directory) / f"W.X{k}").read_text().splitlines()
                    self.assertEqual(lines, [
                        *(lane_program.tektronix_record(6, address, bytes([i >> (8 * k) & 0xFF]))
                          for i, address in enumerate(addresses)),
                        lane_program.tektronix_record(8, 0xFFFF, b"")])


class SystemCallBudgetTest(unittest.TestCase):
    @staticmethod
    def run_of(echoed, answers, commands, download_s=1.0, lane_file_reads=0):
        return loader_bench.Run(download_s=download_s, ideal_s=1, byte_time_units=1, connect_ms=0,
                                attempts=1, cpu_s=0, user_s=0, sim_cpu_s=0, echoed_bytes=echoed,
                                answer_bytes=answers, commands=commands,
                                lane_file_reads=lane_file_reads)

    def test_only_what_the_program_adds_counts_against_two_calls_per_echoed_byte(self):
        # 1000 further echoed bytes, 10 further answer bytes, 5 further
        # commands, 8 further lane file blocks: 2000 + 10 + 5 + 8 calls.
        calls = loader_bench.SystemCalls(total=2323, run=self.run_of(1100, 12, 6, lane_file_reads=12),
                                         below_total=300,
                                         below_run=self.run_of(100, 2, 1, lane_file_reads=4))
        self.assertAlmostEqual(calls.budget_per_echoed_byte(), 2.023)
        self.assertAlmostEqual(calls.per_echoed_byte(), 2.023)
        self.assertTrue(calls.within_budget())
        one_more = loader_bench.SystemCalls(total=2324, run=calls.run, below_total=300,
                                            below_run=calls.below_run)
        self.assertFalse(one_more.within_budget())


class RoundTripTest(unittest.TestCase):
    def test_loader_round_trip_is_its_time_per_echoed_byte_against_both_floors(self):
        self.assertAlmostEqual(floors.loader_round_trip_us(2.2, 100_000), 22.0)
        run = SystemCallBudgetTest.run_of(100_000, 10, 5, download_s=2.2)
        ceilings = {loader_bench.Case("voskram", "s", 115200, 0, 64 * 1024, paced=False): [run],
                    loader_bench.Case("voskram", "f", 115200, 0, 64 * 1024, paced=False): [run]}
        lines = loader_bench.round_trip_lines([20.0, 19.0, 30.0], [21.0, 22.0, 23.0], ceilings)
        # Medians 20 and 22: the loader's 22 is 1.10 and 1.00 of them; fast
        # mode waits for no echo and has no row.
        self.assertEqual(len(lines), 7)
        self.assertIn("| 1.10 | 1.00 |", lines[4])
        self.assertIn("| 1.10 | 1 |", lines[3])
        # 173.6 µs on the wire per byte and 20 µs more: 0.897 of the limit.
        self.assertAlmostEqual(floors.efficiency_allowed(115200, 20.0),
                               (20 / 115200) / (20 / 115200 + 20e-6))
        self.assertIn("0.888 of the wire limit with the boardsim echo's, 0.897", lines[6])
        self.assertIn("met in every row", loader_bench.round_trip_goal([20.0], ceilings))
        self.assertIn("missed: voskram -Ms 1.16", loader_bench.round_trip_goal([19.0], ceilings))


class ParallelLoadsTest(unittest.TestCase):
    def test_round_adds_every_loaders_and_boardsims_cpu(self):
        loads = [parallel_loads.Load(0.99, 0.5, 0.25), parallel_loads.Load(0.95, 0.75, 0.5)]
        rounds = [parallel_loads.Round(loads, wall_s=2.0, payload=1000),
                  parallel_loads.Round([parallel_loads.Load(0.98, 0.5, 0.5)], 1.0, 1000)]
        self.assertAlmostEqual(rounds[0].cpu_s(), 2.0)
        self.assertAlmostEqual(rounds[0].cores_busy(), 1.0)
        self.assertAlmostEqual(rounds[0].cpu_us_per_payload_byte(), 1000.0)  # 2 s over 2 x 1000 B
        self.assertEqual(parallel_loads.efficiency_spread(rounds), (0.98, 0.95, 0.99))


class UsbLatencyTest(unittest.TestCase):
    def test_the_line_through_two_programs_reaches_the_large_one(self):
        # 164 B in 3 s, 1 KiB in 17 s: (17 - 3) / 860 s per byte more.
        line = usb_latency.extrapolate(164, 3.0, 1024, 17.0, 65536)
        self.assertAlmostEqual(line.per_payload_byte_s, 14.0 / 860)
        self.assertAlmostEqual(line.seconds, 17.0 + 14.0 / 860 * (65536 - 1024))
        self.assertAlmostEqual(usb_latency.extrapolate(100, 1.0, 200, 2.0, 150).seconds, 1.5)
        with self.assertRaises(ValueError):
            usb_latency.extrapolate(1024, 1.0, 1024, 2.0, 65536)


class FloodedLineTest(unittest.TestCase):
    def test_the_relay_adds_printing_only_between_sequences(self):
        boundary = flooded_line.SequenceBoundary()
        for part, between in [(b"ab", True), (bytes([0xFF]), False), (bytes([0xFB]), False),
                              (bytes([0x2C]), True), (bytes([0xFF, 0xFF]), True),
                              (bytes([0xFF, 0xFA, 0x2C, 0x65, 0xFF]), False),
                              (bytes([0xFF]), False), (bytes([0xFF, 0xF0]), True)]:
            boundary.feed(part)
            self.assertEqual(boundary.at_boundary(), between, part.hex())

    def test_each_flood_piece_is_whole_sequences_or_the_inside_of_one(self):
        for kind in ("data", "negotiation"):
            boundary = flooded_line.SequenceBoundary()
            boundary.feed(flooded_line.flood_piece(kind) * 2)
            self.assertTrue(boundary.at_boundary(), kind)
        self.assertNotIn(0xFF, flooded_line.flood_piece("endless subnegotiation"))
        with self.assertRaises(ValueError):
            flooded_line.flood_piece("silence")

    def test_the_goal_is_judged_by_the_worst_row(self):
        rows = [flooded_line.Row("plain", 3 * 1024, 0, 0.5, 0),
                flooded_line.Row("server flooding data", 15 * 1024 + 512, 7 * 2**30, 6.5, 2)]
        lines = flooded_line.memory_lines(rows)
        self.assertEqual(lines[2], "| plain | 3.0 MiB | - | 0.5 s | 0 |")
        self.assertEqual(lines[3], "| server flooding data | 15.5 MiB | 7168 MiB | 6.5 s | 2 |")
        self.assertIn("met (at most 15.5 MiB, server flooding data)",
                      flooded_line.memory_goal(rows))
        rows.append(flooded_line.Row("negotiation", 17 * 1024, 2**20, 9.6, 2))
        self.assertIn("MISSED (at most 17.0 MiB, negotiation)", flooded_line.memory_goal(rows))


class WireDecodeTest(unittest.TestCase):
    PATTERN = ("c6x-transcript 1 side=host",
               [(0, " open \"d\""), (5, " tx 0F")],
               [(10, ' console "\\rWriting Target Address: 00001000(HEX)"'), (11, " tx 00"),
                (14, " rx 00")],
               [(20, " tx 05"), (22, " rx 05"), (30, " close")])

    def test_the_recorded_run_splits_at_its_data_block_and_its_start_block(self):
        text = "\n".join(["c6x-transcript 1 side=host", "0 open \"d\"", "5 tx 0F",
                         '10 console "\\rWriting Target Address: 00001000(HEX)"', "11 tx 00",
                         "14 rx 00", "20 tx 05", "22 rx 05", "30 close"]) + "\n"
        self.assertEqual(wire_decode.split_pattern(text), self.PATTERN)

    def test_each_repeat_follows_the_one_before_and_the_end_follows_the_last(self):
        lines = list(wire_decode.repeated_lines(self.PATTERN, 3))
        self.assertEqual(lines[0], "c6x-transcript 1 side=host")
        times = [int(line.split(" ", 1)[0]) for line in lines[1:]]
        self.assertEqual(times, [0, 5, 10, 11, 14, 20, 21, 24, 30, 31, 34, 40, 42, 50])
        self.assertEqual(sum(line.endswith(" tx 00") for line in lines), 3)

    def test_the_blocks_make_about_the_size_asked_for(self):
        with tempfile.TemporaryDirectory() as directory:
            path = Path(directory) / "t.trace"
            pattern = wire_decode.split_pattern(wire_decode.PATTERN.read_text())
            blocks = wire_decode.write_transcript(path, pattern, 1_000_000)
            self.assertGreater(blocks, 1)
            self.assertAlmostEqual(path.stat().st_size / 1e6, 1.0, delta=0.1)
        self.assertEqual(wire_decode.blocks_for(pattern, 0), 1)


if __name__ == "__main__":
    unittest.main()
