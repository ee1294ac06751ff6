#pragma once
// One client connection of the simulator's RFC 2217 server, as a pure state
// machine in front of the board model: bytes from the client in, bytes for
// the client out, the time passed in. The TCP loop (tcp_server.h) moves the
// bytes; everything the protocol does is here.
//
// What it does: greets with WILL/DO BINARY, WILL/DO SGA and DO COM-PORT,
// refuses ECHO and unknown options; once COM-PORT is agreed (the client's
// WILL or DO) it sends the modem state. It handles the client's stream strictly in order,
// data bytes reaching the board before a later command is applied, and
// answers every COM-PORT command after applying it with its code + 100 and
// the value in use (queries included). The modem state (CTS as the board
// drives it, with the delta bit) goes out at every CTS edge, on a poll and
// after a new mask. Purge 1 drops the board's bytes not yet handed to the
// TCP connection (bytes already handed to it are not recalled), purge 2 the
// client's bytes held back from the board, 3 both. With hardware flow
// control the client's bytes wait while CTS is inactive, and RTS is the
// server's own, as a native port's driver drives it: active while the client
// is taking the board's bytes, whatever the client set; the client's RTS
// setting is kept and applies again once flow control is off. A client's
// FLOWCONTROL-SUSPEND holds the board's data until RESUME.
//
// Quirks make it behave like some real servers, to try a client's defensive
// paths: no answer to masks, the modem state sampled at a fixed period
// instead of sent at each edge, no answer to purges.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/rfc2217/com_port_codec.h"
#include "serial/rfc2217/telnet_codec.h"
#include "sim/board/board.h"
#include "sim/board/usb_latency_timer.h"

namespace sim {

struct ServerQuirks {
  bool noMaskReply = false;
  std::optional<std::chrono::milliseconds> modemSampling;
  bool noPurgeReply = false;
};

class Rfc2217Session {
 public:
  // board must outlive the session.
  Rfc2217Session(Board& board, ServerQuirks quirks, Time now);

  // Takes bytes from the client, in stream order.
  void Receive(std::span<const std::uint8_t> bytes, Time now);
  // Lets time pass: the board's bytes and CTS changes become bytes for the
  // client.
  void Poll(Time now);
  // It holds as much as it should of its own bytes for a client that does
  // not read them: the caller leaves the client's further bytes in the
  // connection meanwhile, so that they do not grow without end.
  bool Congested() const;
  // The client's bytes dropped because 4096 of its bytes were held back
  // from the board already (CTS inactive with flow control, or a paced
  // line's full output queue).
  std::uint64_t DroppedForBoard() const { return droppedForBoard; }
  // When Poll has something to do next on its own.
  std::optional<Time> NextEvent() const;
  // From now on the board's bytes reach the client through a USB serial
  // adapter with this latency timer (usb_latency_timer.h); a purge of the
  // board's bytes also drops those the adapter holds.
  void ConnectThroughUsbAdapter(Duration latencyTimer, Time now);

  // Bytes for the client; the caller erases what the connection took.
  std::vector<std::uint8_t>& Outgoing() { return outgoing; }

  // Settings as the client set them, for the report.
  std::uint32_t Rate() const { return format.rate; }

 private:
  void HandleNegotiation(std::uint8_t command, std::uint8_t option, Time now);
  void HandleComPort(const serial::telnet::ComPortMessage& message, Time now);
  void HandleControl(std::uint8_t value, Time now);
  void Reply(std::uint8_t code, std::span<const std::uint8_t> value);
  void Reply(std::uint8_t code, std::uint8_t value);
  void SendToBoard(std::span<const std::uint8_t> data, Time now);
  void ReleaseHeld(Time now);
  void MoveBoardOutput(Time now);
  std::optional<std::uint8_t> TakeBoardByte(Time now);
  // The RTS level the board sees.
  bool RtsLevel() const;
  // Tells the board RTS when its level changed; SetBoardRts always.
  void UpdateRts(Time now);
  void SetBoardRts(Time now);
  // Sends the modem state for a CTS level; reply: also when the masked
  // value is 0 (an answer to a poll or a mask).
  void NotifyModemState(bool cts, std::uint8_t deltas, bool reply);

  Board& board;
  ServerQuirks quirks;
  serial::telnet::Decoder decoder;
  serial::telnet::OptionNegotiator options;
  std::vector<std::uint8_t> outgoing;

  LineFormat format{9600, 8, false, 1};  // a fresh port's settings
  std::uint8_t parityCode = serial::telnet::COMPORT_PARITY_NONE;
  std::uint8_t stopCode = serial::telnet::COMPORT_STOPSIZE_1;
  bool hardwareFlow = false;
  bool inboundHardware = false;
  bool rtsOn = false;     // as the client set it
  bool boardRts = false;  // as the board was last told
  bool dtrOn = false;
  bool breakOn = false;
  bool suspended = false;  // the client asked us to hold its data
  std::uint8_t modemMask = 0xFF;
  std::uint8_t lineMask = 0x00;
  std::vector<std::uint8_t> heldForBoard;  // while CTS holds the client's bytes back
  std::uint64_t droppedForBoard = 0;
  bool comPortAgreed = false;
  bool lastSampledCts = false;
  std::optional<Time> nextSample;
  std::optional<UsbLatencyTimer> usbAdapter;
};

// The text the server answers an empty SIGNATURE with.
inline constexpr char SERVER_SIGNATURE[] = "boardsim";

}  // namespace sim
