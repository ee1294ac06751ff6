#pragma once
// The port operations: the one serial port of a run, opened once, never
// closed explicitly. No operation returns an error: each either succeeds or
// prints its message and ends the run. The open and the changes of flow
// control and RTS end the process at once (exit code 2); every other
// operation fails the run with nothing more sent (RunFailed,
// AfterFailure::CloseLine), after which the loading run closes the line
// through CloseLinkAndExit(2). So does a Ctrl-C, SIGTERM or hang-up noted
// after any call to the line.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "run/run_events.h"

namespace serial {

class LineRecording;

// ReceiveWait's result when 2000 ms pass without a byte. It is never equal
// to any byte value, so no echo or answer comparison can pass on it.
constexpr int NO_BYTE = -1;

// How long a read waits for its byte.
constexpr unsigned READ_TIMEOUT_MS = 2000;

// Who hears of the open line: the run's listeners (the device and rate, the
// rate changes, a failure that ends the process at once) and the line's
// recording, when the run asked for a transcript. Kept with the open line.
struct LineListeners {
  run::RunEvents* events = nullptr;
  LineRecording* recording = nullptr;
};

// Opens COM<portNumber> (1..4; any other number means COM1) at baudRate with
// 8 data bits, no parity, one stop bit, no flow control, RTS and DTR
// inactive, 4096-byte queues, both queues emptied. Reads wait at most
// 2000 ms per byte, writes at most 100 ms per byte. Failures end the process
// at once with exit code 2.
void OpenPort(int portNumber, int baudRate, const LineListeners& listeners = {});

// Opens the device of that name (a path, "COM7", "rfc2217://host:port") as
// OpenPort opens COM<n>'s.
void OpenPortDevice(const std::string& deviceName, int baudRate,
                    const LineListeners& listeners = {});

// Changes the rate, keeping every other setting (flow control included), and
// empties both queues.
void SetBaudRate(int baudRate);

// On: the port sends only while CTS is active and drives RTS itself from its
// input queue. Off: no flow control, RTS dropped. Failures print
// "EnableAuto_RTS_CTS() Failed" and end the process at once.
void SetHardwareFlowControl(bool on);

// Raises or drops RTS. Failures print "SetRtsSignal() Failed" and end the
// process at once.
void SetRts(bool active);

// True when CTS is active. Failures print "CTSSignalSet() Failed".
bool CtsActive();

// On a line that learns CTS only from the far end's reports (a serial device
// server), asks for a fresh report, waiting up to about half a second for
// it, so that the next CtsActive is current; nothing on a native port.
// Fails like CtsActive.
void RefreshCts();

// On a line that learns CTS only from reports: how many reports so far said
// that CTS became active (a change faster than the far end's sampling shows
// only here). Always 0 on a native port, whose CtsActive sees every level.
std::uint32_t CtsActivationsReported();

// True when at least one received byte waits in the input queue.
bool InputPending();

// Writes the low 8 bits of value. A byte that the 100 ms write time-out ends
// unsent is lost without a report.
void Transmit(int value);

// Writes the bytes in order, one write (and one 100 ms time-out) per byte.
// Over a TCP connection (RFC 2217) the block goes out as one piece within
// the sum of those time-outs: the far end receives the same bytes, without a
// segment per byte.
void TransmitBlock(std::span<const std::uint8_t> bytes);

// Reads one byte, waiting at most 2000 ms: the byte 0..255, or NO_BYTE.
int ReceiveWait();

// Reads buffer.size() bytes in order, each with its own 2000 ms. Stops at the
// first byte that does not arrive in time and returns the number of bytes
// that arrived: positions from the result on hold no received byte.
std::size_t ReceiveBlock(std::span<std::uint8_t> buffer);

// Switches flow control off, drops RTS and ends the process with exitCode.
[[noreturn]] void CloseLinkAndExit(int exitCode);

}  // namespace serial
