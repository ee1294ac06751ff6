// The server's protocol on the wire, without sockets: what the session sends
// for what a client sends, and what reaches the board in which order.

#include "sim/server/rfc2217_session.h"

#include <gtest/gtest.h>

#include "sim/server/report_json.h"
#include "tests/sim/board/board_line.h"

namespace sim {
namespace {

using namespace serial::telnet;

Bytes ComPort(std::uint8_t code, const Bytes& value) {
  Bytes out;
  AppendComPort(code, value, out);
  return out;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class SessionTest : public testing::Test {
 protected:
  // What the session sent since the last look.
  Bytes Sent() { return std::exchange(session.Outgoing(), {}); }
  Bytes Answer(const Bytes& fromClient) {
    session.Receive(fromClient, now);
    return Sent();
  }
  // A client that has agreed to COM-PORT and set the board's rate.
  void Connect() {
    Sent();
    Answer({IAC, WILL, OPTION_COM_PORT});
    Answer(ComPort(COMPORT_SET_BAUDRATE, BaudRateValue(115200)));
  }

  Time now{1'000'000'000};
  FlashFileSystem flash{1024};
  BoardModel board{BoardConfig{}, flash, now};
  Rfc2217Session session{board, ServerQuirks{}, now};
};

TEST_F(SessionTest, GreetsAndSendsTheModemStateOnceComPortIsAgreed) {
  EXPECT_EQ(Sent(), (Bytes{IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, DO, 44}));
  EXPECT_EQ(Answer({IAC, DO, OPTION_ECHO}), (Bytes{IAC, WONT, OPTION_ECHO}));
  EXPECT_EQ(Answer({IAC, DO, OPTION_COM_PORT}),
            Joined({{IAC, WILL, OPTION_COM_PORT}, ComPort(107, {0x00})}));
  EXPECT_EQ(Answer({IAC, WILL, OPTION_COM_PORT}), Bytes{});  // already agreed
}

TEST_F(SessionTest, AnswersEveryCommandWithTheValueInUse) {
  Connect();
  struct Case {
    Bytes command;
    Bytes answer;
  };
  const std::vector<Case> cases = {
      {ComPort(1, {0, 0, 0, 0}), ComPort(101, {0x00, 0x01, 0xC2, 0x00})},  // rate query
      {ComPort(2, {8}), ComPort(102, {8})},
      {ComPort(2, {9}), ComPort(102, {8})},  // not a data size: kept
      {ComPort(3, {0}), ComPort(103, {1})},
      {ComPort(4, {1}), ComPort(104, {1})},
      {ComPort(5, {3}), ComPort(105, {3})},
      {ComPort(5, {0}), ComPort(105, {3})},
      {ComPort(5, {2}), ComPort(105, {3})},  // XON/XOFF not offered
      {ComPort(5, {9}), ComPort(105, {9})},
      {ComPort(5, {7}), ComPort(105, {9})},
      {ComPort(5, {11}), ComPort(105, {11})},
      {ComPort(5, {10}), ComPort(105, {11})},
      {ComPort(5, {4}), ComPort(105, {6})},
      {ComPort(5, {13}), ComPort(105, {16})},
      {ComPort(6, {}), ComPort(106, {0})},
      {ComPort(7, {}), ComPort(107, {0x00})},
      {ComPort(10, {0}), ComPort(110, {0})},
      {ComPort(11, {0xFF}),
       Joined({{IAC, SB, 44, 111, 0xFF, 0xFF, IAC, SE}, ComPort(107, {0x00})})},
      {ComPort(12, {3}), ComPort(112, {3})},
      {ComPort(0, {}), ComPort(100, {'b', 'o', 'a', 'r', 'd', 's', 'i', 'm'})},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(c.command), c.answer) << HexBytes(c.command);
}

TEST_F(SessionTest, KeepsStreamOrderBetweenDataAndCommands) {
  Connect();
  Answer(ComPort(5, {11}));
  Answer(ComPort(5, {12}));  // the RTS pulse
  now += BoardConfig{}.ctsDelay;
  session.Poll(now);
  EXPECT_EQ(Sent(), ComPort(107, {0x11}));  // CTS came on
  // The pair goes out at 115200 before the rate changes, in one chunk.
  const Bytes chunk = Joined({{0x7F, 0x7F}, ComPort(1, BaudRateValue(38400)), {0x7F}});
  EXPECT_EQ(Answer(chunk), Joined({{0x7F, 0x7F}, ComPort(101, BaudRateValue(38400)), {0xDF}}));
  EXPECT_EQ(HexBytes(board.Finish(now).fromHost), "7F 7F BF");
}

TEST_F(SessionTest, HardwareFlowHoldsTheClientsBytesWhileCtsIsOff) {
  Connect();
  Answer(ComPort(5, {3}));
  EXPECT_EQ(Answer({0x7F, 0xFF, 0xFF}), Bytes{});  // the board is asleep: CTS off
  Answer(ComPort(12, {2}));                        // purge what the client sent
  EXPECT_TRUE(board.Finish(now).fromHost.empty());
  EXPECT_EQ(board.Report().receivedWhileCtsInactive, 0);
}

// With hardware flow control RTS is the server's, as a native port's driver
// drives it: on with the flow control whatever the client set, deaf to the
// client's changes, off while the client leaves the board's bytes untaken,
// and back to the client's own setting once flow control is off.
// While CTS holds them back, the server keeps 4096 of the client's bytes,
// as a port's output queue: the rest is dropped and counted; the rest of
// a client that does not read its answers stays in the connection.
TEST(SessionHardwareFlow, HoldsBackAPortsOutputQueueOfTheClientsBytes) {
  Time now{0};
  FlashFileSystem flash(1024);
  BoardModel board(BoardConfig{}, flash, now);
  Rfc2217Session session(board, ServerQuirks{}, now);
  session.Receive(Joined({{IAC, WILL, OPTION_COM_PORT}, ComPort(5, {3})}), now);  // CTS inactive
  session.Receive(Bytes(5000, 0x11), now);
  EXPECT_EQ(session.DroppedForBoard(), 5000U - 4096U);
  EXPECT_FALSE(session.Congested());
  for (int i = 0; i < 20000 && !session.Congested(); ++i)
    session.Receive(ComPort(5, {0}), now);  // flow control asked for, answers unread
  EXPECT_TRUE(session.Congested());
  EXPECT_LT(session.Outgoing().size(), 64U * 1024U + 16U);
}

TEST(SessionHardwareFlow, ServerDrivesRtsByTheRoomForTheBoardsBytes) {
  Time now{0};
  FlashFileSystem flash(1024);
  BoardConfig config;
  config.garbageAfterSync = 5000;
  BoardModel board(config, flash, now);
  Rfc2217Session session(board, ServerQuirks{}, now);
  const auto rts = [&] { return board.Report().rtsEdges.back().active; };
  session.Receive(Joined({{IAC, WILL, OPTION_COM_PORT},
                          ComPort(1, BaudRateValue(115200)),
                          ComPort(5, {11}),
                          ComPort(5, {12})}),
                  now);  // the RTS pulse
  now += config.ctsDelay;
  session.Receive(Joined({ComPort(5, {3}), ComPort(5, {12})}), now);  // RTS left off
  EXPECT_TRUE(rts());
  session.Outgoing().clear();

  session.Receive(Bytes{0x7F, 0x7F}, now);
  EXPECT_FALSE(rts());  // a client's buffer full of echo and garbage
  std::size_t taken = std::exchange(session.Outgoing(), {}).size();
  EXPECT_LT(taken, 5002u);
  session.Poll(now);
  EXPECT_TRUE(rts());
  taken += std::exchange(session.Outgoing(), {}).size();
  EXPECT_EQ(taken, 5002u);

  session.Receive(ComPort(5, {1}), now);
  EXPECT_FALSE(rts());
  EXPECT_EQ(board.Report().wakePulses, 1);
}

TEST(SessionQuirks, MaskAndPurgeGoUnansweredAndCtsIsSampled) {
  Time now{0};
  FlashFileSystem flash(1024);
  BoardConfig config;
  config.ctsActiveAtStart = true;
  config.ctsDropDelay = 0ms;
  config.ctsDelay = 10ms;
  BoardModel board(config, flash, now);
  Rfc2217Session session(board, ServerQuirks{true, 1000ms, true}, now);
  session.Receive(Joined({{IAC, WILL, 44}, ComPort(11, {0xFF}), ComPort(12, {1})}), now);
  EXPECT_EQ(std::exchange(session.Outgoing(), {}).size(), 15u + 7u);   // greeting, the first 107
  session.Receive(Joined({ComPort(5, {11}), ComPort(5, {12})}), now);  // the pulse: a short dip
  std::exchange(session.Outgoing(), {});
  now += 999ms;
  session.Poll(now);
  EXPECT_EQ(session.NextEvent(), Time{1000ms});
  now += 1ms;
  session.Poll(now);
  EXPECT_EQ(session.Outgoing(), Bytes{});  // the dip fell between two samples
}

// Through a USB adapter the board's echoes wait for the latency timer's
// tick, which the server is told to wake for; a purge drops what the
// adapter holds.
TEST(SessionUsbAdapter, BoardBytesWaitForTheTickAndAPurgeDropsThem) {
  Time now{0};
  FlashFileSystem flash(1024);
  BoardConfig config;
  config.ctsActiveAtStart = true;
  BoardModel board(config, flash, now);
  Rfc2217Session session(board, ServerQuirks{}, now);
  session.ConnectThroughUsbAdapter(16ms, now);
  session.Receive(ComPort(1, BaudRateValue(115200)), now);
  session.Outgoing().clear();
  now += 3ms;
  session.Receive(Bytes{0x0F, 0x0F}, now);
  EXPECT_EQ(session.Outgoing(), Bytes{});
  EXPECT_EQ(session.NextEvent(), Time{16ms});
  now = Time{16ms};
  session.Poll(now);
  EXPECT_EQ(std::exchange(session.Outgoing(), {}), (Bytes{0x0F, 0x0F}));
  session.Receive(Bytes{0x0F}, now);
  session.Receive(ComPort(12, {1}), now);
  EXPECT_EQ(std::exchange(session.Outgoing(), {}), ComPort(112, {1}));
  now = Time{32ms};
  session.Poll(now);
  EXPECT_EQ(session.Outgoing(), Bytes{});
}

}  // namespace
}  // namespace sim
