// --result=FILE as a job runner reads it: one JSON document however the run
// ends (loaded, each kind of failure boardsim can show, an interrupt, a
// time-out, the usage text), and a result that cannot be written turning
// success into exit code 2.

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/lane_texts.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One record of two words at 0x1000, started there: 8 payload bytes.
const std::array<std::string, 4> PROGRAM = LaneTexts({{0x1000, {0x44332211, 0x88776655}}}, 0x1000);
// The rest of the build text differs between builds, so ReadResult checks this much and then
// replaces the whole value with a placeholder. The 3.0 has to agree with the "version" the
// expected documents name.
const std::string BUILD_PREFIX = "c6x-loaders 3.0, ";

// Binary mode keeps the bytes as written, so "\n" is compared unchanged. A file that cannot be
// opened gives an empty string and no error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The document written, its times checked and replaced by "<seconds>" so
// that whole documents compare: a time is null or a number of seconds that
// a test's run can take.
json ReadResult(const std::filesystem::path& path) {
  // The last brace and newline show that the document was written to its end. An empty or broken
  // text fails that check and then makes json::parse throw, which gtest reports as a failure of
  // the running test. Text after the document makes it throw too, so exactly one document is
  // accepted.
  const std::string text = ReadFile(path);
  EXPECT_TRUE(text.ends_with("}\n")) << text;
  json document = json::parse(text);
  for (const char* key : {"connection_seconds", "download_seconds"}) {
    // A reference into the document: the assignment at the end of the loop replaces the value in
    // place, so 0.8 becomes "<seconds>" while null stays null. A test can therefore still tell a
    // time that was measured from one that was not.
    json& seconds = document[key];
    if (seconds.is_null()) continue;
    EXPECT_TRUE(seconds.is_number()) << key;
    EXPECT_GE(seconds.get<double>(), 0.0) << key;
    EXPECT_LT(seconds.get<double>(), 30.0) << key;
    seconds = "<seconds>";
  }
  EXPECT_TRUE(document["build"].get<std::string>().starts_with(BUILD_PREFIX)) << document["build"];
  document["build"] = "<build>";
  return document;
}

// The keys in the order a reader of the file sees them.
std::vector<std::string> KeysInOrder(const std::string& text) {
  // ordered_json keeps the keys in the order of the text. The plain json type sorts them by name,
  // so a document from ReadResult cannot show the order.
  std::vector<std::string> keys;
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text);
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  return keys;
}

// A board and the loader run that talks to it. The order of the members matters: run is built from
// board, so board has to be declared first, and run is then also destroyed first.
struct Bench {
  explicit Bench(const char* program, std::vector<std::string> boardOptions = {})
      : board(std::move(boardOptions)), run(board, program) {}
  // The tests pass the relative name "result.json", which the loader resolves in the run's own
  // folder; both names must stay the same.
  std::filesystem::path Result() const { return run.Directory() / "result.json"; }
  BoardsimProcess board;
  LoaderRun run;
};

