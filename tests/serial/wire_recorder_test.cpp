/*
 * Runs a recorder over fake lines with scripted answers and compares the transcript it writes with
 * the events expected. A test gives the recorder a line and a file, opens it, makes calls and ends
 * it with an exit code; the line's answers must reach the test unchanged while the calls are
 * written down. The derived fakes each change one answer of a common base. Times vary between
 * runs, so the file is parsed and its times are zeroed before comparing; order, values and fold
 * counts remain. One test uses a file that cannot be written and checks the notice instead.
 */
#include "serial/wire_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <variant>

#include "platform/interrupt.h"
#include "tests/support/scratch_directory.h"
#include "transcript/transcript_text.h"

namespace {

using transcript::EventKind;

// A line that warns on a purge and fails its reads with a reason.
class FailingLine : public serial::LineDriver {
 public:
  bool Open(const std::string&) override { return true; }
  bool SetQueueSizes(std::size_t, std::size_t) override { return true; }
  bool Purge() override {
    // The warning arises inside the call, which still succeeds. The transcript must nevertheless
    // show the purge line first and its warning second.
    if (sink) sink("the server did not confirm the purge");
    return true;
  }
  bool SetTimeouts(const serial::LineTimeouts&) override { return true; }
  bool GetState(serial::LineSettings& settings) override {
    settings.baudRate = 9600;
    return true;
  }
  bool SetState(const serial::LineSettings&) override { return true; }
  bool SetRts(bool) override { return true; }
  bool GetModemStatus(std::uint32_t& status) override {
    // The answer never changes, so repeated looks are identical and can fold into one line. It
    // shows as "cts? 1 status=0x0010".
    status = serial::MODEM_STATUS_CTS;
    return true;
  }
  bool InputCount(std::size_t& count) override {
    count = 3;
    return true;
  }
  // Fails without touching the caller's byte. The recorder writes this as "fail rx" with the
  // number LastError gives, here 104.
  bool ReadByte(int&) override { return false; }
  bool WriteByte(std::uint8_t) override { return true; }
  int LastError() const override { return 104; }
  // Hands the reason over once and leaves an empty string behind, so a second call finds nothing.
  // A recorder that took the reason for itself without keeping it would rob its caller of it.
  std::string TakeFailureReason() override { return std::exchange(reason, ""); }
  void SetWarningSink(serial::LineWarningSink warningSink) override {
    sink = std::move(warningSink);
  }

