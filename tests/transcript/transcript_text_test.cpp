/*
 * Checks that transcript events survive the trip into text and back, and that the text itself
 * keeps its exact form. EveryKind supplies the shared sample events, Written turns a list of
 * events into a whole transcript, and ParseTranscript reads it back for comparison. Other cases
 * feed in handwritten lines and compare the error's message and line number. The last two write
 * through TranscriptFile into a scratch directory and compare the file's bytes after the writer
 * has gone out of scope.
 */
#include "transcript/transcript_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"
#include "transcript/transcript_file.h"

namespace transcript {
namespace {

// Makes one event stand for a run of equal ones: its own time is the first look's, lastMicros the
// last one's. The event comes in by value, so the caller's copy stays unfolded.
Event Folded(Event event, std::int64_t times, std::int64_t lastMicros) {
  event.times = times;
  event.lastMicros = lastMicros;
  return event;
}

// Every kind of event once, as the writers write them, and folded looks.
std::vector<Event> EveryKind() {
  // The number is set by hand because FieldsEvent is given only the fields; the line needs both,
  // as in "71 cts? 1 status=0x0010".
  Event modem = FieldsEvent(71, EventKind::ModemQuery, {{"status", "0x0010"}});
  modem.number = 1;
  Event laterModem = modem;
  laterModem.micros = 2105;
  // Two things hang on this order. Times must not run backwards, or ParseTranscript refuses the
  // text, and LinesAreReadableAsDocumented picks events by index (7 is the modem query, 31 the
  // interrupt). A new kind therefore goes at the end, with a time of 2114 or later.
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
      Folded(NumberEvent(75, EventKind::CountQuery, 1), 3, 79),
      BytesEvent(80, EventKind::Tx, {0x7F, 0x0F, 0x00, 0xFF}),
      BytesEvent(90, EventKind::Rx, {0x7F}),
      PlainEvent(2100, EventKind::RxTimeout),
      NumberEvent(2101, EventKind::Cts, 0),
      FailEvent(2102, EventKind::Rx, 104),
      TextEvent(2103, EventKind::Reason, "closed by \"the\" server\\"),
      TextEvent(2104, EventKind::Warning, "no purge reply"),
      TextEvent(2105, EventKind::Console, "\r\nSending\tSync\n\x01\xE9"),
      Folded(laterModem, 2, 2105),
      Folded(TextEvent(2105, EventKind::Console, "*"), 1000000000000, 2106),
      PlainEvent(2106, EventKind::Hangup),
      NumberEvent(2106, EventKind::Overrun, 904),
      NumberEvent(2107, EventKind::Exit, 2),
      PlainEvent(2108, EventKind::Close),
      // A capture's conditions of the lines.
      LineConditionEvent(2109, EventKind::FramingError, "board", {0x55}),
      LineConditionEvent(2110, EventKind::FramingError, "host", {}),
      LineConditionEvent(2111, EventKind::Break, "board", {}),
      // What ended a run where the line does not show it.
      FieldsEvent(2112, EventKind::TimedOut,
                  {{"seconds", "30"}, {"waited-for", "CTS From The Board"}}),
      PlainEvent(2113, EventKind::Key),
      PlainEvent(2114, EventKind::Interrupt),
  };
}

// The space in "V 3.0" makes the version the one value here that has to be quoted. The channels
// are left at their default, which the capture test relies on.
const Header HEADER{Side::Host, "praxwen", "V 3.0", "rfc2217://127.0.0.1:4001",
                    "2026-12-22T10:31:00.123456Z"};

std::string Written(const std::vector<Event>& events) {
  std::string text = FormatHeader(HEADER) + "\n";
  for (const Event& event : events) text += FormatEvent(event) + "\n";
  return text;
}

// Compares whole events, so a field lost by either the writer or the reader shows up.
TEST(TranscriptText, EveryEventReadsBackAsWritten) {
  const auto read = ParseTranscript(Written(EveryKind()));
  // The streamed message is evaluated only when the assertion fails, and then the variant does
  // hold an error, so the std::get there does not throw.
  ASSERT_TRUE(std::holds_alternative<Transcript>(read)) << std::get<TranscriptError>(read).message;
  const Transcript& transcript = std::get<Transcript>(read);
  EXPECT_EQ(transcript.header, HEADER);
  EXPECT_EQ(transcript.events, EveryKind());
  EXPECT_EQ(transcript.lineNumbers.front(), 2U);
}

// Literal strings pin the format. The round trip alone would still pass if writer and reader
// changed in the same way, and transcripts already on disk would then no longer read.
TEST(TranscriptText, LinesAreReadableAsDocumented) {
  EXPECT_EQ(FormatHeader(HEADER),
            "c6x-transcript 1 side=host program=praxwen version=\"V 3.0\" "
            "device=rfc2217://127.0.0.1:4001 started=2026-12-22T10:31:00.123456Z");
  const std::vector<Event> events = EveryKind();
  EXPECT_EQ(FormatEvent(events[7]), "71 cts? 1 status=0x0010");
  EXPECT_EQ(FormatEvent(events[11]), "75 count? 1 times=3 last=79");
  EXPECT_EQ(FormatEvent(events[12]), "80 tx 7F 0F 00 FF");
  EXPECT_EQ(FormatEvent(events[16]), "2102 fail rx error=104");
  // CR, LF and tab have short escapes, while the control byte 01 and the byte E9 above ASCII are
  // written as \x and two hex digits.
  EXPECT_EQ(FormatEvent(events[19]), "2105 console \"\\r\\nSending\\tSync\\n\\x01\\xE9\"");
  // A fold may begin and end in the same microsecond: two looks, both at 2105.
  EXPECT_EQ(FormatEvent(events[20]), "2105 cts? 1 status=0x0010 times=2 last=2105");
  // The count of 1000000000000 does not fit in 32 bits, so a narrower times field would fail here.
  EXPECT_EQ(FormatEvent(events[21]), "2105 console \"*\" times=1000000000000 last=2106");
  EXPECT_EQ(FormatEvent(events[26]), "2109 framing-error board 55");
  EXPECT_EQ(FormatEvent(events[27]), "2110 framing-error host");
  EXPECT_EQ(FormatEvent(events[28]), "2111 break board");
  EXPECT_EQ(FormatEvent(events[29]), "2112 timed-out seconds=30 waited-for=\"CTS From The Board\"");
  EXPECT_EQ(FormatEvent(events[30]), "2113 key");
  EXPECT_EQ(FormatEvent(events[31]), "2114 interrupt");
}

// The fourth channel is an empty string, and the header line ends after rts: an unnamed channel is
// left out and reads back as empty. "RTS line" is quoted for its space.
TEST(TranscriptText, ACaptureHeaderNamesItsChannelsAndOthersNone) {
  Header capture{Side::Capture,
                 "c6xcheck",
                 "1.0",
                 "lab.sr",
                 "2026-12-22T10:31:00.000000Z",
                 {"D0", "D1", "RTS line", ""}};
  const std::string line = FormatHeader(capture);
  EXPECT_EQ(line,
            "c6x-transcript 1 side=capture program=c6xcheck version=1.0 device=lab.sr "
            "started=2026-12-22T10:31:00.000000Z host-tx=D0 board-tx=D1 rts=\"RTS line\"");
  const auto read = ParseTranscript(line + "\n");
  ASSERT_TRUE(std::holds_alternative<Transcript>(read));
  EXPECT_EQ(std::get<Transcript>(read).header, capture);
  // A header of the other sides reads with no channels, as before.
  const auto host = ParseTranscript(FormatHeader(HEADER) + "\n");
  EXPECT_EQ(std::get<Transcript>(host).header.channels, CaptureChannels{});
}

TEST(TranscriptText, CommentsCrLfAndACutShortLastLine) {
  const std::string text = "# a comment\r\n" + FormatHeader(HEADER) + "\r\n\r\n5 tx 7F\r\n6 consol";
  const auto read = ParseTranscript(text);
  ASSERT_TRUE(std::holds_alternative<Transcript>(read));
  const Transcript& transcript = std::get<Transcript>(read);
  ASSERT_EQ(transcript.events.size(), 1U);
  EXPECT_EQ(transcript.lineNumbers[0], 4U);
}

// The messages are compared in full, so rewording one in the parser means changing it here too.
// The numeric cases sit at the edge where they can: 4294967296 and 0x100000000 are both 2^32, the
// first value too large for 32 bits.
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
      {"5 framing-error", "framing-error takes host or board and at most one byte"},
      {"5 framing-error modem 55", "framing-error takes host or board and at most one byte"},
      {"5 framing-error board 55 56", "framing-error takes host or board and at most one byte"},
      {"5 framing-error board 5", "\"5\" is no byte in two hex digits"},
      {"5 break board 00", "break takes host or board"},
      // Numbers that do not fit their field.
      {"5 exit 999999999999999999999999", "exit takes one number"},
      {"99999999999999999999 tx 7F", "\"99999999999999999999\" is no time in microseconds"},
      {"5 fail tx error=99999999999999999999", "fail takes a call and error=N"},
      {"5 state rate=4294967296 bits=8", "state: rate=4294967296 is no number of 32 bits"},
      {"5 queues input=-1 output=4096", "queues: input=-1 is no number of 32 bits"},
      {"5 timeouts read-constant=2000ms", "timeouts: read-constant=2000ms is no number of 32 bits"},
      {"5 cts? 1 status=0x100000000", "cts?: status=0x100000000 is no status word of 32 bits"},
      {"5 cts? 1 status=16", "cts?: status=16 is no status word of 32 bits"},
      // A time-out says how long and what for.
      {"5 timed-out seconds=1e3 waited-for=x", "timed-out: seconds=1e3 is no number of seconds"},
      {"5 timed-out seconds=-1 waited-for=x", "timed-out: seconds=-1 is no number of seconds"},
      {"5 timed-out seconds=1. waited-for=x", "timed-out: seconds=1. is no number of seconds"},
      {"5 timed-out seconds=2.5", "timed-out takes seconds=S and waited-for=\"TEXT\""},
      {"5 timed-out waited-for=x", "timed-out takes seconds=S and waited-for=\"TEXT\""},
      {"5 key now", "key takes no arguments"},
      {"5 interrupt 15", "interrupt takes no arguments"},
      // Folds that stand for no looks.
      {"5 count? 0 times=3", "count?: a fold takes times=N and last=T"},
      {"5 count? 0 times=1 last=9", "count?: a fold of 1 is none (times is 2 or more)"},
      {"5 count? 0 times=3 last=4", "count?: a fold whose last time 4 is before its first"},
      {"5 cts? 0 status=0x0000 times=3 last=9 times=4", "cts?: times twice"},
      {"5 count? 0 times=99999999999999999999 last=9",
       "count?: \"99999999999999999999\" is no times number"},
      {"5 rts 1 times=3 last=9", "rts takes one number"},
      {"5 cts? 0 times=3 last=9 status=0x0000", "cts?: times and last end the line"},
  };
  for (const auto& c : cases) {
    const auto read = ParseTranscript(FormatHeader(HEADER) + "\n" + c.line + "\n");
    ASSERT_TRUE(std::holds_alternative<TranscriptError>(read)) << c.line;
    EXPECT_EQ(std::get<TranscriptError>(read).line, 2U) << c.line;
    EXPECT_EQ(std::get<TranscriptError>(read).message, c.message) << c.line;
  }
}

