// Fuzzes the telnet and COM-PORT codec. The first input byte says where the
// rest is cut into two pieces, as TCP may cut a stream. Checked: the events do
// not depend on the cut; encoding the events again and decoding that gives the
// same events; the option negotiator answers each request at most once and
// only with the matching reply; the COM-PORT parsers take whatever comes.

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "serial/com_port_codec.h"
#include "serial/telnet_codec.h"

namespace {

using telnet::Event;
using Bytes = std::vector<std::uint8_t>;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<Event> JoinData(const std::vector<Event>& events) {
  std::vector<Event> joined;
  for (const Event& event : events) {
    if (event.kind == Event::Kind::Data && !joined.empty() &&
        joined.back().kind == Event::Kind::Data) {
      joined.back().bytes.insert(joined.back().bytes.end(), event.bytes.begin(), event.bytes.end());
    } else {
      joined.push_back(event);
    }
  }
  return joined;
}

std::vector<Event> Decode(std::span<const std::uint8_t> first,
                          std::span<const std::uint8_t> second) {
  telnet::Decoder decoder;
  std::vector<Event> events;
  decoder.Feed(first, events);
  decoder.Feed(second, events);
  return JoinData(events);
}

// The wire form of events, as a sender built with this codec would send them.
// Overflowed subnegotiations have no content left to send and are skipped.
Bytes Encode(const std::vector<Event>& events) {
  Bytes wire;
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::Kind::Data: telnet::AppendEscaped(event.bytes, wire); break;
      case Event::Kind::Negotiation:
        telnet::AppendNegotiation(event.command, event.option, wire);
        break;
      case Event::Kind::Subnegotiation:
        telnet::AppendSubnegotiation(event.option, event.bytes, wire);
        break;
      case Event::Kind::Command: wire.insert(wire.end(), {telnet::IAC, event.command}); break;
      case Event::Kind::SubnegotiationOverflow: break;
    }
  }
  return wire;
}

std::vector<Event> WithoutOverflows(const std::vector<Event>& events) {
  std::vector<Event> kept;
  for (const Event& event : events) {
    if (event.kind != Event::Kind::SubnegotiationOverflow) kept.push_back(event);
  }
  return JoinData(kept);
}

void CheckNegotiation(const std::vector<Event>& events) {
  std::bitset<256> accepted;
  accepted.set(telnet::OPTION_BINARY).set(telnet::OPTION_SGA).set(telnet::OPTION_COM_PORT);
  telnet::OptionNegotiator negotiator(accepted, accepted);
  Bytes requests;
  negotiator.RequestLocal(telnet::OPTION_COM_PORT, requests);
  negotiator.RequestRemote(telnet::OPTION_BINARY, requests);
  for (const Event& event : events) {
    if (event.kind != Event::Kind::Negotiation) continue;
    Bytes answer;
    negotiator.Receive(event.command, event.option, answer);
    if (answer.empty()) continue;
    Require(answer.size() == 3 && answer[0] == telnet::IAC && answer[2] == event.option);
    const bool aboutRemote = event.command == telnet::WILL || event.command == telnet::WONT;
    Require(aboutRemote ? (answer[1] == telnet::DO || answer[1] == telnet::DONT)
                        : (answer[1] == telnet::WILL || answer[1] == telnet::WONT));
    // The same request again must not be answered once it was agreed or
    // switched off: that is how negotiation loops start.
    const telnet::OptionState state =
        aboutRemote ? negotiator.Remote(event.option) : negotiator.Local(event.option);
    const bool positive = event.command == telnet::WILL || event.command == telnet::DO;
    if (state == telnet::OptionState::Yes || !positive) {
      Bytes again;
      negotiator.Receive(event.command, event.option, again);
      Require(again.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> stream(bytes + 1, size - 1);
  const std::size_t cut = stream.empty() ? 0 : bytes[0] % (stream.size() + 1);

  const std::vector<Event> whole = Decode(stream, {});
  Require(Decode(stream.first(cut), stream.subspan(cut)) == whole);

  const Bytes wire = Encode(whole);
  Require(Decode(wire, {}) == WithoutOverflows(whole));

  CheckNegotiation(whole);
  for (const Event& event : whole) {
    if (event.kind == Event::Kind::Subnegotiation) {
      Require(event.bytes.size() <= telnet::MAX_SUBNEGOTIATION);
      if (const auto message = telnet::ParseComPort(event)) {
        static_cast<void>(telnet::ParseBaudRateValue(message->value));
      }
    }
  }
  return 0;
}
