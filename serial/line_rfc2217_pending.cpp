// Stands in for the RFC 2217 client until line_rfc2217.cpp is built; CMake
// drops this file as soon as that one exists.
#include <cerrno>

#include "serial/line_drivers.h"

namespace {

class PendingRfc2217Line final : public LineDriver {
 public:
  bool Open(const std::string&) override { return false; }
  bool SetQueueSizes(std::size_t, std::size_t) override { return false; }
  bool Purge() override { return false; }
  bool SetTimeouts(const CommTimeouts&) override { return false; }
  bool GetState(DeviceControlBlock&) override { return false; }
  bool SetState(const DeviceControlBlock&) override { return false; }
  bool SetRts(bool) override { return false; }
  bool GetModemStatus(std::uint32_t&) override { return false; }
  bool InputCount(std::size_t&) override { return false; }
  bool ReadByte(int&) override { return false; }
  bool WriteByte(std::uint8_t) override { return false; }
  int LastError() const override { return ENOSYS; }
};

}  // namespace

std::unique_ptr<LineDriver> MakeRfc2217LineDriver() { return std::make_unique<PendingRfc2217Line>(); }
