#include "transcript/transcript_file.h"

#include <cerrno>
#include <cstring>

#include "transcript/transcript_text.h"

namespace transcript {

namespace {

// Handed on a few hundred times a second by a byte-by-byte download at the
// host's ceiling; 256 KiB and 1 MiB wrote the 300 MB of a 16 MiB download in
// no less time.
constexpr std::size_t BUFFER_CHARS = 64 * 1024;
// The room kept free for the line formatted next: a tx or rx line of up to
// this many characters goes straight into the buffer, a longer one through
// the line's own storage.
constexpr std::size_t LINE_ROOM_CHARS = 4 * 1024;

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
  buffer = std::make_unique_for_overwrite<char[]>(BUFFER_CHARS + LINE_ROOM_CHARS);
}

TranscriptFile::~TranscriptFile() {
  HandOn();
  if (file != nullptr) std::fclose(file);
}

void TranscriptFile::Write(const Header& header) {
  if (file == nullptr) return;
  line = FormatHeader(header);
  line += '\n';
  Put(line);
}

void TranscriptFile::Write(const Event& event) {
  if (file == nullptr) return;
  // A download's lines, one per byte read, go straight into the buffer.
  if ((event.kind == EventKind::Tx || event.kind == EventKind::Rx) &&
      BytesLineLimit(event) < LINE_ROOM_CHARS) {
    char* end = WriteBytesLine(buffer.get() + held, event, times);
    *end++ = '\n';
    held = static_cast<std::size_t>(end - buffer.get());
    HandOnWhenFull();
    return;
  }
  line.clear();
  AppendEvent(line, event);
  line += '\n';
  Put(line);
}

void TranscriptFile::Flush() {
  HandOn();
  if (file != nullptr && std::fflush(file) != 0) Fail();
}

void TranscriptFile::Put(std::string_view text) {
  constexpr std::size_t CAPACITY = BUFFER_CHARS + LINE_ROOM_CHARS;
  if (held + text.size() > CAPACITY) HandOn();
  if (text.size() > CAPACITY) {
    if (file != nullptr && std::fwrite(text.data(), 1, text.size(), file) != text.size()) Fail();
    return;
  }
  std::memcpy(buffer.get() + held, text.data(), text.size());
  held += text.size();
  HandOnWhenFull();
}

void TranscriptFile::HandOnWhenFull() {
  if (held >= BUFFER_CHARS) HandOn();
}

void TranscriptFile::HandOn() {
  if (file != nullptr && held != 0 && std::fwrite(buffer.get(), 1, held, file) != held) Fail();
  held = 0;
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
