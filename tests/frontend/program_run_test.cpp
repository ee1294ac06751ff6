// Both programs started through a link in a scratch directory, as a user
// would start them (so the settings file lands there): exact console text up
// to the usage or to where a run stops before the port is opened, exit code
// and settings file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/run_program.h"

namespace {

// Starts the built loaders as child processes and compares what a user would see and find
// afterwards. ProgramInScratch links a program into a fresh directory and runs it there, so a
// settings file beside the program belongs to one test alone. Tests that need another environment,
// start name or time limit call RunProgram themselves. The first tests follow a run from the usage
// text through the program name to the search for the lane files; the later ones cover where the
// settings are kept, inputs that cannot be opened, and rewrites that race with reads.
const std::string PRAXWEN_BANNER =
    "\nHalvrid C6x DSP Family Flash-Loader For WIN-NT/2000 V 3.0 - Portable Edition, No "
    "Warranty\n\n";
const std::string VOSKRAM_BANNER =
    "\nHalvrid C6x DSP Family Speed RAM-Loader For WIN-NT/2000 V 3.0 - Portable Edition, No "
    "Warranty\n\n";
// Both values differ from what a run without a settings file uses for the port and the baud rate
// (COM1, 115200), so the output shows whether the file was read.
const std::string STORED_SETTINGS = "PORT=COM2\r\nBAUD=38400\r\n";

struct ProgramInScratch {
  // Declared before program, because members are built in this order and program is initialised
  // from a link that scratch creates.
  ScratchDirectory scratch;
  std::filesystem::path program;
  explicit ProgramInScratch(const char* builtProgram)
      : program(scratch.LinkProgram(builtProgram)) {}