// One event read line after line in place takes from each line what a
// fresh reading does: nothing of the line before stays in it, and the forms
// the usual lines are read by apart (spacing, case, escapes, folds) agree.
TEST(TranscriptText, ALineReadInPlaceReadsAsAFreshOne) {
  // Every line the writer produces comes first, then variants it does not write, such as
  // lower-case hex, doubled or trailing spaces and leading zeros, and lines that must fail.
  std::vector<std::string> lines;
  for (const Event& event : EveryKind()) lines.push_back(FormatEvent(event));
  lines.insert(lines.end(), {
                                "5 tx 7f 0a",
                                "5  tx 7F",
                                "5 tx 7F ",
                                "007 rx 00",
                                "5 console \"a\\x7Fb\\\"c\\\\\"",
                                "5 console \"\"",
                                "5 console \"x\" ",
                                "5 count? 3",
                                "5 count? 3 times=2 last=6",
                                "5 exit -1",
                                "5 state rate=115200 bits=8",
                                "5 close",
                                "5 tx 7F 0G",
                                "5 console \"open",
                                "5 tx",
                            });
  // Starts with bytes, text and fields all filled, so the first line read, an open event without
  // bytes or fields, already shows whether old contents are cleared. It lives outside the loop so
  // that each line meets what the one before left.
  Event inPlace = BytesEvent(1, EventKind::Tx, {1, 2, 3});
  inPlace.text = "left over";
  inPlace.fields = {{"left", "over"}};
  for (const std::string& line : lines) {
    const auto fresh = ReadEvent(line);
    std::string problem;
    const bool read = ReadEventInto(line, inPlace, problem);
    // Both readers must agree on whether the line is good before their results are compared. After
    // a refusal only the message counts; the contents of inPlace are not checked.
    ASSERT_EQ(read, std::holds_alternative<Event>(fresh)) << line;
    if (read) {
      EXPECT_EQ(inPlace, std::get<Event>(fresh)) << line;
    } else {
      EXPECT_EQ(problem, std::get<std::string>(fresh)) << line;
    }
  }
}

