// `c6xcheck wire` as a process: its exit codes (0 went well, 1 a fault, 2
// no transcript or a faulty command line), the message that names the
// faulty line, and the JSON document.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "check/wire/wire_decode.h"
#include "check/wire/wire_report_output.h"
#include "tests/support/lane_texts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "transcript/transcript_reader.h"
#include "transcript/transcript_text.h"

namespace {

// A limit on the address space (ulimit -v) is meaningless under the address
// sanitizer, which reserves terabytes of it for itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_LIMITS_WORK = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool MEMORY_LIMITS_WORK = false;
#else
constexpr bool MEMORY_LIMITS_WORK = true;
#endif
#else
constexpr bool MEMORY_LIMITS_WORK = true;
#endif

// c6xcheck with these arguments in an address space of at most kibibytes.
ProgramResult RunLimited(std::size_t kibibytes, const std::vector<std::string>& arguments) {
  std::vector<std::string> all{
      "-c", "ulimit -v " + std::to_string(kibibytes) + " && exec \"$0\" \"$@\"", C6XCHECK_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunProgram({.program = "/bin/sh", .arguments = all});
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The line of the text that starts with prefix, or "".
std::string LineStartingWith(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(prefix)) return line;
  return "";
}

const std::string HEADER = "c6x-transcript 1 side=host program=p version=v device=d started=s\n";

// A transcript whose one write is the longest line read: it takes some
// three times its 1 MiB of text to read, and the decoder holds no more than
// a line, so only such a line can run it out of memory.
std::string LongWrite() {
  std::string text = HEADER + "0 open \"d\"\n";
  const std::string head = "5 tx";
  text += head;
  for (std::size_t byte = 0; byte < (transcript::MAX_LINE_BYTES - head.size()) / 3; ++byte)
    text += " 55";
  return text + "\n";
}

// An address space that starts c6xcheck and leaves less than LongWrite takes.
constexpr std::size_t TOO_LITTLE_KIBIBYTES = 8 << 10;

ProgramResult RunWire(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"wire"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunProgram({.program = C6XCHECK_PATH, .arguments = all});
}

std::string Golden(const std::string& name) { return std::string(WIRE_GOLDEN_DIR) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(C6xcheckWireRun, ExitCodeSaysWentWellFaultOrNoTranscript) {
  ScratchDirectory scratch;
  const auto notATranscript = scratch.WriteFile(
      "x.trace",
      "c6x-transcript 1 side=host program=p version=v device=d started=s\n0 open \"d\"\nhello\n");

  ProgramResult result = RunWire({Golden("flash-good.trace")});
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("\nNo fault: the exchange went well.\n"), std::string::npos);

  result = RunWire({Golden("ram-silence.trace")});
  EXPECT_EQ(result.exitCode, 1) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("First fault at"), std::string::npos);

  result = RunWire({notATranscript.string()});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(
      result.standardOutput.rfind("c6xcheck wire: " + notATranscript.string() + " line 3: ", 0), 0u)
      << result.standardOutput;

  result = RunWire({(scratch.Path() / "missing.trace").string()});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.standardOutput.find("cannot read"), std::string::npos);

  result = RunWire({scratch.Path().string()});  // a folder
  EXPECT_EQ(result.exitCode, 2);

  result = RunWire({});
  EXPECT_EQ(result.exitCode, 2);
}

// Read from the file, written as it goes, the recorded runs decode to their
// golden texts, as the decoder gives them in the tests of its own.
TEST(C6xcheckWireRun, RecordedRunsDecodeFromTheirFilesToTheirGoldenTexts) {
  const struct {
    const char* name;
    int exitCode;
  } runs[] = {{"flash-good", 0},       {"ram-save-good", 0},     {"ram-fast-good", 0},
              {"flash-echo-error", 1}, {"flash-name-exists", 1}, {"ram-silence", 1}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const ProgramResult result = RunWire({Golden(std::string(run.name) + ".trace")});
    EXPECT_EQ(result.exitCode, run.exitCode);
    EXPECT_EQ(result.standardOutput, ReadFile(Golden(std::string(run.name) + ".txt")));
  }
  const ProgramResult json = RunWire({Golden("ram-fast-good.trace"), "--json"});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.standardOutput, ReadFile(Golden("ram-fast-good.json")));
}

