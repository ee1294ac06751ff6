#include "check/run_vcd_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check/run_messages.h"
#include "check/transcript_file_reading.h"
#include "check/waveform/vcd_conversion.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"

namespace check {

namespace {

int Refuse(const std::string& message) {
  platform::PrintText(message + "\n");
  return 2;
}

// The line that is no event, read on to the transcript's end from where the
// reading stands: what a run that has stopped says first, whatever stopped it.
int RefuseAnyLineThatIsNoEvent(TranscriptFileReading& reading, const char* file) {
  while (reading.Next()) {
  }
  const auto& error = reading.Reader().Error();
  if (!error) return 0;
  return Refuse(platform::FormatText(text::VCD_AT_LINE, file, error->line, error->message.c_str()));
}

}  // namespace

int RunVcdCheck(const VcdCommand& command) {
  // A request to stop (Ctrl-C, SIGTERM, ...) ends the drawing and takes its
  // new file away, so that a long drawing cut short leaves nothing behind.
  platform::WatchForInterrupt();
  const char* file = command.file.c_str();
  TranscriptFileReading reading(command.file);
  if (!reading.Opened()) return Refuse(platform::FormatText(text::VCD_CANNOT_READ, file));
  if (!reading.Begin()) {
    if (const int refused = RefuseAnyLineThatIsNoEvent(reading, file)) return refused;
    return Refuse(platform::FormatText(text::VCD_CANNOT_READ, file));
  }

  // The transcript may be reached by another name or a link: told apart by
  // what the file is, not by how it is named.
  std::vector<platform::KeptFile> kept;
  if (const auto input = platform::IdentityOfFile(command.file))
    kept.push_back({*input, text::VCD_INPUT_FILE});
  const char* output = command.output.c_str();
  platform::FileReplacement replacement(command.output, kept);
  if (replacement.Stream() == nullptr) {
    if (const int refused = RefuseAnyLineThatIsNoEvent(reading, file)) return refused;
    return Refuse(
        platform::FormatText(text::VCD_CANNOT_WRITE, output, replacement.Refusal().c_str()));
  }
  // The drawing hands out large pieces: written as they come, not copied
  // into a buffer first.
  std::FILE* out = replacement.Stream();
  std::setvbuf(out, nullptr, _IONBF, 0);

  std::optional<std::string> writeFailure;
  std::optional<std::string> undrawable;  // the message of a line the drawing stopped at
  VcdConversion conversion(reading.Reader().TheHeader(), command.step, [&](std::string_view piece) {
    if (!writeFailure && std::fwrite(piece.data(), 1, piece.size(), out) != piece.size())
      writeFailure = std::strerror(errno);
  });
  while (!writeFailure && !undrawable && !platform::InterruptRequested() && reading.Next()) {
    if (const auto why = conversion.Add(reading.Current()))
      undrawable =
          platform::FormatText(text::VCD_AT_LINE, file, reading.CurrentLine(), why->c_str());
  }
  if (platform::InterruptRequested())
    return Refuse(platform::FormatText(text::VCD_INTERRUPTED, output));
  // A line that is no event anywhere in the transcript leaves the old file,
  // whatever else went wrong before it.
  if (const int refused = RefuseAnyLineThatIsNoEvent(reading, file)) return refused;
  std::string why;
  if (undrawable) {
    // A drawing stopped by a line it cannot draw is kept as far as it went,
    // and that line is what the run says.
    (void)replacement.Commit(why);
    return Refuse(*undrawable);
  }
  if (!writeFailure) conversion.Finish();
  if (!writeFailure && !replacement.Commit(why)) writeFailure = why;
  if (writeFailure)
    return Refuse(platform::FormatText(text::VCD_CANNOT_WRITE, output, writeFailure->c_str()));
  return 0;
}

}  // namespace check