TEST(TranscriptText, ATimeBeforeTheLineAboveIsAFormatError) {
  // A fold's last time does not count: the lines after it may begin inside
  // its span.
  const std::string folds =
      FormatHeader(HEADER) + "\n10 cts? 0 status=0x0000 times=9 last=90\n40 console \"*\"\n";
  // The fold runs until 90, yet 40 may follow it because only its first time, 10, is compared. A
  // second event at 40 passes too: equal times are in order.
  EXPECT_TRUE(std::holds_alternative<Transcript>(ParseTranscript(folds + "40 tx 7F\n")));
  const auto read = ParseTranscript(folds + "39 tx 7F\n");
  ASSERT_TRUE(std::holds_alternative<TranscriptError>(read));
  EXPECT_EQ(std::get<TranscriptError>(read).line, 4U);
  EXPECT_EQ(std::get<TranscriptError>(read).message,
            "time 39 is before 40, the time of the event before");
}

// The last two headers also lack the program, version, device and start time that FormatHeader
// writes, so the format number and the side must be reported ahead of anything missing.
TEST(TranscriptText, RefusesWhatIsNoTranscriptOfThisFormat) {
  EXPECT_EQ(std::get<TranscriptError>(ParseTranscript("")).message, "an empty transcript");
  EXPECT_EQ(std::get<TranscriptError>(ParseTranscript("hello\n")).message,
            "no wire transcript (its first line does not start with c6x-transcript)");
  EXPECT_EQ(std::get<TranscriptError>(ParseTranscript("c6x-transcript 2 side=host\n")).message,
            "a transcript of format 2, this reader knows format 1");
  EXPECT_EQ(std::get<TranscriptError>(ParseTranscript("c6x-transcript 1 side=modem\n")).message,
            "side is host, board or capture, not modem");
}

