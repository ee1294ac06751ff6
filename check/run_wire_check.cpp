#include "check/run_wire_check.h"

#include <array>
#include <cstdio>
#include <variant>

#include "check/wire_decode.h"
#include "check/wire_messages.h"
#include "check/wire_report_output.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "serial/transcript/transcript_text.h"

namespace check {

namespace {

// The whole file, read as it grows (a transcript is mostly far below the
// limit, so no buffer of the limit's size is taken up front); nullopt when
// it cannot be opened or read, or holds more than maxBytes.
std::optional<std::string> ReadTranscriptFile(const std::string& path, std::size_t maxBytes,
                                              bool& tooLarge) {
  std::FILE* file = OpenRegularFileForReading(path);
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  std::array<char, 1 << 16> chunk;
  std::size_t count = 0;
  while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    bytes.append(chunk.data(), count);
    if (bytes.size() > maxBytes) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);  // read-only: closing cannot lose anything
  tooLarge = bytes.size() > maxBytes;
  if (failed || tooLarge) return std::nullopt;
  return bytes;
}

// Exit code 2, with the message as text or as a JSON document.
int Refuse(const std::string& message, bool json) {
  PrintText(json ? WireErrorJson(message) : message + "\n");
  return 2;
}

}  // namespace

int RunWireCheck(const WireCommand& command) {
  bool tooLarge = false;
  const std::optional<std::string> text =
      ReadTranscriptFile(command.file, MAX_TRANSCRIPT_BYTES, tooLarge);
  if (tooLarge) {
    return Refuse(FormatText(text::TOO_LARGE, command.file.c_str(), MAX_TRANSCRIPT_BYTES >> 20),
                  command.json);
  }
  if (!text) return Refuse(FormatText(text::CANNOT_READ, command.file.c_str()), command.json);

  const auto parsed = transcript::ParseTranscript(*text);
  if (const auto* error = std::get_if<transcript::TranscriptError>(&parsed)) {
    return Refuse(
        FormatText(text::NO_TRANSCRIPT, command.file.c_str(), error->line, error->message.c_str()),
        command.json);
  }
  const WireReport report = DecodeWire(std::get<transcript::Transcript>(parsed));
  PrintText(command.json ? WireReportJson(report) : WireReportText(report));
  return ExitCode(report);
}

}  // namespace check
