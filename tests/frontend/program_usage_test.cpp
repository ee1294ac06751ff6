// Both programs started through a link in a scratch directory, as a user
// would start them: exact console text, exit code, settings file.

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

// Asks both loaders for their usage text and compares it to the last character, including the line
// with the settings in force where the argument scan stopped. ProgramInScratch gives each test a
// directory of its own with a link to the program, and its Run starts the program there. One test
// begins without a settings file and must leave none; the other begins with one that must stay as
// it was although options changed the settings shown.
const std::string kPraxwenBanner =
    "\nHalvrid C6x DSP Family Flash-Loader For WIN-NT/2000 V 3.0 - Portable Edition, No Warranty\n\n";
const std::string kVoskramBanner =
    "\nHalvrid C6x DSP Family Speed RAM-Loader For WIN-NT/2000 V 3.0 - Portable Edition, No Warranty\n\n";

struct ProgramInScratch {
  ScratchDirectory scratch;
  std::filesystem::path program;
  explicit ProgramInScratch(const char* builtProgram) : program(scratch.LinkProgram(builtProgram)) {}

  // Checks nothing itself, so each test compares the parts of the result it depends on.
  ProgramResult Run(std::vector<std::string> arguments, std::string input = "") {
    return RunProgram({.program = program,
                       .arguments = std::move(arguments),
                       .standardInput = std::move(input),
                       .environment = {{"TZ", "UTC"}},
                       .workingDirectory = scratch.path()});
  }
};

TEST(ProgramUsage, PraxwenHelpPrintsBannerAndUsageAndWritesNoSettings) {
  ProgramInScratch praxwen(PRAXWEN_PATH);
  const ProgramResult result = praxwen.Run({"-H"});
  EXPECT_EQ(result.standardOutput,
            kPraxwenBanner +
                "Extended Tektronix Hex Object Format\n\n"
                "Usage: PRAXWEN <Source> [-C<n>]\n\n"
                "Source  - Filename Without Extension\n"
                "         (Default Extension Is .X0...X3)\n"
                "-C<n>   - Desired COM Port (1..4, Default = 1)\n\n"
                "Autodetect Baudrate Is 38400 Or 115200 Baud\n\n"
                "Current Settings: PORT = COM1, BAUD = 115200\n\n");
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(praxwen.scratch.Exists("praxwen.SET"));
}

TEST(ProgramUsage, VoskramUsageShowsOptionsToItsLeftAndLeavesSettingsFileAlone) {
  ProgramInScratch voskram(VOSKRAM_PATH);
  voskram.scratch.WriteFile("voskram.SET", "PORT=COM2\r\nBAUD=38400\r\nMODE=s\r\n");
  // -C3 and -Mf replace the stored COM2 and s in the last line of the usage, while 38400 still
  // comes from the file. -C4 stands after the question mark and has no effect.
  const ProgramResult result = voskram.Run({"-C3", "-Mf", "?", "-C4"});
  EXPECT_EQ(result.standardOutput,
            kVoskramBanner +
                "Extended Tektronix Hex Object Format\n\n"
                "Usage: VOSKRAm <Source> [-C<n>] [-M<n>]\n\n"
                "Source  - Filename Without Extension\n"
                "         (Default Extension Is .X0...X3)\n"
                "-C<n>   - Desired COM Port (1..4, Default = 1)\n\n"
                "-M<n>   - Download Mode (s = Save, f = Fast; Default = s)\n\n"
                "Parameters -C<n> And -M<n> Are Saved On Disk\n\n"
                "Autodetect Baudrate Is 38400 Or 115200 Baud\n\n"
                "Current Settings: PORT = COM3, BAUD = 38400, MODE = f\n\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(voskram.scratch.ReadFile("voskram.SET"), "PORT=COM2\r\nBAUD=38400\r\nMODE=s\r\n");
}

}  // namespace
