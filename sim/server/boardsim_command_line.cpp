#include "sim/server/boardsim_command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/build_identity.h"

namespace sim {

namespace {

// Thrown with the message of a value that parses but makes no sense.
struct BadValue {
  std::string message;
};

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
  return {Number(text.substr(0, colon), option, 1, firstHigh),
          Number(text.substr(colon + 1), option, secondLow, secondHigh)};
}

// "HOST:PORT", the host in brackets when it is an IPv6 address.
void ParseListen(const std::string& text, ServerOptions& server) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw BadValue{"--listen: " + text + " is not of the form HOST:PORT"};
  }
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  server.host = host;
  server.port = std::to_string(Number(text.substr(colon + 1), "--listen", 0, 65535));
}

// --version's line without its line feed, as CLI11 adds one.
std::string VersionText(std::string_view program) {
  std::string line = platform::VersionLine(program, platform::ProjectVersion());
  line.pop_back();
  return line;
}

constexpr long MAX_COUNT = 1'000'000;
// 4 GiB: all that 32-bit addresses can reach.
constexpr long long MAX_FLASH_CAPACITY = 1LL << 32;

// A range check that the help text does not spell out (each option says its
// unit instead); a value outside it is refused with the range.
CLI::Validator Within(long long low, long long high) {
  CLI::Validator range = CLI::Range(low, high);
  range.description("");
  return range;
}

// The values that the settings do not take as CLI11 parses them: each one
// a variable for CLI11 and its conversion into the settings, run once the
// whole command line has parsed (so that CLI11's own errors and --help come
// before any value of ours is refused), in the order of the options.
class Conversions {
 public:
  // A variable for CLI11 to parse an option into, starting at initial.
  template <typename Value>
  Value& Later(Value initial, std::type_identity_t<std::function<void(const Value&)>> convert) {
    auto value = std::make_shared<Value>(std::move(initial));
    steps.push_back([value, convert = std::move(convert)] { convert(*value); });
    return *value;
  }

  // A file name, none when it is empty.
  std::string& Path(std::optional<std::filesystem::path>& path) {
    return Later<std::string>({}, [&path](const std::string& text) {
      if (!text.empty()) path = text;
    });
  }

  // A number that sets its setting when it is above 0.
  int& Positive(std::optional<int>& setting) {
    return Later<int>(0, [&setting](int number) {
      if (number > 0) setting = number;
    });
  }

  // Throws BadValue.
  void Run() const {
    for (const std::function<void()>& step : steps) step();
  }

 private:
  std::vector<std::function<void()>> steps;
};

// Where boardsim listens, the board's rate, how many connections it serves,
// what it writes of each (report, transcript), and the recorded board it
// plays instead of the model.
void AddServerOptions(CLI::App& app, ServerOptions& server, Conversions& conversions) {
  std::string& listen = conversions.Later<std::string>(
      "127.0.0.1:0", [&server](const std::string& text) { ParseListen(text, server); });
  CLI::Option* listenOption =
      app.add_option("--listen", listen,
                     "Address to listen on (default 127.0.0.1:0, any free port)")
          ->type_name("HOST:PORT");
  CLI::Option* portFileOption =
      app.add_option("--port-file", conversions.Path(server.portFile),
                     "Write the port number into this file once listening")
          ->type_name("FILE");
  app.add_option("--pty", conversions.Path(server.ptyLink),
                 "Serve a pseudo-terminal instead, LINK naming the device to open, its modem "
                 "lines on the socket LINK.modem")
      ->type_name("LINK")
      ->excludes(listenOption)
      ->excludes(portFileOption);
  int& rate = conversions.Later<int>(static_cast<int>(server.board.rate), [&server](int value) {
    server.board.rate = static_cast<std::uint32_t>(value);
  });
  app.add_option("--rate", rate, "The board's baud rate")
      ->type_name("RATE")
      ->check(CLI::IsMember({115200, 38400}));
  app.add_option("--report", conversions.Path(server.reportFile),
                 "Write a JSON report of every connection into this file after each one")
      ->type_name("FILE");
  app.add_flag("--once", server.once, "End after the first connection");
  app.add_option("--transcript", conversions.Path(server.transcriptFile),
                 "Write each connection's line as a wire transcript: FILE, FILE.2, ...")
      ->type_name("FILE");
  app.add_option("--replay", conversions.Path(server.replayFile),
                 "Play the board of a recorded run (a wire transcript) to every connection")
      ->type_name("FILE");
}

