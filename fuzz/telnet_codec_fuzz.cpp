// Fuzzes the telnet and COM-PORT codec. The first input byte says how many
// cuts (one to three) the rest gets, as TCP may cut a stream, and the bytes
// after it where, each as a share of the rest's length (byte / 256); the
// stream follows. Checked: the events do not depend on the cuts; encoding
// the events again and decoding that gives the same events; the option
// negotiator answers each request at most once and only with the matching
// reply; the COM-PORT parsers take whatever comes. One decode of the cut
// stream covers all its cuts: each cut is a decoder state carried from one
// Feed to the next, which is what a cut can break.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>
#include <vector>

#include "serial/rfc2217/com_port_codec.h"
#include "serial/rfc2217/telnet_codec.h"

namespace {

using serial::telnet::Event;
using Bytes = std::vector<std::uint8_t>;
using Stream = std::span<const std::uint8_t>;

constexpr std::size_t MOST_CUTS = 3;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Where the fuzzer's input cuts its stream, and the stream.
struct CutStream {
  std::array<std::size_t, MOST_CUTS> cuts{};  // ascending offsets into stream
  std::size_t cutCount = 0;
  Stream stream;
};

CutStream Split(Stream input) {
  CutStream split;
  if (input.empty()) return split;
  split.cutCount = std::min<std::size_t>(1 + input[0] % MOST_CUTS, input.size() - 1);
  const Stream shares = input.subspan(1, split.cutCount);
  split.stream = input.subspan(1 + split.cutCount);
  for (std::size_t i = 0; i < split.cutCount; ++i)
    split.cuts[i] = split.stream.size() * shares[i] / 256;
  std::sort(split.cuts.begin(), split.cuts.begin() + static_cast<std::ptrdiff_t>(split.cutCount));
  return split;
}

// Data events that follow each other become one, as one Feed makes them.
void JoinData(std::vector<Event>& events) {
  std::size_t kept = 0;
  for (Event& event : events) {
    if (kept > 0 && event.kind == Event::Kind::Data && events[kept - 1].kind == Event::Kind::Data) {
      Bytes& joined = events[kept - 1].bytes;
      joined.insert(joined.end(), event.bytes.begin(), event.bytes.end());
    } else {
      if (&events[kept] != &event) events[kept] = std::move(event);
      ++kept;
    }
  }
  events.resize(kept);
}

// Room for an event per two bytes (and a data event more per cut), which
// most streams stay within: the events' moves through a growing vector took
// a tenth of the run time.
std::vector<Event> DecodeWhole(Stream stream) {
  serial::telnet::Decoder decoder;
  std::vector<Event> events;
  events.reserve(stream.size() / 2 + 1);
  decoder.Feed(stream, events);
  return events;
}

std::vector<Event> DecodeCut(const CutStream& split) {
  serial::telnet::Decoder decoder;
  std::vector<Event> events;
  events.reserve(split.stream.size() / 2 + 1 + split.cutCount);
  std::size_t from = 0;
  for (std::size_t i = 0; i < split.cutCount; ++i) {
    decoder.Feed(split.stream.subspan(from, split.cuts[i] - from), events);
    from = split.cuts[i];
  }
  decoder.Feed(split.stream.subspan(from), events);
  JoinData(events);
  return events;
}

// The wire form of events, as a sender built with this codec would send them.
// Overflowed subnegotiations have no content left to send and are skipped.
// streamSize: the size of the stream they came from, which their wire form
// never exceeds.
Bytes Encode(const std::vector<Event>& events, std::size_t streamSize) {
  Bytes wire;
  wire.reserve(streamSize);
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::Kind::Data: serial::telnet::AppendEscaped(event.bytes, wire); break;
      case Event::Kind::Negotiation:
        serial::telnet::AppendNegotiation(event.command, event.option, wire);
        break;
      case Event::Kind::Subnegotiation:
        serial::telnet::AppendSubnegotiation(event.option, event.bytes, wire);
        break;
      case Event::Kind::Command:
        wire.insert(wire.end(), {serial::telnet::IAC, event.command});
        break;
      case Event::Kind::SubnegotiationOverflow: break;
    }
  }
  return wire;
}

// What decoding the encoded events must give: the events less the
// overflows, which leaves data that stood around one joined.
bool SameAsEncoded(const std::vector<Event>& decoded, const std::vector<Event>& events) {
  const auto isOverflow = [](const Event& event) {
    return event.kind == Event::Kind::SubnegotiationOverflow;
  };
  if (std::none_of(events.begin(), events.end(), isOverflow)) return decoded == events;
  std::vector<Event> kept;
  std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
               [&](const Event& event) { return !isOverflow(event); });
  JoinData(kept);
  return decoded == kept;
}

void CheckNegotiation(const std::vector<Event>& events) {
  const auto isNegotiation = [](const Event& event) {
    return event.kind == Event::Kind::Negotiation;
  };
  if (std::none_of(events.begin(), events.end(), isNegotiation)) return;
  std::bitset<256> accepted;
  accepted.set(serial::telnet::OPTION_BINARY)
      .set(serial::telnet::OPTION_SGA)
      .set(serial::telnet::OPTION_COM_PORT);
  serial::telnet::OptionNegotiator negotiator(accepted, accepted);
  Bytes requests;
  negotiator.RequestLocal(serial::telnet::OPTION_COM_PORT, requests);
  negotiator.RequestRemote(serial::telnet::OPTION_BINARY, requests);
  Bytes answer;
  for (const Event& event : events) {
    if (!isNegotiation(event)) continue;
    answer.clear();
    negotiator.Receive(event.command, event.option, answer);
    if (answer.empty()) continue;
    Require(answer.size() == 3 && answer[0] == serial::telnet::IAC && answer[2] == event.option);
    const bool aboutRemote =
        event.command == serial::telnet::WILL || event.command == serial::telnet::WONT;
    Require(aboutRemote ? (answer[1] == serial::telnet::DO || answer[1] == serial::telnet::DONT)
                        : (answer[1] == serial::telnet::WILL || answer[1] == serial::telnet::WONT));
    // The same request again must not be answered once it was agreed or
    // switched off: that is how negotiation loops start.
    const serial::telnet::OptionState state =
        aboutRemote ? negotiator.Remote(event.option) : negotiator.Local(event.option);
    const bool positive =
        event.command == serial::telnet::WILL || event.command == serial::telnet::DO;
    if (state == serial::telnet::OptionState::Yes || !positive) {
      answer.clear();
      negotiator.Receive(event.command, event.option, answer);
      Require(answer.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const CutStream split = Split(Stream(bytes, size));

  const std::vector<Event> whole = DecodeWhole(split.stream);
  Require(DecodeCut(split) == whole);
  Require(SameAsEncoded(DecodeWhole(Encode(whole, split.stream.size())), whole));

  CheckNegotiation(whole);
  for (const Event& event : whole) {
    if (event.kind == Event::Kind::Subnegotiation) {
      Require(event.bytes.size() <= serial::telnet::MAX_SUBNEGOTIATION);
      if (const auto message = serial::telnet::ParseComPort(event)) {
        static_cast<void>(serial::telnet::ParseBaudRateValue(message->value));
      }
    }
  }
  return 0;
}