// The decoder reading the file and writing as it goes says what it says
// with the whole transcript in memory: for a run cut short after each of
// its lines (the fault at the end, in the last command), with a changed
// echo early on (a fault among the commands) and with the line dropped
// after that (the later fault of the line's failure loses).
TEST(C6xcheckWireRun, WritingAsItReadsSaysWhatTheWholeTranscriptSays) {
  std::vector<std::string> texts;
  for (const char* name : {"flash-good.trace", "ram-fast-good.board.trace"}) {
    const std::string whole = ReadFile(Golden(name));
    for (std::size_t end = whole.find('\n'); end != std::string::npos;
         end = whole.find('\n', end + 1))
      texts.push_back(whole.substr(0, end + 1));
  }
  std::string changed = ReadFile(Golden("flash-good.trace"));
  const std::size_t echo = changed.find(" rx 44\n");
  ASSERT_NE(echo, std::string::npos);
  changed.replace(echo, 7, " rx 45\n");
  texts.push_back(changed);
  const std::size_t exit = changed.find(" exit 0\n");
  ASSERT_NE(exit, std::string::npos);
  const std::size_t exitLine = changed.rfind('\n', exit) + 1;
  texts.push_back(changed.substr(0, exitLine) + changed.substr(exitLine, exit - exitLine) +
                  " hangup\n");

  const ScratchDirectory scratch;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(text.rfind('\n', text.size() - 2) + 1));
    const auto path = scratch.WriteFile("t.trace", text);
    const check::WireReport report =
        check::DecodeWire(std::get<transcript::Transcript>(transcript::ParseTranscript(text)));
    const ProgramResult written = RunWire({path.string()});
    EXPECT_EQ(written.standardOutput, check::WireReportText(report));
    EXPECT_EQ(written.exitCode, check::ExitCode(report));
    EXPECT_EQ(RunWire({path.string(), "--json"}).standardOutput, check::WireReportJson(report));
  }
}

// A long save-mode load: the data block of a recorded RAM run over and
// over, each after the one before. Returns the blocks written.
std::size_t WriteLongLoad(const std::filesystem::path& path, std::size_t blocks) {
  std::istringstream recorded(ReadFile(Golden("ram-save-good.trace")));
  std::vector<std::pair<std::int64_t, std::string>> events;
  std::string line;
  std::getline(recorded, line);
  std::ofstream out(path, std::ios::binary);
  out << line << "\n";
  while (std::getline(recorded, line)) {
    const std::size_t space = line.find(' ');
    events.emplace_back(std::stoll(line.substr(0, space)), line.substr(space));
  }
  const auto at = [&](const std::string& rest, std::size_t from) {
    std::size_t index = from;
    while (!events.at(index).second.starts_with(rest)) ++index;
    return index;
  };
  const std::size_t blockStart = at(" console \"\\rWriting Target Address", 0);
  const std::size_t blockEnd = at(" tx 05", blockStart);
  const std::int64_t span = events[blockEnd].first - events[blockStart].first;
  const auto write = [&](std::size_t from, std::size_t to, std::int64_t shift) {
    for (std::size_t index = from; index < to; ++index)
      out << events[index].first + shift << events[index].second << "\n";
  };
  write(0, blockStart, 0);
  for (std::size_t block = 0; block < blocks; ++block)
    write(blockStart, blockEnd, static_cast<std::int64_t>(block) * span);
  write(blockEnd, events.size(), static_cast<std::int64_t>(blocks - 1) * span);
  return blocks;
}

