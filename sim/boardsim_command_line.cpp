/*
 * Turns the command line into BoardsimSettings, or into a help text or an error message. Options
 * whose type suits the command line are bound straight to the settings, so leaving one out keeps
 * the default there. The others are parsed into local variables and converted after app.parse has
 * succeeded. Values with an inner form, such as HOST:PORT or C:K, go through ParseListen, Pair and
 * Number, which throw BadValue. Both kinds of failure are caught at the end and returned as a
 * CommandLineError, so no half-filled settings come back.
 */
#include "sim/boardsim_command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <optional>

namespace sim {

namespace {

// Thrown with the message of a value that parses but makes no sense.
struct BadValue {
  std::string message;
};

// Reads decimal or, after 0x, hexadecimal: "0x7F" gives 127. std::from_chars does not take the
// prefix itself, hence its removal. The whole text must be used up, so "12a", a bare "0x", an
// empty string and a number too large for long all give nothing.
std::optional<long> ParseNumber(const std::string& text) {
  long value = 0;
  int base = 10;
  std::string_view digits = text;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits.remove_prefix(2);
  }
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return value;
}

// Both bounds are inclusive. The option's name is passed in only for the message.
long Number(const std::string& text, const std::string& option, long low, long high) {
  const std::optional<long> value = ParseNumber(text);
  if (!value || *value < low || *value > high) {
    throw BadValue{option + ": " + text + " is not a number from " + std::to_string(low) + " to " +
                   std::to_string(high)};
  }
  return *value;
}

// "A:B", two numbers.
std::pair<long, long> Pair(const std::string& text, const std::string& option, long firstHigh,
                           long secondLow, long secondHigh) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw BadValue{option + ": " + text + " is not of the form A:B"};
  // The first number is a position counted from 1, so 0 is refused there, while the caller sets
  // the lower bound of the second. "3:0x20" gives 3 and 32.
  return {Number(text.substr(0, colon), option, 1, firstHigh),
          Number(text.substr(colon + 1), option, secondLow, secondHigh)};
}

// "HOST:PORT", the host in brackets when it is an IPv6 address.
void ParseListen(const std::string& text, ServerOptions& server) {
  // The last colon separates the port, as an IPv6 host has colons of its own: "[::1]:8080" gives
  // host "::1" and port 8080.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw BadValue{"--listen: " + text + " is not of the form HOST:PORT"};
  }
  std::string host = text.substr(0, colon);
  // The brackets belong to the notation, not to the address, so they come off before the host is
  // looked up. "[]" is left as it is, having nothing inside.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  server.host = host;
  // Going through a number checks the range and brings the port into decimal form: "0x50" is
  // stored as "80". The server looks the port up as a numeric service. 0 is allowed and asks for
  // any free port.
  server.port = std::to_string(Number(text.substr(colon + 1), "--listen", 0, 65535));
}

constexpr long MAX_COUNT = 1'000'000;

// A range check that the help text does not spell out (each option says its
// unit instead); a value outside it is refused with the range.
CLI::Validator Within(long low, long high) {
  CLI::Validator range = CLI::Range(low, high);
  // An empty description keeps the range out of the help text but leaves the check itself in
  // force.
  range.description("");
  return range;
}

}  // namespace

