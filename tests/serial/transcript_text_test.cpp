/*
 * Checks the text form of transcripts and the file that stores them. Events from EveryKind go
 * through FormatEvent into lines below one header line, and ParseTranscript must turn that text
 * back into equal events; other tests pin the exact wording of chosen lines and of the parser's
 * errors. ParseTranscript returns either a Transcript or a TranscriptError, so the tests check
 * which one they hold or let std::get throw. The file test compares what TranscriptFile leaves on
 * disk with the text Written builds in memory.
 */
#include "serial/transcript/transcript_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "serial/transcript/transcript_file.h"
#include "tests/support/scratch_directory.h"

namespace transcript {
namespace {

// Every kind of event once, as the writers write them.
std::vector<Event> EveryKind() {
  Event modem = FieldsEvent(71, EventKind::ModemQuery, {{"status", "0x0010"}});
  // A modem query carries a number besides its fields, and FieldsEvent takes only the fields, so
  // the number is set afterwards. The result formats as "71 cts? 1 status=0x0010".
  modem.number = 1;
  // LinesAreReadableAsDocumented picks events by index (7, 11, 15 and 18), so a kind inserted
  // before the console event shifts them and breaks its checks.
  return {
      TextEvent(0, EventKind::Open, "rfc2217://127.0.0.1:4001"),
      FieldsEvent(12, EventKind::Queues, {{"input", "4096"}, {"output", "4096"}}),
      PlainEvent(13, EventKind::Purge),
      FieldsEvent(14, EventKind::Timeouts, {{"read-constant", "2000"}, {"write-constant", "100"}}),
      FieldsEvent(15, EventKind::StateQuery, {{"rate", "9600"}, {"parity", "none"}}),
      FieldsEvent(16, EventKind::State,
                  {{"rate", "115200"}, {"stop", "1.5"}, {"rts", "handshake"}}),
      NumberEvent(20, EventKind::Rts, 1),
      modem,
      PlainEvent(72, EventKind::Refresh),
      NumberEvent(73, EventKind::CtsReportsQuery, 1),
      NumberEvent(74, EventKind::CountQuery, 0),
      BytesEvent(80, EventKind::Tx, {0x7F, 0x0F, 0x00, 0xFF}),
      BytesEvent(90, EventKind::Rx, {0x7F}),
      PlainEvent(2100, EventKind::RxTimeout),
      NumberEvent(2101, EventKind::Cts, 0),
      FailEvent(2102, EventKind::Rx, 104),
      TextEvent(2103, EventKind::Reason, "closed by \"the\" server\\"),
      TextEvent(2104, EventKind::Warning, "no purge reply"),
      TextEvent(2105, EventKind::Console, "\r\nSending\tSync\n\x01\xE9"),
      PlainEvent(2106, EventKind::Hangup),
      NumberEvent(2106, EventKind::Overrun, 904),
      NumberEvent(2107, EventKind::Exit, 2),
      PlainEvent(2108, EventKind::Close),
  };
}

const Header HEADER{Side::Host, "praxwen", "V 3.0", "rfc2217://127.0.0.1:4001",
                    "2026-12-22T10:31:00.123456Z"};

std::string Written(const std::vector<Event>& events) {
  std::string text = FormatHeader(HEADER) + "\n";
  for (const Event& event : events) text += FormatEvent(event) + "\n";
  return text;
}

TEST(TranscriptText, EveryEventReadsBackAsWritten) {
  const auto read = ParseTranscript(Written(EveryKind()));
  ASSERT_TRUE(std::holds_alternative<Transcript>(read)) << std::get<TranscriptError>(read).message;
  const Transcript& transcript = std::get<Transcript>(read);
  EXPECT_EQ(transcript.header, HEADER);
  EXPECT_EQ(transcript.events, EveryKind());
  EXPECT_EQ(transcript.lineNumbers.front(), 2U);
}

TEST(TranscriptText, LinesAreReadableAsDocumented) {
  EXPECT_EQ(FormatHeader(HEADER),
            "c6x-transcript 1 side=host program=praxwen version=\"V 3.0\" "
            "device=rfc2217://127.0.0.1:4001 started=2026-12-22T10:31:00.123456Z");
  const std::vector<Event> events = EveryKind();
  EXPECT_EQ(FormatEvent(events[7]), "71 cts? 1 status=0x0010");
  EXPECT_EQ(FormatEvent(events[11]), "80 tx 7F 0F 00 FF");
  EXPECT_EQ(FormatEvent(events[15]), "2102 fail rx error=104");
  EXPECT_EQ(FormatEvent(events[18]), "2105 console \"\\r\\nSending\\tSync\\n\\x01\\xE9\"");
}

TEST(TranscriptText, CommentsCrLfAndACutShortLastLine) {
  const std::string text = "# a comment\r\n" + FormatHeader(HEADER) + "\r\n\r\n5 tx 7F\r\n6 consol";
  const auto read = ParseTranscript(text);
  ASSERT_TRUE(std::holds_alternative<Transcript>(read));
  const Transcript& transcript = std::get<Transcript>(read);
  ASSERT_EQ(transcript.events.size(), 1U);
  EXPECT_EQ(transcript.lineNumbers[0], 4U);
}

TEST(TranscriptText, MalformedLinesNameTheLineAndTheFault) {
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"x tx 7F", "\"x\" is no time in microseconds"},
      {"-1 tx 7F", "\"-1\" is no time in microseconds"},
      {"5 jump", "unknown event \"jump\""},
      {"5 tx", "tx takes at least one byte"},
      {"5 tx 7G", "\"7G\" is no byte in two hex digits"},
      {"5 rts on", "rts takes one number"},
      {"5 console bare", "console takes one quoted text"},
      {"5 console \"open", "an unterminated or malformed quoted text"},
      {"5 console \"\\q\"", "an unterminated or malformed quoted text"},
      {"5 fail jump error=1", "fail takes a call and error=N"},
      {"5 state rate", "state: \"rate\" is no key=value"},
      {"5 state rate=1=\"2\"", "an '=' inside a key"},
      {"5 close now", "close takes no arguments"},
  };
  for (const auto& c : cases) {
    const auto read = ParseTranscript(FormatHeader(HEADER) + "\n" + c.line + "\n");
    ASSERT_TRUE(std::holds_alternative<TranscriptError>(read)) << c.line;
    EXPECT_EQ(std::get<TranscriptError>(read).line, 2U) << c.line;
    EXPECT_EQ(std::get<TranscriptError>(read).message, c.message) << c.line;
  }
}

