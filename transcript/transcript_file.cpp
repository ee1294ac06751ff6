/*
 * Writes header and event lines through a buffered C stream. A null file means the writer has
 * failed, and every later write or flush then does nothing.
 */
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
  // The buffer has to be set before the first write to the stream; given a null pointer, the
  // library allocates it itself.
  std::setvbuf(file, nullptr, _IOFBF, BUFFER_BYTES);
}

TranscriptFile::~TranscriptFile() {
  if (file != nullptr) std::fclose(file);
}

void TranscriptFile::Write(const Header& header) { WriteLine(FormatHeader(header)); }

void TranscriptFile::Write(const Event& event) { WriteLine(FormatEvent(event)); }

void TranscriptFile::Flush() {
  if (file != nullptr && std::fflush(file) != 0) Fail();
}

void TranscriptFile::WriteLine(const std::string& line) {
  if (file == nullptr) return;
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size() ||
      std::fputc('\n', file) == EOF)
    Fail();
}

void TranscriptFile::Fail() {
  // The text is made before fclose, which may change errno, and only the first failure is kept.
  if (!failure) failure = "cannot write " + path.string() + ": " + std::strerror(errno);
  if (file != nullptr) {
    // Closed and nulled together, so that the destructor does not close it again.
    std::fclose(file);
    file = nullptr;
  }
}

}  // namespace transcript
