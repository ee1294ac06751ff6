#pragma once
// Plain POSIX sockets on 127.0.0.1 for the tests' own servers and clients.

#include <cstdint>

// A listening socket on a free loopback port, which it tells; -1 when the
// socket cannot be made, bound or set listening.
int ListenOnLoopback(std::uint16_t& port, int backlog = 4);

// A socket connected to the loopback port; -1 when it cannot connect.
int ConnectToLoopback(std::uint16_t port);
