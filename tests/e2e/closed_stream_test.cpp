// voskram started by a job runner with one of its standard streams closed:
// the stream is opened on the null device, so that no file of the run takes
// its descriptor, and the load goes on as with the stream open.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/loader_run.h"
#include "tests/support/lane_texts.h"

namespace {

const std::string VOSKRAM = "Halvrid C6x DSP Family Speed RAM-Loader For WIN-NT/2000 ";
const std::array<std::string, 4> EXAMPLE_PROGRAM = LaneTexts({{0x400, {0x44332211}}}, 0x400);

std::string WholeConsole() {
  return ConsoleUpToConnection(VOSKRAM, "DEMO") +
         "\rWriting Target Address: 00000400(HEX)"
         "\n16   10(HEX) Bytes Loaded\n"
         "\nDEMO Started At Address 00000400(HEX)\n"
         "\nDownload Time = <seconds> Seconds\n";
}

struct ClosedStreamCase {
  int stream;
  bool consoleShown;  // the console's text reaches standard output
};

void PrintTo(const ClosedStreamCase& closed, std::ostream* out) {
  *out << "descriptor " << closed.stream;
}

class ClosedStandardStream : public ::testing::TestWithParam<ClosedStreamCase> {};

TEST_P(ClosedStandardStream, LoadsTheBoardAsWithTheStreamOpen) {
  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", EXAMPLE_PROGRAM);
  const ProgramResult result = run.RunAs({.arguments = {"DEMO", "-Mf"},
                                          .environment = {{"C6X_TRACE", "wire.txt"}},
                                          .closedStream = GetParam().stream});

  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  EXPECT_EQ(NormalizedConsole(result.standardOutput),
            GetParam().consoleShown ? WholeConsole() : "");
  EXPECT_EQ(result.standardError, "");
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_TRUE(report["ram"]["started"]);
  EXPECT_EQ(report["ram"]["image"],
            nlohmann::json::parse(R"([{"address": 4096, "bytes": "11 22 33 44"}])"));
  ExpectLineLeftSane(report);
  // The transcript, opened after the lane files, lies in its own file.
  EXPECT_TRUE(std::filesystem::file_size(run.Directory() / "wire.txt") > 0);
}

INSTANTIATE_TEST_SUITE_P(EachStream, ClosedStandardStream,
                         ::testing::Values(ClosedStreamCase{0, true}, ClosedStreamCase{1, false},
                                           ClosedStreamCase{2, true}),
                         [](const auto& info) {
                           return "Descriptor" + std::to_string(info.param.stream) + "Closed";
                         });

}  // namespace
