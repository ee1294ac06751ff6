// The figures beside the address line on a terminal: share, rate, time left.

#include "frontend/download_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FiguresCase {
  const char* name;
  std::uint64_t sent;
  std::uint64_t total;
  unsigned long elapsedMs;
  std::string figures;
};

void PrintTo(const FiguresCase& figures, std::ostream* out) { *out << figures.name; }

class ProgressFiguresOf : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(ProgressFiguresOf, ReadAsAPersonExpects) {
  const FiguresCase& row = GetParam();
  EXPECT_EQ(frontend::ProgressFigures(row.sent, row.total, row.elapsedMs), row.figures);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgressFiguresOf,
    ::testing::Values(
        FiguresCase{"NothingSentYet", 0, 262144, 0, "    0%  --.- KB/s  -:-- left"},
        FiguresCase{"NoTimePassed", 100, 262144, 0, "    0%  --.- KB/s  -:-- left"},
        // 2900 bytes a second, 148000 bytes to go: 51 s.
        FiguresCase{"UnderWay", 107300, 255300, 37000, "   42%  2.9 KB/s  0:51 left"},
        FiguresCase{"AllSent", 4096, 4096, 1500, "  100%  2.7 KB/s  0:00 left"},
        FiguresCase{"MoreThanAnHourLeft", 1000, 10'000'000, 1000, "    0%  1.0 KB/s  2:46:39 left"},
        FiguresCase{"FastRate", 5'000'000, 10'000'000, 1000, "   50%  5000.0 KB/s  0:01 left"},
        // An empty program is all sent from the start.
        FiguresCase{"EmptyProgram", 0, 0, 10, "  100%  --.- KB/s  -:-- left"}),
    [](const auto& info) { return info.param.name; });

// A line rewritten in place: each one as wide as the widest before it, so
// that nothing of a longer one stays behind.
TEST(DownloadProgress, PadsAShorterLineToTheWidestShown) {
  frontend::DownloadProgress progress(10'000'000);
  const std::string first = progress.Figures(0);
  EXPECT_EQ(first, "    0%  --.- KB/s  -:-- left");
  const std::string later = progress.Figures(10'000'000);
  EXPECT_GE(later.size(), first.size());
  EXPECT_TRUE(later.starts_with("  100%  ")) << later;
  frontend::DownloadProgress wide(1);
  const std::string unknown = wide.Figures(0);
  const std::string known = wide.Figures(1);
  EXPECT_EQ(known.size(), std::max(unknown.size(), known.find_last_not_of(' ') + 1));
}

}  // namespace
