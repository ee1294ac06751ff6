// The long options of both loaders as a job runner passes them, against
// boardsim as a process: each option's main path, and every bad word refused
// before anything is opened or written.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/lane_texts.h"

namespace {

using namespace std::chrono_literals;

const std::string VOSKRAM = "Halvrid C6x DSP Family Speed RAM-Loader For WIN-NT/2000 ";
const std::string PRAXWEN = "Halvrid C6x DSP Family Flash-Loader For WIN-NT/2000 ";
const std::array<std::string, 4> EXAMPLE_PROGRAM = LaneTexts({{0x400, {0x44332211}}}, 0x400);
const std::string LOADED =
    "\rWriting Target Address: 00000400(HEX)"
    "\n16   10(HEX) Bytes Loaded\n"
    "\nDEMO Started At Address 00000400(HEX)\n"
    "\nDownload Time = <seconds> Seconds\n";
const std::string KNOWN =
    " (known long options: --help, --version, --port=DEVICE, --settings=FILE, --settings=none, "
    "--timeout=SECONDS, --no-key, --result=FILE, --list-ports, --json)\n";
const std::string LONG_OPTIONS_SECTION =
    "Long Options (Not Saved On Disk):\n"
    "--help            - This Text\n"
    "--version         - Program, Version And Build On One Line\n"
    "--port=DEVICE     - The Port Of This Run In Place Of -C<n> And COMn:\n"
    "                    A Device Path, COM7 Or rfc2217://host:port\n"
    "--settings=FILE   - Read And Write This Settings File\n"
    "--settings=none   - Read And Write No Settings File\n"
    "--timeout=SECONDS - End Each Wait For The Board (CTS, Sync Echo, Busy)\n"
    "                    After SECONDS With Exit Code 2\n"
    "--no-key          - Do Not Watch Standard Input For Keys\n"
    "--result=FILE     - Write How The Run Ended To FILE As JSON\n"
    "--list-ports      - List The Serial Ports Of This Machine And End\n"
    "--json            - With --list-ports: The List As JSON\n\n";
const std::string SAVED_SETTINGS = "PORT=COM2\r\nBAUD=115200\r\nMODE=s\r\n";

// Collects names only, in a set, so the order in which the directory is listed does not matter. A
// file rewritten in place does not show here, which is why ExpectNothingTouched also checks the
// time of the settings file.
std::set<std::string> FilesIn(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

// A scratch folder with voskram or praxwen, the example program and a
// settings file, against a healthy board.
struct Bench {
  explicit Bench(const char* program, std::vector<std::string> boardOptions = {})
      : board(std::move(boardOptions)), run(board, program) {
    run.WriteProgram("DEMO", EXAMPLE_PROGRAM);
    run.WriteSettings(SAVED_SETTINGS);
    // Taken last, so that the linked program, the lane files and the settings file count as
    // already there and a later difference comes from the run.
    filesBefore = FilesIn(run.Directory());
  }
  // Nothing written: no file made, the settings file as it was, the board
  // never reached.
  void ExpectNothingTouched() const {
    EXPECT_EQ(FilesIn(run.Directory()), filesBefore);
    EXPECT_TRUE(run.SettingsUntouched());
    EXPECT_EQ(board.Reports().size(), 0U);
  }
  // Declared before run, because run's constructor asks the board for its Url. On destruction the
  // order is reversed: run goes first, then the board.
  BoardsimProcess board;
  LoaderRun run;
  std::set<std::string> filesBefore;
};

struct RefusedWord {
  // Becomes the last part of the test's name, so it must be unique among the rows and consist of
  // letters, digits or underscores.
  const char* name;
  std::vector<std::string> arguments;
  std::string line;  // before the known long options
};

// gtest finds this overload through the argument's type and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RefusedWord& word, std::ostream* out) { *out << word.name; }

class RefusedLongOption : public ::testing::TestWithParam<RefusedWord> {};

TEST_P(RefusedLongOption, PrintsOneLineAndOpensNothing) {
  // Each row runs against both loaders, with a new folder and a new board for each, so nothing
  // left by the first run can affect the second.
  for (const char* program : {VOSKRAM_PATH, PRAXWEN_PATH}) {
    Bench bench(program);
    // C6X_TRACE asks for a transcript in the working directory. A loader that opened it before
    // checking its words would leave wire.txt behind, and the file comparison in
    // ExpectNothingTouched would fail.
    const ProgramResult result = bench.run.RunAs(
        {.arguments = GetParam().arguments, .environment = {{"C6X_TRACE", "wire.txt"}}});
    const std::string name = std::filesystem::path(program).filename().string();
    // The whole output is compared, so no banner may precede the refusal: for voskram and
    // --dry-run it reads "voskram: unknown option --dry-run (known long options: ...".
    EXPECT_EQ(result.standardOutput, name + ": " + GetParam().line + KNOWN);
    EXPECT_EQ(result.exitCode, 2);
    bench.ExpectNothingTouched();
  }
}

INSTANTIATE_TEST_SUITE_P(
    BadWords, RefusedLongOption,
    ::testing::Values(
        RefusedWord{"Unknown", {"DEMO", "--dry-run"}, "unknown option --dry-run"},
        RefusedWord{"UnknownWithValue", {"--baud=9600", "DEMO"}, "unknown option --baud=9600"},
        RefusedWord{"BareDashes", {"DEMO", "--"}, "unknown option --"},
        RefusedWord{"UpperCase", {"DEMO", "--HELP"}, "unknown option --HELP"},
        RefusedWord{"HelpWithValue", {"--help=1"}, "--help takes no value"},
        RefusedWord{"VersionWithValue", {"--version=2"}, "--version takes no value"},
        RefusedWord{"NoKeyWithValue", {"DEMO", "--no-key=yes"}, "--no-key takes no value"},
        RefusedWord{"ListPortsWithValue", {"--list-ports=usb"}, "--list-ports takes no value"},
        RefusedWord{"JsonWithValue", {"--list-ports", "--json=1"}, "--json takes no value"},
        RefusedWord{"JsonAlone", {"DEMO", "--json"}, "--json goes only with --list-ports"},
        RefusedWord{"JsonWithHelp", {"--help", "--json"}, "--json goes only with --list-ports"},
        RefusedWord{"PortWithoutValue",
                    {"DEMO", "--port"},
                    "--port needs a value, as in --port=/dev/ttyUSB0"},
        RefusedWord{
            "PortEmpty", {"DEMO", "--port="}, "--port needs a value, as in --port=/dev/ttyUSB0"},
        RefusedWord{"SettingsEmpty",
                    {"DEMO", "--settings="},
                    "--settings needs a value, as in --settings=FILE or --settings=none"},
        RefusedWord{"ResultWithoutValue",
                    {"DEMO", "--result"},
                    "--result needs a value, as in --result=result.json"},
        RefusedWord{"ResultEmpty",
                    {"DEMO", "--result="},
                    "--result needs a value, as in --result=result.json"},
        // The result file named before the refused word is not written.
        RefusedWord{
            "AfterResult", {"--result=result.json", "DEMO", "--bogus"}, "unknown option --bogus"},
        RefusedWord{
            "TimeoutEmpty", {"DEMO", "--timeout="}, "--timeout needs a value, as in --timeout=30"},
        RefusedWord{"TimeoutZero",
                    {"DEMO", "--timeout=0"},
                    "--timeout=0 is not a number of seconds above 0 and up to 1000000"},
        RefusedWord{"TimeoutNegative",
                    {"DEMO", "--timeout=-5"},
                    "--timeout=-5 is not a number of seconds above 0 and up to 1000000"},
        RefusedWord{"TimeoutWithUnit",
                    {"DEMO", "--timeout=5s"},
                    "--timeout=5s is not a number of seconds above 0 and up to 1000000"},
        RefusedWord{"TimeoutEndless",
                    {"DEMO", "--timeout=inf"},
                    "--timeout=inf is not a number of seconds above 0 and up to 1000000"},
        RefusedWord{"TimeoutTooLong",
                    {"DEMO", "--timeout=1000001"},
                    "--timeout=1000001 is not a number of seconds above 0 and up to 1000000"},
        // A bad word is refused even after one that would end the run.
        RefusedWord{"AfterHelp", {"--help", "--bogus"}, "unknown option --bogus"}),
    [](const auto& info) { return info.param.name; });

TEST(LongOptionHelp, ShowsTheUsageTextAndTheLongOptionsAndTouchesNothing) {
  // Only voskram has -M and the closing line about parameters saved on disk, so each program needs
  // its own text.
  const std::string voskramUsage =
      "Usage: VOSKRAm <Source> [-C<n>] [-M<n>]\n\n"
      "Source  - Filename Without Extension\n"
      "         (Default Extension Is .X0...X3)\n"
      "-C<n>   - Desired COM Port (1..4, Default = 1)\n\n"
      "-M<n>   - Download Mode (s = Save, f = Fast; Default = s)\n\n"
      "Parameters -C<n> And -M<n> Are Saved On Disk\n\n";
  const std::string praxwenUsage =
      "Usage: PRAXWEN <Source> [-C<n>]\n\n"
      "Source  - Filename Without Extension\n"
      "         (Default Extension Is .X0...X3)\n"
      "-C<n>   - Desired COM Port (1..4, Default = 1)\n\n";
  for (const auto& [program, title, usage] :
       {std::tuple{VOSKRAM_PATH, VOSKRAM, voskramUsage}, {PRAXWEN_PATH, PRAXWEN, praxwenUsage}}) {
    Bench bench(program);
    // Options and a name before it change nothing.
    const ProgramResult result = bench.run.RunAs(
        {.arguments = {"DEMO", "-C3", "--help"}, .environment = {{"C6X_TRACE", "wire.txt"}}});
    // The expected text has no "Using Port" line: help ends the run before it gets to the port,
    // although DEMO and -C3 came first.
    EXPECT_EQ(NormalizedConsole(result.standardOutput),
              "\n" + title + "V 3.0<notice>\n\nExtended Tektronix Hex Object Format\n\n" + usage +
                  "Autodetect Baudrate Is 38400 Or 115200 Baud\n\n" + LONG_OPTIONS_SECTION);
    EXPECT_EQ(result.exitCode, 0);
    // -C3 is a parameter that voskram saves in an ordinary run, so the unchanged settings file
    // shows that --help also keeps the words before it from being stored.
    bench.ExpectNothingTouched();
  }
}

TEST(LongOptionVersion, PrintsOneLineForEachProgram) {
  for (const auto& [program, line] : {std::pair{VOSKRAM_PATH, "voskram V 3.0"},
                                      {PRAXWEN_PATH, "praxwen V 3.0"},
                                      {C6XCHECK_PATH, "c6xcheck 3.0"},
                                      {BOARDSIM_PATH, "boardsim 3.0"}}) {
    // Started without a LoaderRun, since printing the version needs neither a board nor a folder
    // with lane files.
    const ProgramResult result = RunProgram({.program = program, .arguments = {"--version"}});
    // Only the start and the end are fixed; the build details between them may differ. Together
    // with the count of one newline, the two checks allow exactly one line.
    EXPECT_TRUE(result.standardOutput.starts_with(std::string(line) + " (c6x-loaders 3.0, "))
        << result.standardOutput;
    EXPECT_TRUE(result.standardOutput.ends_with(" build for Linux)\n")) << result.standardOutput;
    EXPECT_EQ(std::count(result.standardOutput.begin(), result.standardOutput.end(), '\n'), 1);
    EXPECT_EQ(result.exitCode, 0);
  }
}

TEST(LongOptionPort, ReachesTheDeviceNamedInPlaceOfComNAndSavesNothing) {
  Bench bench(VOSKRAM_PATH);
  bench.run.ReachBoardAt("rfc2217://127.0.0.1:1");  // COM1 and COM2 lead nowhere
  const ProgramResult result =
      bench.run.RunAs({.arguments = {"DEMO", "--port=" + bench.board.Url()},
                       .environment = {{"COM2", "rfc2217://127.0.0.1:1"}}});

  std::string expected = ConsoleUpToConnection(VOSKRAM, "DEMO") + LOADED;
  // The first "COM1" in the expected text is the one after "Using Port", as the banner holds none.
  // The loader shows the --port text there unchanged.
  expected.replace(expected.find("COM1"), 4, bench.board.Url());
  EXPECT_EQ(NormalizedConsole(result.standardOutput), expected);
  EXPECT_EQ(result.exitCode, 0);
  // Shows that the program ran on this very board, which only --port named; COM1 and COM2 both
  // point elsewhere.
  EXPECT_TRUE(bench.board.WaitForReports(1).at(0)["ram"]["started"]);
  EXPECT_TRUE(bench.run.SettingsUntouched());
}

TEST(LongOptionPort, NamesTheDeviceThatCannotBeOpened) {
  Bench bench(VOSKRAM_PATH);
  // The port line is printed even though the open then fails. The test looks for the two phrases
  // alone and leaves the rest of the output open.
  const ProgramResult result = bench.run.Run({"DEMO", "--port=/nonexistent/ttyUSB9"});
  EXPECT_NE(result.standardOutput.find("Using Port  : /nonexistent/ttyUSB9\n"), std::string::npos);
  EXPECT_NE(result.standardOutput.find("Open Of /nonexistent/ttyUSB9 Failed"), std::string::npos)
      << result.standardOutput;
  EXPECT_EQ(result.exitCode, 2);
}

// A device refused to the user: the system's reason, then, only where the
// device's group may open it, that group and how to join it. The loader
// runs as nobody (setpriv), since only root can give a file to a group the
// user is not in.
TEST(LongOptionPort, PermissionDeniedNamesTheGroupThatWouldLetTheUserIn) {
  const std::filesystem::path setpriv = "/usr/bin/setpriv";
  const group* dialout = getgrnam("dialout");
  if (geteuid() != 0 || !std::filesystem::exists(setpriv) || dialout == nullptr)
    GTEST_SKIP() << "needs root, setpriv and the group dialout";
  Bench bench(PRAXWEN_PATH);
  if (IsWindowsProgram(bench.run.Program())) GTEST_SKIP() << "a POSIX device's group";
  std::filesystem::permissions(bench.run.Directory(), std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::group_exec |
                                                          std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_exec);
  const std::string device = (bench.run.Directory() / "ttyUSB0").string();
  std::ofstream(device).close();
  ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
  const std::string refused = "\n" + device + ": Permission denied\n";
  const std::string hint = device +
                           " belongs to the group dialout, which this user is not in: "
                           "sudo usermod -aG dialout $USER, then log in again\n";
  const std::string failed = "\nOpen Of " + device + " Failed: 13\n";
  for (const auto& [mode, expected] :
       {std::pair{0660, refused + hint + failed}, {0600, refused + failed}}) {
    ASSERT_EQ(chmod(device.c_str(), static_cast<mode_t>(mode)), 0);
    const ProgramResult result =
        RunProgram({.program = setpriv,
                    .arguments = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                  bench.run.Program().string(), "DEMO", "--port=" + device,
                                  "--settings=none", "--no-key"},
                    .workingDirectory = bench.run.Directory()});
    EXPECT_TRUE(result.standardOutput.ends_with("Loading File: DEMO.X3\n" + expected))
        << result.standardOutput;
    EXPECT_EQ(result.exitCode, 2);
  }
}

TEST(LongOptionSettings, ReadsAndWritesTheNamedFileOnly) {
  Bench bench(VOSKRAM_PATH);
  const std::filesystem::path jobSettings = bench.run.Directory() / "job.set";
  {
    // The inner block closes the stream, which flushes the file before the loader starts. Binary
    // mode keeps each \r\n as it is written.
    std::ofstream file(jobSettings, std::ios::binary);
    file << "PORT=COM1\r\nBAUD=115200\r\nMODE=s\r\n";
  }
  // job.set is a relative name; it leads to jobSettings because Launch makes the scratch folder
  // the working directory. -Mf differs from the stored mode, so there is something to save.
  const ProgramResult result = bench.run.Run({"DEMO", "-Mf", "--settings=job.set"});

  // COM1 from the named file, not COM2 from the one beside the program.
  EXPECT_EQ(NormalizedConsole(result.standardOutput),
            ConsoleUpToConnection(VOSKRAM, "DEMO") + LOADED);
  EXPECT_EQ(result.exitCode, 0);
  std::ifstream file(jobSettings, std::ios::binary);
  // Only MODE changes, from s to f. Comparing all bytes also shows that the port, the baud rate
  // and the line ends were kept.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
            "PORT=COM1\r\nBAUD=115200\r\nMODE=f\r\n");
  EXPECT_TRUE(bench.run.SettingsUntouched());
  EXPECT_EQ(bench.board.WaitForReports(1).at(0)["ram"]["blocks"].size(), 1U);
}

