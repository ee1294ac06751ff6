#pragma once
// The run's listeners as one: every event goes to each of them, in the
// order they were added.

#include <vector>

#include "run/run_events.h"

namespace frontend {

class RunListeners final : public run::RunEvents {
 public:
  // listener must outlive this.
  void Add(run::RunEvents& listener) { listeners.push_back(&listener); }

  void PortOpening(const std::string& device, int baudRate) override;
  void RateSet(int baudRate) override;
  void SyncPairSent() override;
  void Connected() override;
  void DownloadStarted() override;
  void AddressShown(std::uint32_t address, std::uint64_t payloadSent) override;
  void BlockAccepted(std::uint64_t payloadSent) override;
  void DataBlocksDone(std::uint32_t lastAddress, std::uint64_t payloadSent) override;
  void StartAddressTaken(std::uint32_t address) override;
  void BoardWaitTimedOut(double limitSeconds, const char* waitedFor) override;
  void KeyStopped() override;
  void Failed(run::FaultKind kind, const std::string& message) override;

 private:
  std::vector<run::RunEvents*> listeners;
};

}  // namespace frontend
