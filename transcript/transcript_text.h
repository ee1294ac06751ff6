#pragma once
// A wire transcript's lines as text (doc/wire-transcript.md): the header and
// the events written as lines, and read back. Writing then reading gives the
// same values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/rising_decimal.h"
#include "transcript/transcript_event.h"

namespace transcript {

// One line each, without its line break.
std::string FormatHeader(const Header& header);
std::string FormatEvent(const Event& event);
// The same appended to a line, whose storage a writer keeps for the next.
void AppendEvent(std::string& line, const Event& event);

// The line of a tx or rx event written straight into a writer's buffer: at
// most BytesLineLimit(event) characters at out, without its line break;
// returns the end of what it wrote. times writes the line's time, a little
// after the time of the line before.
std::size_t BytesLineLimit(const Event& event);
char* WriteBytesLine(char* out, const Event& event, platform::RisingDecimal& times);

struct Transcript {
  Header header;
  std::vector<Event> events;
  std::vector<std::size_t> lineNumbers;  // of each event in the file, from 1
};

// Why a text is no transcript: the line (from 1) and what is wrong with it.
struct TranscriptError {
  std::size_t line = 0;
  std::string message;
};

// One line of a transcript, without its line break, read as the header or
// as an event; or what is wrong with it. The rules of the format live here;
// TranscriptReader (transcript_reader.h) reads a text's lines with them.
std::variant<Header, std::string> ReadHeader(std::string_view line);
std::variant<Event, std::string> ReadEvent(std::string_view line);
// The same into an event whose storage is kept from the line before, so
// that the usual lines (bytes, looks, console texts) cost no allocation:
// false, with what is wrong in problem, when the line is no event.
bool ReadEventInto(std::string_view line, Event& event, std::string& problem);

// Reads a whole transcript. Comment and empty lines are skipped; a line
// break may be LF or CR LF. A transcript cut short (no Close at the end) is
// read as far as it goes; a last line without its line break that does not
// read as an event (cut short in mid-write) is left out.
std::variant<Transcript, TranscriptError> ParseTranscript(std::string_view text);

// The text in double quotes with C escapes, as a transcript writes it.
std::string Quote(std::string_view text);

}  // namespace transcript
