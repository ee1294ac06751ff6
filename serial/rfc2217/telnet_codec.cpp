/*
 * Turns received telnet bytes into events and builds the byte sequences for the other direction.
 * Decoder walks the input one state at a time and keeps its state between calls, so one decoder
 * must see a connection's bytes complete and in order. A Negotiation event carries the command and
 * option that OptionNegotiator::Receive takes. The negotiator changes its state at once but merely
 * appends its answers to the caller's buffer, so the two ends agree only if the caller sends those
 * bytes.
 */
#include "serial/rfc2217/telnet_codec.h"

#include <algorithm>
#include <cstddef>

namespace serial::telnet {

namespace {

// Relies on WILL, WONT, DO and DONT having consecutive values, 0xFB to 0xFE.
bool IsNegotiation(std::uint8_t command) { return command >= WILL && command <= DONT; }

}  // namespace

void Decoder::Feed(std::span<const std::uint8_t> input, std::vector<Event>& events) {
  // A Data event from an earlier call stays as it was; this call's data
  // starts a new one.
  const std::size_t firstNew = events.size();
  // Joins bytes to the newest event if that is Data from this call: A, IAC, IAC, B gives one event
  // with A, 0xFF, B. Any other event in between starts a new one, which keeps stream order.
  auto addData = [&](std::span<const std::uint8_t> bytes) {
    if (events.size() > firstNew && events.back().kind == Event::Kind::Data) {
      events.back().bytes.insert(events.back().bytes.end(), bytes.begin(), bytes.end());
    } else {
      events.push_back(Event{Event::Kind::Data, 0, 0, {bytes.begin(), bytes.end()}});
    }
  };
  for (std::size_t index = 0; index < input.size(); ++index) {
    const std::uint8_t byte = input[index];
    switch (state) {
      case State::Data:
        if (byte == IAC) {
          state = State::IacSeen;
        } else {
          // The run of data bytes up to the next IAC goes in at once: data
          // is nearly all a connection carries.
          const auto runEnd =
              std::find(input.begin() + static_cast<std::ptrdiff_t>(index), input.end(), IAC);
          const auto run =
              input.subspan(index, static_cast<std::size_t>(runEnd - input.begin()) - index);
          addData(run);
          // The run holds at least the current byte, so the subtraction cannot wrap. A run of 5
          // from index 2 sets index to 6, and the loop's increment moves on to 7, the IAC or the
          // end.
          index += run.size() - 1;
        }
        break;
      case State::IacSeen:
        state = State::Data;
        if (byte == IAC) {
          addData(input.subspan(index, 1));
        } else if (IsNegotiation(byte)) {
          // Kept in a member because the option byte may come only with the next Feed.
          negotiationCommand = byte;
          state = State::Negotiate;
        } else if (byte == SB) {
          sub.clear();
          subOverflow = false;
          state = State::SubData;
        } else if (byte != SE) {
          events.push_back(Event{Event::Kind::Command, byte, 0, {}});
        }
        break;
      case State::Negotiate:
        // Whatever byte follows is the option, even 0xFF; no escaping applies here.
        events.push_back(Event{Event::Kind::Negotiation, negotiationCommand, byte, {}});
        state = State::Data;
        break;
      case State::SubData:
        if (byte == IAC) {
          state = State::SubIac;
        } else {
          AddSubByte(byte);
        }
        break;
      case State::SubIac:
        if (byte == IAC) {
          AddSubByte(byte);
          state = State::SubData;
        } else if (byte == SE) {
          EndSubnegotiation(events);
          state = State::Data;
        } else {
          state = State::SubData;
        }
        break;
    }
  }
}

void Decoder::AddSubByte(std::uint8_t byte) {
  // One more than the cap for the option byte in front.
  if (sub.size() < MAX_SUBNEGOTIATION + 1) {
    sub.push_back(byte);
  } else {
    // Bytes beyond the cap are dropped but parsing goes on to IAC SE, so a long subnegotiation
    // neither grows the buffer nor spills into the data.
    subOverflow = true;
  }
}

void Decoder::EndSubnegotiation(std::vector<Event>& events) {
  // Guards sub.front() below. A subnegotiation of the option byte alone does pass and gives an
  // event with empty bytes.
  if (sub.empty()) return;
  if (subOverflow) {
    events.push_back(Event{Event::Kind::SubnegotiationOverflow, 0, sub.front(), {}});
  } else {
    events.push_back(
        Event{Event::Kind::Subnegotiation, 0, sub.front(), {sub.begin() + 1, sub.end()}});
  }
  sub.clear();
  subOverflow = false;
}

void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  // Data 0x41 0xFF goes out as 0x41 0xFF 0xFF. It must not be a view into out, whose storage may
  // move as it grows.
  for (const std::uint8_t byte : data) {
    out.push_back(byte);
    if (byte == IAC) out.push_back(IAC);
  }
}

