// The replay of a recorded run, in process: the board's bytes, CTS and
// hang-up come in step with the host's doings, as long after them as
// recorded, and a host that leaves the recording is told where.

#include "sim/replay/replay_board.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "transcript/transcript_text.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// A flash loader's run as its host recorded it, cut down: the wake-up, a CTS
// that rises 300 ms after flow control went on, the sync pair seen by a look
// at the input queue and one echo read (the other purged), an echo, and a
// byte that came only after a read had timed out.
const char HOST_RUN[] =
    R"(c6x-transcript 1 side=host program=praxwen version="V 3.0" device="COM1" started=2026-12-22T10:31:00.000000Z
0 open "COM1"
100 state rate=115200 bits=8 parity=none stop=1 cts-flow=0
200 cts-reports? 0
300 rts 1
400 rts 0
500 state rate=115200 bits=8 parity=none stop=1 cts-flow=1
50500 refresh
50600 cts? 0 status=0x0000
295600 cts? 0 status=0x0000
300600 cts? 1 status=0x0010
306000 purge
306100 tx 7F
306200 tx 7F
356300 count? 2
356400 rx 7F
356500 purge
400000 tx 00 44
400100 rx 00
400200 rx 44
500000 tx 01
2500000 rx-timeout
2600000 rx 01
2700000 close
)";

ReplayScript ScriptOf(const std::string& text) {
  auto parsed = transcript::ParseTranscript(text);
  auto script = ScriptOfTranscript(std::get<transcript::Transcript>(parsed));
  return std::get<ReplayScript>(script);
}

// Bytes the host's input queue had no room for are the host's own business:
// the board plays what the host saw, as without them.
TEST(ReplayScript, AnOverrunOfTheHostsInputQueueChangesNothing) {
  std::string withOverrun = HOST_RUN;
  const std::string look = "356300 count? 2\n";
  withOverrun.insert(withOverrun.find(look) + look.size(), "356350 overrun 5000\n");
  const ReplayScript plain = ScriptOf(HOST_RUN);
  const ReplayScript overrun = ScriptOf(withOverrun);
  EXPECT_EQ(overrun.ctsAtStart, plain.ctsAtStart);
  const auto doings = [](std::span<const BoardDoing> span) {
    return std::vector<BoardDoing>(span.begin(), span.end());
  };
  EXPECT_EQ(doings(overrun.AtStart()), doings(plain.AtStart()));
  ASSERT_EQ(overrun.Steps(), plain.Steps());
  for (std::size_t i = 0; i < plain.Steps(); ++i) {
    HostAction action = overrun.Action(i);
    action.line = plain.Action(i).line;  // the lines after it are one further down
    EXPECT_EQ(action, plain.Action(i)) << i;
    EXPECT_EQ(doings(overrun.DoingsAfter(i)), doings(plain.DoingsAfter(i))) << i;
  }
}

class ReplayBoardTest : public testing::Test {
 protected:
  explicit ReplayBoardTest(const std::string& text = HOST_RUN) : script(ScriptOf(text)) {}

  // The host's line set up as an RFC 2217 session sets it: a fresh port's
  // rate, then the loader's.
  void OpenLine() {
    board.SetHostFormat({9600, 8, false, 1}, now);
    board.SetHostFormat({115200, 8, false, 1}, now);
  }
  // The wake-up pulse, then flow control on (the server drives RTS itself).
  void WakeUp() {
    board.SetRts(true, now);
    board.SetRts(false, now);
    board.SetHandshake(true, now);
    board.SetRts(true, now);
  }
  void Send(std::vector<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) board.SendToBoard(byte, now);
  }
  std::vector<std::uint8_t> Arrived() {
    std::vector<std::uint8_t> bytes;
    while (const auto byte = board.TakeArrived(now)) bytes.push_back(*byte);
    return bytes;
  }

  ReplayScript script;
  Time now{5'000'000'000};
  ReplayBoard board{script, now};
};

