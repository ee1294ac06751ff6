#pragma once
// The board that serves one connection, as boardsim's options make it: the
// board model, or the replay of a recorded run; with a transcript file, the
// recorder in front of it (board_transcript_recorder.h). What goes wrong
// on the way is one line each on err: a transcript that cannot be written
// (the connection goes on unrecorded), a host that diverges from the
// recording (the replay has dropped the line).

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/file_system.h"
#include "sim/board/board.h"
#include "sim/board/board_config.h"
#include "sim/board/board_model.h"
#include "sim/replay/board_transcript_recorder.h"
#include "sim/replay/replay_board.h"
#include "transcript/transcript_file.h"

namespace sim {

// A recording to replay, read once: its file and its script.
struct Recording {
  std::filesystem::path path;
  std::optional<platform::FileIdentity> identity;  // of the file, that no output lands on
  ReplayScript script;
};

// Reads and parses a transcript to replay; throws std::runtime_error with
// "replay: FILE line N: WHAT" when it cannot.
Recording ReadRecording(const std::filesystem::path& path);

// The transcript file of the connection numbered from 1: FILE for the first,
// FILE.2, FILE.3, ... for the next ones.
std::filesystem::path TranscriptPathOf(const std::filesystem::path& file, int connection);

struct ConnectionSetup {
  const BoardConfig& config;
  FlashFileSystem& flash;
  const Recording* replay = nullptr;                // replays it instead of the board model
  std::optional<std::filesystem::path> transcript;  // this connection's transcript file
  std::string device;  // the served address and, after "from", the client's
  std::ostream& err;
};

class ConnectionBoard {
 public:
  ConnectionBoard(const ConnectionSetup& setup, Time now);

  // The board for the session.
  Board& Line() { return recorder ? static_cast<Board&>(*recorder) : *board; }
  // Ends the connection (see Board::Finish) and says what went wrong.
  const ConnectionReport& Finish(Time now);

 private:
  void ReportTranscriptFailure();

  std::ostream& err;
  const Recording* replay;
  std::optional<BoardModel> model;
  std::optional<ReplayBoard> replayBoard;
  Board* board = nullptr;
  std::unique_ptr<transcript::TranscriptFile> transcriptFile;
  std::optional<BoardTranscriptRecorder> recorder;
  bool transcriptFailureReported = false;
};

}  // namespace sim
