#pragma once
// A line that shows what its driver explains and warns of as the port layer
// does, into a string: a warning at the moment it arises, a failure's reason
// after the call that met it. The RFC 2217 driver's tests use it to see the
// console lines a user would see, without the port operations around them.

#include <memory>
#include <string>
#include <utility>

#include "serial/line_driver.h"
#include "serial/port_messages.h"

class ShownLine final : public serial::LineDriver {
 public:
  // console must outlive the line.
  ShownLine(std::unique_ptr<LineDriver> driver, std::string& console)
      : driver(std::move(driver)), console(console) {
    this->driver->SetWarningSink(
        [&console](const std::string& warning) { console += serial::WarningLine(warning); });
  }

  bool Open(const std::string& device) override { return Shown(driver->Open(device)); }
  bool SetQueueSizes(std::size_t input, std::size_t output) override {
    return Shown(driver->SetQueueSizes(input, output));
  }
  bool Purge() override { return Shown(driver->Purge()); }
  bool SetTimeouts(const serial::LineTimeouts& timeouts) override {
    return Shown(driver->SetTimeouts(timeouts));
  }
  bool GetState(serial::LineSettings& settings) override {
    return Shown(driver->GetState(settings));
  }
  bool SetState(const serial::LineSettings& settings) override {
    return Shown(driver->SetState(settings));
  }
  bool SetRts(bool active) override { return Shown(driver->SetRts(active)); }
  bool GetModemStatus(std::uint32_t& status) override {
    return Shown(driver->GetModemStatus(status));
  }
  bool InputCount(std::size_t& count) override { return Shown(driver->InputCount(count)); }
  bool ReadByte(int& byte) override { return Shown(driver->ReadByte(byte)); }
  bool WriteByte(std::uint8_t byte) override { return Shown(driver->WriteByte(byte)); }
  int LastError() const override { return driver->LastError(); }
  bool RefreshModemStatus() override { return Shown(driver->RefreshModemStatus()); }
  std::uint32_t CtsActivationReports() const override { return driver->CtsActivationReports(); }
  bool WritesBlocksWhole() const override { return driver->WritesBlocksWhole(); }
  bool WriteBlock(std::span<const std::uint8_t> bytes) override {
    return Shown(driver->WriteBlock(bytes));
  }

 private:
  bool Shown(bool succeeded) {
    const std::string reason = driver->TakeFailureReason();
    if (!reason.empty()) console += serial::FailureReasonLine(reason);
    return succeeded;
  }

  std::unique_ptr<LineDriver> driver;
  std::string& console;
};
