#include "frontend/run_listeners.h"

namespace frontend {

void RunListeners::PortOpening(const std::string& device, int baudRate) {
  for (run::RunEvents* listener : listeners) listener->PortOpening(device, baudRate);
}

void RunListeners::RateSet(int baudRate) {
  for (run::RunEvents* listener : listeners) listener->RateSet(baudRate);
}

void RunListeners::SyncPairSent() {
  for (run::RunEvents* listener : listeners) listener->SyncPairSent();
}

void RunListeners::Connected() {
  for (run::RunEvents* listener : listeners) listener->Connected();
}

void RunListeners::DownloadStarted() {
  for (run::RunEvents* listener : listeners) listener->DownloadStarted();
}

void RunListeners::AddressShown(std::uint32_t address, std::uint64_t payloadSent) {
  for (run::RunEvents* listener : listeners) listener->AddressShown(address, payloadSent);
}

void RunListeners::BlockAccepted(std::uint64_t payloadSent) {
  for (run::RunEvents* listener : listeners) listener->BlockAccepted(payloadSent);
}

void RunListeners::DataBlocksDone(std::uint32_t lastAddress, std::uint64_t payloadSent) {
  for (run::RunEvents* listener : listeners) listener->DataBlocksDone(lastAddress, payloadSent);
}

void RunListeners::StartAddressTaken(std::uint32_t address) {
  for (run::RunEvents* listener : listeners) listener->StartAddressTaken(address);
}

void RunListeners::BoardWaitTimedOut(double limitSeconds, const char* waitedFor) {
  for (run::RunEvents* listener : listeners) listener->BoardWaitTimedOut(limitSeconds, waitedFor);
}

void RunListeners::KeyStopped() {
  for (run::RunEvents* listener : listeners) listener->KeyStopped();
}

void RunListeners::Failed(run::FaultKind kind, const std::string& message) {
  for (run::RunEvents* listener : listeners) listener->Failed(kind, message);
}

}  // namespace frontend