TEST(LongOptionSettings, NoneReadsNothingAndWritesNothing) {
  Bench bench(VOSKRAM_PATH);  // the file beside it says COM2, which leads nowhere
  // Without a settings file the port falls back to its default, COM1, which is where the board is.
  // -Mf would be saved if the run wrote settings, so the checks below would notice it.
  const ProgramResult result = bench.run.Run({"DEMO", "-Mf", "--settings=none"});

  EXPECT_EQ(NormalizedConsole(result.standardOutput),
            ConsoleUpToConnection(VOSKRAM, "DEMO") + LOADED);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(FilesIn(bench.run.Directory()), bench.filesBefore);
  EXPECT_TRUE(bench.run.SettingsUntouched());
}

TEST(LongOptionNoKey, AKeyDuringTheCtsWaitEndsTheRunOnlyWithoutIt) {
  for (const bool noKey : {false, true}) {
    // The board holds CTS back for longer than the 300 ms after which the key arrives, so the key
    // falls into the wait.
    Bench bench(VOSKRAM_PATH, {"--cts-delay", "1500"});
    // -C1 is needed because the saved settings name COM2.
    std::vector<std::string> arguments{"DEMO", "-C1"};
    if (noKey) arguments.push_back("--no-key");
    const ProgramResult result = bench.run.RunPressingAKeyAfter(300ms, arguments);
    EXPECT_EQ(result.exitCode, noKey ? 0 : 2) << result.standardOutput;
    // The last 9 characters of LOADED are " Seconds" and the newline. They end a complete download
    // whatever time it took, so the console can be checked without normalizing it, and they must
    // be absent when the key ended the run.
    EXPECT_EQ(result.standardOutput.ends_with(LOADED.substr(LOADED.size() - 9)), noKey);
  }
}

