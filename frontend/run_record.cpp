#include "frontend/run_record.h"

namespace frontend {

void RunRecordListener::PortOpening(const std::string& device, int baudRate) {
  record.device = device;
  record.baudRate = baudRate;
}

void RunRecordListener::RateSet(int baudRate) { record.baudRate = baudRate; }

void RunRecordListener::SyncPairSent() { ++record.syncAttempts; }

void RunRecordListener::BlockAccepted(std::uint64_t payloadSent) {
  record.bytesLoaded = payloadSent;
}

void RunRecordListener::StartAddressTaken(std::uint32_t address) { record.startAddress = address; }

void RunRecordListener::Failed(run::FaultKind kind, const std::string& message) {
  if (record.faultKind != run::FaultKind::None) return;
  record.faultKind = kind;
  record.faultMessage = message;
}

}  // namespace frontend