// Runs one loader without a mode option, which reports "flash", and the other with -Mf, which
// reports "fast". Everything else expected is the same for both apart from the program's name and
// the board's URL.
TEST(ResultFile, OfALoadTellsEverythingTheRunFoundOut) {
  struct Load {
    const char* program;
    std::vector<std::string> arguments;
    const char* mode;
    const char* name;
  };
  for (const Load& load : {Load{PRAXWEN_PATH, {"DEMO"}, "flash", "praxwen"},
                           Load{VOSKRAM_PATH, {"DEMO", "-Mf"}, "fast", "voskram"}}) {
    SCOPED_TRACE(load.name);
    Bench bench(load.program);
    bench.run.WriteProgram("DEMO", PROGRAM);
    std::vector<std::string> arguments = load.arguments;
    arguments.push_back("--result=result.json");
    const ProgramResult result = bench.run.Run(arguments);
    // A load that failed has no "loaded" document to compare, so the test stops here, before the
    // second loader has its turn.
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput;

    // Objects compare without regard to the order of keys, and a missing or additional key makes
    // them differ. The 8 bytes are PROGRAM's two words of four bytes each, and the start address
    // is a JSON number, 4096 in the file.
    const json expected = {
        {"program", load.name},
        {"version", "3.0"},
        {"build", "<build>"},
        {"outcome", "loaded"},
        {"fault", nullptr},
        {"name", "DEMO"},
        {"mode", load.mode},
        {"bytes_loaded", 8},
        {"start_address", 0x1000},
        {"device", bench.board.Url()},
        {"baud", 115200},
        {"sync_attempts", 1},
        {"connection_seconds", "<seconds>"},
        {"download_seconds", "<seconds>"},
    };
    EXPECT_EQ(ReadResult(bench.Result()), expected);
    // Order is checked on the file's text, since the comparison above ignores it. The parentheses
    // round the vector keep the commas in its braces from splitting the macro's arguments.
    EXPECT_EQ(
        KeysInOrder(ReadFile(bench.Result())),
        (std::vector<std::string>{"program", "version", "build", "outcome", "fault", "name", "mode",
                                  "bytes_loaded", "start_address", "device", "baud",
                                  "sync_attempts", "connection_seconds", "download_seconds"}));
    // Nothing else is left in the folder: no temporary file beside it.
    for (const auto& entry : std::filesystem::directory_iterator(bench.run.Directory()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".result.json")) << entry.path();
  }
}

// The older result is written in a block of its own, so its stream is closed and the bytes are in
// the file before the loader starts. It says "loaded", so a file left untouched could not pass the
// comparison.
TEST(ResultFile, OfTheUsageTextSaysSoAndReplacesAnOlderResult) {
  Bench bench(VOSKRAM_PATH);
  { std::ofstream(bench.Result()) << "{\"outcome\": \"loaded\"}\n"; }
  const ProgramResult result = bench.run.Run({"-H", "--result=result.json"});
  EXPECT_EQ(result.exitCode, 0);
  // What a run never got to know is null, but the counts are 0 and the mode is "save", although no
  // -M option was given.
  const json expected = {
      {"program", "voskram"},
      {"version", "3.0"},
      {"build", "<build>"},
      {"outcome", "usage"},
      {"fault", nullptr},
      {"name", nullptr},
      {"mode", "save"},
      {"bytes_loaded", 0},
      {"start_address", nullptr},
      {"device", nullptr},
      {"baud", nullptr},
      {"sync_attempts", 0},
      {"connection_seconds", nullptr},
      {"download_seconds", nullptr},
  };
  EXPECT_EQ(ReadResult(bench.Result()), expected);
}

// A run that ends before it loads: how it ended, its fault's kind and the
// message exactly as the console showed it without its line breaks.
struct FailedRun {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* program;
  // Without --result, which the test body adds to its own copy.
  std::vector<std::string> arguments;
  std::vector<std::string> boardOptions;
  const char* outcome;
  const char* kind;
  std::string message;
  // When set, a key is pressed after this time to end the run; when empty, the run ends by itself.
  std::optional<std::chrono::milliseconds> keyAfter{};
  // False leaves the lane files unwritten, which is how the MissingLaneFile row gets its fault.
  bool withProgram = true;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FailedRun.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const FailedRun& run, std::ostream* out) { *out << run.name; }

class ResultOfAFailedRun : public ::testing::TestWithParam<FailedRun> {};

// Each row sets up its own board and folder, runs the loader to its failure and compares the fault
// in the file with the row and with the console output. The exit code is only expected, not
// asserted, so the document is examined even when the code is wrong.
TEST_P(ResultOfAFailedRun, NamesTheFaultAsTheConsoleShowedIt) {
  const FailedRun& row = GetParam();
  Bench bench(row.program, row.boardOptions);
  if (row.withProgram) bench.run.WriteProgram("DEMO", PROGRAM);
  std::vector<std::string> arguments = row.arguments;
  arguments.push_back("--result=result.json");
  const ProgramResult result = row.keyAfter
                                   ? bench.run.RunPressingAKeyAfter(*row.keyAfter, arguments)
                                   : bench.run.Run(arguments);
  EXPECT_EQ(result.exitCode, 2) << result.standardOutput;

  const json document = ReadResult(bench.Result());
  EXPECT_EQ(document["outcome"], row.outcome);
  // The whole fault object is compared, so a further key in it would fail. An empty message, as in
  // the NoConnection row, is found in any output, so for that row the console check below adds
  // nothing to this one.
  EXPECT_EQ(document["fault"], (json{{"kind", row.kind}, {"message", row.message}}));
  // The message is what the console showed.
  EXPECT_NE(result.standardOutput.find(row.message), std::string::npos) << result.standardOutput;
  EXPECT_EQ(document["download_seconds"], nullptr);
}

