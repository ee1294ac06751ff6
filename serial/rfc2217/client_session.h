#pragma once
// The client's side of one RFC 2217 connection to a serial device server (or
// the board simulator), as a state machine without I/O: bytes from the
// server in, bytes for the server out, the time passed in (milliseconds on
// any steady clock). The driver (rfc2217_line.h) moves the bytes and waits;
// what the protocol does is here. Its counterpart is the simulator's server
// session (sim/server/rfc2217_session.h).
//
// What it does: asks for COM-PORT, binary transfer both ways and no go-ahead,
// refuses ECHO and every other option. What the server sends before it agrees
// to COM-PORT is kept as text (a banner, or the reason it turns us away, such
// as ser2net's "Port already in use"); afterwards data bytes wait in order
// until read, and are dropped while the answer to a purge is awaited. Like a
// UART's driver the session keeps at most its input queue's size of them: what
// comes while the queue is full is dropped and counted, so that a board that
// keeps printing while nobody reads costs no more memory than the queue. Every
// command that expects an answer gets a reply slot keyed by the answer's code
// (the command's code + 100); an answer fills the oldest slot waiting for it,
// and answers nobody waits for (settings that another client of the server
// changed, late answers, mask confirmations) change nothing. The last modem
// state reported is kept, with a count of the reports that CTS changed and is
// now active. Our own commands coming back tell of a peer that mirrors
// everything (a plain TCP echo port).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/rfc2217/com_port_codec.h"
#include "serial/rfc2217/rfc2217_timing.h"

namespace serial {

class Rfc2217ClientSession {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit Rfc2217ClientSession(const Rfc2217Timing& timing);

  // Bytes for the server, in order; the driver erases what the connection
  // took.
  Bytes& Outgoing() { return outgoing; }

  // Takes bytes from the server, in stream order, received at now.
  void Receive(std::span<const std::uint8_t> bytes, unsigned long now);

  // --- Negotiation ---

  // The wait for the server's agreement to COM-PORT.
  struct OfferWait {
    unsigned long deadline;
  };
  enum class Agreement { Waiting, Agreed, Refused, NoAnswer };

  // Asks for COM-PORT, binary both ways and no go-ahead. Until
  // EndNegotiation, what the server sends as data is text.
  void StartNegotiation();
  // Starts the wait for the agreement at now: it has comPortOfferMs.
  OfferWait WaitForAgreement(unsigned long now) const;
  // Where the COM-PORT option stands at now: NoAnswer once the wait's time
  // is up without an answer.
  Agreement ComPortAgreement(const OfferWait& wait, unsigned long now) const;
  // Data from now on is the board's. Once COM-PORT is agreed, asks for no
  // line state reports and for every modem change, levels and deltas
  // (without the deltas some servers never report CTS going off).
  void EndNegotiation();
  // What the server sent before the end of the negotiation, at most 200
  // bytes, as they came.
  const std::string& TextBeforeAgreement() const { return textBeforeAgreement; }
  // The server refused binary transfer in either direction.
  bool BinaryRefused() const;

  // --- Commands and their answers ---

  // Appends the COM-PORT command code with its value; with answerExpected a
  // reply slot waits for its answer.
  void SendCommand(std::uint8_t code, std::span<const std::uint8_t> value, bool answerExpected);
  void SendCommand(std::uint8_t code, std::uint8_t value, bool answerExpected);

  // The wait for the oldest answer to a command sent.
  struct ReplyWait {
    std::uint8_t code;  // the command's
    unsigned long deadline;
  };
  enum class Reply { Arrived, Waiting, Missing };

  // Starts the wait for the answer to code at now: it has replyMs.
  ReplyWait WaitForReply(std::uint8_t code, unsigned long now) const;
  // Where the wait stands at now: the answer came, or not yet, or the wait's
  // time is up (Missing).
  Reply ReplyState(const ReplyWait& wait, unsigned long now) const;
  // Ends the wait: the answer's value when it came; else nothing, and the
  // slot is given up, so that an answer still coming counts as unsolicited.
  std::optional<Bytes> EndWait(const ReplyWait& wait);
  // Our own commands came back: the peer mirrors what we send.
  bool MirrorsCommands() const { return mirrorsCommands; }

  // --- Data ---

  // Appends data for the board, every 0xFF doubled.
  void SendData(std::span<const std::uint8_t> data);
  // After the connection took only part of data, whose escaped bytes were
  // all that Outgoing() held: the rest is dropped, as a native write that
  // timed out drops its byte, but for the second half of a doubled 0xFF whose
  // first half went out, or the stream would be out of step.
  void DropUnsentData(std::span<const std::uint8_t> data);
  // Data bytes kept until taken from now on, at most (4096 until told).
  void SetInputQueueSize(std::size_t bytes) { inputQueueSize = bytes; }
  // Data bytes received and not yet taken: the oldest, up to the queue's size.
  std::size_t DataWaiting() const { return received.size(); }
  // Data bytes received while the queue was full, and dropped, so far.
  std::uint64_t InputOverrunBytes() const { return inputOverrunBytes; }
  // The oldest data byte; only while DataWaiting() > 0.
  std::uint8_t TakeDataByte();

  // Appends PURGE-DATA of both of the server's buffers (with a slot for its
  // answer when answerExpected) and drops all data from now on until
  // EndPurge: whatever comes before the server's answer was on its way before
  // the purge.
  void StartPurge(bool answerExpected);
  // Data counts again, starting from an empty queue.
  void EndPurge();

  // --- Modem state ---

  // The CTS level last reported; nothing before the first report.
  std::optional<bool> Cts() const;
  // Reports so far that CTS changed and is now active, also those whose
  // level stayed active and whose delta bit alone tells of a dip.
  std::uint32_t CtsActivations() const { return ctsActivations; }
  // True when the modem state should be asked for at now: none is known, or
  // the last report and the last request are both modemFreshMs old or older.
  bool ModemStateStale(unsigned long now) const;

  // The wait for a modem state asked for.
  struct ModemWait {
    unsigned reportsBefore;
    unsigned long deadline;
  };
  // Asks for the modem state at now. There is no standard poll: the empty
  // NOTIFY-MODEMSTATE is answered by some servers, the mask sent again by
  // others; both are harmless to all. The answer has modemRefreshMs.
  ModemWait AskForModemState(unsigned long now);
  // A report came since the request, or the wait's time is up.
  bool ModemWaitOver(const ModemWait& wait, unsigned long now) const;

 private:
  struct ReplySlot {
    int awaited = 0;            // commands sent whose answer has not come
    std::deque<Bytes> arrived;  // answers not yet taken, oldest first
  };

  void Handle(const telnet::Event& event, unsigned long now);
  void HandleComPort(const telnet::ComPortMessage& message, unsigned long now);
  void ModemStateArrived(std::uint8_t state, unsigned long now);

  const Rfc2217Timing timing;
  telnet::Decoder decoder;
  telnet::OptionNegotiator negotiator;
  Bytes outgoing;

  bool negotiating = false;
  std::string textBeforeAgreement;
  std::deque<std::uint8_t> received;  // data bytes not yet taken
  std::size_t inputQueueSize = 4096;
  std::uint64_t inputOverrunBytes = 0;
  bool purging = false;

  std::map<std::uint8_t, ReplySlot> slots;  // keyed by answer code
  bool mirrorsCommands = false;

  std::optional<std::uint8_t> modemState;
  unsigned modemReports = 0;
  unsigned long modemStateAt = 0;
  unsigned long modemAskedAt = 0;
  std::uint32_t ctsActivations = 0;
};

}  // namespace serial
