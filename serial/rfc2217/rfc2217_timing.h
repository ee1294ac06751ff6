#pragma once
// The RFC 2217 client's waits, in milliseconds. The session keeps those of
// the protocol (the COM-PORT offer, answers, the modem state); the driver
// those of the TCP connection.

namespace serial {

struct Rfc2217Timing {
  int connectMs = 5000;       // TCP connect, all addresses of the host together
  int comPortOfferMs = 5000;  // for the server's agreement to the COM-PORT option
  int replyMs = 3000;         // for the answer to each command
  int modemFreshMs = 300;     // a reported modem state younger than this is used as it is
  int modemRefreshMs = 500;   // for a new modem state after asking for one
  int closeLingerMs = 500;    // for the server to close after we have closed our side
};

}  // namespace serial
