#include "sim/server/connection_board.h"

#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/file_system.h"
#include "transcript/transcript_text.h"

namespace sim {

namespace {

constexpr char BOARDSIM_VERSION[] = "3.0";

}  // namespace

Recording ReadRecording(const std::filesystem::path& path) {
  // Only a regular file: a FIFO or a device would never end.
  const std::optional<std::string> text =
      platform::ReadRegularFile(path.string(), std::numeric_limits<std::size_t>::max());
  if (!text) throw std::runtime_error("replay: cannot read " + path.string());
  const auto parsed = transcript::ParseTranscript(*text);
  if (const auto* error = std::get_if<transcript::TranscriptError>(&parsed)) {
    throw std::runtime_error("replay: " + path.string() + " line " + std::to_string(error->line) +
                             ": " + error->message);
  }
  auto script = ScriptOfTranscript(std::get<transcript::Transcript>(parsed));
  if (const auto* problem = std::get_if<std::string>(&script))
    throw std::runtime_error("replay: " + path.string() + " " + *problem);
  return {path, platform::IdentityOfFile(path.string()), std::get<ReplayScript>(std::move(script))};
}

std::filesystem::path TranscriptPathOf(const std::filesystem::path& file, int connection) {
  if (connection <= 1) return file;
  return file.string() + "." + std::to_string(connection);
}

ConnectionBoard::ConnectionBoard(const ConnectionSetup& setup, Time now)
    : err(setup.err), replay(setup.replay) {
  if (replay) {
    board = &replayBoard.emplace(replay->script, now);
  } else {
    board = &model.emplace(setup.config, setup.flash, now);
  }
  if (!setup.transcript) return;
  std::vector<platform::KeptFile> kept;
  if (replay && replay->identity) kept.push_back({*replay->identity, "the recording it replays"});
  transcriptFile = std::make_unique<transcript::TranscriptFile>(*setup.transcript, kept);
  transcriptFile->Write(transcript::Header{.side = transcript::Side::Board,
                                           .program = "boardsim",
                                           .version = BOARDSIM_VERSION,
                                           .device = setup.device,
                                           .started = transcript::UtcTimestampNow()});
  ReportTranscriptFailure();
  recorder.emplace(*board, *transcriptFile, setup.device, now);
}

const ConnectionReport& ConnectionBoard::Finish(Time now) {
  const ConnectionReport& report = Line().Finish(now);
  if (transcriptFile) ReportTranscriptFailure();
  if (replayBoard && replayBoard->Divergence()) {
    err << "boardsim: replay: the host diverges from " << replay->path.string() << " line "
        << replayBoard->Divergence()->line << ": " << replayBoard->Divergence()->what << std::endl;
  }
  return report;
}

void ConnectionBoard::ReportTranscriptFailure() {
  if (transcriptFailureReported || !transcriptFile->Failed()) return;
  transcriptFailureReported = true;
  err << "boardsim: " << transcriptFile->FailureText() << std::endl;
}

}  // namespace sim