 private:
  std::string reason = "connection reset by the server";
  serial::LineWarningSink sink;
};

// A transcript's events, each with its times (a fold's last too) set to 0,
// as lines.
std::vector<std::string> TimelessLines(const std::string& text) {
  const auto read = transcript::ParseTranscript(text);
  EXPECT_TRUE(std::holds_alternative<transcript::Transcript>(read));
  // The check above only notes the failure and goes on, since a fatal assertion cannot be used in
  // a function that returns a value. Without this return, std::get would throw on a text that did
  // not parse.
  if (!std::holds_alternative<transcript::Transcript>(read)) return {};
  std::vector<std::string> lines;
  for (const transcript::Event& event : std::get<transcript::Transcript>(read).events) {
    // Checked before the times are wiped: a fold must not end before it began.
    EXPECT_GE(event.EndMicros(), event.micros);
    transcript::Event timeless = event;
    timeless.micros = 0;
    // Zeroing this too is why each folded line below reads "last=0".
    timeless.lastMicros = 0;
    lines.push_back(transcript::FormatEvent(timeless));
  }
  return lines;
}

// Each call is checked twice, by what the caller gets back and by the line it leaves. The text
// given at construction comes out as a console event ahead of the open.
TEST(WireRecorder, PassesEverythingOnAndRecordsFailuresReasonsAndWarnings) {
  const ScratchDirectory scratch;
  std::vector<std::string> warnings;
  {
    serial::WireRecorder recorder(
        std::make_unique<FailingLine>(),
        std::make_unique<transcript::TranscriptFile>(scratch.Path() / "t"), {"praxwen", "V 3.0"},
        "banner\n", nullptr);
    // The test's own sink must still hear the warning although the recorder also writes it down;
    // warnings is declared outside the block so that it outlives the recorder.
    recorder.SetWarningSink([&](const std::string& warning) { warnings.push_back(warning); });
    ASSERT_TRUE(recorder.Open("rfc2217://127.0.0.1:1"));
    EXPECT_TRUE(recorder.Purge());
    std::uint32_t status = 0;
    EXPECT_TRUE(recorder.GetModemStatus(status));
    EXPECT_EQ(status, serial::MODEM_STATUS_CTS);
    int byte = 0;
    EXPECT_FALSE(recorder.ReadByte(byte));
    EXPECT_EQ(recorder.LastError(), 104);
    EXPECT_EQ(recorder.TakeFailureReason(), "connection reset by the server");
    // The reason is spent by now. This empty answer adds no second reason line to the transcript.
    EXPECT_EQ(recorder.TakeFailureReason(), "");
    recorder.End(2);
    // End has already written the exit and close lines, so this text must leave no trace.
    recorder.RecordConsole("after the end: not recorded");
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"the server did not confirm the purge"});
  EXPECT_EQ(TimelessLines(scratch.ReadFile("t")),
            (std::vector<std::string>{
                "0 console \"banner\\n\"",
                "0 open \"rfc2217://127.0.0.1:1\"",
                "0 purge",
                "0 warning \"the server did not confirm the purge\"",
                "0 cts? 1 status=0x0010",
                "0 fail rx error=104",
                "0 reason \"connection reset by the server\"",
                "0 exit 2",
                "0 close",
            }));
}

// A long wait: its looks, and the progress printed while it lasts, cost a
// line each, not a line a look.
TEST(WireRecorder, RepeatedLooksFoldIntoOneLineWithTheirCountAndTheTimeOfTheLast) {
  const ScratchDirectory scratch;
  {
    serial::WireRecorder recorder(
        std::make_unique<FailingLine>(),
        std::make_unique<transcript::TranscriptFile>(scratch.Path() / "t"), {"praxwen", "V 3.0"},
        "", nullptr);
    ASSERT_TRUE(recorder.Open("COM1"));
    for (int i = 0; i < 1000; ++i) {
      std::uint32_t status = 0;
      EXPECT_TRUE(recorder.GetModemStatus(status));
      EXPECT_EQ(recorder.CtsActivationReports(), 0U);
      // True at i = 99, 199 and so on to 999, so "*" is printed 10 times, which gives the fold
      // times=10. The two kinds of look alternate with each other and with this text, yet each
      // kind keeps a single line, placed in the order the kinds first appeared.
      if (i % 100 == 99) recorder.RecordConsole("*");
    }
    std::size_t count = 0;
    EXPECT_TRUE(recorder.InputCount(count));
    EXPECT_TRUE(recorder.InputCount(count));
    // A byte sent ends the fold: the two counts before it become "times=2", and the one after it
    // starts a line of its own. A look made once carries neither times nor last.
    EXPECT_TRUE(recorder.WriteByte(0x7F));
    EXPECT_TRUE(recorder.InputCount(count));
    recorder.End(0);
  }
  EXPECT_EQ(TimelessLines(scratch.ReadFile("t")), (std::vector<std::string>{
                                                      "0 open \"COM1\"",
                                                      "0 cts? 1 status=0x0010 times=1000 last=0",
                                                      "0 cts-reports? 0 times=1000 last=0",
                                                      "0 console \"*\" times=10 last=0",
                                                      "0 count? 3 times=2 last=0",
                                                      "0 tx 7F",
                                                      "0 count? 3",
                                                      "0 exit 0",
                                                      "0 close",
                                                  }));
}

