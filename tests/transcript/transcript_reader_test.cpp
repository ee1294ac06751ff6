// The transcript read one event at a time from a file: the same events,
// line numbers and errors as the whole text parsed at once, whatever the
// lines' lengths against the reader's chunks, and a line without end
// refused without reading the rest of the file.

#include "transcript/transcript_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "tests/support/scratch_directory.h"

namespace transcript {
namespace {

const std::string HEADER = "c6x-transcript 1 side=host program=p version=v device=d started=s";

struct ClosesFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, ClosesFile>;

// The file's transcript as the reader gives it, in ParseTranscript's shape.
std::variant<Transcript, TranscriptError> ReadFromFile(const std::filesystem::path& path,
                                                       std::uint64_t limit) {
  const File file(std::fopen(path.string().c_str(), "rb"));
  EXPECT_TRUE(file);
  TranscriptReader reader(file.get(), limit);
  if (!reader.Begin()) return *reader.Error();
  Transcript transcript;
  transcript.header = reader.TheHeader();
  while (reader.Next()) {
    transcript.events.push_back(reader.Current());
    transcript.lineNumbers.push_back(reader.CurrentLine());
  }
  if (reader.Error()) return *reader.Error();
  return transcript;
}

void ExpectSame(const std::variant<Transcript, TranscriptError>& read,
                const std::variant<Transcript, TranscriptError>& parsed) {
  ASSERT_EQ(read.index(), parsed.index());
  if (const auto* error = std::get_if<TranscriptError>(&parsed)) {
    EXPECT_EQ(std::get<TranscriptError>(read).line, error->line);
    EXPECT_EQ(std::get<TranscriptError>(read).message, error->message);
    return;
  }
  const Transcript& expected = std::get<Transcript>(parsed);
  const Transcript& got = std::get<Transcript>(read);
  EXPECT_EQ(got.header, expected.header);
  EXPECT_EQ(got.events, expected.events);
  EXPECT_EQ(got.lineNumbers, expected.lineNumbers);
}

// A tx line of that many bytes: longer than the reader's chunk of 64 KiB
// from some 22000 bytes on.
std::string TxLine(std::int64_t micros, std::size_t bytes) {
  std::string line = std::to_string(micros) + " tx";
  for (std::size_t i = 0; i < bytes; ++i) line += " 5A";
  return line;
}

TEST(TranscriptReader, AFileReadsAsTheWholeTextParsed) {
  // Long lines put the line breaks, a CR LF among them, at every place
  // against the chunks' ends.
  std::string events = "# recorded\r\n0 open \"d\"\r\n\r\n";
  for (std::int64_t micros = 1; micros <= 25; ++micros)
    events +=
        TxLine(micros, 1000 * static_cast<std::size_t>(micros)) + (micros % 3 ? "\n" : "\r\n");
  events += "26 cts? 1 status=0x0010 times=5 last=90\n42 console \"*\" times=3 last=43\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a whole run", HEADER + "\n" + events + "50 close\n"},
      {"cut short in mid-line", HEADER + "\n" + events + "50 clo"},
      {"no line break at the end", HEADER + "\n" + events + "50 close"},
      {"a faulty line far in", HEADER + "\n" + events + "50 jump\n51 close\n"},
      {"a time that runs back far in", HEADER + "\n" + events + "40 close\n"},
      {"no transcript", "# nothing\n\nhello\n"},
      {"comments only", "# nothing\n#\n"},
      {"empty", ""},
  };
  const ScratchDirectory scratch;
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    const auto path = scratch.WriteFile("t.trace", run.text);
    ExpectSame(ReadFromFile(path, run.text.size() + 1000), ParseTranscript(run.text));
  }

  // A limit reads the file as the text cut there: every reading of a file
  // that grows meanwhile sees the same transcript.
  const std::string whole = cases[0].text;
  const auto path = scratch.WriteFile("t.trace", whole);
  for (const std::size_t cut : {std::size_t{70'000}, whole.size() / 2, whole.size() - 3}) {
    SCOPED_TRACE(cut);
    ExpectSame(ReadFromFile(path, cut), ParseTranscript(std::string_view(whole).substr(0, cut)));
  }
}

TEST(TranscriptReader, CountsTheBytesAndEventsItRead) {
  const std::string text = HEADER + "\r\n0 open \"d\"\n# note\n5 close\n";
  TranscriptReader reader(text);
  ASSERT_TRUE(reader.Begin());
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.EventsRead(), 1U);
  EXPECT_EQ(reader.CurrentLine(), 2U);
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.CurrentLine(), 4U);
  EXPECT_EQ(reader.Current().kind, EventKind::Close);
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.Error());
  EXPECT_EQ(reader.BytesRead(), text.size());
  EXPECT_FALSE(reader.Next());  // the end stays the end
}

// A line with no end in sight (a damaged file, a file of zeros) is refused
// at its line once it passes the longest line read, the rest unread.
TEST(TranscriptReader, ALineLongerThanAnyWriterWritesIsRefusedAtItsLine) {
  const ScratchDirectory scratch;
  const auto path = scratch.WriteFile("zeros.trace", HEADER + "\n0 open \"d\"\n");
  std::filesystem::resize_file(path, std::uintmax_t{1} << 30);  // sparse: 1 GiB of zeros
  const File file(std::fopen(path.string().c_str(), "rb"));
  ASSERT_TRUE(file);
  TranscriptReader reader(file.get());
  ASSERT_TRUE(reader.Begin());
  ASSERT_TRUE(reader.Next());
  EXPECT_FALSE(reader.Next());
  ASSERT_TRUE(reader.Error());
  EXPECT_EQ(reader.Error()->line, 3U);
  EXPECT_EQ(reader.Error()->message, "a line longer than 1 MiB");
  EXPECT_LT(reader.BytesRead(), MAX_LINE_BYTES + std::uint64_t{1 << 20});

  // The longest line taken reads; one byte more does not.
  const std::string quoted(MAX_LINE_BYTES - 12, 'x');
  const std::string longest = "5 console \"" + quoted + "\"";
  ASSERT_EQ(longest.size(), MAX_LINE_BYTES);
  const auto read = ParseTranscript(HEADER + "\n" + longest + "\n");
  ASSERT_TRUE(std::holds_alternative<Transcript>(read));
  EXPECT_EQ(std::get<Transcript>(read).events.at(0).text.size(), quoted.size());
  const auto over = ParseTranscript(HEADER + "\n" + longest + " \n");
  ASSERT_TRUE(std::holds_alternative<TranscriptError>(over));
  EXPECT_EQ(std::get<TranscriptError>(over).line, 2U);
}

}  // namespace
}  // namespace transcript
