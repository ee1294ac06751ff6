#pragma once
// What a loading run found out as it went: the facts a job runner reads
// after the run (the result file, frontend/result_file.h). The front end
// fills it in from the layers' events (RunRecordListener) and from what it
// does itself; it prints nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "run/fault_kind.h"
#include "run/run_events.h"

namespace frontend {

struct RunRecord {
  std::optional<std::string> programName;     // as sent to the board
  std::string mode;                           // "flash", "save" or "fast"
  std::optional<std::string> device;          // the port's device, once it is opened
  std::optional<int> baudRate;                // the line's rate, once it is opened
  int syncAttempts = 0;                       // sync pairs sent
  std::uint64_t bytesLoaded = 0;              // payload bytes of the blocks the board accepted
  std::optional<std::uint32_t> startAddress;  // once the board took it
  std::optional<double> connectionSeconds;    // once connected
  std::optional<double> downloadSeconds;      // once the download is complete
  bool usageShown = false;                    // the run ended with the usage text
  run::FaultKind faultKind = run::FaultKind::None;  // the first fault that ended the run
  std::string faultMessage;                         // its console text, as printed
};

// Fills a record from the events of the run.
class RunRecordListener final : public run::RunEvents {
 public:
  explicit RunRecordListener(RunRecord& record) : record(record) {}

  void PortOpening(const std::string& device, int baudRate) override;
  void RateSet(int baudRate) override;
  void SyncPairSent() override;
  void BlockAccepted(std::uint64_t payloadSent) override;
  void StartAddressTaken(std::uint32_t address) override;
  // The first fault stays: what follows it is a consequence.
  void Failed(run::FaultKind kind, const std::string& message) override;

 private:
  RunRecord& record;
};

}  // namespace frontend
