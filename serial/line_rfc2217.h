#pragma once
// The RFC 2217 client: a LineDriver for a serial port behind a serial device
// server (or our board simulator), named rfc2217://host:port. Open connects,
// agrees on the COM-PORT option, binary transfer both ways and no echo, and
// asks for every modem-line change; the line settings, RTS, DTR and flow
// control go out as COM-PORT commands whose answers are checked. Reads and
// writes keep the port layer's time-outs (SetTimeouts).
//
// What the server sees: data bytes pass unchanged (only 0xFF is doubled on
// the wire); a new rate is in force once SetState returns, before any later
// byte is sent; Purge drops everything the server sent before it confirmed
// the purge. CTS is the last level the server reported; a level older than
// modemFreshMs is asked for again first (RefreshModemStatus asks at once).
// CtsActivationReports counts the reports of CTS changed and now active,
// also those whose level stayed on and only the delta bit tells of a dip.
//
// Every failure prints a line that names the server and what went wrong
// (host not found, connection refused or closed, no RFC 2217, a refused
// setting) before the method returns false; LastError() then gives the
// socket's error code, or for a misbehaving server ECONNRESET (closed),
// ETIMEDOUT (no answer), EPROTONOSUPPORT (no RFC 2217) or EINVAL (refused),
// on Windows their Winsock counterparts.

#include <memory>

#include "serial/line_driver.h"

// The client's waits, in milliseconds.
struct Rfc2217Timing {
  int connectMs = 5000;       // TCP connect, all addresses of the host together
  int comPortOfferMs = 5000;  // for the server's agreement to the COM-PORT option
  int replyMs = 3000;         // for the answer to each command
  int modemFreshMs = 300;     // a reported modem state younger than this is used as it is
  int modemRefreshMs = 500;   // for a new modem state after asking for one
  int closeLingerMs = 500;    // for the server to close after we have closed our side
};

// MakeRfc2217LineDriver() (serial/line_drivers.h) uses the default timing;
// tests shorten it to reach the time-out paths quickly.
std::unique_ptr<LineDriver> MakeRfc2217LineDriver(const Rfc2217Timing& timing);
