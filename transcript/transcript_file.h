#pragma once
// Writes a wire transcript to a file as the run goes, through a buffer, so
// that recording costs the run next to nothing: lines reach the file when the
// buffer fills, at Flush and when the writer is destroyed. A file that
// cannot be opened or written makes the writer fail once and write nothing
// more; it never throws.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "transcript/transcript_event.h"
#include "transcript/transcript_text.h"

namespace transcript {

class TranscriptFile {
 public:
  // Creates the file, or empties it if it exists, by the rules of
  // CreateFileForWriting: never waiting, only a regular file, never one of
  // the kept files; a file refused fails the writer.
  explicit TranscriptFile(const std::filesystem::path& path,
                          std::span<const platform::KeptFile> kept = {});
  ~TranscriptFile();
  TranscriptFile(const TranscriptFile&) = delete;
  TranscriptFile& operator=(const TranscriptFile&) = delete;

  void Write(const Header& header);
  void Write(const Event& event);
  // Hands everything written so far to the file.
  void Flush();

  // True once the file could not be opened or written.
  bool Failed() const { return failure.has_value(); }
  // Why: "cannot write FILE: REASON".
  std::string FailureText() const { return failure.value_or(""); }

 private:
  // Adds text to the buffer, handing the buffer on first when it lacks the
  // room; a text longer than the buffer goes to the file straight.
  void Put(std::string_view text);
  // Hands on the buffer once it holds BUFFER_CHARS.
  void HandOnWhenFull();
  // Hands the buffer's lines to the file.
  void HandOn();
  void Fail();

  std::filesystem::path path;
  std::FILE* file = nullptr;
  std::optional<std::string> failure;
  std::unique_ptr<char[]> buffer;  // its first `held` characters written, not yet handed on
  std::size_t held = 0;
  std::string line;               // the storage of the lines formatted apart from the buffer
  platform::RisingDecimal times;  // of the lines written straight into the buffer
};

}  // namespace transcript
