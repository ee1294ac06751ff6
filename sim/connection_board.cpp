/*
 * Sets up the board side of one simulated connection and reports how it went. ReadRecording turns
 * a transcript file into a script; the constructor plays that script or runs the live model, and
 * puts a recorder in front of the board when a transcript is wanted. Finish ends the line first
 * and prints afterwards, since ending it can still bring out a divergence or a failed write.
 */
#include "sim/connection_board.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "serial/transcript/transcript_text.h"

namespace sim {

namespace {

constexpr char BOARDSIM_VERSION[] = "3.0";

// The wall-clock time in UTC, to the microsecond: 2026-12-22T10:31:00.123456Z.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder keeps only the part below a second: 1'700'000'000'000'042 microseconds give 42,
  // which %06 prints as 000042.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1'000'000;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long long>(micros));
  return text;
}

}  // namespace

Recording ReadRecording(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // A folder opens as a file on POSIX and reads as nothing.
  std::error_code notKnown;
  // The stream is tested after the read, so a failed open ends here too. The error_code overload
  // answers false instead of throwing when the path can't be examined.
  if (!file || std::filesystem::is_directory(path, notKnown))
    throw std::runtime_error("replay: cannot read " + path.string());
  const auto parsed = transcript::ParseTranscript(text.str());
  if (const auto* error = std::get_if<transcript::TranscriptError>(&parsed)) {
    throw std::runtime_error("replay: " + path.string() + " line " + std::to_string(error->line) +
                             ": " + error->message);
  }
  auto script = ScriptOfTranscript(std::get<transcript::Transcript>(parsed));
  // The problem text already starts with "line N: ", so only the path goes before it.
  if (const auto* problem = std::get_if<std::string>(&script))
    throw std::runtime_error("replay: " + path.string() + " " + *problem);
  return {path, std::get<ReplayScript>(std::move(script))};
}

// Connections up to 1 keep the plain name; connection 2 of run.txt writes run.txt.2, so later ones
// don't overwrite it.
std::filesystem::path TranscriptPathOf(const std::filesystem::path& file, int connection) {
  if (connection <= 1) return file;
  return file.string() + "." + std::to_string(connection);
}

ConnectionBoard::ConnectionBoard(const ConnectionSetup& setup, Time now)
    : err(setup.err), replay(setup.replay) {
  if (replay) {
    // The replay board keeps a reference to this script, so the recording must live as long as the
    // board.
    board = &replayBoard.emplace(replay->script, now);
  } else {
    board = &model.emplace(setup.config, setup.flash, now);
  }
  if (!setup.transcript) return;
  transcriptFile = std::make_unique<transcript::TranscriptFile>(*setup.transcript);
  // The header must be written before the recorder is made, because the recorder's constructor
  // already writes the open event.
  transcriptFile->Write(transcript::Header{.side = transcript::Side::Board,
                                           .program = "boardsim",
                                           .version = BOARDSIM_VERSION,
                                           .device = setup.device,
                                           .started = UtcNow()});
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
  // Needs transcriptFile to be set. The flag limits the message to one per connection, though both
  // the constructor and Finish ask.
  if (transcriptFailureReported || !transcriptFile->Failed()) return;
  transcriptFailureReported = true;
  err << "boardsim: " << transcriptFile->FailureText() << std::endl;
}

}  // namespace sim
