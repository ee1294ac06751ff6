#pragma once
// What the layers of a run tell as it happens, to the listeners the front
// end gives them (the run's record for the result file, the progress on a
// terminal, the wire transcript). The layers keep no record of their own:
// they report, and return what they found. Every event does nothing unless
// a listener takes it.

#include <cstdint>
#include <string>

#include "run/fault_kind.h"

namespace run {

class RunEvents {
 public:
  virtual ~RunEvents() = default;

  // The port is being opened: the device and the rate it is opened at.
  virtual void PortOpening(const std::string& /*device*/, int /*baudRate*/) {}
  // The line's rate was changed.
  virtual void RateSet(int /*baudRate*/) {}
  // A pair of sync bytes went out.
  virtual void SyncPairSent() {}
  // The board answered a sync pair.
  virtual void Connected() {}

  // The record loop begins.
  virtual void DownloadStarted() {}
  // A data record's address line was printed, before its block goes out;
  // payloadSent bytes of payload went out before it.
  virtual void AddressShown(std::uint32_t /*address*/, std::uint64_t /*payloadSent*/) {}
  // The board accepted a data block: payloadSent bytes of payload so far.
  virtual void BlockAccepted(std::uint64_t /*payloadSent*/) {}
  // The last data block is sent (the termination record follows, or the
  // lanes ended): its address and all payload sent.
  virtual void DataBlocksDone(std::uint32_t /*lastAddress*/, std::uint64_t /*payloadSent*/) {}
  // The board took the program's start address.
  virtual void StartAddressTaken(std::uint32_t /*address*/) {}

  // A --timeout of limitSeconds ran out while the loader waited for
  // waitedFor ("CTS From The Board"); the failure follows.
  virtual void BoardWaitTimedOut(double /*limitSeconds*/, const char* /*waitedFor*/) {}
  // A key ended the run.
  virtual void KeyStopped() {}
  // The run failed: its kind and the console text printed for it.
  virtual void Failed(FaultKind /*kind*/, const std::string& /*message*/) {}
};

// A listener that takes nothing, for a layer that was given none.
RunEvents& NoEvents();

}  // namespace run
