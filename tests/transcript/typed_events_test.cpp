/*
 * Tests that typed transcript events survive the trip from value to text line and back, and that
 * line drops and senders are worked out from event lists. Builder functions make an Event from a
 * struct, FormatEvent turns it into a line, and the Read functions recover the struct or give
 * nullopt. The drop and sender tests skip the text and work on events and kinds built in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcript/event_fields.h"
#include "transcript/line_drop.h"
#include "transcript/sender.h"
#include "transcript/transcript_text.h"

namespace transcript {
namespace {

// The event as read back from its line.
Event ReadBack(const Event& event) {
  // The parser takes a whole transcript, so the single event line needs a header in front of it.
  const Header header{Side::Host, "praxwen", "V 3.0", "COM1", "2026-12-22T10:31:00.123456Z"};
  const auto read = ParseTranscript(FormatHeader(header) + "\n" + FormatEvent(event) + "\n");
  EXPECT_TRUE(std::holds_alternative<Transcript>(read));
  // EXPECT does not stop the function, so this return keeps std::get from throwing on a failed
  // parse; the caller then compares an empty event.
  if (!std::holds_alternative<Transcript>(read)) return {};
  return std::get<Transcript>(read).events.at(0);
}

TEST(TypedEvents, AreWrittenInTheWordsOfTheFormatAndReadBack) {
  const QueueSizes queues{4096, 2048};
  // All five numbers differ, so two fields swapped in writing or reading would show.
  const LineTimeouts timeouts{1, 2, 2000, 4, 100};
  LineState host;
  host.rate = 115200;
  host.bits = 8;
  host.parity = "none";
  host.stop = "1.5";
  host.ctsFlow = true;
  host.dsrFlow = false;
  host.dtr = "off";
  host.dsrSensitivity = false;
  host.outX = false;
  host.inX = true;
  host.rts = "handshake";
  LineState board;  // what the board learns: no parity word when there is one
  board.rate = 9600;
  board.bits = 7;
  board.stop = "2";
  board.ctsFlow = false;
  const ModemLook look{true, 0x0030};
  const WaitTimeOut timeOut{0.25, "Sync Echo From The Board"};

  const Event queuesEvent = QueuesEvent(12, queues);
  const Event timeoutsEvent = TimeoutsEvent(13, timeouts);
  const Event hostState = StateEvent(14, EventKind::State, host);
  const Event boardState = StateEvent(15, EventKind::StateQuery, board);
  const Event lookEvent = ModemLookEvent(16, look);
  const Event timeOutEvent = TimeOutEvent(17, timeOut);
  EXPECT_EQ(FormatEvent(queuesEvent), "12 queues input=4096 output=2048");
  EXPECT_EQ(FormatEvent(timeoutsEvent),
            "13 timeouts read-interval=1 read-multiplier=2 read-constant=2000 "
            "write-multiplier=4 write-constant=100");
  EXPECT_EQ(FormatEvent(hostState),
            "14 state rate=115200 bits=8 parity=none stop=1.5 cts-flow=1 dsr-flow=0 dtr=off "
            "dsr-sensitivity=0 out-x=0 in-x=1 rts=handshake");
  // Fields left unset are left out of the line, and they must come back unset for the comparison
  // with board below to hold.
  EXPECT_EQ(FormatEvent(boardState), "15 state? rate=9600 bits=7 stop=2 cts-flow=0");
  EXPECT_EQ(FormatEvent(lookEvent), "16 cts? 1 status=0x0030");
  EXPECT_EQ(FormatEvent(timeOutEvent),
            "17 timed-out seconds=0.25 waited-for=\"Sync Echo From The Board\"");
  // A whole number of seconds has no decimal point, and text without spaces goes unquoted, unlike
  // the text above.
  EXPECT_EQ(FormatEvent(TimeOutEvent(18, {30, "x"})), "18 timed-out seconds=30 waited-for=x");

  EXPECT_EQ(ReadQueueSizes(ReadBack(queuesEvent)), queues);
  EXPECT_EQ(ReadTimeouts(ReadBack(timeoutsEvent)), timeouts);
  EXPECT_EQ(ReadLineState(ReadBack(hostState)), host);
  EXPECT_EQ(ReadLineState(ReadBack(boardState)), board);
  EXPECT_EQ(ReadModemLook(ReadBack(lookEvent)), look);
  EXPECT_EQ(ReadTimeOut(ReadBack(timeOutEvent)), timeOut);
  // Any limit reads back as the same number.
  EXPECT_EQ(ReadTimeOut(ReadBack(TimeOutEvent(18, {1e-7, "x"})))->seconds, 1e-7);
  // The comparison is exact, so the written text must hold enough digits to give back the same
  // double.
  EXPECT_EQ(ReadTimeOut(ReadBack(TimeOutEvent(18, {86400.1, "x"})))->seconds, 86400.1);
}

TEST(TypedEvents, ReadNothingWhereAFieldIsMissingOrNoNumber) {
  EXPECT_EQ(ReadQueueSizes(FieldsEvent(0, EventKind::Queues, {{"input", "1"}})), std::nullopt);
  // One bad value voids the whole state instead of leaving just that field unset.
  EXPECT_EQ(ReadLineState(FieldsEvent(0, EventKind::State, {{"rate", "-1"}})), std::nullopt);
  EXPECT_EQ(ReadModemLook(FieldsEvent(0, EventKind::ModemQuery, {{"status", "16"}})), std::nullopt);
  // No fields at all is still a valid state, with nothing set.
  EXPECT_EQ(ReadLineState(FieldsEvent(0, EventKind::State, {})), LineState{});
}

TEST(LineDrops, AreTheHangupOrTheFirstFailedCallWithItsReason) {
  Transcript board{{Side::Board, "boardsim", "1", "x", "t"},
                   {BytesEvent(5, EventKind::Rx, {0x7F}), PlainEvent(9, EventKind::Hangup),
                    FailEvent(10, EventKind::Tx, 5)},
                   {2, 3, 4}};
  // The hangup at index 1 comes before the failed Tx at index 2, so it is the drop and carries
  // neither a call nor an error code.
  EXPECT_EQ(FirstLineDrop(board), (LineDrop{1, true, std::nullopt, 0, std::nullopt}));

  Transcript host{{Side::Host, "voskram", "1", "x", "t"},
                  {BytesEvent(5, EventKind::Tx, {0x0F}), FailEvent(6, EventKind::Tx, 104),
                   TextEvent(6, EventKind::Reason, "closed"), FailEvent(7, EventKind::Rx, 5)},
                  {2, 3, 4, 5}};
  // The failure at index 1 wins over the Rx failure at index 3, and takes its reason from the
  // event after it.
  EXPECT_EQ(FirstLineDrop(host), (LineDrop{1, false, EventKind::Tx, 104, "closed"}));
  EXPECT_TRUE(CallFailed(host.events, 0));
  // Index 2 is the reason text, so the Rx failure right behind it does not count against it; index
  // 3 is the last event, with nothing after it.
  EXPECT_FALSE(CallFailed(host.events, 2));
  EXPECT_FALSE(CallFailed(host.events, 3));
  // The reason at index 2 belongs to the earlier failure, so this one has none.
  EXPECT_EQ(LineDropAt(host.events, 3), (LineDrop{3, false, EventKind::Rx, 5, std::nullopt}));

  // An ordinary close is no drop.
  host.events = {BytesEvent(5, EventKind::Tx, {0x0F}), PlainEvent(8, EventKind::Close)};
  EXPECT_EQ(FirstLineDrop(host), std::nullopt);

  // The host's line could tell that the far end went away: a hangup after
  // the fail, the reason after both.
  host.events = {BytesEvent(5, EventKind::Tx, {0x0F}), FailEvent(6, EventKind::Rx, 104),
                 PlainEvent(6, EventKind::Hangup), TextEvent(7, EventKind::Reason, "closed")};
  // The index stays at the failed call and the second field stays false; the hangup behind it only
  // sets the last field, and the search for the reason goes past it.
  EXPECT_EQ(FirstLineDrop(host), (LineDrop{1, false, EventKind::Rx, 104, "closed", true}));
  host.events.pop_back();
  EXPECT_EQ(FirstLineDrop(host), (LineDrop{1, false, EventKind::Rx, 104, std::nullopt, true}));
}

TEST(Senders, AreTheHostForItsTxAndTheBoardsRxAndTheBoardForTheRest) {
  EXPECT_EQ(SenderOf(Side::Host, EventKind::Tx), Party::Host);
  EXPECT_EQ(SenderOf(Side::Host, EventKind::Rx), Party::Board);
  // The board receives what the host sent, so the same kind names the opposite party on each side.
  EXPECT_EQ(SenderOf(Side::Board, EventKind::Rx), Party::Host);
  EXPECT_EQ(SenderOf(Side::Board, EventKind::Tx), Party::Board);
  EXPECT_EQ(SenderOf(Side::Host, EventKind::RxTimeout), std::nullopt);
  EXPECT_EQ(SenderOf(Side::Board, EventKind::Cts), std::nullopt);
  // A capture reads from the host's point of view.
  EXPECT_EQ(SenderOf(Side::Capture, EventKind::Tx), Party::Host);
  EXPECT_EQ(SenderOf(Side::Capture, EventKind::Rx), Party::Board);
}

}  // namespace
}  // namespace transcript