void AppendNegotiation(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {IAC, command, option});
}

void AppendSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> content,
                          std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {IAC, SB});
  // The option is escaped like the content, since Decoder undoes doubling from the first byte
  // after SB; only the IAC SB and IAC SE frame stays single.
  const std::uint8_t optionByte[] = {option};
  AppendEscaped(optionByte, out);
  AppendEscaped(content, out);
  out.insert(out.end(), {IAC, SE});
}

OptionNegotiator::OptionNegotiator(std::bitset<256> acceptLocal, std::bitset<256> acceptRemote)
    : acceptLocal(acceptLocal), acceptRemote(acceptRemote) {}

void OptionNegotiator::RequestLocal(std::uint8_t option, std::vector<std::uint8_t>& out) {
  if (local[option] != OptionState::No) return;
  // WantYes marks the coming DO as an answer to our WILL, so that Receive does not answer it
  // again.
  local[option] = OptionState::WantYes;
  AppendNegotiation(WILL, option, out);
}

void OptionNegotiator::RequestRemote(std::uint8_t option, std::vector<std::uint8_t>& out) {
  if (remote[option] != OptionState::No) return;
  remote[option] = OptionState::WantYes;
  AppendNegotiation(DO, option, out);
}

bool OptionNegotiator::Receive(std::uint8_t command, std::uint8_t option,
                               std::vector<std::uint8_t>& out) {
  // WILL/WONT speak of the peer's side (answered with DO/DONT), DO/DONT of
  // ours (answered with WILL/WONT); the rules are the same for both.
  const bool aboutRemote = command == WILL || command == WONT;
  const bool positive = command == WILL || command == DO;
  // From here one rule serves both sides: a DO looks up our own side and is answered with WILL or
  // WONT, a WILL looks up the peer's and gets DO or DONT.
  OptionState& state = aboutRemote ? remote[option] : local[option];
  const bool accepted = aboutRemote ? acceptRemote[option] : acceptLocal[option];
  const std::uint8_t agree = aboutRemote ? DO : WILL;
  const std::uint8_t refuse = aboutRemote ? DONT : WONT;
  const OptionState before = state;

  if (positive) {
    if (state == OptionState::No) {
      if (accepted) {
        state = OptionState::Yes;
        AppendNegotiation(agree, option, out);
      } else {
        // The state stays No, so each repeated request is refused again.
        AppendNegotiation(refuse, option, out);
      }
    } else if (state == OptionState::WantYes) {
      // The peer agreed to our request; replying would invite an endless exchange. The accepted
      // sets are not consulted, as asking already implied consent.
      state = OptionState::Yes;
    }
  } else {
    if (state == OptionState::Yes) {
      state = OptionState::No;
      AppendNegotiation(refuse, option, out);
    } else if (state == OptionState::WantYes) {
      state = OptionState::No;
    }
  }
  // A refusal appends bytes yet returns false, so whether out needs sending must not be judged by
  // this result.
  return state != before;
}

}  // namespace serial::telnet