CommandLineOutcome ParseBoardsimCommandLine(int argc, const char* const* argv) {
  BoardsimSettings settings;
  ServerOptions& server = settings.server;
  BoardConfig& board = server.board;

  CLI::App app{
      "A simulated board with the resident loader, served over RFC 2217 (telnet COM-PORT) on a\n"
      "TCP port, to run praxwen and voskram without hardware: COM1=rfc2217://127.0.0.1:PORT.\n"
      "Serves one connection at a time; the flash file system lasts as long as the process.",
      "boardsim"};
  app.get_formatter()->column_width(34);

  std::string listen = "127.0.0.1:0";
  std::string portFile, reportFile;
  // A local int stands in for the board's field and starts from its value, so an absent option
  // writes the default back unchanged.
  int rate = static_cast<int>(board.rate);
  app.add_option("--listen", listen, "Address to listen on (default 127.0.0.1:0, any free port)")
      ->type_name("HOST:PORT");
  app.add_option("--port-file", portFile, "Write the port number into this file once listening")
      ->type_name("FILE");
  app.add_option("--rate", rate, "The board's baud rate")
      ->type_name("RATE")
      ->check(CLI::IsMember({115200, 38400}));
  app.add_option("--report", reportFile,
                 "Write a JSON report of every connection into this file after each one")
      ->type_name("FILE");
  app.add_flag("--once", server.once, "End after the first connection");
  std::string transcriptFile, replayFile;
  app.add_option("--transcript", transcriptFile,
                 "Write each connection's line as a wire transcript: FILE, FILE.2, ...")
      ->type_name("FILE");
  app.add_option("--replay", replayFile,
                 "Play the board of a recorded run (a wire transcript) to every connection")
      ->type_name("FILE");

  int ctsDelay = static_cast<int>(board.ctsDelay.count());
  int ctsDropDelay = 0;
  // Kept as a separate flag because "never drops" is stored as an empty ctsDropDelay, which no
  // number of milliseconds can express.
  bool ctsNeverDrops = false;
  app.add_option("--cts-delay", ctsDelay, "CTS goes active this many ms after the RTS pulse (300)")
      ->type_name("MS")
      ->check(Within(0, 600000));
  app.add_option("--cts-drop-delay", ctsDropDelay,
                 "An active CTS drops this many ms after the pulse (0)")
      ->type_name("MS")
      ->check(Within(0, 600000));
  app.add_flag("--cts-active-at-start", board.ctsActiveAtStart,
               "Ready with CTS active from the start");
  app.add_flag("--cts-never-drops", ctsNeverDrops, "An active CTS ignores the pulse");
  app.add_flag("--cts-never-ready", board.ctsNeverReady, "CTS never goes active after the pulse");

  // Kept as text so that an empty string can mean "not given", since 0 is a valid byte here. It is
  // read by Number later, which also accepts hexadecimal.
  std::string otherAnswer;
  app.add_option("--answer-from-pair", board.answerFromPair,
                 "Echo sync pairs from this one on (counted at the board's rate)")
      ->type_name("N")
      ->check(Within(1, MAX_COUNT));
  app.add_option("--other-answer", otherAnswer, "Answer earlier pairs with this byte")
      ->type_name("BYTE");
  app.add_option("--garbage-after-sync", board.garbageAfterSync,
                 "Send this many garbage bytes after the first answered pair")
      ->type_name("N")
      ->check(Within(0, MAX_COUNT));
  app.add_option("--extra-sync-bytes", board.extraSyncBytesBeforeFirstEcho,
                 "Send this many 0x7F before the echo of the first command byte")
      ->type_name("K")
      ->check(Within(0, MAX_COUNT));

  int busyInterval = 0;
  app.add_option("--busy-bytes", board.busyBytes,
                 "FINISH_BUSY bytes before the completion code (2)")
      ->type_name("N")
      ->check(Within(0, MAX_COUNT));
  app.add_option("--busy-interval", busyInterval, "Milliseconds between busy bytes (0)")
      ->type_name("MS")
      ->check(Within(0, 600000));
  // No range is checked here, unlike for the other numeric options around it.
  app.add_option("--flash-capacity", board.flashCapacityBytes,
                 "Flash capacity in data bytes (2 MiB)")
      ->type_name("BYTES");
  app.add_option("--stored-program", settings.storedPrograms,
                 "A program already in flash under this name (repeatable)")
      ->type_name("NAME");
  int fillPrograms = 0;
  app.add_option("--stored-programs", fillPrograms,
                 "That many programs already in flash, named PROGRAM1, PROGRAM2, ...")
      ->type_name("N")
      ->check(Within(0, 63));

  std::string corruptEcho, ctsHold;
  // A vector, so that the option can be repeated to set codes for several commands.
  std::vector<std::string> results;
  // 0 stands for "not given" in these three. Their checks start at 1, so a user cannot enter it,
  // and the code after parsing sets the board's field only for values above 0.
  int wrongChecksum = 0, silentFrom = 0, disconnectAt = 0;
  app.add_option("--corrupt-echo", corruptEcho, "Flip bit 7 of the echo of byte K of command C")
      ->type_name("C:K");
  app.add_option("--wrong-checksum", wrongChecksum, "Send command C's checksum one too high")
      ->type_name("C")
      ->check(Within(1, MAX_COUNT));
  app.add_option("--result", results, "Send result or completion code V for command C")
      ->type_name("C:V");
  app.add_option("--silent-from", silentFrom, "Send nothing from command-phase byte K on")
      ->type_name("K")
      ->check(Within(1, MAX_COUNT));
  app.add_option("--disconnect-at", disconnectAt, "Drop the connection at command-phase byte K")
      ->type_name("K")
      ->check(Within(1, MAX_COUNT));
  app.add_option("--cts-hold", ctsHold, "Drop CTS for MS ms after command-phase byte K")
      ->type_name("K:MS");

  int turnaroundUs = 0;
  app.add_flag("--pace", board.pacing.enabled, "Each byte costs its wire time (10 bits) both ways");
  app.add_option("--turnaround-us", turnaroundUs, "With --pace: microseconds before each answer")
      ->type_name("US")
      ->check(Within(0, 10'000'000));

  // As above, 0 means no latency timer. The check refuses it as input, and UsbLatencyTimer needs a
  // positive period.
  int latencyUs = 0;
  app.add_option("--latency-us", latencyUs,
                 "Hold the board's bytes as a USB adapter does: until the next tick of a "
                 "US-microsecond timer")
      ->type_name("US")
      ->check(Within(1, 1'000'000));

  // 0 again means "not given" and leaves the quirk's setting untouched.
  int modemSampling = 0;
  app.add_flag("--quirk-no-mask-reply", server.quirks.noMaskReply, "Answer no mask command");
  app.add_option("--quirk-modem-sampling", modemSampling,
                 "Report the modem state by sampling it every MS ms, not at each edge")
      ->type_name("MS")
      ->check(Within(1, 600000));
  app.add_flag("--quirk-no-purge-reply", server.quirks.noPurgeReply, "Answer no purge command");

  try {
    // Fills the bound variables and runs the range checks. The conversions below rely on it having
    // succeeded.
    app.parse(argc, argv);
    // Runs for the default address too, so host and port are set either way.
    ParseListen(listen, server);
    if (!portFile.empty()) server.portFile = portFile;
    if (!reportFile.empty()) server.reportFile = reportFile;
    if (!transcriptFile.empty()) server.transcriptFile = transcriptFile;
    if (!replayFile.empty()) server.replayFile = replayFile;
    board.rate = static_cast<std::uint32_t>(rate);
    board.ctsDelay = std::chrono::milliseconds(ctsDelay);
    board.ctsDropDelay = std::chrono::milliseconds(ctsDropDelay);
    // Comes after the assignment above, so --cts-never-drops wins when both options are given.
    if (ctsNeverDrops) board.ctsDropDelay.reset();
    if (!otherAnswer.empty()) {
      board.earlierPairAnswer =
          static_cast<std::uint8_t>(Number(otherAnswer, "--other-answer", 0, 255));
    }
    board.busyInterval = std::chrono::milliseconds(busyInterval);
    // These names are added behind those from --stored-program. A value of 2 adds PROGRAM1 and
    // PROGRAM2, and 0 adds none. Duplicates are not looked for here.
    for (int i = 1; i <= fillPrograms; ++i)
      settings.storedPrograms.push_back("PROGRAM" + std::to_string(i));
    if (!corruptEcho.empty()) {
      const auto [command, byte] = Pair(corruptEcho, "--corrupt-echo", MAX_COUNT, 1, MAX_COUNT);
      board.corruptEcho =
          BoardConfig::BytePosition{static_cast<int>(command), static_cast<int>(byte)};
    }
    if (wrongChecksum > 0) board.wrongChecksumCommand = wrongChecksum;
    for (const std::string& result : results) {
      const auto [command, value] = Pair(result, "--result", MAX_COUNT, 0, 255);
      // Assignment by key lets the last entry for a command win: "3:1" followed by "3:2" leaves 2
      // for command 3.
      board.resultOverrides[static_cast<int>(command)] = static_cast<std::uint8_t>(value);
    }
    if (silentFrom > 0) board.silentFromByte = silentFrom;
    if (disconnectAt > 0) board.disconnectAtByte = disconnectAt;
    if (!ctsHold.empty()) {
      // The hold may be 0 ms, but the byte position starts at 1, matching the loader's count of
      // command-phase bytes.
      const auto [after, ms] = Pair(ctsHold, "--cts-hold", MAX_COUNT, 0, 600000);
      board.ctsHold = BoardConfig::CtsHold{static_cast<int>(after), std::chrono::milliseconds(ms)};
    }
    // Stored even without --pace, as pacing.enabled is a separate switch.
    board.pacing.turnaround = std::chrono::microseconds(turnaroundUs);
    if (latencyUs > 0) server.usbLatencyTimer = std::chrono::microseconds(latencyUs);
    if (modemSampling > 0) server.quirks.modemSampling = std::chrono::milliseconds(modemSampling);
  } catch (const CLI::ParseError& error) {
    // The library reports a request for help as a ParseError with exit code 0, so this case is
    // told apart from real errors and gives the help text.
    if (error.get_exit_code() == 0) return CommandLineText{app.help()};
    return CommandLineError{error.what()};
  } catch (const BadValue& bad) {
    return CommandLineError{bad.message};
  }
  return settings;
}

}  // namespace sim