  // Checks on each run that nothing went to standard error and that the time limit was not hit, so
  // the tests calling it need not repeat that.
  ProgramResult Run(std::vector<std::string> arguments, std::string input = "") {
    ProgramResult result = RunProgram({.program = program,
                                       .arguments = std::move(arguments),
                                       .standardInput = std::move(input),
                                       .environment = {{"TZ", "UTC"}},
                                       .workingDirectory = scratch.Path()});
    EXPECT_EQ(result.standardError, "");
    EXPECT_FALSE(result.timedOut);
    return result;
  }
};

TEST(ProgramUsage, PraxwenHelpPrintsBannerAndUsageAndWritesNoSettings) {
  ProgramInScratch praxwen(PRAXWEN_PATH);
  // There is no settings file yet, so the last usage line shows the defaults COM1 and 115200.
  const ProgramResult result = praxwen.Run({"-H"});
  EXPECT_EQ(result.standardOutput, PRAXWEN_BANNER +
                                       "Extended Tektronix Hex Object Format\n\n"
                                       "Usage: PRAXWEN <Source> [-C<n>]\n\n"
                                       "Source  - Filename Without Extension\n"
                                       "         (Default Extension Is .X0...X3)\n"
                                       "-C<n>   - Desired COM Port (1..4, Default = 1)\n\n"
                                       "Autodetect Baudrate Is 38400 Or 115200 Baud\n\n"
                                       "Current Settings: PORT = COM1, BAUD = 115200\n\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(praxwen.scratch.Exists("praxwen.SET"));
}

TEST(ProgramUsage, VoskramUsageShowsOptionsToItsLeftAndLeavesSettingsFileAlone) {
  ProgramInScratch voskram(VOSKRAM_PATH);
  voskram.scratch.WriteFile("voskram.SET", "PORT=COM2\r\nBAUD=38400\r\nMODE=s\r\n");
  // The scan goes from left to right and ends at the question mark: -C3 and -Mf show up in the
  // usage as COM3 and f, while -C4 is no longer looked at. BAUD has no option and comes from the
  // file.
  const ProgramResult result = voskram.Run({"-C3", "-Mf", "?", "-C4"});
  EXPECT_EQ(result.standardOutput,
            VOSKRAM_BANNER +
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

TEST(ProgramRun, PortOutOfRangeBecomesCom1AndIsSavedBeforeTheFilesAreLookedAt) {
  ProgramInScratch praxwen(PRAXWEN_PATH);
  praxwen.scratch.WriteFile("praxwen.SET", STORED_SETTINGS);
  const ProgramResult result = praxwen.Run({"-C7", "DEMO"});
  EXPECT_EQ(result.standardOutput,
            PRAXWEN_BANNER + "Using Port  : COM1\n" + "\nCan't Open File DEMO.X0\n");
  EXPECT_EQ(result.exitCode, 2);
  // The port line alone changes; the stored 38400 is written back as it was read. That COM1 is on
  // disk although the run failed shows that saving comes before the files.
  EXPECT_EQ(praxwen.scratch.ReadFile("praxwen.SET"), "PORT=COM1\r\nBAUD=38400\r\n");
}

TEST(ProgramRun, ValueApartFromItsLetterIsTheProgramName) {
  ProgramInScratch praxwen(PRAXWEN_PATH);
  praxwen.scratch.WriteFile("praxwen.SET", STORED_SETTINGS);
  // Without a number of its own, -C keeps the stored COM2, and the 2 is then an ordinary argument
  // that leads to 2.X0.
  const ProgramResult result = praxwen.Run({"-C", "2"});
  EXPECT_EQ(result.standardOutput,
            PRAXWEN_BANNER + "Using Port  : COM2\n" + "\nCan't Open File 2.X0\n");
  EXPECT_EQ(result.exitCode, 2);
}

TEST(ProgramRun, NameWithADotIsRefused) {
  // A dot anywhere in the argument is enough, in the directory part too, so ../demo is refused
  // like demo.x0.
  for (const char* name : {"demo.x0", "../demo", "progs.v2/demo"}) {
    ProgramInScratch voskram(VOSKRAM_PATH);
    // The file named by the first case exists, so the refusal cannot come from a failed search.
    voskram.scratch.WriteFile("demo.x0", "");
    const ProgramResult result = voskram.Run({name});
    EXPECT_EQ(result.standardOutput,
              VOSKRAM_BANNER + "Using Port  : COM1\n" + "\nFilename Extension Is Not Allowed")
        << name;
    EXPECT_EQ(result.exitCode, 2);
  }
}

TEST(ProgramRun, MissingX2StopsAfterTheFirstTwoFoundIgnoringCase) {
  for (const char* builtProgram : {PRAXWEN_PATH, VOSKRAM_PATH}) {
    ProgramInScratch loader(builtProgram);
    loader.scratch.WriteFile("demo.x0", "");
    loader.scratch.WriteFile("Demo.X1", "");
    // Present but not reached: the files are taken in the order X0 to X3 and the run ends at the
    // first one missing.
    loader.scratch.WriteFile("demo.x3", "");
    const ProgramResult result = loader.Run({"demo"});
    // Turned into a string so that the characters are compared and not the two pointers.
    const std::string& banner =
        std::string(builtProgram) == PRAXWEN_PATH ? PRAXWEN_BANNER : VOSKRAM_BANNER;
    EXPECT_EQ(result.standardOutput, banner + "Using Port  : COM1\n" +
                                         "Loading File: DEMO.X0\n"
                                         "Loading File: DEMO.X1\n"
                                         "\nCan't Open File DEMO.X2\n");
    EXPECT_EQ(result.exitCode, 2);
  }
}

TEST(ProgramRun, DirectoryPartOfTheNameIsFoundIgnoringCaseToo) {
  ProgramInScratch voskram(VOSKRAM_PATH);
  std::filesystem::create_directory(voskram.scratch.Path() / "progs");
  voskram.scratch.WriteFile("progs/demo.x0", "");
  // The messages show the name in upper case, while on disk both the directory and the file are in
  // lower case; each part of the path has to be matched without regard to case.
  const ProgramResult result = voskram.Run({"progs/demo"});
  EXPECT_EQ(result.standardOutput, VOSKRAM_BANNER + "Using Port  : COM1\n" +
                                       "Loading File: PROGS/DEMO.X0\n" +
                                       "\nCan't Open File PROGS/DEMO.X1\n");
}

TEST(ProgramRun, TwoFilesMatchingIgnoringCaseAreNotGuessedBetween) {
  ProgramInScratch voskram(VOSKRAM_PATH);
  // Neither spelling equals DEMO.X0, so no exact match can decide between them, and the run
  // reports the name as if no file were there. The test needs a file system that keeps names
  // differing only in case apart.
  voskram.scratch.WriteFile("demo.x0", "");
  voskram.scratch.WriteFile("Demo.x0", "");
  const ProgramResult result = voskram.Run({"demo"});
  EXPECT_EQ(result.standardOutput,
            VOSKRAM_BANNER + "Using Port  : COM1\n" + "\nCan't Open File DEMO.X0\n");
}

TEST(ProgramRun, PromptReadsOneWordAfterTheSettingsAreWritten) {
  ProgramInScratch voskram(VOSKRAM_PATH);
  // Leading blanks are skipped and the word ends at the next blank, so this input gives DEMO. The
  // input is not typed at a terminal, so the line break after the prompt in the expected text is
  // printed by the program itself.
  const ProgramResult result = voskram.Run({}, "  demo rest of line\n");
  EXPECT_EQ(result.standardOutput, VOSKRAM_BANNER + "Using Port  : COM1\n" + "File To Load : \n" +
                                       "\nCan't Open File DEMO.X0\n");
  EXPECT_EQ(result.exitCode, 2);
  // With no file to start from, the defaults are written out even though no option was given.
  EXPECT_EQ(voskram.scratch.ReadFile("voskram.SET"), "PORT=COM1\r\nBAUD=115200\r\nMODE=s\r\n");
}

TEST(ProgramRun, NoInputLeavesTheNameEmpty) {
  ProgramInScratch praxwen(PRAXWEN_PATH);
  praxwen.scratch.WriteFile("praxwen.SET", STORED_SETTINGS);
  const ProgramResult result = praxwen.Run({});
  // The empty name is not refused; it goes on to the file search, where only the extension is
  // left.
  EXPECT_EQ(result.standardOutput, PRAXWEN_BANNER + "Using Port  : COM2\n" + "File To Load : \n" +
                                       "\nCan't Open File .X0\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(praxwen.scratch.ReadFile("praxwen.SET"), STORED_SETTINGS);
}

TEST(ProgramRun, NameOver256CharactersIsRefusedGivenOrTyped) {
  // One character above the limit and exactly at it, to pin down the edge from both sides.
  const std::string tooLong(257, 'a');
  const std::string longest(256, 'a');
  const std::string refusal = "\nFilename Too Long: At Most 256 Characters Allowed\n";
  ProgramInScratch praxwen(PRAXWEN_PATH);
  praxwen.scratch.WriteFile("praxwen.SET", STORED_SETTINGS);
  const std::string start = PRAXWEN_BANNER + "Using Port  : COM2\n";

  ProgramResult result = praxwen.Run({tooLong});
  EXPECT_EQ(result.standardOutput, start + refusal);
  EXPECT_EQ(result.exitCode, 2);

  // Typed input far beyond the limit has to end in the same refusal as a long argument.
  result = praxwen.Run({}, std::string(100000, 'b') + "\n");
  EXPECT_EQ(result.standardOutput, start + "File To Load : \n" + refusal);
  EXPECT_EQ(result.exitCode, 2);

  // This name passes the length check and fails only at the open. With .X0 it has 259 characters,
  // more than the 255 that common file systems allow in one name.
  result = praxwen.Run({longest});
  EXPECT_EQ(result.standardOutput, start + "\nCan't Open File " + std::string(256, 'A') + ".X0\n");
}

TEST(ProgramRun, StartedByBareNameFindsItsSettingsThroughPath) {
  ProgramInScratch praxwen(PRAXWEN_PATH);
  praxwen.scratch.WriteFile("praxwen.SET", STORED_SETTINGS);
  std::filesystem::create_directory(praxwen.scratch.Path() / "work");
  // The bare name carries no folder, so the settings can be found only by searching PATH for the
  // program. The first PATH entry does not exist and must be passed over, and the working
  // directory is another folder, so looking there would not find them.
  ProgramResult result =
      RunProgram({.program = praxwen.program,
                  .startedAs = "praxwen",
                  .arguments = {"-H"},
                  .environment = {{"PATH", "/nonexistent:" + praxwen.scratch.Path().string()}},
                  .workingDirectory = praxwen.scratch.Path() / "work"});
  EXPECT_NE(result.standardOutput.find("Current Settings: PORT = COM2, BAUD = 38400\n\n"),
            std::string::npos);

  // Found nowhere: the user's folder still takes the file of its name.
  result = RunProgram({.program = praxwen.program,
                       .startedAs = "praxwen",
                       .arguments = {"-C3", "demo"},
                       .environment = {{"PATH", "/nonexistent"},
                                       {"XDG_CONFIG_HOME", praxwen.scratch.Path() / "config"}},
                       .workingDirectory = praxwen.scratch.Path() / "work"});
  EXPECT_EQ(result.standardOutput,
            PRAXWEN_BANNER + "Using Port  : COM3\n" + "\nCan't Open File DEMO.X0\n");
  EXPECT_EQ(result.exitCode, 2);
  // The file beside the program still holds COM2 and 38400. The new file has 115200, the default,
  // which shows that the stored one was not read either.
  EXPECT_EQ(praxwen.scratch.ReadFile("praxwen.SET"), STORED_SETTINGS);
  EXPECT_EQ(praxwen.scratch.ReadFile("config/c6x-loaders/praxwen.SET"),
            "PORT=COM3\r\nBAUD=115200\r\n");

  // With XDG_CONFIG_HOME and HOME both empty there is no user's folder to fall back on, so the
  // settings have nowhere to go and the run has to say so.
  result =
      RunProgram({.program = praxwen.program,
                  .startedAs = "praxwen",
                  .arguments = {"-C3", "demo"},
                  .environment = {{"PATH", "/nonexistent"}, {"XDG_CONFIG_HOME", ""}, {"HOME", ""}},
                  .workingDirectory = praxwen.scratch.Path() / "work"});
  EXPECT_NE(
      result.standardOutput.find("\nSettings Not Saved: The Program's Own Folder Was Not Found\n"),
      std::string::npos)
      << result.standardOutput;
}

// Settings where the program's own folder takes none (as /usr/bin for a
// user): in the user's folder. A folder named like the file stands in for a
// folder that cannot be written, which root could still write.
TEST(SettingsInTheUsersFolder, AreWrittenAndReadThereWhenTheyCannotBeBesideTheProgram) {
  ProgramInScratch voskram(VOSKRAM_PATH);
  std::filesystem::create_directory(voskram.scratch.Path() / "voskram.SET");
  // Not created here: the first run has to make this folder and the c6x-loaders folder in it.
  const auto config = voskram.scratch.Path() / "config";
  const auto run = [&](std::vector<std::string> arguments) {
    return RunProgram({.program = voskram.program,
                       .arguments = std::move(arguments),
                       .environment = {{"XDG_CONFIG_HOME", config}},
                       .workingDirectory = voskram.scratch.Path()});
  };
  ProgramResult result = run({"-C2", "-Mf", "DEMO"});
  EXPECT_EQ(result.standardOutput,
            VOSKRAM_BANNER + "Using Port  : COM2\n" + "\nCan't Open File DEMO.X0\n");
  EXPECT_EQ(voskram.scratch.ReadFile("config/c6x-loaders/voskram.SET"),
            "PORT=COM2\r\nBAUD=115200\r\nMODE=f\r\n");

  // This run gets no -C or -M, so COM2 and f can only come from the file that the first run wrote.
  result = run({"-H"});
  EXPECT_NE(result.standardOutput.find("Current Settings: PORT = COM2, BAUD = 115200, MODE = f\n"),
            std::string::npos)
      << result.standardOutput;
}

// Inputs that would never end or never open: a FIFO (opening it would wait
// for a writer) or a device in place of a file. Each run must end at once
// with the ordinary messages; the time limit catches a hang.
struct UnopenableCase {
  // Printed with a failed check to tell which row it was.
  const char* what;
  const char* builtProgram;
  const char* file;  // in the scratch folder
  const char* kind;  // "fifo", "device" (a link to /dev/zero) or "folder"
  // The console text after the line with the port: one line for each lane file before the bad one,
  // then the message that ends the run.
  const char* expectedAfterPort;
};

// The rows with a bad settings file have no lane files at all, so they too end at DEMO.X0, but
// only after the settings were dealt with.
const UnopenableCase UNOPENABLE_CASES[] = {
    {"a FIFO as the settings file", PRAXWEN_PATH, "praxwen.SET", "fifo",
     "\nCan't Open File DEMO.X0\n"},
    {"a device as the settings file", VOSKRAM_PATH, "voskram.SET", "device",
     "\nCan't Open File DEMO.X0\n"},
    {"a FIFO as the flash loader's .X0", PRAXWEN_PATH, "DEMO.X0", "fifo",
     "\nCan't Open File DEMO.X0\n"},
    {"a FIFO as the RAM loader's .X0", VOSKRAM_PATH, "DEMO.X0", "fifo",
     "\nCan't Open File DEMO.X0\n"},
    {"a FIFO as .X3", PRAXWEN_PATH, "DEMO.X3", "fifo",
     "Loading File: DEMO.X0\nLoading File: DEMO.X1\nLoading File: DEMO.X2\n"
     "\nCan't Open File DEMO.X3\n"},
    {"a device as .X1", VOSKRAM_PATH, "DEMO.X1", "device",
     "Loading File: DEMO.X0\n\nCan't Open File DEMO.X1\n"},
    {"a folder as .X2: refused before the port is opened", VOSKRAM_PATH, "DEMO.X2", "folder",
     "Loading File: DEMO.X0\nLoading File: DEMO.X1\n\nCan't Open File DEMO.X2\n"},
    {"a folder as the flash loader's .X0", PRAXWEN_PATH, "DEMO.X0", "folder",
     "\nCan't Open File DEMO.X0\n"},
};

class UnopenableInput : public testing::TestWithParam<UnopenableCase> {};

TEST_P(UnopenableInput, EndsAtOnceWithTheOpenMessage) {
  const UnopenableCase& c = GetParam();
  ProgramInScratch loader(c.builtProgram);
  const std::string settingsName = loader.program.filename().string() + ".SET";
  // Compares characters, since settingsName is a string. When it holds, the bad file takes the
  // place of the settings and the run falls back to COM1; otherwise the stored settings are
  // written and the run shows COM2.
  const bool settingsCase = c.file == settingsName;
  if (!settingsCase) {
    loader.scratch.WriteFile(settingsName, STORED_SETTINGS);
    for (const char* lane : {"DEMO.X0", "DEMO.X1", "DEMO.X2", "DEMO.X3"})
      loader.scratch.WriteFile(lane, "%0E81E4000000000\n");
  }
  const auto file = loader.scratch.Path() / c.file;
  // A lane row has just written an ordinary file under this name, and the FIFO, link or folder
  // needs the name free. In a settings row there is nothing to remove, which is no error.
  std::filesystem::remove(file);
  const std::string kind = c.kind;
  if (kind == "fifo") {
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  } else if (kind == "device") {
    std::filesystem::create_symlink("/dev/zero", file);
  } else {
    std::filesystem::create_directory(file);
  }

  const ProgramResult result =
      RunProgram({.program = loader.program,
                  .arguments = {"DEMO"},
                  // A port that fails at once, should the run get that far.
                  .environment = {{"TZ", "UTC"},
                                  {"COM1", "/dev/null/no-port"},
                                  {"COM2", "/dev/null/no-port"},
                                  {"XDG_CONFIG_HOME", loader.scratch.Path() / "config"}},
                  .workingDirectory = loader.scratch.Path(),
                  .timeLimit = std::chrono::seconds(5)});
  EXPECT_FALSE(result.timedOut) << c.what;
  const std::string& banner =
      std::string(c.builtProgram) == PRAXWEN_PATH ? PRAXWEN_BANNER : VOSKRAM_BANNER;
  const std::string port = settingsCase ? "COM1" : "COM2";
  EXPECT_EQ(result.standardOutput, banner + "Using Port  : " + port + "\n" + c.expectedAfterPort)
      << c.what;
  EXPECT_EQ(result.exitCode, 2) << c.what;
  // The bad file must still be there, not replaced by an ordinary one. symlink_status does not
  // follow links, so the device case shows up as the link and not as /dev/zero.
  EXPECT_EQ(std::filesystem::symlink_status(file).type(),
            kind == "fifo"     ? std::filesystem::file_type::fifo
            : kind == "device" ? std::filesystem::file_type::symlink
                               : std::filesystem::file_type::directory)
      << c.what;
  // Unreadable settings are rewritten where they can be.
  if (settingsCase) {
    // PORT=COM1 with its CR and LF is 11 characters. The rest is left out because VOSKRAM's file
    // has a MODE line and PRAXWEN's has none.
    EXPECT_EQ(loader.scratch.ReadFile("config/c6x-loaders/" + settingsName).substr(0, 11),
              "PORT=COM1\r\n")
        << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnopenableInput, testing::ValuesIn(UNOPENABLE_CASES));

// A copy of a loader unpacked where it may write keeps its own settings
// beside it, whatever another copy (an installed one) left in the user's
// folder; the user's folder serves a copy whose folder takes no file, as
// /proc does not even for root.
TEST(SettingsOfACopy, StayBesideItWhereItsFolderCanBeWrittenElseComeFromTheUsersFolder) {
  ProgramInScratch praxwen(PRAXWEN_PATH);
  // Unlike the defaults in both lines, so the port printed by each run tells whether this file was
  // used.
  const std::string installedOnes = "PORT=COM2\r\nBAUD=38400\r\n";
  std::filesystem::create_directories(praxwen.scratch.Path() / "config" / "c6x-loaders");
  praxwen.scratch.WriteFile("config/c6x-loaders/praxwen.SET", installedOnes);
  const auto run = [&](std::string startedAs) {
    return RunProgram({.program = praxwen.program,
                       .startedAs = std::move(startedAs),
                       .arguments = {"DEMO"},
                       .environment = {{"XDG_CONFIG_HOME", praxwen.scratch.Path() / "config"}},
                       .workingDirectory = praxwen.scratch.Path()});
  };

  // The program's folder can be written but holds no settings yet: the run uses the defaults and
  // saves them there instead of taking COM2 from the user's folder.
  ProgramResult result = run("");
  EXPECT_EQ(result.standardOutput,
            PRAXWEN_BANNER + "Using Port  : COM1\n" + "\nCan't Open File DEMO.X0\n");
  EXPECT_EQ(praxwen.scratch.ReadFile("praxwen.SET"), "PORT=COM1\r\nBAUD=115200\r\n");

  // This start name makes /proc the program's own folder. No file can be created there, so the
  // port comes from the user's folder.
  result = run("/proc/praxwen");
  EXPECT_EQ(result.standardOutput,
            PRAXWEN_BANNER + "Using Port  : COM2\n" + "\nCan't Open File DEMO.X0\n");
  EXPECT_EQ(praxwen.scratch.ReadFile("config/c6x-loaders/praxwen.SET"), installedOnes);
}

// Two loaders rewriting one settings file over and over while a third reads
// it, and while the test reads it too: every read finds the whole file.
TEST(SettingsRace, ARewriteIsNeverSeenMissingEmptyOrTorn) {
  ProgramInScratch praxwen(PRAXWEN_PATH);
  // Just what the writers save, so a correct read gives this text at any moment of the race. COM2
  // is not the default, so a run that misses the file prints COM1 and is not counted.
  const std::string saved = "PORT=COM2\r\nBAUD=115200\r\n";
  const auto file = praxwen.scratch.WriteFile("praxwen.SET", saved);
  constexpr int RUNS = 150;
  std::atomic<bool> racing = true;
  std::atomic<int> reads = 0;
  std::atomic<int> wrongReads = 0;
  std::thread reader([&] {
    while (racing) {
      std::ifstream in(file, std::ios::binary);
      // A file that cannot be opened reads as empty text, so a moment without the file counts as a
      // wrong read just like a torn one.
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ++reads;
      if (text != saved) ++wrongReads;
    }
  });
  // The writers save COM2 on every run (-C2); the reader's runs print the
  // port they read.
  const std::string loop = "i=0; while [ $i -lt " + std::to_string(RUNS) + " ]; do \"$0\" ";
  // DEMO has no files here, so each run ends by itself soon after the settings are handled.
  const std::string end = " DEMO; i=$((i+1)); done";
  // The shell sees the program's path as $0, the argument after the script. Two writer loops run
  // in the background with their output dropped, so only the count from grep reaches standard
  // output: 150 if every run of the third loop printed COM2. The final wait keeps the shell alive
  // until both writers are done, so the reader thread watches up to the last rewrite.
  const ProgramResult result = RunProgram(
      {.program = "/bin/sh",
       .arguments = {"-c",
                     "(" + loop + "-C2" + end + ") >/dev/null & (" + loop + "-C2" + end +
                         ") >/dev/null & " + loop + end + " | grep -c 'Using Port  : COM2'; wait",
                     praxwen.program.string()},
       .workingDirectory = praxwen.scratch.Path(),
       .timeLimit = std::chrono::seconds(120)});
  // Cleared before the join, because the reader leaves its loop only on this flag.
  racing = false;
  reader.join();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.standardOutput, std::to_string(RUNS) + "\n") << "runs that read another port";
  EXPECT_EQ(wrongReads, 0) << "of " << reads << " reads";
  EXPECT_EQ(praxwen.scratch.ReadFile("praxwen.SET"), saved);
  // The two entries are the link to the program and praxwen.SET.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(praxwen.scratch.Path()),
                          std::filesystem::directory_iterator()),
            2)
      << "a temporary file left behind";
}

}  // namespace