// The line must go on working when its transcript cannot be kept: each write still succeeds, and
// 20000 of them plus the end bring one notice, not one per attempt.
TEST(WireRecorder, AFileThatFailsIsNoticedOnceAndCostsTheLineNothing) {
  std::vector<std::string> notices;
  serial::WireRecorder recorder(
      std::make_unique<FailingLine>(), std::make_unique<transcript::TranscriptFile>("/dev/full"),
      {"voskram", "V 3.0"}, "", [&](const std::string& why) { notices.push_back(why); });
  ASSERT_TRUE(recorder.Open("COM1"));
  // Enough to fill the buffer more than once.
  for (int i = 0; i < 20000; ++i) EXPECT_TRUE(recorder.WriteByte(0x55));
  recorder.End(0);
  // Fatal on purpose, as the next line reads the first element.
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_EQ(notices[0], "cannot write /dev/full: not a regular file");
}

// The line's count of bytes dropped for want of room in its queue.
class OverrunningLine final : public FailingLine {
 public:
  explicit OverrunningLine(const std::uint64_t& dropped) : dropped(dropped) {}
  std::uint64_t InputOverrunBytes() const override { return dropped; }

 private:
  // A reference, so the test can raise the total between calls without reaching into the line the
  // recorder owns. The variable must outlive the recorder.
  const std::uint64_t& dropped;
};

// The first bytes dropped show after the call that dropped them; more within
// 10 s wait, and what is left comes before the exit.
TEST(WireRecorder, RecordsOverrunsAtOnceThenAtMostEveryTenSecondsAndTheRestAtTheEnd) {
  const ScratchDirectory scratch;
  std::uint64_t dropped = 0;
  serial::WireRecorder recorder(std::make_unique<OverrunningLine>(dropped),
                                std::make_unique<transcript::TranscriptFile>(scratch.Path() / "t"),
                                {"praxwen", "V 3.0"}, "", nullptr);
  ASSERT_TRUE(recorder.Open("rfc2217://127.0.0.1:1"));
  std::uint32_t status = 0;
  EXPECT_TRUE(recorder.GetModemStatus(status));
  // The next look finds the total risen from 0 to 100. That breaks the fold: the first look stands
  // alone, "overrun 100" follows, and the second and third looks fold after it as times=2.
  dropped = 100;
  EXPECT_TRUE(recorder.GetModemStatus(status));
  dropped = 150;
  EXPECT_TRUE(recorder.GetModemStatus(status));
  // Bytes 101 to 170 arrive in two steps, 50 and then 20, within 10 s of the first overrun line.
  // They are held back and written together by End as 170 - 100 = 70. The test relies on these
  // calls taking less than that time.
  dropped = 170;
  std::size_t count = 0;
  EXPECT_TRUE(recorder.InputCount(count));
  // The caller gets the running total, not the 70 still waiting to be written.
  EXPECT_EQ(recorder.InputOverrunBytes(), 170u);
  recorder.End(2);
  // The recorder is still alive here, so End itself must have put everything in the file, the
  // close line included.
  EXPECT_EQ(TimelessLines(scratch.ReadFile("t")), (std::vector<std::string>{
                                                      "0 open \"rfc2217://127.0.0.1:1\"",
                                                      "0 cts? 1 status=0x0010",
                                                      "0 overrun 100",
                                                      "0 cts? 1 status=0x0010 times=2 last=0",
                                                      "0 count? 3",
                                                      "0 overrun 70",
                                                      "0 exit 2",
                                                      "0 close",
                                                  }));
}

// A serial device server that closed the connection: every read fails, and
// the line can tell why.
class HungUpLine final : public FailingLine {
 public:
  // True from the start, yet no hangup line follows the open: the recorder writes one only once a
  // call has failed.
  bool FarEndHungUp() const override { return true; }
};