// The text for -Ms. With -Mf the same fault has line breaks after the colon and advice at its end,
// so that row spells out its own message.
const std::string ECHO_ERROR = "ERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0x80";

// The values are given by position, so a row that sets withProgram must also write std::nullopt
// for keyAfter. NoConnection and TimedOut use the same board that never becomes ready: a key ends
// the first wait after a second, --timeout=1 the second. The outcome is spelled "timed-out" but
// the kind "timed_out". In BadPort the closing 2 is errno ENOENT, the same error as the text
// before it.
INSTANTIATE_TEST_SUITE_P(
    EachFault, ResultOfAFailedRun,
    ::testing::Values(
        FailedRun{"EchoMismatch",
                  VOSKRAM_PATH,
                  {"DEMO", "-Ms"},
                  {"--corrupt-echo", "1:5"},
                  "failed",
                  "echo_mismatch",
                  ECHO_ERROR},
        FailedRun{"EchoMismatchInFastMode",
                  VOSKRAM_PATH,
                  {"DEMO", "-Mf"},
                  {"--corrupt-echo", "1:5"},
                  "failed",
                  "echo_mismatch",
                  "ERROR AT RECEIVED ECHO: \n\nTRANSMITTED DATA:0x00 RECEIVED DATA:0x80\n\n"
                  "Please Try Again With Security Option: \"VOSKRAM <NAME> -Ms\""},
        FailedRun{"WrongChecksum",
                  VOSKRAM_PATH,
                  {"DEMO", "-Ms"},
                  {"--wrong-checksum", "1"},
                  "failed",
                  "wrong_checksum",
                  "TARGET COMMUNICATION CHECKSUM ERROR"},
        // The flash loader's start command after it fails too: the first
        // fault is the one reported.
        FailedRun{"RefusedName",
                  PRAXWEN_PATH,
                  {"DEMO"},
                  {"--stored-program", "DEMO"},
                  "failed",
                  "refused",
                  "Filename DEMO Already Exists On Target"},
        FailedRun{"FlashFull",
                  PRAXWEN_PATH,
                  {"DEMO"},
                  {"--flash-capacity", "4"},
                  "failed",
                  "refused",
                  "Target Flash Memory Full"},
        FailedRun{"Silence",
                  VOSKRAM_PATH,
                  {"DEMO", "-Ms"},
                  {"--silent-from", "10"},
                  "failed",
                  "silence",
                  "ERROR: NO ANSWER FROM TARGET"},
        FailedRun{"SilenceInFastMode",
                  VOSKRAM_PATH,
                  {"DEMO", "-Mf"},
                  {"--silent-from", "10"},
                  "failed",
                  "silence",
                  "ERROR AT RECEIVED ECHO: \n\nTRANSMITTED DATA:0x33 RECEIVED DATA:NONE\n\n"
                  "Please Try Again With Security Option: \"VOSKRAM <NAME> -Ms\""},
        FailedRun{"NoConnection",
                  VOSKRAM_PATH,
                  {"DEMO"},
                  {"--cts-never-ready"},
                  "failed",
                  "no_connection",
                  "",
                  1000ms},
        FailedRun{"TimedOut",
                  PRAXWEN_PATH,
                  {"DEMO", "--timeout=1"},
                  {"--cts-never-ready"},
                  "timed-out",
                  "timed_out",
                  "Timed Out After 1.0 Seconds Waiting For CTS From The Board"},
        FailedRun{"MissingLaneFile",
                  VOSKRAM_PATH,
                  {"DEMO"},
                  {},
                  "failed",
                  "lane_files",
                  "Can't Open File DEMO.X0",
                  std::nullopt,
                  false},
        FailedRun{"NameWithExtension",
                  PRAXWEN_PATH,
                  {"DEMO.X0"},
                  {},
                  "failed",
                  "program_name",
                  "Filename Extension Is Not Allowed"},
        FailedRun{"BadPort",
                  VOSKRAM_PATH,
                  {"DEMO", "--port=/nonexistent/ttyUSB9"},
                  {},
                  "failed",
                  "port",
                  "/nonexistent/ttyUSB9: No such file or directory\n\n"
                  "Open Of /nonexistent/ttyUSB9 Failed: 2"}),
    [](const auto& info) { return info.param.name; });