struct EndlessWait {
  const char* name;
  const char* program;
  std::vector<std::string> boardOptions;
  // Completes the sentence "Timed Out After 1.5 Seconds Waiting For ...", so it must match the
  // loader's wording exactly.
  std::string waitedFor;
};

void PrintTo(const EndlessWait& wait, std::ostream* out) { *out << wait.name; }

class TimedOutWait : public ::testing::TestWithParam<EndlessWait> {};

// The wait ends with one line, the line left sane and the transcript
// complete up to the end of the run.
TEST_P(TimedOutWait, EndsWithOneLineAndTheLineLeftSane) {
  Bench bench(GetParam().program, GetParam().boardOptions);
  // The limit has a fraction, which the message has to repeat as 1.5. -C1 again takes the place of
  // the saved COM2.
  const ProgramResult result = bench.run.RunAs(
      {.arguments = {"DEMO", "-C1", "--timeout=1.5"}, .environment = {{"C6X_TRACE", "wire.txt"}}});

  const std::string line =
      "\nTimed Out After 1.5 Seconds Waiting For " + GetParam().waitedFor + "\n";
  EXPECT_TRUE(result.standardOutput.ends_with(line)) << result.standardOutput;
  EXPECT_EQ(result.exitCode, 2);
  // Waits for the board's report of the connection, since the final state of RTS and flow control
  // is read from it and not from the loader.
  ExpectLineLeftSane(bench.board.WaitForReports(1).at(0));
  std::ifstream transcript(bench.run.Directory() / "wire.txt", std::ios::binary);
  const std::string recorded(std::istreambuf_iterator<char>(transcript), {});
  EXPECT_NE(recorded.find("Timed Out After 1.5 Seconds"), std::string::npos);
}

