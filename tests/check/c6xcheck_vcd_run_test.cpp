// `c6xcheck vcd` as a process: a transcript becomes its file, silently,
// with exit code 0; whatever keeps it from being written is one line and
// exit code 2, and leaves the files as they were.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace {

// Puts the subcommand in front of the arguments. No working directory is given, so the tests pass
// full paths.
ProgramResult RunVcd(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"vcd"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunProgram({.program = C6XCHECK_PATH, .arguments = all});
}

// The first two tests rest on this recording: the time of its first byte and its number of lines
// are written out below, and another recording needs other figures.
const std::string GOLDEN = std::string(WIRE_GOLDEN_DIR) + "/ram-fast-good.trace";

// Bare names in a set, so that two looks at a folder compare equal whatever order the directory is
// read in.
std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(C6xcheckVcdRun, WritesTheFileAtTheTimeStepAsked) {
  ScratchDirectory scratch;
  const std::string out = (scratch.Path() / "out.vcd").string();
  scratch.WriteFile("out.vcd",
                    "an older file, longer than the new one: " + std::string(1 << 20, '.'));
  // The same moment is counted in steps: 52236 us is #52236 at 1us and 52236 * 1000 = #52236000 at
  // 1ns. The newlines around the mark make it match as a whole line, not as the start of a longer
  // number.
  const struct {
    const char* option;  // empty: none
    const char* step;
    const char* firstByte;  // the start bit of the first byte sent, 0x0F at 52236 us
  } cases[] = {{"", "1us", "\n#52236\n0h\n"},
               {"1us", "1us", "\n#52236\n0h\n"},
               {"1ns", "1ns", "\n#52236000\n0h\n"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.step);
    std::vector<std::string> arguments{GOLDEN, out};
    // The case with an empty option passes no --timescale at all and so checks that the default
    // step is 1us.
    if (*each.option != '\0') arguments.insert(arguments.end(), {"--timescale", each.option});
    const ProgramResult result = RunVcd(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
    EXPECT_EQ(result.standardOutput, "");
    const std::string file = scratch.ReadFile("out.vcd");
    EXPECT_TRUE(file.starts_with("$date 2026-12-22T11:16:44.147395Z $end\n")) << file.substr(0, 80);
    EXPECT_NE(file.find(std::string("$timescale ") + each.step + " $end\n"), std::string::npos);
    EXPECT_NE(file.find(each.firstByte), std::string::npos);
    EXPECT_EQ(file.find("older file"), std::string::npos) << "the older file's text is left in it";
  }
}

// The file is drawn beside the old one and takes its place when the drawing
// ends: a line that is no event, however late, leaves the old file and no
// other behind; a line that cannot be drawn leaves what was drawn up to it.
TEST(C6xcheckVcdRun, ReplacesTheOldFileOnlyWhenTheDrawingEnds) {
  std::ifstream golden(GOLDEN, std::ios::binary);
  const std::string recorded{std::istreambuf_iterator<char>(golden), {}};
  const std::size_t lines = 67;  // the golden transcript's
  // Bytes at a rate too fast for the time step.
  const std::string undrawable = "99999999 state rate=1000000\n99999999 tx 00\n";
  // In the last case the run reads on past the line it cannot draw: the later hello is the line it
  // names, and the old file is kept.
  const struct {
    const char* what;
    std::string appended;
    std::size_t line;  // the line the run names
    bool oldKept;
  } cases[] = {
      {"a line that is no event at the end", "hello\n", lines + 1, true},
      {"a line that cannot be drawn", undrawable, lines + 2, false},
      {"a line that is no event after one that cannot be drawn", undrawable + "hello\n", lines + 3,
       true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    ScratchDirectory scratch;
    const auto input = scratch.WriteFile("in.trace", recorded + each.appended);
    const auto out = scratch.WriteFile("out.vcd", "the old drawing\n");
    // A second name for the old file's data. Writing into out.vcd in place would change the text
    // seen through this name too, while a new file that takes over the name leaves it alone.
    std::filesystem::create_hard_link(out, scratch.Path() / "hard-link.vcd");
    // No --timescale is given, so the step is 1us, and at rate=1000000 a single bit lasts just
    // that one step.
    const ProgramResult result = RunVcd({input.string(), out.string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.standardOutput.starts_with("c6xcheck vcd: " + input.string() + " line " +
                                                  std::to_string(each.line) + ": "))
        << result.standardOutput;
    // What was drawn before the line stays in the old file's place.
    EXPECT_EQ(scratch.ReadFile("out.vcd") == "the old drawing\n", each.oldKept);
    EXPECT_EQ(scratch.ReadFile("hard-link.vcd"), "the old drawing\n");
    // The exact set of names shows that no half-drawn file is left under another name.
    EXPECT_EQ(Names(scratch.Path()),
              (std::set<std::string>{"hard-link.vcd", "in.trace", "out.vcd"}));
  }
}

TEST(C6xcheckVcdRun, WhatKeepsTheFileFromBeingWrittenIsOneLine) {
  ScratchDirectory scratch;
  // A valid transcript with a header and one event, so that in the cases using it only the output
  // path can be at fault.
  const auto input = scratch.WriteFile("in.trace",
                                       "c6x-transcript 1 side=host program=p "
                                       "version=v device=d started=s\n0 open \"d\"\n");
  const auto notATranscript = scratch.WriteFile(
      "bad.trace", "c6x-transcript 1 side=host program=p version=v device=d started=s\nhello\n");
  const auto noRate =
      scratch.WriteFile("norate.trace",
                        "c6x-transcript 1 side=host program=p version=v device=d started=s\n"
                        "0 open \"d\"\n5 tx 0F 0F\n");
  const auto kept = scratch.WriteFile("kept.vcd", "kept");
  // Another path to the transcript: the output must be recognised as the input by the file it
  // leads to, not by comparing the paths.
  std::filesystem::create_symlink(input, scratch.Path() / "link.trace");
  const std::string dir = scratch.Path().string();

  // A line ending in a newline is the whole output expected. The one for bad.trace stops after the
  // line number, which leaves the wording of the reason open.
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{dir + "/missing.trace", kept.string()},
       "c6xcheck vcd: cannot read " + dir +
           "/missing.trace (missing, unreadable or no regular file)\n"},
      {{dir, kept.string()},
       "c6xcheck vcd: cannot read " + dir + " (missing, unreadable or no regular file)\n"},
      {{notATranscript.string(), kept.string()},
       "c6xcheck vcd: " + notATranscript.string() + " line 2: "},
      {{noRate.string(), dir + "/norate.vcd"},
       "c6xcheck vcd: " + noRate.string() +
           " line 3: bytes on the line before any rate was set (no state rate=N above them)\n"},
      {{input.string(), dir + "/no-folder/out.vcd"},
       "c6xcheck vcd: cannot write " + dir + "/no-folder/out.vcd: No such file or directory\n"},
      {{input.string(), dir}, "c6xcheck vcd: cannot write " + dir + ": not a regular file\n"},
      {{input.string(), input.string()},
       "c6xcheck vcd: cannot write " + input.string() + ": it is the transcript read\n"},
      {{input.string(), dir + "/link.trace"},
       "c6xcheck vcd: cannot write " + dir + "/link.trace: it is the transcript read\n"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.arguments.at(0) + " " + each.arguments.at(1));
    const ProgramResult result = RunVcd(each.arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.standardOutput.starts_with(each.line)) << result.standardOutput;
    // The first newline must be the last character, so there is one line only. Empty output would
    // give npos on both sides, but the prefix check above already fails it.
    EXPECT_EQ(result.standardOutput.find('\n'), result.standardOutput.size() - 1)
        << result.standardOutput;
  }
  EXPECT_EQ(scratch.ReadFile("kept.vcd"), "kept");
  // This file was named as the output twice, by its own path and through the link, so its text
  // shows that neither run wrote to it.
  EXPECT_EQ(scratch.ReadFile("in.trace"),
            "c6x-transcript 1 side=host program=p version=v device=d started=s\n0 open \"d\"\n");

  // A faulty command line is c6xcheck's usual complaint.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{input.string()},
        std::vector<std::string>{input.string(), kept.string(), "--timescale", "5us"}}) {
    // One command line lacks the output path, the other asks for a step of 5us. Both complaints go
    // to standard error and leave standard output empty, unlike the messages above.
    const ProgramResult result = RunVcd(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find("Run with --help for more information."),
              std::string::npos);
  }
  EXPECT_EQ(scratch.ReadFile("kept.vcd"), "kept");
}

