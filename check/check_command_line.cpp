/*
 * Turns c6xcheck's arguments into one value for the caller to act on: the chosen subcommand with
 * its arguments, a text to show, or an error message. The subcommands are described to CLI11 with
 * their options bound to local variables, parsing fills those in, and the struct of the subcommand
 * used is returned. No file is opened here, so whether a path exists is not checked.
 */
#include "check/check_command_line.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "platform/build_identity.h"

namespace check {

CheckCommandLine ParseCheckCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "Checks a C6x program's files without a board, explains the wire transcript of a run and "
      "draws its line as waveforms.",
      "c6xcheck"};
  // A path that begins with "/" is a path on Windows too, never an option.
  app.allow_windows_style_options(false);
  // Exactly one subcommand has to be given; the last return relies on it.
  app.require_subcommand(1);
  std::string version = platform::VersionLine("c6xcheck", platform::ProjectVersion());
  version.pop_back();  // CLI11 adds the line feed
  app.set_version_flag("--version", version);

  // CLI11 keeps references to the variables it is given and writes them during parse, so these
  // structs have to live until then.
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

  VcdCommand vcd;
  // Starts as the default step's name, so that leaving out --timescale goes through the same
  // lookup after the parse as giving it.
  std::string timescale(vcd.step.name);
  std::vector<std::string> stepNames;
  for (const TimeStep& step : TimeSteps()) stepNames.emplace_back(step.name);
  CLI::App* vcdCommand = app.add_subcommand(
      "vcd",
      "Draws a wire transcript's line as a Value Change Dump for PulseView or GTKWave: host_tx "
      "and board_tx with each byte's 8N1 frame at the rate in force, rts and cts.");
  vcdCommand->add_option("file", vcd.file, "the transcript")->required();
  vcdCommand->add_option("output", vcd.output, "the VCD file written")->required();
  vcdCommand
      ->add_option("--timescale", timescale,
                   "the file's time step (default 1us; finer: more samples)")
      ->check(CLI::IsMember(stepNames));

  CaptureCommand capture;
  CLI::App* captureCommand = app.add_subcommand(
      "capture",
      "Turns a logic analyzer's capture of the line (a sigrok session file or a VCD) into a wire "
      "transcript that c6xcheck wire decodes and boardsim --replay plays; needs sigrok-cli.");
  captureCommand->add_option("file", capture.file, "the capture (.sr or .vcd)")->required();
  captureCommand->add_option("--host-tx", capture.hostTx, "the channel of the host's TX line")
      ->required();
  captureCommand->add_option("--board-tx", capture.boardTx, "the channel of the board's TX line")
      ->required();
  captureCommand->add_option("--rts", capture.rts, "the channel of the host's RTS line");
  captureCommand->add_option("--cts", capture.cts, "the channel of the board's CTS line");
  // Without --rate the field keeps its 0, which stands for a rate to be found; a typed 0 is
  // refused like any number but these two.
  captureCommand
      ->add_option("--rate", capture.rate,
                   "the line's rate (default: found from the sync pairs, may change)")
      ->check(CLI::IsMember({115200U, 38400U}));
  captureCommand->add_option("-o,--output", capture.output, "the transcript written")->required();

  // CLI11 reports help and version as exceptions derived from ParseError, so they have to be
  // caught ahead of it or they would come back as errors.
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
  if (captureCommand->parsed()) return capture;
  if (vcdCommand->parsed()) {
    // The name is the default's or one that IsMember let through, so it is one of TimeSteps() and
    // the result is dereferenced directly.
    vcd.step = *TimeStepNamed(timescale);
    return vcd;
  }
  // Of the four subcommands only lanes is left; a fifth would need its own test above.
  return lanes;
}

}  // namespace check