TEST_F(ReplayBoardTest, PlaysTheBoardInStepWithTheHostAsLongAfterItsDoingsAsRecorded) {
  OpenLine();
  now += 2s;  // the host takes its time: the board waits for it
  WakeUp();
  EXPECT_FALSE(board.Cts(now));
  now += 295ms;
  EXPECT_FALSE(board.Cts(now));
  ASSERT_TRUE(board.NextEvent());
  // At the look before the one that saw it: 295.6 ms, 295.1 ms after flow control went on.
  EXPECT_EQ(*board.NextEvent() - now, 100us);
  now = *board.NextEvent();
  EXPECT_TRUE(board.Cts(now));
  EXPECT_EQ(board.TakeCtsChanges(), std::vector<bool>{true});

  board.DropArrived(now);
  Send({0x7F, 0x7F});
  // The look counted two bytes, the host read one: both come at once.
  EXPECT_EQ(Arrived(), (std::vector<std::uint8_t>{0x7F, 0x7F}));
  board.DropArrived(now);

  Send({0x00, 0x44});
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{0x00});  // an echo comes at once
  now += 100us;                                           // the next as long after as read
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{0x44});

  Send({0x01});
  now += 2s;
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{});  // the host's read times out again
  now += 100ms;
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{0x01});

  board.Finish(now);
  EXPECT_FALSE(board.Divergence());
  EXPECT_FALSE(board.Disconnected());
}

TEST_F(ReplayBoardTest, AHostThatLeavesTheRecordingIsToldWhereAndTheLineDropped) {
  struct Case {
    std::vector<std::uint8_t> sent;
    std::size_t line;
    std::string what;
  };
  const std::vector<Case> cases{
      {{0x0F}, 13, "sent 0F where the recording has 7F"},
      {{0x7F, 0x7F, 0x00, 0x45}, 18, "sent 45 where the recording has 44 (byte 2 of its tx)"},
      {{0x7F, 0x7F, 0x00, 0x44, 0x01, 0x0C}, 21, "sent 0C after the last byte of the recording"},
      {{0x7F, 0x7F, 0x00}, 18, "the connection ended where the recording has the host send 44"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayBoard replay(script, now);
    for (const std::uint8_t byte : c.sent) replay.SendToBoard(byte, now + 3s);
    while (replay.TakeArrived(now + 3s)) {
    }
    replay.Finish(now + 3s);
    ASSERT_TRUE(replay.Divergence());
    EXPECT_EQ(replay.Divergence()->line, c.line);
    EXPECT_EQ(replay.Divergence()->what, c.what);
    EXPECT_TRUE(replay.Disconnected());
    // Nothing more comes after the divergence.
    replay.SendToBoard(0x7F, now + 4s);
    EXPECT_EQ(replay.TakeArrived(now + 10s), std::nullopt);
  }
}

// The server closed the connection after the echo of a command: the replay
// hangs up at the same point, after that echo.
const char HUNG_UP_RUN[] =
    R"(c6x-transcript 1 side=host program=voskram version="V 3.0" device="COM1" started=2026-12-22T10:31:00.000000Z
0 open "COM1"
1000 tx 05
1100 rx 05
1200 tx 00
3000 fail rx error=104
3001 reason "RFC 2217 server 127.0.0.1:4000 closed the connection"
3100 console "\nERROR: NO ANSWER FROM TARGET\n\n"
3200 tx 04
3300 exit 2
3400 close
)";

class HungUpReplayTest : public ReplayBoardTest {
 protected:
  HungUpReplayTest() : ReplayBoardTest(HUNG_UP_RUN) {}
};

TEST_F(HungUpReplayTest, HangsUpWhereTheHostFoundTheConnectionClosed) {
  Send({0x05});
  now += 100us;
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{0x05});
  Send({0x00});
  EXPECT_FALSE(board.Disconnected());
  now += 1800us;
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{});
  EXPECT_TRUE(board.Disconnected());
  board.Finish(now);
  EXPECT_FALSE(board.Divergence());  // the start command after the failure never reached the board
}

// The host's RTS call failed after the closing byte (the program had
// started): the board saw nothing of that call.
const char FAILED_AFTER_THE_START_RUN[] =
    R"(c6x-transcript 1 side=host program=praxwen version="V 3.0" device="/dev/ttyUSB0" started=2026-12-22T10:31:00.000000Z
0 open "/dev/ttyUSB0"
100 state rate=115200 bits=8 parity=none stop=1 cts-flow=0
200 tx 0C
300 rx 0C
400 rts 0
401 fail rts error=5
500 exit 2
600 close
)";

class FailedAfterTheStartReplayTest : public ReplayBoardTest {
 protected:
  FailedAfterTheStartReplayTest() : ReplayBoardTest(FAILED_AFTER_THE_START_RUN) {}
};

TEST_F(FailedAfterTheStartReplayTest, HangsUpAtTheHostsFailedCallHoweverLateItComes) {
  OpenLine();
  Send({0x0C});
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{0x0C});
  now += 10s;
  EXPECT_FALSE(board.Disconnected());
  board.SetRts(false, now);  // RTS stays low: only the call is the host's
  EXPECT_TRUE(board.Disconnected());
  board.Finish(now);
  EXPECT_FALSE(board.Divergence());
}

