/*
 * Sets up the board of each connection and records its end, around state that outlasts them. The
 * constructor reads the recording once, and Next lends out a pointer to that one copy. Connections
 * are counted as they end, so Next uses the count plus one for the transcript: the first gets 1,
 * the number its report carries.
 */
#include "sim/server/served_connections.h"

#include <utility>

#include "sim/server/report_json.h"

namespace sim {

ServedConnections::ServedConnections(const ServerOptions& options, FlashFileSystem& flash,
                                     std::ostream& err)
    : options(options), boardConfig(options.board), flash(flash), err(err) {
  if (options.replayFile) replay = ReadRecording(*options.replayFile);
  // The bytes of a connection are kept for its report only.
  boardConfig.recordBytes = options.reportFile.has_value();
}

void ServedConnections::OpenReport() {
  if (options.reportFile) reportFile.emplace(*options.reportFile);
}

ConnectionSetup ServedConnections::Next(std::string device) {
  std::optional<std::filesystem::path> transcript;
  if (options.transcriptFile)
    transcript = TranscriptPathOf(*options.transcriptFile, connections + 1);
  return {.config = boardConfig,
          .flash = flash,
          .replay = replay ? &*replay : nullptr,
          .transcript = transcript,
          .device = std::move(device),
          .err = err};
}

// Without a prior OpenReport, or with no report file, the board is still finished and counted, but
// nothing is appended.
void ServedConnections::End(ConnectionBoard& board, std::uint64_t droppedForBoard) {
  const ConnectionReport& finished = board.Finish(SteadyNow());
  ++connections;
  if (!reportFile) return;
  nlohmann::json report = ReportToJson(finished);
  report["droppedForBoard"] = droppedForBoard;
  report["connection"] = connections;
  report["flashFileSystem"] = FlashFileSystemToJson(flash);
  reportFile->Append(report);
}

}  // namespace sim
