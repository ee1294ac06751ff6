#include "check/run_vcd_check.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/run_messages.h"
#include "check/transcript_file_reading.h"
#include "check/waveform/vcd_conversion.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace check {

namespace {

int Refuse(const std::string& message) {
  platform::PrintText(message + "\n");
  return 2;
}

}  // namespace

int RunVcdCheck(const VcdCommand& command) {
  const char* file = command.file.c_str();
  // A first reading finds any line that is no event before the output is
  // touched; the drawing reads the file again, as far as the first went,
  // once the first has ended and let go of what it held.
  std::uint64_t length = 0;
  {
    TranscriptFileReading checked(command.file);
    if (!checked.Opened()) return Refuse(platform::FormatText(text::VCD_CANNOT_READ, file));
    if (checked.Begin())
      while (checked.Next()) {
      }
    if (const auto& error = checked.Reader().Error())
      return Refuse(
          platform::FormatText(text::VCD_AT_LINE, file, error->line, error->message.c_str()));
    length = checked.Reader().BytesRead();
  }
  TranscriptFileReading reading(command.file, length);
  if (!reading.Begin()) return Refuse(platform::FormatText(text::VCD_CANNOT_READ, file));

  // The transcript may be reached by another name or a link: told apart by
  // what the file is, not by how it is named.
  std::vector<platform::KeptFile> kept;
  if (const auto input = platform::IdentityOfFile(command.file))
    kept.push_back({*input, text::VCD_INPUT_FILE});
  const char* output = command.output.c_str();
  const platform::FileForWriting opened = platform::CreateFileForWriting(command.output, kept);
  if (opened.stream == nullptr)
    return Refuse(platform::FormatText(text::VCD_CANNOT_WRITE, output, opened.refusal.c_str()));
  OpenFile out(opened.stream);
  // The drawing hands out large pieces: written as they come, not copied
  // into a buffer first.
  std::setvbuf(out.get(), nullptr, _IONBF, 0);

  std::optional<std::string> writeFailure;
  VcdConversion conversion(reading.Reader().TheHeader(), command.step, [&](std::string_view piece) {
    if (!writeFailure && std::fwrite(piece.data(), 1, piece.size(), out.get()) != piece.size())
      writeFailure = std::strerror(errno);
  });
  while (!writeFailure && reading.Next()) {
    if (const auto why = conversion.Add(reading.Current()))
      return Refuse(
          platform::FormatText(text::VCD_AT_LINE, file, reading.CurrentLine(), why->c_str()));
  }
  if (!writeFailure) conversion.Finish();
  if (!writeFailure && std::fclose(out.release()) != 0) writeFailure = std::strerror(errno);
  if (writeFailure)
    return Refuse(platform::FormatText(text::VCD_CANNOT_WRITE, output, writeFailure->c_str()));
  return 0;
}

}  // namespace check
