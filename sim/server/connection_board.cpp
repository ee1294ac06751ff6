/*
 * Loads a recording to replay, names a connection's transcript file, and builds the board that one
 * connection talks to. The constructor points board at either the replay or the model and, when a
 * transcript is wanted, writes its header and puts the recorder in front. The session then works
 * through Line(), and Finish ends it through that same front before it reports trouble on err.
 */
#include "sim/server/connection_board.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "transcript/transcript_reader.h"
#include "transcript/transcript_text.h"

namespace sim {

namespace {

constexpr char BOARDSIM_VERSION[] = "3.0";

}  // namespace

Recording ReadRecording(const std::filesystem::path& path) {
  const std::string name = path.string();
  // Only a regular file: a FIFO or a device would never end.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      platform::OpenRegularFileForReading(name), &std::fclose);
  if (!file) throw std::runtime_error("replay: cannot read " + name);
  std::error_code unknown;
  const std::uintmax_t size = std::filesystem::file_size(path, unknown);
  // An unreadable size is no refusal here: the limit given to the reader below still holds.
  if (!unknown && size > MAX_REPLAYED_TRANSCRIPT_BYTES)
    throw std::runtime_error("replay: " + name + " holds " + std::to_string(size) +
                             " bytes, more than the " +
                             std::to_string(MAX_REPLAYED_TRANSCRIPT_BYTES >> 20) +
                             " MiB a recording to replay may hold");
  // Read as far as that, should the file grow meanwhile.
  transcript::TranscriptReader reading(file.get(), MAX_REPLAYED_TRANSCRIPT_BYTES);
  const auto refused = [&name](const transcript::TranscriptError& error) {
    return std::runtime_error("replay: " + name + " line " + std::to_string(error.line) + ": " +
                              error.message);
  };
  if (!reading.Begin()) throw refused(*reading.Error());
  auto script = ScriptOfReading(reading);
  // The rest of the file too, for any line that is no event.
  while (reading.Next()) {
  }
  // A reader error goes first, as it names the line at fault; the script's own problem is thrown
  // only when the whole file reads without one.
  if (reading.Error()) throw refused(*reading.Error());
  if (const auto* problem = std::get_if<std::string>(&script))
    throw std::runtime_error("replay: " + name + " " + *problem);
  // The identity comes from the open file, so it fits what was read even if the path now names
  // another file.
  return {path, platform::IdentityOfOpenFile(file.get()),
          std::get<ReplayScript>(std::move(script))};
}

std::filesystem::path TranscriptPathOf(const std::filesystem::path& file, int connection) {
  // With file run.log, connection 1 gets run.log and connection 3 gets run.log.3.
  if (connection <= 1) return file;
  return file.string() + "." + std::to_string(connection);
}

// Keeps the recording by pointer and err by reference, so both must outlive this object.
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

// Ends the connection first, so that a transcript failure during the last writes is still
// reported.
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
  // Needs transcriptFile set: the constructor calls this after creating the file, Finish only if
  // there is one.
  if (transcriptFailureReported || !transcriptFile->Failed()) return;
  transcriptFailureReported = true;
  err << "boardsim: " << transcriptFile->FailureText() << std::endl;
}

}  // namespace sim