TEST(TranscriptFile, WritesThroughItsBufferAndFailsOnceWithoutThrowing) {
  const ScratchDirectory scratch;
  const std::filesystem::path path = scratch.Path() / "transcript";
  {
    // The inner scope destroys the writer before the file is read, so that lines still in its
    // buffer have reached the disk.
    TranscriptFile file(path);
    file.Write(HEADER);
    for (const Event& event : EveryKind()) file.Write(event);
    EXPECT_FALSE(file.Failed());
  }
  EXPECT_EQ(scratch.ReadFile("transcript"), Written(EveryKind()));

  // The path runs through the regular file written above, so no folder can exist below it and
  // opening fails whatever the user's rights.
  TranscriptFile unwritable(path / "no" / "such" / "folder");
  // An exception from either call would fail the test: the error has to wait in Failed and
  // FailureText.
  unwritable.Write(HEADER);
  unwritable.Flush();
  EXPECT_TRUE(unwritable.Failed());
  EXPECT_NE(unwritable.FailureText().find("cannot write "), std::string::npos);
}

// A download's lines fill the buffer many times over, with lines longer than
// the whole buffer among them (the longest write, a long console text), and
// their times cross from one count of digits to the next: the file holds
// every line in order, each time and byte spelt out in full.
TEST(TranscriptFile, KeepsEveryLineInOrderAroundItsBuffer) {
  // The expected text is put together by hand rather than with FormatEvent, so a mistake in the
  // formatting cannot appear on both sides and cancel out.
  std::vector<Event> events;
  std::string expected = FormatHeader(HEADER) + "\n";
  const auto add = [&](const Event& event, const std::string& line) {
    events.push_back(event);
    expected += line;
    expected += '\n';
  };
  const std::string longText(100'000, '*');
  // Three writes: longer than the buffer, and either side of the longest
  // line that goes into it straight.
  const std::vector<std::size_t> writeBytes{MAX_EVENT_BYTES, 1300, 1400};
  for (std::int64_t micros = 0; micros < 120'000; micros += 3) {
    // Times grow by 3, so the byte grows by 111 modulo 256. As 111 is odd, 256 rounds go through
    // every byte value: 0 gives 00, 3 gives 6F, 6 gives DE, 9 gives 4D.
    const auto byte = static_cast<std::uint8_t>(micros * 37);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    std::string line = std::to_string(micros);
    line += " rx ";
    line += hex;
    add(BytesEvent(micros, EventKind::Rx, {byte}), line);
    // Long lines come at 30000, 60000 and 90000 only, which index writeBytes as 0, 1 and 2. The
    // loop stops short of 120000; letting it get there would read past the end of the three sizes.
    if (micros % 30'000 != 0 || micros == 0) continue;
    const std::size_t count = writeBytes[static_cast<std::size_t>(micros / 30'000 - 1)];
    line = std::to_string(micros);
    line += " tx";
    for (std::size_t i = 0; i < count; ++i) line += " 5A";
    add(BytesEvent(micros, EventKind::Tx, std::vector<std::uint8_t>(count, 0x5A)), line);
    line = std::to_string(micros);
    line += " console \"";
    line += longText;
    line += '"';
    add(TextEvent(micros, EventKind::Console, longText), line);
  }
  // The largest time an int64 holds, with 19 digits, tests the room kept for the number.
  add(BytesEvent(INT64_MAX, EventKind::Rx, {0}), "9223372036854775807 rx 00");

  const ScratchDirectory scratch;
  {
    TranscriptFile file(scratch.Path() / "transcript");
    file.Write(HEADER);
    for (const Event& event : events) file.Write(event);
    EXPECT_FALSE(file.Failed());
  }
  EXPECT_EQ(scratch.ReadFile("transcript"), expected);
}

}  // namespace
}  // namespace transcript
