#pragma once
// The progress a person at a terminal sees: beside each address line of the
// record loop, the share of the program's payload sent, the rate so far and
// the time left, and the last data record's line once more with all of it
// sent. The front end listens with it only when standard output is a
// terminal and the lanes' payload could be read ahead.

#include <cstdint>
#include <optional>

#include "frontend/download_progress.h"
#include "run/run_events.h"

namespace frontend {

class TerminalProgress final : public run::RunEvents {
 public:
  explicit TerminalProgress(std::uint64_t payloadBytes) : payloadBytes(payloadBytes) {}

  void DownloadStarted() override;
  void AddressShown(std::uint32_t address, std::uint64_t payloadSent) override;
  void DataBlocksDone(std::uint32_t lastAddress, std::uint64_t payloadSent) override;

 private:
  std::uint64_t payloadBytes;
  std::optional<DownloadProgress> progress;  // from the start of the record loop
};

}  // namespace frontend