TEST(TranscriptText, RefusesWhatIsNoTranscriptOfThisFormat) {
  EXPECT_EQ(std::get<TranscriptError>(ParseTranscript("")).message, "an empty transcript");
  EXPECT_EQ(std::get<TranscriptError>(ParseTranscript("hello\n")).message,
            "no wire transcript (its first line does not start with c6x-transcript)");
  // This line also lacks the program, version, device and start time, yet the message is about the
  // format number.
  EXPECT_EQ(std::get<TranscriptError>(ParseTranscript("c6x-transcript 2 side=host\n")).message,
            "a transcript of format 2, this reader knows format 1");
}

TEST(TranscriptFile, WritesThroughItsBufferAndFailsOnceWithoutThrowing) {
  const ScratchDirectory scratch;
  const std::filesystem::path path = scratch.Path() / "transcript";
  {
    // The inner scope destroys the file object before the text is read back. Nothing calls Flush
    // here, so what is still buffered has to go out by then.
    TranscriptFile file(path);
    file.Write(HEADER);
    for (const Event& event : EveryKind()) file.Write(event);
    EXPECT_FALSE(file.Failed());
  }
  EXPECT_EQ(scratch.ReadFile("transcript"), Written(EveryKind()));

  // The path leads through the regular file written above, so no folder can exist there and
  // opening must fail.
  TranscriptFile unwritable(path / "no" / "such" / "folder");
  unwritable.Write(HEADER);
  unwritable.Flush();
  EXPECT_TRUE(unwritable.Failed());
  EXPECT_NE(unwritable.FailureText().find("cannot write "), std::string::npos);
}

}  // namespace
}  // namespace transcript
