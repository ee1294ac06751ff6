#pragma once
// boardsim's end of the modem lines' side channel (modem_channel_protocol.h):
// a Unix stream socket at a path, one client at a time (a newer client
// replaces an older one, whose loader has ended or been replaced), its
// requests taken in order. POSIX only.

#include <poll.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace sim {

class ModemChannel {
 public:
  // Listens at path, replacing a socket left there. Throws
  // std::runtime_error naming what failed.
  explicit ModemChannel(std::filesystem::path path);
  // Closes it and removes the socket.
  ~ModemChannel();
  ModemChannel(const ModemChannel&) = delete;
  ModemChannel& operator=(const ModemChannel&) = delete;

  // Its descriptors to wait on, appended.
  void AddToPoll(std::vector<pollfd>& waits) const;
  // Whether a client is there or asks something, after a poll of waits.
  bool Stirred(const std::vector<pollfd>& waits) const;

  // Takes a waiting client, and the client's requests that have come: each
  // is answered with what answer returns for it (kind, lines).
  void Serve(const std::function<std::uint8_t(std::uint8_t, std::uint8_t)>& answer);
  // Closes the client: its further requests fail, as a pulled-out
  // adapter's do.
  void DropClient();

 private:
  std::filesystem::path path;
  int listener = -1;
  int client = -1;
  std::vector<std::uint8_t> partial;  // a request's first byte
};

}  // namespace sim
