#pragma once
// Serial device servers that send a loader more than it ever reads, each on
// a thread of its own on a free loopback port, serving one connection:
//
// - FloodingServer agrees to RFC 2217 and then sends nothing but its flood
//   (data, option negotiation, or one subnegotiation that never ends), as
//   fast as the connection takes it; it answers no command and reads
//   nothing.
// - ChattyBoardRelay stands in front of boardsim and passes everything both
//   ways, adding to boardsim's side a board that never stops printing, as
//   fast as the loader takes it: a board that prints while the loader waits
//   for CTS, behind a device server.
//
// Both stop when the loader closes the connection or when they are
// destroyed. POSIX only.

#include <atomic>
#include <string>
#include <thread>

enum class Flood { Data, Negotiation, EndlessSubnegotiation };

class FloodingServer {
 public:
  explicit FloodingServer(Flood flood);
  ~FloodingServer();
  FloodingServer(const FloodingServer&) = delete;
  FloodingServer& operator=(const FloodingServer&) = delete;

  // rfc2217://127.0.0.1:PORT
  const std::string& Url() const { return url; }

 private:
  void Serve(Flood flood);

  int listener = -1;
  std::string url;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

class ChattyBoardRelay {
 public:
  // boardPort: boardsim's port on 127.0.0.1.
  explicit ChattyBoardRelay(int boardPort);
  ~ChattyBoardRelay();
  ChattyBoardRelay(const ChattyBoardRelay&) = delete;
  ChattyBoardRelay& operator=(const ChattyBoardRelay&) = delete;

  // rfc2217://127.0.0.1:PORT
  const std::string& Url() const { return url; }

 private:
  void Serve(int boardPort);

  int listener = -1;
  std::string url;
  std::atomic<bool> stopping{false};
  std::thread thread;
};
