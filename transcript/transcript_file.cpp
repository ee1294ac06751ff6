#include "transcript/transcript_file.h"

#include <cerrno>
#include <cstring>

#include "transcript/transcript_text.h"

namespace transcript {

namespace {

// Large enough that a byte-by-byte download writes the file a few times a
// second at most.
constexpr std::size_t BUFFER_BYTES = 64 * 1024;

}  // namespace

TranscriptFile::TranscriptFile(const std::filesystem::path& path,
                               std::span<const platform::KeptFile> kept)
    : path(path) {
  const platform::FileForWriting opened = CreateFileForWriting(path.string(), kept);
  if (opened.stream == nullptr) {
    failure = "cannot write " + path.string() + ": " + opened.refusal;
    return;
  }
  file = opened.stream;
  // The lines gather in the writer's own buffer, handed on whole.
  std::setvbuf(file, nullptr, _IONBF, 0);
  lines.reserve(BUFFER_BYTES + 1024);
}

TranscriptFile::~TranscriptFile() {
  HandOn();
  if (file != nullptr) std::fclose(file);
}

void TranscriptFile::Write(const Header& header) {
  if (file == nullptr) return;
  lines += FormatHeader(header);
  EndLine();
}

void TranscriptFile::Write(const Event& event) {
  if (file == nullptr) return;
  AppendEvent(lines, event);
  EndLine();
}

void TranscriptFile::Flush() {
  HandOn();
  if (file != nullptr && std::fflush(file) != 0) Fail();
}

void TranscriptFile::EndLine() {
  lines += '\n';
  if (lines.size() >= BUFFER_BYTES) HandOn();
}

void TranscriptFile::HandOn() {
  if (file != nullptr && !lines.empty() &&
      std::fwrite(lines.data(), 1, lines.size(), file) != lines.size())
    Fail();
  lines.clear();
}

void TranscriptFile::Fail() {
  if (!failure) failure = "cannot write " + path.string() + ": " + std::strerror(errno);
  if (file != nullptr) {
    std::fclose(file);
    file = nullptr;
  }
}

}  // namespace transcript
