#pragma once
// The telnet layer that the RFC 2217 client (client_session.h) and the
// simulator's RFC 2217 server share: the receive state machine, escaping of
// data and subnegotiations, and option negotiation. Pure: bytes in, events and
// bytes out, no I/O, no clock.
//
// Data passes unchanged apart from IAC doubling, in both directions and
// whether BINARY is in force or not: no CR/LF/NUL translation of any kind,
// since the board must see and echo every byte value as it was sent.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace serial::telnet {

constexpr std::uint8_t IAC = 0xFF;
constexpr std::uint8_t DONT = 0xFE;
constexpr std::uint8_t DO = 0xFD;
constexpr std::uint8_t WONT = 0xFC;
constexpr std::uint8_t WILL = 0xFB;
constexpr std::uint8_t SB = 0xFA;
constexpr std::uint8_t GA = 0xF9;
constexpr std::uint8_t BRK = 0xF3;
constexpr std::uint8_t NOP = 0xF1;
constexpr std::uint8_t SE = 0xF0;

constexpr std::uint8_t OPTION_BINARY = 0;
constexpr std::uint8_t OPTION_ECHO = 1;
constexpr std::uint8_t OPTION_SGA = 3;
constexpr std::uint8_t OPTION_COM_PORT = 44;

// Subnegotiation content (after the option byte) kept at most; longer ones
// are reported as an overflow without their content.
constexpr std::size_t MAX_SUBNEGOTIATION = 256;

struct Event {
  enum class Kind {
    Data,                    // bytes: a run of data bytes, IAC IAC already undone
    Negotiation,             // command WILL/WONT/DO/DONT, option
    Subnegotiation,          // option, bytes: the content after the option, unescaped
    SubnegotiationOverflow,  // option; the content was longer than the cap
    Command,                 // command: any other byte after IAC (NOP, GA, BRK, ...)
  };
  Kind kind = Kind::Data;
  std::uint8_t command = 0;
  std::uint8_t option = 0;
  std::vector<std::uint8_t> bytes;

  bool operator==(const Event&) const = default;
};

// The receive side. Keeps its state between calls, so a sequence may be
// split at any byte boundary across Feed calls.
class Decoder {
 public:
  // Decodes input and appends its events to events in stream order.
  // Consecutive data bytes within one call form one Data event. An empty
  // subnegotiation (IAC SB IAC SE) yields nothing. IAC followed by anything
  // but IAC or SE inside a subnegotiation is a protocol error: both bytes
  // are dropped and the subnegotiation goes on.
  void Feed(std::span<const std::uint8_t> input, std::vector<Event>& events);

 private:
  enum class State { Data, IacSeen, Negotiate, SubData, SubIac };
  void AddSubByte(std::uint8_t byte);
  void EndSubnegotiation(std::vector<Event>& events);

  State state = State::Data;
  std::uint8_t negotiationCommand = 0;
  std::vector<std::uint8_t> sub;  // option byte, then the content
  bool subOverflow = false;
};

// Appends data to out with every 0xFF doubled.
void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

// Appends IAC command option (command is WILL, WONT, DO or DONT).
void AppendNegotiation(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>& out);

// Appends IAC SB option content IAC SE, with every 0xFF in content doubled.
void AppendSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> content,
                          std::vector<std::uint8_t>& out);

// State of one option in one direction. A request sent moves No to WantYes;
// the peer's agreement moves it to Yes, its refusal back to No.
enum class OptionState { No, WantYes, Yes };

// Option negotiation without loops (RFC 1143, without the queue bits: we
// never ask to switch an option off). "Local" options are the ones this end
// performs (it sends WILL, the peer DO); "remote" ones the peer performs.
// Answers are sent only for requests that change a state; an option not in
// the accepted sets is refused.
class OptionNegotiator {
 public:
  OptionNegotiator(std::bitset<256> acceptLocal, std::bitset<256> acceptRemote);

  // Asks to perform the option ourselves: appends WILL unless the option is
  // already on or asked for.
  void RequestLocal(std::uint8_t option, std::vector<std::uint8_t>& out);
  // Asks the peer to perform the option: appends DO unless it is already on
  // or asked for.
  void RequestRemote(std::uint8_t option, std::vector<std::uint8_t>& out);

  // Handles a received WILL, WONT, DO or DONT and appends the answer, if any.
  // Returns true when the option's state changed.
  bool Receive(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>& out);

  OptionState Local(std::uint8_t option) const { return local[option]; }
  OptionState Remote(std::uint8_t option) const { return remote[option]; }

 private:
  std::bitset<256> acceptLocal;
  std::bitset<256> acceptRemote;
  std::vector<OptionState> local = std::vector<OptionState>(256, OptionState::No);
  std::vector<OptionState> remote = std::vector<OptionState>(256, OptionState::No);
};

}  // namespace serial::telnet