// The message holds a port number that changes from run to run, so it is checked in pieces and
// then looked for whole in the console output. The 17 depends on the size of PROGRAM's record:
// with another payload the start block would begin at another byte.
TEST(ResultFile, OfAHangUpNamesItAndKeepsWhatTheBoardHadAccepted) {
  // The board hangs up at the start block's first byte: the data block was
  // accepted.
  Bench bench(VOSKRAM_PATH, {"--disconnect-at", "17"});
  bench.run.WriteProgram("DEMO", PROGRAM);
  const ProgramResult result = bench.run.Run({"DEMO", "-Ms", "--result=result.json"});
  EXPECT_EQ(result.exitCode, 2);
  const json document = ReadResult(bench.Result());
  EXPECT_EQ(document["outcome"], "failed");
  EXPECT_EQ(document["fault"]["kind"], "hangup");
  const std::string message = document["fault"]["message"];
  EXPECT_TRUE(message.starts_with("RFC 2217 server 127.0.0.1:")) << message;
  EXPECT_NE(message.find(" closed the connection\n\nReceiveWait(): Communiction Error: "),
            std::string::npos)
      << message;
  EXPECT_NE(result.standardOutput.find(message), std::string::npos);
  // The accepted data block counts in full, two words of four bytes, while the start address stays
  // null because its block was never accepted.
  EXPECT_EQ(document["bytes_loaded"], 8);
  EXPECT_EQ(document["start_address"], nullptr);
  EXPECT_EQ(document["sync_attempts"], 1);
  EXPECT_EQ(document["connection_seconds"], "<seconds>");
}

// SignalWhenShown sends the signal once the given text appears in the output and records that in
// signalled, which therefore has to outlive the run. Without that check a run that ended for
// another reason could be taken for an interrupted one.
TEST(ResultFile, OfSigtermDuringTheDownloadSaysInterrupted) {
  Bench bench(VOSKRAM_PATH, {"--pace"});
  bench.run.WriteProgram("DEMO", TwentyRecords());
  bool signalled = false;
  const ProgramResult result =
      bench.run.RunAs({.arguments = {"DEMO", "-Ms", "--result=result.json"},
                       .onOutput = SignalWhenShown("Writing Target Address", SIGTERM, signalled)});
  ASSERT_TRUE(signalled);
  // No signal ended the process: the loader handled SIGTERM and exited by itself, which gave it
  // the chance to write the result.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 2);
  const json document = ReadResult(bench.Result());
  EXPECT_EQ(document["outcome"], "interrupted");
  EXPECT_EQ(document["fault"], (json{{"kind", "interrupted"}, {"message", ""}}));
  EXPECT_EQ(document["name"], "DEMO");
  // Twenty records of 12 bytes are 240 in all; fewer shows that the signal came before the
  // download was complete.
  EXPECT_LT(document["bytes_loaded"].get<int>(), 20 * 12);
  EXPECT_EQ(document["start_address"], nullptr);
  ExpectLineLeftSane(bench.board.WaitForReports(1).at(0));
}

