// The wire times against the byte counts of the protocols, worked out by
// hand for the benchmark's 16 KiB program P16K (100 records, 41 words each but
// the last of 37), whose wire limits bench/run measured from the bytes the
// board received: 3.005 s flash, 2.993 s save mode, 1.510 s fast mode at
// 115200 baud.

#include "check/lanes/download_time.h"

#include <gtest/gtest.h>

namespace {

const check::DownloadShape BENCH_16_KIB{
    .programNameLength = 4, .dataRecords = 100, .dataBytes = 16384, .hasStartAddress = true};

TEST(WireEstimate, CountsEveryByteAndEchoOfEachProtocol) {
  // Header (P16K) 2 * 13 + 2, blocks 2 * (800 + 16384) + 200, start address
  // 2 * 5 + 2, completion and start 4 each.
  EXPECT_EQ(check::FlashByteTimes(BENCH_16_KIB), 34616u);
  // Blocks 2 * 17184 + 100, start block 2 * 5 + 1 and its confirmation 2.
  EXPECT_EQ(check::RamByteTimes(BENCH_16_KIB, false), 34481u);
  // Blocks 17184 + 100 last echoes + 100 checksums, the start block as above.
  EXPECT_EQ(check::RamByteTimes(BENCH_16_KIB, true), 17397u);
  EXPECT_EQ(check::BytesLoaded(BENCH_16_KIB), 17188u);
}

TEST(WireEstimate, AgreesWithTheMeasuredWireLimits) {
  const auto estimates = check::EstimateWireTimes(BENCH_16_KIB);
  ASSERT_EQ(estimates.size(), 6u);
  const struct {
    const char* loader;
    const char* mode;
    unsigned baud;
    double seconds;
  } expected[] = {{"praxwen", "flash", 115200, 3.005}, {"praxwen", "flash", 38400, 9.015},
                  {"voskram", "save", 115200, 2.993},  {"voskram", "save", 38400, 8.979},
                  {"voskram", "fast", 115200, 1.510},  {"voskram", "fast", 38400, 4.530}};
  for (std::size_t i = 0; i < estimates.size(); ++i) {
    EXPECT_EQ(estimates[i].loader, expected[i].loader);
    EXPECT_EQ(estimates[i].mode, expected[i].mode);
    EXPECT_EQ(estimates[i].baud, expected[i].baud);
    EXPECT_NEAR(estimates[i].seconds, expected[i].seconds, 0.0006) << i;
  }
}

TEST(WireEstimate, WithoutTerminationRecordNoStartBlocks) {
  check::DownloadShape shape = BENCH_16_KIB;
  shape.hasStartAddress = false;
  EXPECT_EQ(check::FlashByteTimes(shape), 34616u - 12);
  EXPECT_EQ(check::RamByteTimes(shape, false), 34481u - 13);
  EXPECT_EQ(check::RamByteTimes(shape, true), 17397u - 13);
}

}  // namespace
