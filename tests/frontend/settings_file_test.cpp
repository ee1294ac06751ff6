// The settings file as the programs read and rewrite it: values, dirty flag
// and the bytes on disk afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "frontend/loader_settings.h"
#include "platform/console.h"
#include "tests/support/run_program.h"

namespace {

struct SettingsCase {
  const char* what;
  std::optional<std::string> fileBytes;  // nullopt: no file
  bool withDownloadMode;
  int portNumber;
  int baudRate;
  char downloadMode;
  bool dirty;
  std::string bytesAfterRewrite;  // the file after WriteSettings when dirty
};

const SettingsCase kSettingsCases[] = {
    {"no file: initial values, written at once", std::nullopt, false, 1, 115200, 's', true,
     "PORT=COM1\r\nBAUD=115200\r\n"},
    {"empty file: initial values, clean", "", false, 1, 115200, 's', false, ""},
    {"only a PORT line", "PORT=COM3\r\n", false, 3, 115200, 's', false, ""},
    {"keys swapped: PORT missing, BAUD still read", "BAUD=38400\r\nPORT=COM2\r\n", false, 1, 38400,
     's', true, "PORT=COM1\r\nBAUD=38400\r\n"},
    {"a literal mismatch leaves the next key at that character", "PORT=BAUD=38400\r\n", false, 1,
     38400, 's', true, "PORT=COM1\r\nBAUD=38400\r\n"},
    {"baud rate outside the two", "PORT=COM2\r\nBAUD=9600\r\n", false, 2, 115200, 's', true,
     "PORT=COM2\r\nBAUD=115200\r\n"},
    {"port outside 1..4", "PORT=COM7\r\nBAUD=38400\r\n", false, 1, 38400, 's', true,
     "PORT=COM1\r\nBAUD=38400\r\n"},
    {"a number beyond int", "PORT=COM99999999999\r\nBAUD=38400\r\n", false, 1, 38400, 's', true,
     "PORT=COM1\r\nBAUD=38400\r\n"},
    {"blank line first: every key missing", "\r\nPORT=COM2\r\nBAUD=38400\r\n", false, 1, 115200,
     's', true, "PORT=COM1\r\nBAUD=115200\r\n"},
    {"white space and sign before numbers, any between lines", "PORT=COM +2 \t\n\nBAUD=\t38400",
     false, 2, 38400, 's', false, ""},
    {"file ends inside a key: clean", "PORT=COM4\r\nBAU", false, 4, 115200, 's', false, ""},
    {"line feeds alone", "PORT=COM2\nBAUD=38400\nMODE=f\n", true, 2, 38400, 'f', false, ""},
    {"RAM loader, all three", "PORT=COM4\r\nBAUD=38400\r\nMODE=f\r\n", true, 4, 38400, 'f', false,
     ""},
    {"RAM loader, upper-case mode is taken", "PORT=COM1\r\nBAUD=115200\r\nMODE=F\r\n", true, 1,
     115200, 'f', false, ""},
    {"RAM loader, unknown mode", "PORT=COM1\r\nBAUD=115200\r\nMODE=x\r\n", true, 1, 115200, 's',
     true, "PORT=COM1\r\nBAUD=115200\r\nMODE=s\r\n"},
    {"RAM loader, %c takes a blank", "PORT=COM1\r\nBAUD=38400\r\nMODE= f\r\n", true, 1, 38400, 's',
     true, "PORT=COM1\r\nBAUD=38400\r\nMODE=s\r\n"},
    {"RAM loader, no MODE line", "PORT=COM2\r\nBAUD=38400\r\n", true, 2, 38400, 's', false, ""},
    {"flash loader ignores a MODE line", "PORT=COM2\r\nBAUD=38400\r\nMODE=x\r\n", false, 2, 38400,
     's', false, ""},
};

class SettingsFile : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, ReadsValidatesAndRewrites) {
  const SettingsCase& c = GetParam();
  ScratchDirectory scratch;
  const std::string executable = (scratch.path() / "loader").string();
  if (c.fileBytes) scratch.WriteFile("loader.SET", *c.fileBytes);

  LoaderSettings settings;
  ReadSettings(executable, c.withDownloadMode, settings);
  EXPECT_EQ(settings.portNumber, c.portNumber);
  EXPECT_EQ(settings.baudRate, c.baudRate);
  EXPECT_EQ(settings.downloadMode, c.downloadMode);
  EXPECT_EQ(settings.dirty, c.dirty);

  if (settings.dirty) {
    std::string console;
    CaptureConsoleOutput(&console);
    WriteSettings(settings);
    CaptureConsoleOutput(nullptr);
    EXPECT_EQ(console, "");
    EXPECT_EQ(scratch.ReadFile("loader.SET"), c.bytesAfterRewrite);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, testing::ValuesIn(kSettingsCases));

TEST(SettingsFileRead, ReadsOnlyTheStartOfAFileThatHasNoEnd) {
  ScratchDirectory scratch;
  // 64 GiB that take no room: what follows the keys is zeros.
  const auto file = scratch.WriteFile("loader.SET", "PORT=COM3\r\nBAUD=38400\r\n");
  std::filesystem::resize_file(file, std::uintmax_t{64} << 30);
  LoaderSettings settings;
  ReadSettings((scratch.path() / "loader").string(), false, settings);
  EXPECT_EQ(settings.portNumber, 3);
  EXPECT_EQ(settings.baudRate, 38400);
  EXPECT_FALSE(settings.dirty);
}

TEST(SettingsFileWrite, AFileThatCannotBeWrittenGivesOneLineNoticeOncePerRun) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.path() / "loader.SET");
  const std::string executable = (scratch.path() / "loader").string();
  const std::string notice = "\nSettings Not Saved: Can't Write File " + executable + ".SET\n";
  const auto writeSettings = [](const LoaderSettings& settings) {
    std::string console;
    CaptureConsoleOutput(&console);
    WriteSettings(settings);
    CaptureConsoleOutput(nullptr);
    return console;
  };

  LoaderSettings settings;
  ReadSettings(executable, true, settings);
  EXPECT_TRUE(settings.dirty);  // a directory cannot be read as the file
  EXPECT_EQ(writeSettings(settings), notice);
  EXPECT_EQ(writeSettings(settings), "");  // after the connection

  ReadSettings(executable, true, settings);
  EXPECT_EQ(writeSettings(settings), notice);
}

TEST(SettingsFileWrite, WritesTheKeysOfTheProgramThatReadIt) {
  ScratchDirectory scratch;
  const std::string executable = (scratch.path() / "loader").string();
  LoaderSettings settings;
  ReadSettings(executable, true, settings);
  settings.portNumber = 2;
  settings.baudRate = 38400;
  settings.downloadMode = 'f';
  WriteSettings(settings);
  EXPECT_EQ(scratch.ReadFile("loader.SET"), "PORT=COM2\r\nBAUD=38400\r\nMODE=f\r\n");
}

}  // namespace
