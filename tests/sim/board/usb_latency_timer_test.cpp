// The USB adapter's receive path: bytes wait for the latency timer's next
// tick unless a packet fills first, and every byte reaches the host once,
// in order.

#include "sim/board/usb_latency_timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr Time START{5'000'000};

Bytes TakeAll(UsbLatencyTimer& adapter, Time now) {
  Bytes got;
  while (const auto byte = adapter.TakeReleased(now)) got.push_back(*byte);
  return got;
}

TEST(UsbLatencyTimerTest, BytesReachTheHostAtTheNextTickOfTheTimer) {
  UsbLatencyTimer adapter(1ms, START);
  EXPECT_EQ(adapter.NextRelease(), std::nullopt);
  adapter.Receive(1, START + 300us);
  adapter.Receive(2, START + 999us);
  EXPECT_EQ(adapter.NextRelease(), START + 1ms);
  EXPECT_EQ(TakeAll(adapter, START + 999us), Bytes{});
  EXPECT_EQ(TakeAll(adapter, START + 1ms), (Bytes{1, 2}));
  EXPECT_EQ(adapter.NextRelease(), std::nullopt);
  // A byte that comes on a tick waits for the next; so does one long after
  // the last, on the timer's own beat, not a period after the byte.
  adapter.Receive(3, START + 1ms);
  EXPECT_EQ(adapter.NextRelease(), START + 2ms);
  EXPECT_EQ(TakeAll(adapter, START + 2ms), (Bytes{3}));
  adapter.Receive(4, START + 7ms + 900us);
  EXPECT_EQ(adapter.NextRelease(), START + 8ms);
  // A byte after a due tick goes with the next one; the due ones go at once.
  adapter.Receive(5, START + 8ms + 1us);
  EXPECT_EQ(TakeAll(adapter, START + 8ms + 1us), (Bytes{4}));
  EXPECT_EQ(TakeAll(adapter, START + 9ms), (Bytes{5}));
}

TEST(UsbLatencyTimerTest, AFullPacketGoesAtOnceAndTheRestWaitsForTheTick) {
  UsbLatencyTimer adapter(16ms, START);
  Bytes sent;
  for (int i = 0; i < 70; ++i) {
    const auto byte = static_cast<std::uint8_t>(i);
    sent.push_back(byte);
    adapter.Receive(byte, START + 1ms);
    if (i == 60) {
      EXPECT_EQ(TakeAll(adapter, START + 1ms), Bytes{});
    }
  }
  EXPECT_EQ(TakeAll(adapter, START + 1ms), Bytes(sent.begin(), sent.begin() + 62));
  EXPECT_EQ(adapter.NextRelease(), START + 16ms);
  EXPECT_EQ(TakeAll(adapter, START + 16ms), Bytes(sent.begin() + 62, sent.end()));
}

// Bytes at uneven moments, taken at odd times: each reaches the host once,
// in order, and none is still held after the tick that follows it.
TEST(UsbLatencyTimerTest, NoByteIsLostReorderedOrHeldPastItsTick) {
  UsbLatencyTimer adapter(1ms, START);
  std::vector<Time> cameAt;
  Bytes got;
  Time now = START;
  for (int i = 0; i < 5000; ++i) {
    now += std::chrono::microseconds((i * 37) % 211);
    if (i % 7 == 0) {
      while (const auto byte = adapter.TakeReleased(now)) got.push_back(*byte);
      const Time lastTick = START + (now - START) / 1ms * 1ms;
      std::size_t due = 0;
      while (due < cameAt.size() && cameAt[due] < lastTick) ++due;
      EXPECT_GE(got.size(), due) << "at byte " << i;
    }
    adapter.Receive(static_cast<std::uint8_t>(i), now);
    cameAt.push_back(now);
  }
  const Bytes rest = TakeAll(adapter, now + 1ms);
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size(), cameAt.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], static_cast<std::uint8_t>(i));
}

TEST(UsbLatencyTimerTest, DropForgetsWhatTheHostHasNotTaken) {
  UsbLatencyTimer adapter(1ms, START);
  for (int i = 0; i < 64; ++i) adapter.Receive(static_cast<std::uint8_t>(i), START);
  adapter.Drop();
  EXPECT_EQ(adapter.NextRelease(), std::nullopt);
  EXPECT_EQ(TakeAll(adapter, START + 5ms), Bytes{});
  adapter.Receive(9, START + 5ms);
  EXPECT_EQ(TakeAll(adapter, START + 6ms), Bytes{9});
}

}  // namespace
}  // namespace sim
