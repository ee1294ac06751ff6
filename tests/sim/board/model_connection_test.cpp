// The connection procedure's table (tests/support/connection_table.h) run
// against the board model in process, through the port layer.

#include <gtest/gtest.h>

#include "tests/sim/board/board_setup.h"
#include "tests/support/board_line_driver.h"
#include "tests/support/connection_table.h"

namespace sim {
namespace {

std::unique_ptr<serial::LineDriver> MakeModelLine(const BoardSetup& setup) {
  static FlashFileSystem flash(1 << 20);
  auto board = std::make_shared<BoardModel>(ConfigFor(setup), flash, SteadyNow());
  return std::make_unique<BoardLineDriver>(board);
}

class ModelConnectionTable : public testing::TestWithParam<ConnectionCase> {};

TEST_P(ModelConnectionTable, InProcess) { RunConnectionCase(GetParam(), MakeModelLine); }

INSTANTIATE_TEST_SUITE_P(Cases, ModelConnectionTable, testing::ValuesIn(ConnectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim
