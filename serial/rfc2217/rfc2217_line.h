#pragma once
// The RFC 2217 driver: a LineDriver for a serial port behind a serial device
// server (or our board simulator), named rfc2217://host:port. It turns the
// port's settings into COM-PORT commands over a TCP connection; the protocol
// itself is the client session's (client_session.h). Open connects, agrees
// on the COM-PORT option, binary transfer both ways and no echo, and asks for
// every modem-line change; the line settings, RTS, DTR and flow control go
// out as COM-PORT commands whose answers are checked. Reads and writes keep
// the port layer's time-outs (SetTimeouts).
//
// What the server sees: data bytes pass unchanged (only 0xFF is doubled on
// the wire); a new rate is in force once SetState returns, before any later
// byte is sent; Purge drops everything the server sent before it confirmed
// the purge. Received data waits in an input queue of the size SetQueueSizes
// asked for; what comes while it is full is dropped and counted
// (InputOverrunBytes), as a UART overruns. CTS is the last level the server
// reported; a level older than modemFreshMs is asked for again first
// (RefreshModemStatus asks at once).
// CtsActivationReports counts the reports of CTS changed and now active,
// also those whose level stayed on and only the delta bit tells of a dip.
//
// Every failure leaves a reason that names the server and what went wrong
// (host not found, connection refused or closed, no RFC 2217, a refused
// setting); LastError() then gives the socket's error code, or for a
// misbehaving server ECONNRESET (closed), ETIMEDOUT (no answer),
// EPROTONOSUPPORT (no RFC 2217) or EINVAL (refused), on Windows their Winsock
// counterparts. A server that does not confirm purges or control changes,
// answers a control change with another value or refuses binary transfer
// gets a warning, once each, and the line goes on.

#include <memory>

#include "serial/line_driver.h"
#include "serial/rfc2217/rfc2217_timing.h"

namespace serial {

// MakeRfc2217LineDriver() (serial/device.h) uses the default timing;
// tests shorten it to reach the time-out paths quickly.
std::unique_ptr<LineDriver> MakeRfc2217LineDriver(const Rfc2217Timing& timing);

}  // namespace serial
