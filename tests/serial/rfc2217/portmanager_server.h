#pragma once
// Runs portmanager_server.py (pySerial's RFC 2217 PortManager in front of a
// fake port whose board echoes every byte) as a child process, steers it and
// collects what it recorded. POSIX only.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct ServerEvent {
  double time = 0;    // seconds since the server started
  std::string what;   // rx, tx, data, set, purge, eof
  std::string value;  // hex bytes for rx/tx; "HH BAUD" for data; "NAME VALUE" for set
};

class PortManagerServer {
 public:
  // Starts the server with the script's options (e.g. "--no-echo") and waits
  // until it listens.
  explicit PortManagerServer(const std::vector<std::string>& options = {});
  ~PortManagerServer();
  PortManagerServer(const PortManagerServer&) = delete;
  PortManagerServer& operator=(const PortManagerServer&) = delete;

  // rfc2217://127.0.0.1:<port>
  const std::string& Device() const { return device; }

  // Sends one command line ("cts 1", "send 4142", "raw ...", "close") and
  // waits until the server has carried it out.
  void Command(const std::string& line);

  // After the client has gone: everything the server recorded.
  std::vector<ServerEvent> Finish();

 private:
  std::string ReadLine();

  pid_t pid = -1;
  int toServer = -1;
  int fromServer = -1;
  std::string pending;
  std::string device;
};

// The bytes of all events of one kind ("rx": what the client sent, "tx": what
// the server sent) joined in order.
std::vector<std::uint8_t> Stream(const std::vector<ServerEvent>& events, const std::string& what);

// The data bytes the board received, in order.
std::vector<std::uint8_t> BoardReceived(const std::vector<ServerEvent>& events);

// The "set" and "purge" events as "rts 1", "baudrate 38400", "purge rx", ...
std::vector<std::string> LineChanges(const std::vector<ServerEvent>& events);

// Bytes as lower-case hex, as the server writes them.
std::string Hex(const std::vector<std::uint8_t>& bytes);
