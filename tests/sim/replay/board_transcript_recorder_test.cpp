// The board's side of the line as a wire transcript: what the recorder in
// front of the board model writes, line by line.

#include "sim/replay/board_transcript_recorder.h"

#include <gtest/gtest.h>

#include "sim/board/board_model.h"
#include "tests/support/scratch_directory.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

TEST(BoardTranscriptRecorder, WritesWhatCrossesTheLineAsTheBoardSeesIt) {
  const ScratchDirectory scratch;
  const Time start{1s};
  BoardConfig config;
  config.ctsActiveAtStart = true;
  // The sync pair does not count towards this: 00 is still echoed, and 41, the second byte after
  // the pair, ends the line.
  config.disconnectAtByte = 2;
  FlashFileSystem flash{1024};
  BoardModel model(config, flash, start);
  {
    // The inner scope destroys the recorder, then the file, before the trace is read back below.
    transcript::TranscriptFile file(scratch.Path() / "board.trace");
    BoardTranscriptRecorder recorder(model, file, "rfc2217://127.0.0.1:7000 from 127.0.0.1:5000",
                                     start);
    const auto takeAll = [&](Time now) {
      while (recorder.TakeArrived(now)) {
      }
    };
    recorder.SetHostFormat({115200, 8, false, 1}, start + 10us);
    recorder.SetHostFormat({115200, 8, false, 1}, start + 15us);  // no change, no event
    recorder.SetRts(false, start + 20us);
    recorder.SetRts(true, start + 30us);
    // RTS is already high, so the trace has no line at 40.
    recorder.SetRts(true, start + 40us);
    recorder.SetHandshake(true, start + 50us);
    recorder.SendToBoard(0x7F, start + 100us);
    takeAll(start + 100us);
    // Same microsecond as the first exchange: the trace gathers both into one rx and one tx line
    // instead of alternating them.
    recorder.SendToBoard(0x7F, start + 100us);
    takeAll(start + 100us);
    // takeAll has left nothing to drop, but the call still gets its purge line.
    recorder.DropArrived(start + 150us);
    recorder.SendToBoard(0x00, start + 200us);
    takeAll(start + 200us);
    recorder.SendToBoard(0x41, start + 300us);  // the board drops the line here
    takeAll(start + 300us);
    recorder.Finish(start + 400us);
  }
  // Times are microseconds since start, so the clock's 1 s does not show. Directions are the
  // board's: rx is what the host sent, tx what the host took. The last byte has an rx line but no
  // tx, as the hang-up comes in place of its echo.
  EXPECT_EQ(scratch.ReadFile("board.trace"),
            "0 open \"rfc2217://127.0.0.1:7000 from 127.0.0.1:5000\"\n"
            "0 cts 1\n"
            "10 state rate=115200 bits=8 parity=none stop=1 cts-flow=0\n"
            "20 rts 0\n"
            "30 rts 1\n"
            "50 state rate=115200 bits=8 parity=none stop=1 cts-flow=1\n"
            "100 rx 7F 7F\n"
            "100 tx 7F 7F\n"
            "150 purge\n"
            "200 rx 00\n"
            "200 tx 00\n"
            "300 rx 41\n"
            "300 hangup\n"
            "400 close\n");
}

// A burst that arrives at one instant goes on in a second event once the
// first holds as many bytes as a transcript's event carries.
TEST(BoardTranscriptRecorder, ABurstLongerThanAnEventGoesOnInTheNext) {
  const ScratchDirectory scratch;
  const Time start{1s};
  FlashFileSystem flash{1024};
  BoardModel model(BoardConfig{}, flash, start);
  {
    transcript::TranscriptFile file(scratch.Path() / "board.trace");
    BoardTranscriptRecorder recorder(model, file, "d", start);
    for (std::size_t byte = 0; byte < transcript::MAX_EVENT_BYTES + 2; ++byte)
      recorder.SendToBoard(0x55, start + 10us);
    recorder.Finish(start + 20us);
  }
  std::string full = "10 rx";
  for (std::size_t byte = 0; byte < transcript::MAX_EVENT_BYTES; ++byte) full += " 55";
  const std::string text = scratch.ReadFile("board.trace");
  EXPECT_NE(text.find("\n" + full + "\n10 rx 55 55\n20 close\n"), std::string::npos);
}

}  // namespace
}  // namespace sim