// Ctrl-C during a drawing takes its new file away and leaves the old VCD.
// The drawing is stopped once its new file is there and asked to end while
// it stands still, so that the request comes while it draws.
TEST(C6xcheckVcdRun, AnInterruptedDrawingLeavesTheOldFileAndNoOther) {
  ScratchDirectory scratch;
  std::string text =
      "c6x-transcript 1 side=host program=p version=v device=d started=s\n0 open \"d\"\n"
      "0 state rate=115200 bits=8 parity=none stop=1\n";
  // Half a million bytes give a drawing long enough to be caught midway. They start 100 us apart,
  // and at 115200 baud a byte of 10 bits takes about 87 us, so each ends before the next begins.
  for (int line = 0; line < 500'000; ++line) text += std::to_string(100 + line * 100) + " tx 55\n";
  const std::string trace = scratch.WriteFile("long.trace", text).string();
  const std::string out = scratch.WriteFile("out.vcd", "the old drawing").string();
  // Taken before the child starts, so that a further name can only come from its drawing.
  const std::set<std::string> before = Names(scratch.Path());

  // Carries the child's standard output. The parent closes its own write end after the fork, as
  // the read below could not meet the end of the stream while that end is open.
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // If the program cannot be started, _exit ends the child at once with 127, so that it does not
  // run on as a second copy of the test program.
  if (child == 0) {
    ::dup2(output[1], 1);
    ::execl(C6XCHECK_PATH, C6XCHECK_PATH, "vcd", trace.c_str(), out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  // Bounds the wait for the new file, in case the child fails before making one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Names(scratch.Path()) == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(child, SIGSTOP);
  int status = 0;
  // WUNTRACED makes the wait return for a stopped child as well as for one that has ended; the
  // status tells which.
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  // A stopped child is not enough: the drawing may have finished since the loop saw the new name,
  // and then the folder holds no more names than before.
  const bool drawing = WIFSTOPPED(status) && Names(scratch.Path()).size() > before.size();
  // SIGINT stays pending while the child is stopped and reaches it when SIGCONT lets it run, so
  // the request is already there when the drawing resumes.
  if (drawing) {
    ::kill(child, SIGINT);
    ::kill(child, SIGCONT);
    // Waits for the end this time and replaces the stop status with the exit status checked below.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  std::string said;
  char piece[256];
  for (ssize_t got; (got = ::read(output[0], piece, sizeof piece)) > 0;) said.append(piece, got);
  ::close(output[0]);
  if (!drawing) GTEST_SKIP() << "the drawing ended before it could be stopped";
  // The child must catch the signal and exit by itself. Had SIGINT killed it, there would be no
  // exit code to compare.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(said, "c6xcheck vcd: interrupted: " + out + " left as it was\n");
  EXPECT_EQ(scratch.ReadFile("out.vcd"), "the old drawing");
  EXPECT_EQ(Names(scratch.Path()), before);
}

}  // namespace
