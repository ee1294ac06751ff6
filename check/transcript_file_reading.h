#pragma once
// A transcript file read from its start, one event at a time, for the
// subcommands that read a file more than once and hold none of it: the
// first reading goes to the end (and finds any line that is no event); each
// later one stops where the first ended, so that a file still growing (a
// run writing it) reads the same each time.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "check/wire/wire_events.h"
#include "transcript/transcript_reader.h"

namespace check {

struct ClosesFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, ClosesFile>;

class TranscriptFileReading final : public EventReading {
 public:
  // Opens the file (a regular one) to read at most limit bytes of it.
  explicit TranscriptFileReading(const std::string& path, std::uint64_t limit = UINT64_MAX);

  // False when the file could not be opened.
  bool Opened() const { return file != nullptr; }
  // Reads the header: false when the file is not open or holds no header,
  // and then the reading has no events.
  bool Begin() { return begun = Opened() && reader.Begin(); }
  bool Next() override { return begun && reader.Next(); }
  const transcript::Event& Current() const override { return reader.Current(); }
  std::size_t CurrentLine() const override { return reader.CurrentLine(); }
  const transcript::TranscriptReader& Reader() const { return reader; }

 private:
  OpenFile file;
  transcript::TranscriptReader reader;
  bool begun = false;
};

}  // namespace check