// The hangup follows the first failed call that met the far end gone, once;
// time-outs and keys are recorded where the loader says.
TEST(WireRecorder, RecordsWhatEndedTheRunWhereTheLineAloneDoesNotShowIt) {
  const ScratchDirectory scratch;
  {
    serial::WireRecorder recorder(
        std::make_unique<HungUpLine>(),
        std::make_unique<transcript::TranscriptFile>(scratch.Path() / "t"), {"praxwen", "V 3.0"},
        "", nullptr);
    ASSERT_TRUE(recorder.Open("COM1"));
    recorder.RecordTimeOut(1.5, "CTS From The Board");
    recorder.RecordKeyStop();
    int byte = 0;
    EXPECT_FALSE(recorder.ReadByte(byte));
    EXPECT_EQ(recorder.TakeFailureReason(), "connection reset by the server");
    // A second failure gets its own fail line but no second hangup. Its reason is not asked for,
    // so no reason line follows either.
    EXPECT_FALSE(recorder.ReadByte(byte));
    EXPECT_TRUE(recorder.FarEndHungUp());
    recorder.End(2);
  }
  EXPECT_EQ(TimelessLines(scratch.ReadFile("t")),
            (std::vector<std::string>{
                "0 open \"COM1\"",
                "0 timed-out seconds=1.5 waited-for=\"CTS From The Board\"",
                "0 key",
                "0 fail rx error=104",
                "0 hangup",
                "0 reason \"connection reset by the server\"",
                "0 fail rx error=104",
                "0 exit 2",
                "0 close",
            }));
}

// A line whose reads are cut short by a signal, as a wait is.
class InterruptedLine final : public FailingLine {
 public:
  bool ReadByte(int& byte) override {
    ::raise(SIGTERM);
    // Returns true with -1, meaning no byte came. The recorder therefore writes "rx-timeout"
    // rather than a failure.
    byte = -1;
    return true;
  }
};

// The interrupt shows after the call it came in, before anything the
// program did with that call's answer; one that came after the last call
// shows before the exit code.
TEST(WireRecorder, RecordsAnInterruptAfterTheCallItCameInOrAtTheEnd) {
  // Must come before the first raise: by default SIGTERM would end the test process.
  platform::WatchForInterrupt();
  const ScratchDirectory scratch;
  {
    serial::WireRecorder recorder(
        std::make_unique<InterruptedLine>(),
        std::make_unique<transcript::TranscriptFile>(scratch.Path() / "t"), {"voskram", "V 3.0"},
        "", nullptr);
    ASSERT_TRUE(recorder.Open("COM1"));
    EXPECT_TRUE(recorder.WriteByte(0x0F));
    int byte = 0;
    EXPECT_TRUE(recorder.ReadByte(byte));
    // A call made after the interrupt, to show that the interrupt line comes before it and is not
    // repeated for later calls.
    EXPECT_TRUE(recorder.SetRts(false));
    recorder.End(2);
  }
  // The interrupt outlasts the recorder, so it is cleared here; otherwise the second run would
  // start with the first one's still set.
  platform::ClearInterruptForTests();
  EXPECT_EQ(TimelessLines(scratch.ReadFile("t")),
            (std::vector<std::string>{"0 open \"COM1\"", "0 tx 0F", "0 rx-timeout", "0 interrupt",
                                      "0 rts 0", "0 exit 2", "0 close"}));

  {
    serial::WireRecorder recorder(
        std::make_unique<FailingLine>(),
        std::make_unique<transcript::TranscriptFile>(scratch.Path() / "u"), {"voskram", "V 3.0"},
        "", nullptr);
    ASSERT_TRUE(recorder.Open("COM1"));
    ::raise(SIGTERM);
    // No line call follows the signal, so End is the last chance to record it, ahead of the exit
    // code.
    recorder.End(2);
  }
  platform::ClearInterruptForTests();
  EXPECT_EQ(TimelessLines(scratch.ReadFile("u")),
            (std::vector<std::string>{"0 open \"COM1\"", "0 interrupt", "0 exit 2", "0 close"}));
}

}  // namespace
