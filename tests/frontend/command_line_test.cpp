// The arguments of both programs: what each does to the settings and the
// program name, and where the scan stops for the usage text.

#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the argument scan on a table of argument lists and compares the returned status, the
// settings and the program name with what the row expects. Each row holds the input first and the
// outcome after it, and one parameterised test body serves all rows, so a new case needs only a
// new row. Settings and name are built afresh for each row, so no case sees what another left
// behind.
struct CommandLineCase {
  std::vector<std::string> arguments;
  bool withDownloadMode;
  frontend::ArgumentScan scan;
  // A number outside 1..4 ends as 1 (-C7, -C0, -C99999999999), while -C without a number keeps the
  // starting 2.
  int portNumber;
  char downloadMode;
  // True once -C or an enabled -M was met, even if the value stays the same: -Mx leaves mode s,
  // yet its row expects true.
  bool dirty;
  bool verbose;
  std::string programName;
};

// Every case starts from the settings PORT=COM2, BAUD=38400, MODE=s as read
// from a clean file, and no program name.
const CommandLineCase COMMAND_LINES[] = {
    {{"-C3", "demo"}, false, frontend::ArgumentScan::Done, 3, 's', true, false, "DEMO"},
    {{"-c4"}, false, frontend::ArgumentScan::Done, 4, 's', true, false, ""},
    {{"-C7", "DEMO"}, false, frontend::ArgumentScan::Done, 1, 's', true, false, "DEMO"},
    {{"-C0"}, false, frontend::ArgumentScan::Done, 1, 's', true, false, ""},
    {{"-C +3xyz"}, false, frontend::ArgumentScan::Done, 3, 's', true, false, ""},
    {{"-C"}, false, frontend::ArgumentScan::Done, 2, 's', true, false, ""},
    {{"-C", "2"}, false, frontend::ArgumentScan::Done, 2, 's', true, false, "2"},
    {{"-C99999999999"}, false, frontend::ArgumentScan::Done, 1, 's', true, false, ""},
    {{"-Mf"}, true, frontend::ArgumentScan::Done, 2, 'f', true, false, ""},
    {{"-mF"}, true, frontend::ArgumentScan::Done, 2, 'f', true, false, ""},
    {{"-Mx"}, true, frontend::ArgumentScan::Done, 2, 's', true, false, ""},
    {{"-Mf", "-M"}, true, frontend::ArgumentScan::Done, 2, 'f', true, false, ""},
    {{"-Mf"}, false, frontend::ArgumentScan::Done, 2, 's', false, false, ""},
    {{"-i", "-?", "-", "-Zoo", "demo"},
     false,
     frontend::ArgumentScan::Done,
     2,
     's',
     false,
     true,
     "DEMO"},
    {{"demo", "other"}, false, frontend::ArgumentScan::Done, 2, 's', false, false, "OTHER"},
    {{"progs/demo_1"}, false, frontend::ArgumentScan::Done, 2, 's', false, false, "PROGS/DEMO_1"},
    {{"-H", "-C3"}, false, frontend::ArgumentScan::UsageRequested, 2, 's', false, false, ""},
    {{"-C3", "-Mf", "?", "-C4", "x"},
     true,
     frontend::ArgumentScan::UsageRequested,
     3,
     'f',
     true,
     false,
     ""},
    {{"demo", "?anything"},
     false,
     frontend::ArgumentScan::UsageRequested,
     2,
     's',
     false,
     false,
     "DEMO"},
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, Scan) {
  const CommandLineCase& c = GetParam();
  // The download mode and both flags are left at the type's own defaults; rows that expect s,
  // false and false without an option depend on them.
  frontend::LoaderSettings settings{.portNumber = 2, .baudRate = 38400};
  std::string programName;
  EXPECT_EQ(ScanArguments(c.arguments, c.withDownloadMode, settings, programName), c.scan);
  EXPECT_EQ(settings.portNumber, c.portNumber);
  EXPECT_EQ(settings.baudRate, 38400);
  EXPECT_EQ(settings.downloadMode, c.downloadMode);
  EXPECT_EQ(settings.dirty, c.dirty);
  EXPECT_EQ(settings.verbose, c.verbose);
  EXPECT_EQ(programName, c.programName);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(COMMAND_LINES));

}  // namespace
