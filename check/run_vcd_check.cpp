#include "check/run_vcd_check.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "check/run_messages.h"
#include "check/run_wire_check.h"
#include "check/waveform/vcd_conversion.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "transcript/transcript_text.h"

namespace check {

namespace {

// Large enough that the file is written a few times a megabyte.
constexpr std::size_t BUFFER_BYTES = 256 * 1024;

int Refuse(const std::string& message) {
  platform::PrintText(message + "\n");
  return 2;
}

// The output stream, closed at the end of the run whatever happens.
struct OutputFile {
  std::FILE* stream = nullptr;
  ~OutputFile() {
    if (stream != nullptr) std::fclose(stream);
  }
};

}  // namespace

int RunVcdCheck(const VcdCommand& command) {
  const char* file = command.file.c_str();
  std::error_code sizeUnknown;
  const std::uintmax_t size = std::filesystem::file_size(command.file, sizeUnknown);
  const std::string tooLarge =
      platform::FormatText(text::VCD_TOO_LARGE, file, MAX_TRANSCRIPT_BYTES >> 20);
  if (!sizeUnknown && size > MAX_TRANSCRIPT_BYTES) return Refuse(tooLarge);
  const std::optional<std::string> read =
      platform::ReadRegularFile(command.file, MAX_TRANSCRIPT_BYTES + 1);
  if (read && read->size() > MAX_TRANSCRIPT_BYTES) return Refuse(tooLarge);
  if (!read) return Refuse(platform::FormatText(text::VCD_CANNOT_READ, file));
  const auto parsed = transcript::ParseTranscript(*read);
  if (const auto* error = std::get_if<transcript::TranscriptError>(&parsed))
    return Refuse(
        platform::FormatText(text::VCD_AT_LINE, file, error->line, error->message.c_str()));
  const auto& recorded = std::get<transcript::Transcript>(parsed);

  // The transcript may be reached by another name or a link: told apart by
  // what the file is, not by how it is named.
  std::vector<platform::KeptFile> kept;
  if (const auto input = platform::IdentityOfFile(command.file))
    kept.push_back({*input, text::VCD_INPUT_FILE});
  const char* output = command.output.c_str();
  const platform::FileForWriting opened = platform::CreateFileForWriting(command.output, kept);
  if (opened.stream == nullptr)
    return Refuse(platform::FormatText(text::VCD_CANNOT_WRITE, output, opened.refusal.c_str()));
  OutputFile out{opened.stream};
  std::setvbuf(out.stream, nullptr, _IOFBF, BUFFER_BYTES);

  std::optional<std::string> writeFailure;
  VcdConversion conversion(recorded.header, command.step, [&](std::string_view piece) {
    if (!writeFailure && std::fwrite(piece.data(), 1, piece.size(), out.stream) != piece.size())
      writeFailure = std::strerror(errno);
  });
  for (std::size_t index = 0; index < recorded.events.size() && !writeFailure; ++index) {
    if (const auto why = conversion.Add(recorded.events[index]))
      return Refuse(
          platform::FormatText(text::VCD_AT_LINE, file, recorded.lineNumbers[index], why->c_str()));
  }
  if (!writeFailure) conversion.Finish();
  if (!writeFailure && std::fclose(std::exchange(out.stream, nullptr)) != 0)
    writeFailure = std::strerror(errno);
  if (writeFailure)
    return Refuse(platform::FormatText(text::VCD_CANNOT_WRITE, output, writeFailure->c_str()));
  return 0;
}

}  // namespace check