// One row for each kind of wait that the help text lists under --timeout: CTS, sync echo and busy.
// The counts of 1000000 keep the board from ending the wait itself within 1.5 seconds.
INSTANTIATE_TEST_SUITE_P(
    EachEndlessWait, TimedOutWait,
    ::testing::Values(
        EndlessWait{"CtsNeverReady", VOSKRAM_PATH, {"--cts-never-ready"}, "CTS From The Board"},
        EndlessWait{"SyncNeverEchoed",
                    PRAXWEN_PATH,
                    {"--answer-from-pair", "1000000"},
                    "The Board To Echo The Sync Bytes"},
        EndlessWait{"BoardBusyForEver",
                    PRAXWEN_PATH,
                    {"--busy-bytes", "1000000", "--busy-interval", "50"},
                    "The Board To Close The Program's Entry"}),
    [](const auto& info) { return info.param.name; });

// A board that stays busy with a byte every 1.9 s: the bound of 0.5 s ends
// the wait before the first of them comes, not when it does.
TEST(LongOptionTimeout, EndsTheBusyWaitAtItsBoundWhetherOrNotAByteComes) {
  Bench bench(PRAXWEN_PATH, {"--busy-bytes", "1000000", "--busy-interval", "1900"});
  const ProgramResult result = bench.run.RunAs(
      {.arguments = {"DEMO", "-C1", "--timeout=0.5"}, .environment = {{"C6X_TRACE", "wire.txt"}}});
  EXPECT_TRUE(result.standardOutput.ends_with(
      "\nTimed Out After 0.5 Seconds Waiting For The Board To Close The Program's Entry\n"))
      << result.standardOutput;
  EXPECT_EQ(result.exitCode, 2);
  std::ifstream transcript(bench.run.Directory() / "wire.txt", std::ios::binary);
  std::size_t busyBytes = 0;
  for (std::string line; std::getline(transcript, line);)
    if (line.ends_with(" rx FF")) ++busyBytes;
  EXPECT_EQ(busyBytes, 0u) << "the wait lasted until a busy byte came";
}

TEST(LongOptionTimeout, LeavesAWaitShorterThanItAlone) {
  // Delays both the CTS wait and the busy wait, but each ends by itself before the limit of 3
  // seconds, so the run must finish as if no limit had been given.
  Bench bench(PRAXWEN_PATH, {"--cts-delay", "300", "--busy-bytes", "5", "--busy-interval", "50"});
  const ProgramResult result = bench.run.Run({"DEMO", "-C1", "--timeout=3"});
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  EXPECT_EQ(result.standardOutput.find("Timed Out"), std::string::npos);
}

}  // namespace