// The host's recording cut after the echo of a command's first byte.
const std::string CUT_RUN = std::string(HOST_RUN).substr(0, std::string(HOST_RUN).find("400200"));

class CutReplayTest : public ReplayBoardTest {
 protected:
  CutReplayTest() : ReplayBoardTest(CUT_RUN) {}

  void PlayUpToTheCut() {
    OpenLine();
    WakeUp();
    now += 300ms;
    board.DropArrived(now);
    Send({0x7F, 0x7F});
    Arrived();
    board.DropArrived(now);
    Send({0x00, 0x44});
    EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{0x00});
  }
};

TEST_F(CutReplayTest, TheHostsNextDoingFindsTheBoardHungUpAtOnce) {
  PlayUpToTheCut();
  EXPECT_FALSE(board.Disconnected());
  Send({0x01});  // past the cut: no divergence, a hang-up
  EXPECT_TRUE(board.Disconnected());
  board.Finish(now);
  EXPECT_FALSE(board.Divergence());
}

TEST_F(CutReplayTest, AHostThatOnlyWaitsFindsItASecondAfterTheLastLine) {
  PlayUpToTheCut();
  now += 999ms;
  EXPECT_FALSE(board.Disconnected());
  now += 2ms;
  board.Cts(now);
  EXPECT_TRUE(board.Disconnected());
}

// A board ready from the start whose CTS dropped and rose again between two
// of the host's looks: only the count of CTS reports saw it.
const char FRESH_ACTIVATION_RUN[] =
    R"(c6x-transcript 1 side=host program=praxwen version="V 3.0" device="COM1" started=2026-12-22T10:31:00.000000Z
0 open "COM1"
100 cts-reports? 0
200 rts 1
300 rts 0
400 state rate=115200 bits=8 parity=none stop=1 cts-flow=1
50400 refresh
50500 cts? 1 status=0x0010
50600 cts? 1 status=0x0010
50700 cts-reports? 1
51000 close
)";

class FreshActivationReplayTest : public ReplayBoardTest {
 protected:
  FreshActivationReplayTest() : ReplayBoardTest(FRESH_ACTIVATION_RUN) {}
};

TEST_F(FreshActivationReplayTest, ARiseSeenOnlyByTheReportsIsADropAndARise) {
  EXPECT_TRUE(board.Cts(now));
  WakeUp();
  now += 50ms;
  EXPECT_EQ(board.TakeCtsChanges(), std::vector<bool>{});
  now += 200us;  // the look before the count: 50.2 ms after flow control went on
  EXPECT_TRUE(board.Cts(now));
  EXPECT_EQ(board.TakeCtsChanges(), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The same run as a logic analyzer saw it: the RTS line rises again when
// flow control goes on, CTS rises 300 ms later, and the board's bytes come
// when they crossed the line; a damaged frame is played as the byte it read as.
const char CAPTURED_RUN[] =
    R"(c6x-transcript 1 side=capture program=c6xcheck version=1 device=x.sr started=T host-tx=D0 board-tx=D1 rts=D2 cts=D3
0 state rate=115200 bits=8 parity=none stop=1
0 cts? 0 status=0x0000
300 rts 1
400 rts 0
500 rts 1
300500 cts? 1 status=0x0010
306100 tx 7F 7F
306400 rx 7F
400000 tx 00
400200 framing-error board 00
500000 close
)";

class CapturedReplayTest : public ReplayBoardTest {
 protected:
  CapturedReplayTest() : ReplayBoardTest(CAPTURED_RUN) {}
};

TEST_F(CapturedReplayTest, PlaysTheBoardAtTheCapturedTimesAfterTheHostsDoings) {
  OpenLine();
  now += 2s;
  WakeUp();  // the server's own RTS rise with flow control on is the third edge
  ASSERT_TRUE(board.NextEvent());
  EXPECT_EQ(*board.NextEvent() - now, 300ms);  // the CTS edge as long after as captured
  now = *board.NextEvent();
  EXPECT_TRUE(board.Cts(now));

  Send({0x7F, 0x7F});
  now += 100us;
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{});
  now += 200us;  // 300 us after the pair's first byte
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{0x7F});
  Send({0x00});
  now += 200us;
  EXPECT_EQ(Arrived(), std::vector<std::uint8_t>{0x00});
  board.Finish(now);
  EXPECT_FALSE(board.Divergence());
}

}  // namespace
}  // namespace sim