// The decoder holds a few events at a time, never the transcript: 4 MB of
// a long load (some 200000 events) decode in a few MiB, where holding them
// took more than 50.
TEST(C6xcheckWireRun, ALongLoadDecodesInMemoryThatDoesNotGrowWithIt) {
  if (!MEMORY_LIMITS_WORK) GTEST_SKIP() << "the address sanitizer's own memory hides the bound";
  const ScratchDirectory scratch;
  const std::filesystem::path path = scratch.Path() / "long.trace";
  const std::size_t blocks = WriteLongLoad(path, 8000);
  ASSERT_GT(std::filesystem::file_size(path), std::uintmax_t{4'000'000});
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    std::vector<std::string> arguments{"wire", path.string()};
    if (json) arguments.push_back("--json");
    const ProgramResult result = RunProgram(
        {.program = C6XCHECK_PATH, .arguments = arguments, .timeLimit = std::chrono::minutes(2)});
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput.substr(0, 2000);
    EXPECT_LT(result.peakResidentKib, 32 * 1024) << "peak resident KiB";
    if (json) {
      const auto document = nlohmann::json::parse(result.standardOutput);
      EXPECT_EQ(document["commands"].size(), blocks + 1);
      EXPECT_EQ(document["fault"], nullptr);
    } else {
      EXPECT_EQ(LineStartingWith(result.standardOutput, "  download: "),
                "  download: " + std::to_string(blocks + 1) + " command(s), " +
                    std::to_string(blocks * 16 + 6) + " bytes sent, " +
                    std::to_string(blocks * 17 + 7) + " bytes answered");
      EXPECT_NE(result.standardOutput.find("\nNo fault: the exchange went well.\n"),
                std::string::npos);
    }
  }
}