// The board's wake-up: when CTS goes active after the RTS pulse, and whether
// it drops first.
void AddCtsOptions(CLI::App& app, BoardConfig& board, Conversions& conversions) {
  int& ctsDelay =
      conversions.Later<int>(static_cast<int>(board.ctsDelay.count()),
                             [&board](int ms) { board.ctsDelay = std::chrono::milliseconds(ms); });
  app.add_option("--cts-delay", ctsDelay, "CTS goes active this many ms after the RTS pulse (300)")
      ->type_name("MS")
      ->check(Within(0, 600000));
  int& ctsDropDelay = conversions.Later<int>(
      0, [&board](int ms) { board.ctsDropDelay = std::chrono::milliseconds(ms); });
  app.add_option("--cts-drop-delay", ctsDropDelay,
                 "An active CTS drops this many ms after the pulse (0)")
      ->type_name("MS")
      ->check(Within(0, 600000));
  app.add_flag("--cts-active-at-start", board.ctsActiveAtStart,
               "Ready with CTS active from the start");
  bool& ctsNeverDrops = conversions.Later<bool>(false, [&board](bool neverDrops) {
    if (neverDrops) board.ctsDropDelay.reset();
  });
  app.add_flag("--cts-never-drops", ctsNeverDrops, "An active CTS ignores the pulse");
  app.add_flag("--cts-never-ready", board.ctsNeverReady, "CTS never goes active after the pulse");
}

// The sync: from which pair the board answers, and what it sends besides.
void AddSyncOptions(CLI::App& app, BoardConfig& board, Conversions& conversions) {
  app.add_option("--answer-from-pair", board.answerFromPair,
                 "Echo sync pairs from this one on (counted at the board's rate)")
      ->type_name("N")
      ->check(Within(1, MAX_COUNT));
  std::string& otherAnswer = conversions.Later<std::string>({}, [&board](const std::string& text) {
    if (text.empty()) return;
    board.earlierPairAnswer = static_cast<std::uint8_t>(Number(text, "--other-answer", 0, 255));
  });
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
}

// The flash: the busy bytes before a completion, its capacity, and the
// programs in it from the start.
void AddFlashOptions(CLI::App& app, BoardsimSettings& settings, Conversions& conversions) {
  BoardConfig& board = settings.server.board;
  app.add_option("--busy-bytes", board.busyBytes,
                 "FINISH_BUSY bytes before the completion code (2)")
      ->type_name("N")
      ->check(Within(0, MAX_COUNT));
  int& busyInterval = conversions.Later<int>(
      0, [&board](int ms) { board.busyInterval = std::chrono::milliseconds(ms); });
  app.add_option("--busy-interval", busyInterval, "Milliseconds between busy bytes (0)")
      ->type_name("MS")
      ->check(Within(0, 600000));
  app.add_option("--flash-capacity", board.flashCapacityBytes,
                 "Flash capacity in data bytes (2 MiB)")
      ->type_name("BYTES")
      ->check(Within(0, MAX_FLASH_CAPACITY));
  app.add_option("--stored-program", settings.storedPrograms,
                 "A program already in flash under this name (repeatable)")
      ->type_name("NAME");
  int& fillPrograms = conversions.Later<int>(0, [&settings](int count) {
    for (int i = 1; i <= count; ++i)
      settings.storedPrograms.push_back("PROGRAM" + std::to_string(i));
  });
  app.add_option("--stored-programs", fillPrograms,
                 "That many programs already in flash, named PROGRAM1, PROGRAM2, ...")
      ->type_name("N")
      ->check(Within(0, 63));
}

// The faults of the command phase, each at a command or a byte of it.
void AddFaultOptions(CLI::App& app, BoardConfig& board, Conversions& conversions) {
  std::string& corruptEcho = conversions.Later<std::string>({}, [&board](const std::string& text) {
    if (text.empty()) return;
    const auto [command, byte] = Pair(text, "--corrupt-echo", MAX_COUNT, 1, MAX_COUNT);
    board.corruptEcho =
        BoardConfig::BytePosition{static_cast<int>(command), static_cast<int>(byte)};
  });
  app.add_option("--corrupt-echo", corruptEcho, "Flip bit 7 of the echo of byte K of command C")
      ->type_name("C:K");
  app.add_option("--wrong-checksum", conversions.Positive(board.wrongChecksumCommand),
                 "Send command C's checksum one too high")
      ->type_name("C")
      ->check(Within(1, MAX_COUNT));
  std::vector<std::string>& results = conversions.Later<std::vector<std::string>>(
      {}, [&board](const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
          const auto [command, value] = Pair(text, "--result", MAX_COUNT, 0, 255);
          board.resultOverrides[static_cast<int>(command)] = static_cast<std::uint8_t>(value);
        }
      });
  app.add_option("--result", results, "Send result or completion code V for command C")
      ->type_name("C:V");
  app.add_option("--silent-from", conversions.Positive(board.silentFromByte),
                 "Send nothing from command-phase byte K on")
      ->type_name("K")
      ->check(Within(1, MAX_COUNT));
  app.add_option("--disconnect-at", conversions.Positive(board.disconnectAtByte),
                 "Drop the connection at command-phase byte K")
      ->type_name("K")
      ->check(Within(1, MAX_COUNT));
  std::string& ctsHold = conversions.Later<std::string>({}, [&board](const std::string& text) {
    if (text.empty()) return;
    const auto [after, ms] = Pair(text, "--cts-hold", MAX_COUNT, 0, 600000);
    board.ctsHold = BoardConfig::CtsHold{static_cast<int>(after), std::chrono::milliseconds(ms)};
  });
  app.add_option("--cts-hold", ctsHold, "Drop CTS for MS ms after command-phase byte K")
      ->type_name("K:MS");
}