// The "*" appears while the loader waits for CTS, so the signal arrives before any synchronising.
// That is why the attempts are 0 and the connection time is null, unlike the hang-up test, where
// both are set.
TEST(ResultFile, OfSigtermDuringTheCtsWaitSaysInterrupted) {
  Bench bench(PRAXWEN_PATH, {"--cts-never-ready"});
  bench.run.WriteProgram("DEMO", PROGRAM);
  bool signalled = false;
  const ProgramResult result =
      bench.run.RunAs({.arguments = {"DEMO", "--result=result.json"},
                       .onOutput = SignalWhenShown("*", SIGTERM, signalled)});
  ASSERT_TRUE(signalled);
  EXPECT_EQ(result.exitCode, 2);
  const json document = ReadResult(bench.Result());
  EXPECT_EQ(document["outcome"], "interrupted");
  EXPECT_EQ(document["sync_attempts"], 0);
  EXPECT_EQ(document["connection_seconds"], nullptr);
}

// With standard input closed no name can be read at the prompt either. The empty name gives the
// lane file ".X0", and the fault's kind is "program_name", not the "lane_files" of a named program
// whose file is missing. The name itself is null, not an empty string.
TEST(ResultFile, OfARunWithNoNameAtAllSaysTheNameIsMissing) {
  Bench bench(VOSKRAM_PATH);
  const ProgramResult result =
      bench.run.RunAs({.arguments = {"--result=result.json"}, .closedStream = 0});
  EXPECT_EQ(result.exitCode, 2);
  const json document = ReadResult(bench.Result());
  EXPECT_EQ(document["outcome"], "failed");
  EXPECT_EQ(document["fault"],
            (json{{"kind", "program_name"}, {"message", "Can't Open File .X0"}}));
  EXPECT_EQ(document["name"], nullptr);
}

// A result that cannot be written is one line, and a load that went well
// ends with exit code 2 all the same; the file named is left as it was.
TEST(ResultFile, ThatCannotBeWrittenTurnsSuccessIntoExitCodeTwo) {
  struct Unwritable {
    const char* name;
    const char* path;
    // The reason as it stands after the path and a colon in the console line.
    std::string why;
  };
  for (const Unwritable& target :
       {Unwritable{"MissingFolder", "no-such-folder/result.json", "No such file or directory"},
        Unwritable{"ALaneFile", "DEMO.X1", "it is this run's lane file DEMO.X1"},
        Unwritable{"TheTranscript", "wire.txt", "it is this run's wire transcript"},
        Unwritable{"AFolder", ".", "not a regular file"}}) {
    SCOPED_TRACE(target.name);
    // A new board and folder for each target, so no file from one case can affect the next.
    Bench bench(VOSKRAM_PATH);
    bench.run.WriteProgram("DEMO", PROGRAM);
    const std::filesystem::path named = bench.run.Directory() / target.path;
    // Only a regular file has contents to keep. The missing folder's path and "." give an empty
    // string here and are passed over by the same test at the end of the loop.
    const std::string before = std::filesystem::is_regular_file(named) ? ReadFile(named) : "";
    const ProgramResult result =
        bench.run.RunAs({.arguments = {"DEMO", "-Mf", std::string("--result=") + target.path},
                         .environment = {{"C6X_TRACE", "wire.txt"}}});

    // For the folder case this gives "No Result File: cannot write .: not a regular file". The
    // leading line break is part of the match, so the message has to begin a line of its own.
    const std::string line =
        std::string("\nNo Result File: cannot write ") + target.path + ": " + target.why;
    EXPECT_NE(result.standardOutput.find(line), std::string::npos) << result.standardOutput;
    EXPECT_TRUE(result.standardOutput.ends_with("\n")) << result.standardOutput;
    // The download time shows that the load itself went through, so the exit code 2 comes from the
    // result alone.
    EXPECT_NE(result.standardOutput.find("Download Time = "), std::string::npos);
    EXPECT_EQ(result.exitCode, 2);
    // The transcript is left out because the run writes it through C6X_TRACE, so its contents
    // change anyway. That leaves DEMO.X1, which must still hold the lane text written before the
    // run.
    if (std::filesystem::is_regular_file(named) && std::string(target.name) != "TheTranscript") {
      EXPECT_EQ(ReadFile(named), before);
    }
  }
}

}  // namespace
