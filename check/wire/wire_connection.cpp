#include "check/wire/wire_connection.h"

#include <algorithm>
#include <limits>

#include "board_protocol/board_constants.h"

namespace check {

namespace {

constexpr std::size_t NO_EVENT = std::numeric_limits<std::size_t>::max();

WireLoader LoaderOfSyncByte(std::uint8_t byte) {
  if (byte == board_protocol::SYNC_BYTE_FLASH) return WireLoader::Flash;
  if (byte == board_protocol::SYNC_BYTE_RAM) return WireLoader::Ram;
  return WireLoader::Unknown;
}

bool IsByte(const WireByte* byte, std::uint8_t value) {
  return byte != nullptr && byte->value == value;
}

}  // namespace

DecodedConnection DecodeConnection(const WireConnection& wakeUp, HostView view) {
  DecodedConnection decoded;
  decoded.connection = wakeUp;
  const WireByte* first = view.host.At(0);
  if (first == nullptr || !first->value) return decoded;

  const std::uint8_t sync = *first->value;
  decoded.loader = LoaderOfSyncByte(sync);
  if (decoded.loader == WireLoader::Unknown) return decoded;

  std::size_t host = 0;
  std::size_t board = 0;
  WireConnection& connection = decoded.connection;
  while (IsByte(view.host.At(host), sync) && IsByte(view.host.At(host + 1), sync)) {
    const WireByte pairFirst = *view.host.At(host);
    const std::size_t secondEvent = view.host.At(host + 1)->event;
    const WireByte* next = view.host.At(host + 2);
    const std::size_t nextEvent = next != nullptr ? next->event : NO_EVENT;
    SyncPair pair;
    pair.micros = pairFirst.micros;
    pair.rate = pairFirst.rate;
    // The host looks at one waiting byte after each pair; the board's
    // bytes before the next pair belong to this one.
    while (view.board.At(board) != nullptr && view.board.At(board)->event < secondEvent) ++board;
    const WireByte* reply = view.board.At(board);
    if (reply != nullptr && reply->event < nextEvent && reply->value) {
      pair.reply = reply->value;
      pair.answered = pair.reply == sync;
      if (pair.answered) connection.connected = reply->micros;
      ++board;
    }
    if (connection.pairs.size() < MAX_LISTED_SYNC_PAIRS) {
      connection.pairs.push_back(pair);
    } else {
      ++connection.pairsNotListed;
    }
    if (pair.answered) connection.answeredRate = pair.rate;
    host += 2;
    if (pair.answered) break;
  }

  // What the board sent after the answer and before the first command is
  // read away by the host (or, seen from the board, waits to be).
  const WireByte* command = view.host.At(host);
  const std::size_t commandEvent = command != nullptr ? command->event : NO_EVENT;
  for (const WireByte* stale;
       (stale = view.board.At(board)) != nullptr && stale->event < commandEvent; ++board) {
    if (stale->value) ++connection.staleBytes;
  }
  decoded.firstHostByte = host;
  decoded.firstBoardByte = board;
  return decoded;
}

}  // namespace check