// The time the board's bytes take: their wire time and the board's
// turnaround, and a USB adapter's latency timer on the way to the client.
void AddTimingOptions(CLI::App& app, ServerOptions& server, Conversions& conversions) {
  Pacing& pacing = server.board.pacing;
  app.add_flag("--pace", pacing.enabled, "Each byte costs its wire time (10 bits) both ways");
  int& turnaroundUs = conversions.Later<int>(
      0, [&pacing](int us) { pacing.turnaround = std::chrono::microseconds(us); });
  app.add_option("--turnaround-us", turnaroundUs, "With --pace: microseconds before each answer")
      ->type_name("US")
      ->check(Within(0, 10'000'000));
  int& latencyUs = conversions.Later<int>(0, [&server](int us) {
    if (us > 0) server.usbLatencyTimer = std::chrono::microseconds(us);
  });
  app.add_option("--latency-us", latencyUs,
                 "Hold the board's bytes as a USB adapter does: until the next tick of a "
                 "US-microsecond timer")
      ->type_name("US")
      ->check(Within(1, 1'000'000));
}

// The RFC 2217 server's departures from the protocol, as some servers show.
void AddQuirkOptions(CLI::App& app, ServerQuirks& quirks, Conversions& conversions) {
  app.add_flag("--quirk-no-mask-reply", quirks.noMaskReply, "Answer no mask command");
  int& modemSampling = conversions.Later<int>(0, [&quirks](int ms) {
    if (ms > 0) quirks.modemSampling = std::chrono::milliseconds(ms);
  });
  app.add_option("--quirk-modem-sampling", modemSampling,
                 "Report the modem state by sampling it every MS ms, not at each edge")
      ->type_name("MS")
      ->check(Within(1, 600000));
  app.add_flag("--quirk-no-purge-reply", quirks.noPurgeReply, "Answer no purge command");
}

// The USB adapter's latency timer and the quirks are the RFC 2217 server's:
// a pseudo-terminal would silently do without them.
void RefuseRfc2217OptionsOnAPty(const ServerOptions& server) {
  const ServerQuirks& quirks = server.quirks;
  const bool rfc2217Only =
      server.usbLatencyTimer || quirks.noMaskReply || quirks.modemSampling || quirks.noPurgeReply;
  if (server.ptyLink && rfc2217Only)
    throw BadValue{"--pty: --latency-us and the --quirk options concern RFC 2217 only"};
}

}  // namespace

CommandLineOutcome ParseBoardsimCommandLine(int argc, const char* const* argv) {
  BoardsimSettings settings;
  CLI::App app{
      "A simulated board with the resident loader, served over RFC 2217 (telnet COM-PORT) on a\n"
      "TCP port, to run praxwen and voskram without hardware: COM1=rfc2217://127.0.0.1:PORT\n"
      "(or on a pseudo-terminal, --pty LINK: COM1=LINK).\n"
      "Serves one connection at a time; the flash file system lasts as long as the process.",
      "boardsim"};
  // A path that begins with "/" is a path on Windows too, never an option.
  app.allow_windows_style_options(false);
  app.get_formatter()->column_width(34);
  app.set_version_flag("--version", VersionText("boardsim"));

  Conversions conversions;
  AddServerOptions(app, settings.server, conversions);
  AddCtsOptions(app, settings.server.board, conversions);
  AddSyncOptions(app, settings.server.board, conversions);
  AddFlashOptions(app, settings, conversions);
  AddFaultOptions(app, settings.server.board, conversions);
  AddTimingOptions(app, settings.server, conversions);
  AddQuirkOptions(app, settings.server.quirks, conversions);

  try {
    app.parse(argc, argv);
    conversions.Run();
    RefuseRfc2217OptionsOnAPty(settings.server);
  } catch (const CLI::CallForVersion& version) {
    return CommandLineText{std::string(version.what()) + "\n"};
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return CommandLineText{app.help()};
    return CommandLineError{error.what()};
  } catch (const BadValue& bad) {
    return CommandLineError{bad.message};
  }
  return settings;
}

}  // namespace sim
