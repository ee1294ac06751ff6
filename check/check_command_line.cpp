#include "check/check_command_line.h"

#include <CLI/CLI.hpp>

#include "platform/build_identity.h"

namespace check {

CheckCommandLine ParseCheckCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "Checks a C6x program's files without a board, and explains the wire transcript of a run.",
      "c6xcheck"};
  app.require_subcommand(1);
  std::string version = platform::VersionLine("c6xcheck", platform::ProjectVersion());
  version.pop_back();  // CLI11 adds the line feed
  app.set_version_flag("--version", version);

  LanesCommand lanes;
  CLI::App* lanesCommand = app.add_subcommand(
      "lanes",
      "Reads <Source>.X0 to <Source>.X3 as the loaders do and reports the records, the memory "
      "map, the start address, the faults and the wire time of a download.");
  lanesCommand->add_option("Source", lanes.source, "the program's name without extension")
      ->required();
  lanesCommand->add_flag("--json", lanes.json, "the report as one JSON document");

  WireCommand wire;
  CLI::App* wireCommand = app.add_subcommand(
      "wire",
      "Explains a wire transcript (C6X_TRACE, boardsim --transcript) in the protocol's terms: "
      "the connection, each command with its echo, checksum and result, the first fault and a "
      "summary of rate, bytes and times.");
  wireCommand->add_option("file", wire.file, "the transcript")->required();
  wireCommand->add_flag("--json", wire.json, "the report as one JSON document");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return CommandLineHelp{app.help()};
  } catch (const CLI::CallForVersion& shown) {
    return CommandLineHelp{std::string(shown.what()) + "\n"};
  } catch (const CLI::CallForAllHelp&) {
    return CommandLineHelp{app.help("", CLI::AppFormatMode::All)};
  } catch (const CLI::ParseError& error) {
    return CommandLineError{error.what()};
  }
  if (wireCommand->parsed()) return wire;
  return lanes;
}

}  // namespace check