TEST(C6xcheckWireRun, JsonIsOneDocumentAlsoForAFileThatIsNoTranscript) {
  ProgramResult result = RunWire({Golden("flash-name-exists.trace"), "--json"});
  EXPECT_EQ(result.exitCode, 1);
  const auto json = nlohmann::json::parse(result.standardOutput);
  EXPECT_EQ(json["loader"], "flash");
  EXPECT_EQ(json["fault"]["kind"], "refused");
  EXPECT_EQ(json["fault"]["command"], 0);
  EXPECT_EQ(json["commands"][0]["name"], "T");

  ScratchDirectory scratch;
  const auto empty = scratch.WriteFile("empty.trace", "");
  result = RunWire({empty.string(), "--json"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(nlohmann::json::parse(result.standardOutput).contains("error"));
}

// Every input that goes past what c6xcheck wire takes ends in one line and
// exit code 2, or in a decoding that names the right fault; none aborts.
TEST(C6xcheckWireRun, InputsPastTheLimitsEndInOneLineNeverInAnAbort) {
  const ScratchDirectory scratch;
  const auto file = [&](const std::string& name, const std::string& text) {
    return scratch.WriteFile(name, text).string();
  };
  const std::string longWrite = LongWrite();
  const std::string sparse = (scratch.Path() / "sparse.trace").string();
  file("sparse.trace", HEADER);
  std::filesystem::resize_file(sparse, std::uintmax_t{5} << 30);

  const struct {
    const char* name;
    std::string path;
    std::size_t memoryKibibytes;  // 0: no limit
    int exitCode;
    std::string line;  // the first line, or the one that begins alike
  } cases[] = {
      {"a number that overflows", file("exit.trace", HEADER + "5 exit 999999999999999999999999\n"),
       0, 2,
       "c6xcheck wire: " + scratch.Path().string() + "/exit.trace line 2: exit takes one number"},
      {"a rate that overflows",
       file("rate.trace", HEADER + "5 state rate=18446744073709551617 bits=8\n"), 0, 2,
       "c6xcheck wire: " + scratch.Path().string() +
           "/rate.trace line 2: state: rate=18446744073709551617 is no number of 32 bits"},
      {"a time that runs back",
       file("back.trace", HEADER + "0 open \"d\"\n53000 rts 1\n1000 cts? 1 status=0x0010\n"), 0, 2,
       "c6xcheck wire: " + scratch.Path().string() +
           "/back.trace line 4: time 1000 is before 53000, the time of the event before"},
      {"a huge line",
       file("huge.trace", HEADER + "5 console \"" + std::string(16 << 20, 'x') + "\n"), 0, 2,
       "c6xcheck wire: " + scratch.Path().string() +
           "/huge.trace line 2: a line longer than 1 MiB"},
      {"a sparse file of 5 GiB, refused at its line without end", sparse, 256 << 10, 2,
       "c6xcheck wire: " + sparse + " line 2: a line longer than 1 MiB"},
      {"too little memory", file("long.trace", longWrite), TOO_LITTLE_KIBIBYTES, 2,
       "c6xcheck wire: cannot decode " + scratch.Path().string() +
           "/long.trace: not enough memory"},
      {"the line failing during the sync pairs",
       file("sync.trace", HEADER +
                              "0 open \"d\"\n10 rts 1\n20 rts 0\n30 cts? 1 status=0x0010\n"
                              "40 state rate=115200\n50 tx 7F\n60 tx 7F\n"
                              "50070 fail count? error=104\n50071 reason \"connection reset\"\n"
                              "50080 tx 7F\n50081 fail tx error=32\n50090 exit 2\n50100 close\n"),
       0, 1,
       "First fault at 0.050070 s (transcript line 9): the line failed: count? error=104 "
       "(connection reset)"},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    if (run.memoryKibibytes != 0 && !MEMORY_LIMITS_WORK) continue;
    const ProgramResult result = run.memoryKibibytes != 0
                                     ? RunLimited(run.memoryKibibytes, {"wire", run.path})
                                     : RunWire({run.path});
    EXPECT_EQ(result.exitCode, run.exitCode) << result.standardOutput << result.standardError;
    const std::string line = run.exitCode == 2
                                 ? FirstLine(result.standardOutput)
                                 : LineStartingWith(result.standardOutput, "First fault");
    EXPECT_EQ(line, run.line);
    if (run.exitCode == 2) {
      EXPECT_EQ(result.standardOutput, run.line + "\n");  // that line alone
    }
  }
}

TEST(C6xcheckWireRun, RunningOutOfMemoryIsOneJsonDocumentWithJson) {
  if (!MEMORY_LIMITS_WORK) GTEST_SKIP() << "no address-space limits under the address sanitizer";
  const ScratchDirectory scratch;
  const std::string longWrite = LongWrite();
  const auto path = scratch.WriteFile("long.trace", longWrite);
  const ProgramResult result = RunLimited(TOO_LITTLE_KIBIBYTES, {"wire", path.string(), "--json"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(nlohmann::json::parse(result.standardOutput)["error"],
            "c6xcheck wire: cannot decode " + path.string() + ": not enough memory");
}

// The lane check under a memory limit: its report, or the one line that
// says it could not be made; never an abort.
TEST(C6xcheckWireRun, TheLaneCheckOutOfMemoryNeverAborts) {
  if (!MEMORY_LIMITS_WORK) GTEST_SKIP() << "no address-space limits under the address sanitizer";
  const ScratchDirectory scratch;
  // The same one-word record 100,000 times over: each overlaps all the others.
  const std::array<std::string, 4> lanes = LaneTexts({{0x1000, {0x11223344}}}, std::nullopt);
  for (int lane = 0; lane < 4; ++lane) {
    const std::string record = lanes[lane].substr(0, lanes[lane].find('\n') + 1);
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += record;
    scratch.WriteFile("BIG.X" + std::to_string(lane), text);
  }
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    std::vector<std::string> arguments{"lanes", (scratch.Path() / "BIG").string()};
    if (json) arguments.push_back("--json");
    const ProgramResult result = RunLimited(64 << 10, arguments);
    ASSERT_TRUE(result.exitCode == 1 || result.exitCode == 2)
        << result.exitCode << result.standardError;
    if (result.exitCode != 2) continue;
    const std::string message =
        "c6xcheck lanes: cannot check " + (scratch.Path() / "BIG").string() + ": not enough memory";
    if (json) {
      EXPECT_EQ(nlohmann::json::parse(result.standardOutput)["error"], message);
    } else {
      EXPECT_EQ(result.standardOutput.substr(
                    result.standardOutput.rfind('\n', result.standardOutput.size() - 2) + 1),
                message + "\n");
    }
  }
}

}  // namespace
