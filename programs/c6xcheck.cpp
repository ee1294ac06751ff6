// c6xcheck: checks a program's files for the board without a board,
// explains the wire transcript of a run and draws its line as waveforms.

#include <cstddef>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "check/check_command_line.h"
#include "check/run_capture_conversion.h"
#include "check/run_lanes_check.h"
#include "check/run_messages.h"
#include "check/run_vcd_check.h"
#include "check/run_wire_check.h"
#include "check/wire/wire_report_output.h"
#include "platform/console.h"
#include "platform/standard_streams.h"

namespace {

// Memory held back for the way out of an exhausted heap. The first
// allocation that fails gives it back and throws, so that what unwinds and
// the one line that says what failed find memory: nlohmann's json frees its
// trees through a stack it allocates, in a destructor that may not throw.
constexpr std::size_t RESERVE_BYTES = std::size_t{16} << 20;
char* reserve = nullptr;

void GiveBackReserveAndFail() {
  delete[] reserve;
  reserve = nullptr;
  throw std::bad_alloc();
}

// Exit code 2 with one line saying what could not be done and why, as text
// or as a JSON document: whatever fails inside c6xcheck ends here, never in
// an abort.
int CouldNot(const check::CheckCommandLine* command, const char* why) {
  const auto* wire = command ? std::get_if<check::WireCommand>(command) : nullptr;
  const auto* lanes = command ? std::get_if<check::LanesCommand>(command) : nullptr;
  const auto* vcd = command ? std::get_if<check::VcdCommand>(command) : nullptr;
  const auto* capture = command ? std::get_if<check::CaptureCommand>(command) : nullptr;
  const std::string message =
      wire      ? platform::FormatText(check::text::CANNOT_DECODE, wire->file.c_str(), why)
      : lanes   ? platform::FormatText(check::text::CANNOT_CHECK, lanes->source.c_str(), why)
      : vcd     ? platform::FormatText(check::text::CANNOT_DRAW, vcd->file.c_str(), why)
      : capture ? platform::FormatText(check::text::CANNOT_CONVERT, capture->file.c_str(), why)
                : platform::FormatText(check::text::CANNOT_RUN, why);
  const bool json = wire ? wire->json : lanes && lanes->json;
  platform::PrintText(json ? check::WireErrorJson(message) : message + "\n");
  return 2;
}

int Run(int argc, char** argv, std::optional<check::CheckCommandLine>& command) {
  command = check::ParseCheckCommandLine(argc, argv);
  if (const auto* help = std::get_if<check::CommandLineHelp>(&*command)) {
    std::cout << help->text;
    return 0;
  }
  if (const auto* error = std::get_if<check::CommandLineError>(&*command)) {
    std::cerr << "c6xcheck: " << error->message << "\nRun with --help for more information.\n";
    return 2;
  }
  if (const auto* wire = std::get_if<check::WireCommand>(&*command))
    return check::RunWireCheck(*wire);
  if (const auto* vcd = std::get_if<check::VcdCommand>(&*command)) return check::RunVcdCheck(*vcd);
  if (const auto* capture = std::get_if<check::CaptureCommand>(&*command))
    return check::RunCaptureConversion(*capture);
  return check::RunLanesCheck(std::get<check::LanesCommand>(*command));
}

}  // namespace

int main(int argc, char** argv) {
  if (!platform::OpenClosedStandardStreams()) return 2;
  reserve = new (std::nothrow) char[RESERVE_BYTES];
  std::set_new_handler(GiveBackReserveAndFail);
  std::optional<check::CheckCommandLine> command;
  int code = 2;
  try {
    code = Run(argc, argv, command);
  } catch (const std::bad_alloc&) {
    code = CouldNot(command ? &*command : nullptr, check::text::NO_MEMORY);
  } catch (const std::exception& error) {
    code = CouldNot(command ? &*command : nullptr, error.what());
  }
  platform::FlushConsole();
  return code;
}
