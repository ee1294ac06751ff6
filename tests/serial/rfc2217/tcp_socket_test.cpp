// TcpSocket::Receive against a plain loopback peer: what it delivers and how
// long it waits, with data already there, arriving during the wait, or not
// at all, and when the peer closes; and WaitReadable's short waits.

#include "serial/rfc2217/tcp_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A connected pair: our TcpSocket and the peer's plain descriptor.
class TcpSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    std::uint16_t port = 0;
    const int listener = ListenOnLoopback(port, 1);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(client.Connect("127.0.0.1", std::to_string(port), 2000),
              serial::TcpSocket::ConnectResult::Connected);
    peer = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(peer, 0);
  }
  void TearDown() override {
    if (peer >= 0) close(peer);
  }

  void PeerSends(const Bytes& bytes) const {
    ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }

  // Receives until want bytes have arrived or a call gives anything but Data.
  Bytes ReceiveAtLeast(std::size_t want) {
    Bytes out;
    while (out.size() < want &&
           client.Receive(out, 2000) == serial::TcpSocket::ReceiveResult::Data) {
    }
    return out;
  }

  static long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }

  serial::TcpSocket client;
  int peer = -1;
};

TEST_F(TcpSocketTest, NothingThereEndsAtOnceWithoutWaitAndAfterTheTimeOutWithOne) {
  Bytes out{0x55};
  auto start = Clock::now();
  EXPECT_EQ(client.Receive(out, 0), serial::TcpSocket::ReceiveResult::TimedOut);
  const long withoutWait = MsSince(start);
  start = Clock::now();
  EXPECT_EQ(client.Receive(out, 150), serial::TcpSocket::ReceiveResult::TimedOut);
  EXPECT_GE(MsSince(start), 140);
  EXPECT_LT(withoutWait, MsSince(start));  // ended before the call that waits
  EXPECT_EQ(out, Bytes{0x55});  // what the caller held is left alone
}

// The wait's bound is kept on the socket between calls: each call still
// waits its own time, longer or shorter than the last one's.
TEST_F(TcpSocketTest, EachWaitEndsAfterItsOwnTimeOut) {
  Bytes out;
  std::vector<long> waited;
  for (const long timeoutMs : {300L, 100L, 300L}) {
    const auto start = Clock::now();
    EXPECT_EQ(client.Receive(out, static_cast<int>(timeoutMs)),
              serial::TcpSocket::ReceiveResult::TimedOut);
    waited.push_back(MsSince(start));
    EXPECT_GE(waited.back(), timeoutMs - 10) << timeoutMs;
  }
  // The short wait ends before the bound of the call before it would have.
  EXPECT_LT(waited[1], 300 - 10);
}

TEST_F(TcpSocketTest, BytesAlreadyThereComeWithOrWithoutWaitAppendedToWhatWasHeld) {
  PeerSends({0x01, 0x02});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Bytes out{0xAA};
  EXPECT_EQ(client.Receive(out, 0), serial::TcpSocket::ReceiveResult::Data);
  EXPECT_EQ(out, (Bytes{0xAA, 0x01, 0x02}));
  PeerSends({0xFF});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = Clock::now();
  EXPECT_EQ(client.Receive(out, 2000), serial::TcpSocket::ReceiveResult::Data);
  EXPECT_LT(MsSince(start), 2000);  // before the time-out would have ended it
  EXPECT_EQ(out, (Bytes{0xAA, 0x01, 0x02, 0xFF}));
}

TEST_F(TcpSocketTest, ByteArrivingDuringTheWaitEndsItThen) {
  // Timed from before the sender starts, so that its 100 ms cannot begin
  // before the measurement does, however late this thread runs.
  const auto start = Clock::now();
  std::thread sender([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PeerSends({0x7F});
  });
  Bytes out;
  const serial::TcpSocket::ReceiveResult result = client.Receive(out, 2000);
  const long waited = MsSince(start);
  sender.join();
  EXPECT_EQ(result, serial::TcpSocket::ReceiveResult::Data);
  EXPECT_EQ(out, Bytes{0x7F});
  EXPECT_GE(waited, 90);
  EXPECT_LT(waited, 1000);
}

TEST_F(TcpSocketTest, MoreThanOneReadsWorthArrivesWholeAndInOrder) {
  Bytes sent(10000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
  std::thread sender([&] { PeerSends(sent); });
  const Bytes received = ReceiveAtLeast(sent.size());
  sender.join();
  EXPECT_EQ(received, sent);
}

TEST_F(TcpSocketTest, PeerClosingIsClosedAfterWhatItSent) {
  PeerSends({0x0C});
  close(peer);
  peer = -1;
  Bytes out;
  EXPECT_EQ(client.Receive(out, 2000), serial::TcpSocket::ReceiveResult::Data);
  EXPECT_EQ(client.Receive(out, 2000), serial::TcpSocket::ReceiveResult::Closed);
  EXPECT_EQ(out, Bytes{0x0C});
}

// A wait below a millisecond ends after its time when nothing comes, at once
// when bytes are there or the peer has closed, and takes nothing itself.
TEST_F(TcpSocketTest, WaitReadableWaitsItsMicrosecondsOrSaysWhatCame) {
  bool readable = true;
  const auto start = Clock::now();
  ASSERT_TRUE(client.WaitReadable(std::chrono::microseconds(300), readable));
  EXPECT_FALSE(readable);
  EXPECT_GE(Clock::now() - start, std::chrono::microseconds(300));
  PeerSends({0x0F});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(client.WaitReadable(std::chrono::microseconds(900), readable));
  EXPECT_TRUE(readable);
  close(peer);
  peer = -1;
  EXPECT_EQ(ReceiveAtLeast(2), Bytes{0x0F});  // the byte, then the close
  ASSERT_TRUE(client.WaitReadable(std::chrono::microseconds(900), readable));
  EXPECT_TRUE(readable);
}

}  // namespace
