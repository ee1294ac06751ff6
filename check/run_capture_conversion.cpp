#include "check/run_capture_conversion.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "check/capture/capture_events.h"
#include "check/capture/capture_messages.h"
#include "check/capture/first_look.h"
#include "check/capture/rate_stretches.h"
#include "check/capture/uart_frames.h"
#include "check/capture/vcd_edges.h"
#include "check/run_messages.h"
#include "platform/build_identity.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "transcript/transcript_file.h"

namespace check {

namespace {

constexpr char SIGROK_CLI[] = "sigrok-cli";
// The rates the loaders speak, the first the one they try first.
constexpr unsigned RATES[] = {115200, 38400};
// sigrok-cli decodes about a second of a 1 MHz capture per second: a long
// capture takes minutes, none should take this long.
constexpr std::chrono::minutes SIGROK_TIME_LIMIT{30};
// What sigrok-cli may print. The decoder's lines are held as annotations
// of some 5 bytes, then as frames of as many, and take 26 bytes or more
// once there are a million of them (their sample numbers have 7 digits):
// some 35 MB at the most, for a capture of some 1.5 million bytes sent each
// way. The VCD is read as it comes, and only the modem lines' edges are
// held, as many as VcdEdgeReader takes (16 MiB beside the frames).
constexpr std::size_t MAX_SHOWN_OUTPUT = std::size_t{1} << 20;
constexpr std::size_t MAX_DECODER_OUTPUT = std::size_t{96} << 20;
constexpr std::size_t MAX_VCD_OUTPUT = std::size_t{1} << 30;
// The microseconds a transcript's times hold, with room to spare.
constexpr double MAX_CAPTURE_MICROS =
    static_cast<double>(std::numeric_limits<std::int64_t>::max() / 4);
// The frames that began before a sync pair's answer are whole in the first
// look when it reaches this far past the answer.
constexpr std::int64_t LOOK_MARGIN_MICROS = 100'000;
// The channels a refusal names before it counts the rest.
constexpr std::size_t NAMED_CHANNELS = 16;

// A failure that ends the conversion with its line.
struct Refusal {
  std::string message;
};

int Refuse(const std::string& message) {
  platform::PrintText(message + "\n");
  return 2;
}

bool IsVcd(const std::string& file) {
  std::string extension = std::filesystem::path(file).extension().string();
  // Makes RUN.VCD count as well. The lambda takes unsigned char because std::tolower is undefined
  // for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".vcd";
}

// The last line of a text that is not empty, without its line break.
std::string_view LastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::size_t start = text.find_last_of('\n');
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

// sigrok-cli reading a capture, with more options, printing at most
// maxOutput bytes; its standard output, or with take, that handed to it as
// it comes.
std::variant<std::string, Refusal> RunSigrok(const std::string& file,
                                             std::vector<std::string> options, const char* purpose,
                                             std::size_t maxOutput,
                                             const platform::OutputTaker& take = {}) {
  std::vector<std::string> argv{SIGROK_CLI, "-i", file};
  if (IsVcd(file)) argv.insert(argv.end(), {"-I", "vcd"});
  argv.insert(argv.end(), options.begin(), options.end());
  const platform::ChildResult run =
      platform::RunChildProcess(argv, SIGROK_TIME_LIMIT, maxOutput, take);
  using Outcome = platform::ChildResult::Outcome;
  std::string why;
  switch (run.outcome) {
    case Outcome::NotFound: return Refusal{text::NEEDS_SIGROK};
    case Outcome::Exited:
      if (run.exitCode == 0) return run.output;
      why = platform::FormatText(text::CAPTURE_SIGROK_EXIT, run.exitCode);
      if (const std::string_view last = LastLine(run.errors); !last.empty()) {
        // Its last line says what it found wrong: after any warnings.
        why += " (" + std::string(last) + ")";
      }
      break;
    case Outcome::TimedOut:
      why = platform::FormatText(
          text::CAPTURE_SIGROK_TIMED_OUT,
          static_cast<long long>(std::chrono::seconds(SIGROK_TIME_LIMIT).count()));
      break;
    case Outcome::TooMuchOutput:
      why = platform::FormatText(text::CAPTURE_SIGROK_TOO_MUCH, maxOutput >> 20);
      break;
    case Outcome::Interrupted: why = text::CAPTURE_SIGROK_INTERRUPTED; break;
    case Outcome::CannotStart: why = run.failure; break;
  }
  return Refusal{
      platform::FormatText(text::CAPTURE_SIGROK_FAILED, purpose, file.c_str(), why.c_str())};
}

// What --show tells of the capture: "Samplerate: 1000000", "- D0: logic",
// "Logic sample count: 2000".
struct CaptureShape {
  // Stays 0 when no rate is shown, which RunCaptureConversion refuses.
  double samplesPerSecond = 0;
  std::int64_t samples = 0;
  std::vector<std::string> channels;
};

CaptureShape ShapeOf(const std::string& shown) {
  CaptureShape shape;
  std::istringstream lines(shown);
  std::string line;
  // Reads the leading digits and ignores what follows them; text that does not start with a number
  // gives 0.
  const auto number = [](std::string_view text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  while (std::getline(lines, line)) {
    // A carriage return left at the end would keep ": logic" from matching, and the channel would
    // be missed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The numbers skipped are the lengths of the prefixes, 12 and 20. For a channel, 2 is the
    // length of "- " and 7 that of ": logic": "- D0: logic" has 11 characters, which leaves 2 for
    // "D0".
    if (line.starts_with("Samplerate: "))
      shape.samplesPerSecond = static_cast<double>(number(std::string_view(line).substr(12)));
    else if (line.starts_with("Logic sample count: "))
      shape.samples = number(std::string_view(line).substr(20));
    else if (line.starts_with("- ") && line.ends_with(": logic"))
      shape.channels.push_back(line.substr(2, line.size() - 2 - 7));
  }
  return shape;
}

// The capture's channels as a refusal names them: the first few, and how
// many more, so that the line stays a line whatever the capture holds.
std::string ChannelList(const std::vector<std::string>& channels) {
  std::string all;
  const std::size_t named = std::min(channels.size(), NAMED_CHANNELS);
  for (std::size_t i = 0; i < named; ++i) all += (all.empty() ? "" : ", ") + channels[i];
  if (named < channels.size())
    all += platform::FormatText(text::CAPTURE_MORE_CHANNELS, channels.size() - named);
  return all;
}

std::optional<Refusal> CheckChannels(const CaptureCommand& command, const CaptureShape& shape) {
  for (const std::string* channel :
       {&command.hostTx, &command.boardTx, &command.rts, &command.cts}) {
    if (channel->empty()) continue;
    if (channel->find_first_of(":=,") != std::string::npos)
      return Refusal{platform::FormatText(text::CAPTURE_CHANNEL_NAME, channel->c_str())};
    if (std::find(shape.channels.begin(), shape.channels.end(), *channel) == shape.channels.end())
      return Refusal{platform::FormatText(text::CAPTURE_NO_CHANNEL, command.file.c_str(),
                                          channel->c_str(), ChannelList(shape.channels).c_str())};
  }
  return std::nullopt;
}

// The frames of both lines of a capture at each of rates, one decoder
// instance each, in the order they began.
std::variant<capture::FrameStore, Refusal> DecodeFrames(const CaptureCommand& command,
                                                        const std::string& file,
                                                        const CaptureShape& shape,
                                                        std::span<const unsigned> rates) {
  std::vector<capture::DecoderInstance> instances;
  std::vector<std::string> options;
  for (const unsigned rate : rates) {
    for (const auto& [line, channel] : {std::pair{capture::Line::Host, &command.hostTx},
                                        std::pair{capture::Line::Board, &command.boardTx}}) {
      instances.push_back({line, rate});
      options.insert(options.end(),
                     {"-P", "uart:rx=" + *channel + ":baudrate=" + std::to_string(rate)});
    }
  }
  options.insert(options.end(),
                 {"-A", "uart=rx-data:rx-warnings:rx-break", "--protocol-decoder-samplenum"});
  capture::DecoderOutputReader reader(instances, shape.samplesPerSecond);
  auto decoded = RunSigrok(file, options, "-P uart", MAX_DECODER_OUTPUT,
                           [&reader](std::string_view piece) { reader.Feed(piece); });
  if (auto* refusal = std::get_if<Refusal>(&decoded)) return *refusal;
  capture::FrameStore frames = reader.FinishStored();
  if (reader.Problem())
    return Refusal{platform::FormatText(text::CAPTURE_BAD_DECODER_OUTPUT, file.c_str(),
                                        reader.Problem()->c_str())};
  return frames;
}

// A file of the conversion's own in the temporary folder, made afresh (never
// one that is there already) and removed with it.
class ScratchFile {
 public:
  ScratchFile() {
    std::random_device random;
    for (int tries = 0; tries < 16 && !file; ++tries) {
      std::error_code unknown;
      path = std::filesystem::temp_directory_path(unknown);
      if (unknown) return;
      std::string name = "c6xcheck-capture-";
      name += std::to_string(random());
      name += ".vcd";
      path /= name;
      file = std::fopen(path.string().c_str(), "wbx");
    }
  }
  ~ScratchFile() {
    if (!file) return;
    std::fclose(file);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool Opened() const { return file != nullptr; }
  void Write(std::string_view text) {
    if (file && !failed) failed = std::fwrite(text.data(), 1, text.size(), file) != text.size();
  }
  // True when all was written.
  bool Flush() { return file && !failed && std::fflush(file) == 0; }
  std::string Name() const { return path.string(); }

 private:
  std::filesystem::path path;
  std::FILE* file = nullptr;
  bool failed = false;
};

// What the VCD run gives: the modem lines' edges (or why not), and, where
// the rate is to be found, the capture's first stretch copied.
struct Dumped {
  std::variant<std::vector<capture::SignalEdges>, Refusal> edges;
  std::optional<capture::VcdFirstStretch::Reach> firstStretch;
};

Dumped DumpVcd(const CaptureCommand& command, const CaptureShape& shape, ScratchFile* copy) {
  std::vector<std::string> names;
  for (const std::string* channel : {&command.rts, &command.cts}) {
    if (!channel->empty()) names.push_back(*channel);
  }
  Dumped dumped{std::vector<capture::SignalEdges>{}, std::nullopt};
  if (names.empty() && !copy) return dumped;
  // All channels: sigrok-cli 0.5's VCD of a few (-C) gives them others' levels.
  capture::VcdEdgeReader reader(names);
  std::optional<capture::VcdFirstStretch> firstStretch;
  if (copy)
    firstStretch.emplace(command.hostTx, [copy](std::string_view text) { copy->Write(text); });
  auto run =
      RunSigrok(command.file, {"-O", "vcd"}, "-O vcd", MAX_VCD_OUTPUT, [&](std::string_view piece) {
        if (!names.empty()) reader.Feed(piece);
        if (firstStretch) firstStretch->Feed(piece);
      });
  if (firstStretch && std::holds_alternative<std::string>(run)) {
    dumped.firstStretch = firstStretch->Finish();
    // The copy's samples must be the capture's: at its rate, and all of
    // them where it is whole.
    if (dumped.firstStretch && copy->Flush()) {
      const auto copied = RunSigrok(copy->Name(), {"--show"}, "--show", MAX_SHOWN_OUTPUT);
      const auto* shown = std::get_if<std::string>(&copied);
      const CaptureShape copiedShape = shown ? ShapeOf(*shown) : CaptureShape{};
      if (copiedShape.samplesPerSecond != shape.samplesPerSecond ||
          (dumped.firstStretch->whole && copiedShape.samples != shape.samples))
        dumped.firstStretch.reset();
    } else {
      dumped.firstStretch.reset();
    }
  }
  if (names.empty()) return dumped;
  if (auto* refusal = std::get_if<Refusal>(&run)) {
    dumped.edges = *refusal;
    return dumped;
  }
  auto edges = reader.Finish();
  if (auto* problem = std::get_if<std::string>(&edges))
    dumped.edges = Refusal{
        platform::FormatText(text::CAPTURE_BAD_VCD, command.file.c_str(), problem->c_str())};
  else
    dumped.edges = std::get<std::vector<capture::SignalEdges>>(std::move(edges));
  return dumped;
}

// The frames of a capture without --rate, from its first look where that
// finds the rate (firstStretch: the copy of its first stretch and how far
// it reaches): all of them where the copy is the whole capture; else,
// where the board answered a sync pair in it, the frames at the other rate
// before the answer from the look and those at the answered rate from one
// decoder a line; else both rates on both lines.
std::variant<capture::FrameStore, Refusal> FramesFoundAtTheirRate(
    const CaptureCommand& command, const CaptureShape& shape, const ScratchFile& copy,
    const std::optional<capture::VcdFirstStretch::Reach>& firstStretch) {
  if (firstStretch) {
    auto looked = DecodeFrames(command, copy.Name(), shape, RATES);
    if (auto* frames = std::get_if<capture::FrameStore>(&looked)) {
      if (firstStretch->whole) return looked;
      const std::optional<capture::Answer> answer = capture::FirstAnsweredPair(*frames, RATES);
      if (answer && answer->micros + LOOK_MARGIN_MICROS <= firstStretch->micros) {
        const unsigned rate[] = {answer->rate};
        auto decoded = DecodeFrames(command, command.file, shape, rate);
        if (auto* refusal = std::get_if<Refusal>(&decoded)) return *refusal;
        // The look's frames at the other rate before the answer, and those
        // decoded: both in the order they began; at the same microsecond,
        // in the order of the rates.
        const capture::FrameStore atRate = std::get<capture::FrameStore>(std::move(decoded));
        capture::FrameStore both;
        const auto addAtRate = [&] {
          capture::FrameStore::Reader reader(atRate);
          while (const std::optional<capture::Frame> frame = reader.Next()) both.Add(*frame);
        };
        if (answer->rate == RATES[0]) addAtRate();
        capture::FrameStore::Reader reader(*frames);
        while (const std::optional<capture::Frame> frame = reader.Next()) {
          if (frame->rate != answer->rate && frame->startMicros < answer->micros) both.Add(*frame);
        }
        if (answer->rate != RATES[0]) addAtRate();
        return both;
      }
    }
  }
  return DecodeFrames(command, command.file, shape, RATES);
}

// When the capture's file was last written: a capture records no wall-clock
// time of its own.
std::string FileTimeOf(const std::string& file) {
  std::error_code unknown;
  // The overload with an error code does not throw; if the time cannot be read, the current time
  // stands in for it.
  const auto written = std::filesystem::last_write_time(file, unknown);
  if (unknown) return transcript::UtcTimestampNow();
  // file_clock may count from another epoch than system_clock, so to_sys converts the time before
  // the cast adjusts its unit.
  return transcript::UtcTimestampOf(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written)));
}

std::string Summary(const CaptureCommand& command, const capture::CapturedLines& lines) {
  std::size_t host = 0, board = 0, framing = 0, breaks = 0;
  capture::FrameStore::Reader frames(lines.frames);
  while (const std::optional<capture::Frame> frame = frames.Next()) {
    if (frame->kind == capture::FrameKind::Clean)
      ++(frame->line == capture::Line::Host ? host : board);
    else
      ++(frame->kind == capture::FrameKind::Break ? breaks : framing);
  }
  std::string rates;
  for (const capture::RateStretch& stretch : lines.stretches) {
    rates += (rates.empty() ? "" : ", ") +
             platform::FormatText(text::CAPTURE_RATE, stretch.rate,
                                  static_cast<double>(stretch.fromMicros) / 1e6);
  }
  if (!lines.rts && !lines.cts) rates += text::CAPTURE_NO_MODEM_LINES;
  return platform::FormatText(text::CAPTURE_WRITTEN, command.output.c_str(), host, board, framing,
                              breaks, rates.c_str());
}

}  // namespace

int RunCaptureConversion(const CaptureCommand& command) {
  // A request to stop ends sigrok-cli and what it started, then the conversion.
  platform::WatchForInterrupt();
  if (!platform::IdentityOfFile(command.file) ||
      !std::filesystem::is_regular_file(std::filesystem::path(command.file)))
    return Refuse(platform::FormatText(text::CAPTURE_CANNOT_READ, command.file.c_str()));
  auto shown = RunSigrok(command.file, {"--show"}, "--show", MAX_SHOWN_OUTPUT);
  if (auto* refusal = std::get_if<Refusal>(&shown)) return Refuse(refusal->message);
  const CaptureShape shape = ShapeOf(std::get<std::string>(shown));
  if (shape.samplesPerSecond <= 0)
    return Refuse(platform::FormatText(text::CAPTURE_NO_SAMPLERATE, command.file.c_str()));
  if (auto refusal = CheckChannels(command, shape)) return Refuse(refusal->message);

  std::optional<ScratchFile> copy;
  if (command.rate == 0) copy.emplace();
  Dumped dumped = DumpVcd(command, shape, copy && copy->Opened() ? &*copy : nullptr);
  const unsigned givenRate[] = {command.rate};
  auto frames = command.rate != 0
                    ? DecodeFrames(command, command.file, shape, givenRate)
                    : FramesFoundAtTheirRate(command, shape, *copy, dumped.firstStretch);
  copy.reset();
  if (auto* refusal = std::get_if<Refusal>(&frames)) return Refuse(refusal->message);
  auto& edges = dumped.edges;
  if (auto* refusal = std::get_if<Refusal>(&edges)) return Refuse(refusal->message);

  capture::CapturedLines lines;
  const std::span<const unsigned> rates =
      command.rate != 0 ? std::span<const unsigned>(givenRate) : std::span<const unsigned>(RATES);
  lines.stretches = capture::FindRateStretches(std::get<capture::FrameStore>(frames), rates);
  lines.frames =
      capture::FramesAtTheirRates(std::get<capture::FrameStore>(frames), lines.stretches);
  frames = capture::FrameStore{};
  for (capture::SignalEdges& signal : std::get<std::vector<capture::SignalEdges>>(edges)) {
    // The same channel may be named for both lines.
    if (signal.name == command.rts && !lines.rts)
      lines.rts = signal.name == command.cts ? signal.edges : std::move(signal.edges);
    else if (signal.name == command.cts)
      lines.cts = std::move(signal.edges);
  }
  const double endMicros = static_cast<double>(shape.samples) * 1e6 / shape.samplesPerSecond;
  if (!(endMicros <= MAX_CAPTURE_MICROS))
    return Refuse(platform::FormatText(text::CAPTURE_TOO_LONG, command.file.c_str(),
                                       static_cast<long long>(shape.samples),
                                       shape.samplesPerSecond));
  lines.endMicros = static_cast<std::int64_t>(endMicros);

  std::vector<platform::KeptFile> kept;
  if (const auto input = platform::IdentityOfFile(command.file))
    kept.push_back({*input, text::CAPTURE_INPUT_FILE});
  transcript::TranscriptFile out(command.output, kept);
  transcript::Header header;
  header.side = transcript::Side::Capture;
  header.program = "c6xcheck";
  header.version = std::string(platform::ProjectVersion());
  header.device = command.file;
  header.started = FileTimeOf(command.file);
  header.channels = {command.hostTx, command.boardTx, command.rts, command.cts};
  out.Write(header);
  capture::WriteCaptureEvents(lines, [&out](const transcript::Event& event) { out.Write(event); });
  out.Flush();
  if (out.Failed())
    return Refuse(platform::FormatText(text::CAPTURE_CANNOT_WRITE, out.FailureText().c_str()));
  platform::PrintText(Summary(command, lines));
  return 0;
}

}  // namespace check
