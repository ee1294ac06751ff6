// The native line on Linux and macOS: a termios serial device.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/interrupt.h"
#include "platform/serial_ports_group.h"
#include "platform/system_error_text.h"
#include "serial/device.h"
#include "serial/low_latency.h"
#include "serial/port.h"
#include "serial/port_messages.h"

namespace serial {

namespace {

struct BaudRateCode {
  std::uint32_t rate;
  speed_t code;
};

constexpr BaudRateCode BAUD_RATE_CODES[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool SpeedCode(std::uint32_t rate, speed_t& code) {
  for (const BaudRateCode& entry : BAUD_RATE_CODES) {
    if (entry.rate == rate) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

std::uint32_t RateOfCode(speed_t code) {
  for (const BaudRateCode& entry : BAUD_RATE_CODES)
    if (entry.code == code) return entry.rate;
  return 0;
}

// Milliseconds left until the deadline, for poll().
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class PosixLine final : public LineDriver {
 public:
  ~PosixLine() override {
    if (readFd >= 0) (void)close(readFd);
    if (fd < 0) return;
    (void)ioctl(fd, TIOCNXCL);
    (void)close(fd);
  }

  bool Open(const std::string& device) override {
    deviceName = device;
    if (OpenRaw8N1(device)) return true;
    // The code alone leaves a user guessing whether the device is missing,
    // taken or no serial port at all; a refusal that a group would lift
    // says which group.
    const std::string systemText = platform::SystemErrorText(lastError);
    const std::optional<std::string> group =
        lastError == EACCES ? platform::GroupToJoinFor(device) : std::nullopt;
    failureReason = group ? NativeOpenFailureReasonWithGroup(device, systemText, *group)
                          : NativeOpenFailureReason(device, systemText);
    return false;
  }

  // The kernel's queues have fixed sizes of at least 4096 bytes.
  bool SetQueueSizes(std::size_t, std::size_t) override { return true; }

  bool Purge() override { return tcflush(fd, TCIOFLUSH) == 0 || Fail(); }

  bool SetTimeouts(const LineTimeouts& timeouts) override {
    readTimeoutMs = static_cast<int>(timeouts.readConstantMs + timeouts.readMultiplierMs);
    writeTimeoutMs = static_cast<int>(timeouts.writeConstantMs + timeouts.writeMultiplierMs);
    // The reading descriptor's read() waits itself for the first byte, in
    // tenths of a second (VMIN 0, VTIME), at most 25.5 s.
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return Fail();
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = static_cast<cc_t>(std::min((readTimeoutMs + 99) / 100, 255));
    return tcsetattr(fd, TCSANOW, &settings) == 0 || Fail();
  }

  bool GetState(LineSettings& line) override {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return Fail();
    line.baudRate = RateOfCode(cfgetospeed(&settings));
    switch (settings.c_cflag & CSIZE) {
      case CS5: line.byteSize = 5; break;
      case CS6: line.byteSize = 6; break;
      case CS7: line.byteSize = 7; break;
      default: line.byteSize = 8; break;
    }
    line.parity = (settings.c_cflag & PARENB) == 0   ? Parity::None
                  : (settings.c_cflag & PARODD) != 0 ? Parity::Odd
                                                     : Parity::Even;
    line.stopBits = (settings.c_cflag & CSTOPB) != 0 ? StopBits::Two : StopBits::One;
    const bool handshake = (settings.c_cflag & CRTSCTS) != 0;
    line.ctsOutputFlow = handshake;
    line.rts = handshake ? RtsMode::Handshake : RtsMode::Disabled;
    line.dsrOutputFlow = false;
    line.dsrSensitivity = false;
    line.dtr = dtrActive ? DtrMode::Enabled : DtrMode::Disabled;
    line.xonXoffOutput = (settings.c_iflag & IXON) != 0;
    line.xonXoffInput = (settings.c_iflag & IXOFF) != 0;
    return true;
  }

  bool SetState(const LineSettings& line) override {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return Fail();
    speed_t speed = B0;
    const bool termiosHasParity =
        line.parity == Parity::None || line.parity == Parity::Odd || line.parity == Parity::Even;
    if (!SpeedCode(line.baudRate, speed) || line.byteSize < 5 || line.byteSize > 8 ||
        !termiosHasParity || line.dsrOutputFlow) {
      errno = EINVAL;
      return Fail();
    }
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) return Fail();
    constexpr tcflag_t SIZE_CODES[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    settings.c_cflag |= SIZE_CODES[line.byteSize - 5];
    if (line.parity != Parity::None) {
      settings.c_cflag |= PARENB | (line.parity == Parity::Odd ? PARODD : 0);
    }
    if (line.stopBits != StopBits::One) settings.c_cflag |= CSTOPB;
    // termios has one flag for both directions of the handshake.
    const bool handshake = line.ctsOutputFlow || line.rts == RtsMode::Handshake;
    if (handshake) settings.c_cflag |= CRTSCTS;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (line.xonXoffOutput) settings.c_iflag |= IXON;
    if (line.xonXoffInput) settings.c_iflag |= IXOFF;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return Fail();

    // As the comm API does: handshake raises RTS (the kernel drops it again
    // while its input queue is full), disable drops it.
    int raise = 0;
    int drop = 0;
    (line.dtr == DtrMode::Disabled ? drop : raise) |= TIOCM_DTR;
    (line.rts == RtsMode::Disabled ? drop : raise) |= TIOCM_RTS;
    // A device without modem lines (a pseudo-terminal) still takes the line
    // settings; SetRts and GetModemStatus report its lack.
    if (!ChangeModemLinesIfPresent(TIOCMBIS, raise) || !ChangeModemLinesIfPresent(TIOCMBIC, drop))
      return FailWithModemLineReason("cannot set RTS and DTR");
    dtrActive = line.dtr != DtrMode::Disabled;
    return true;
  }

  bool SetRts(bool active) override {
    const int lines = TIOCM_RTS;
    return ioctl(fd, active ? TIOCMBIS : TIOCMBIC, &lines) == 0 ||
           FailWithModemLineReason(active ? "cannot raise RTS" : "cannot drop RTS");
  }

  bool GetModemStatus(std::uint32_t& status) override {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return FailWithModemLineReason("cannot read CTS");
    status = ((lines & TIOCM_CTS) != 0 ? MODEM_STATUS_CTS : 0) |
             ((lines & TIOCM_DSR) != 0 ? MODEM_STATUS_DSR : 0) |
             ((lines & TIOCM_RI) != 0 ? MODEM_STATUS_RING : 0) |
             ((lines & TIOCM_CD) != 0 ? MODEM_STATUS_DCD : 0);
    return true;
  }

  bool InputCount(std::size_t& count) override {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) return Fail();
    count = waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
    return true;
  }

  bool ReadByte(int& byte) override {
    byte = NO_BYTE;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs);
    // The echo is rarely there yet: one read that waits itself (VTIME) makes
    // a byte cost that one call, where a wait and a read would cost two.
    unsigned char received = 0;
    ssize_t count = read(readFd, &received, 1);
    for (;;) {
      if (count == 1) {
        byte = received;
        return true;
      }
      if (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return Fail();
      // A read of 0 is the time-out, or a pseudo-terminal whose other end is
      // gone, which polls as hung up.
      if (count == 0) return !HungUp() || Fail();
      // A signal cut the wait short: Ctrl-C ends the run, any other signal
      // leaves the rest of the time-out to wait for.
      if (!WaitFor(POLLIN, deadline)) return lastWaitFailed ? Fail() : true;
      count = read(readFd, &received, 1);
    }
  }

  bool WriteByte(std::uint8_t byte) override {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs);
    for (;;) {
      const ssize_t count = write(fd, &byte, 1);
      if (count == 1) return true;
      if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Fail();
      // The time-out ends the write unsent; the byte is lost.
      if (!WaitFor(POLLOUT, deadline)) return lastWaitFailed ? Fail() : true;
    }
  }

  int LastError() const override { return lastError; }
  std::string TakeFailureReason() override { return std::exchange(failureReason, {}); }
  bool FarEndHungUp() const override { return hungUp; }

 private:
  // Opens the device and sets it to raw 8N1; false with lastError set.
  bool OpenRaw8N1(const std::string& device) {
    // Non-blocking, so that neither the open nor a write waits for carrier
    // or room; every wait to write is a bounded poll().
    fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail();
    // Reads go through a second open of the device that blocks, so that a
    // read waits for its first byte itself (VMIN 0, VTIME): a non-blocking
    // descriptor ignores VTIME. It is opened before TIOCEXCL refuses
    // further opens, and made blocking once CLOCAL is set.
    readFd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (readFd < 0) return FailAndClose();
    // flock as well as TIOCEXCL: root passes TIOCEXCL, but a second loader
    // must still be refused the port.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) return FailAndClose();
    termios raw{};
    if (tcgetattr(fd, &raw) != 0) return FailAndClose();
    // Raw 8N1: every byte value passes unchanged both ways.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return FailAndClose();
    const int readFlags = fcntl(readFd, F_GETFL);
    if (readFlags < 0 || fcntl(readFd, F_SETFL, readFlags & ~O_NONBLOCK) != 0)
      return FailAndClose();
    AskForLowLatency(fd);
    return true;
  }

  // Waits until the device is ready for events or the deadline passes. False
  // when the wait ends without readiness: by the deadline, by an interrupt
  // that ends the run, or (lastWaitFailed) by an error.
  bool WaitFor(short events, std::chrono::steady_clock::time_point deadline) {
    lastWaitFailed = false;
    for (;;) {
      const int left = MillisecondsLeft(deadline);
      if (left == 0 || platform::InterruptRequested()) return false;
      pollfd device{events == POLLIN ? readFd : fd, events, 0};
      const int ready = poll(&device, 1, left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        lastWaitFailed = true;
        return false;
      }
      if (ready == 0) return false;
      if ((device.revents & (POLLERR | POLLNVAL)) != 0) {
        errno = EIO;
        lastWaitFailed = true;
        return false;
      }
      return true;
    }
  }

  // Whether the reading end polls as hung up (errno EIO then).
  bool HungUp() {
    pollfd device{readFd, POLLIN, 0};
    if (poll(&device, 1, 0) <= 0 || (device.revents & POLLHUP) == 0) return false;
    errno = EIO;
    hungUp = true;
    return true;
  }

  bool ChangeModemLinesIfPresent(unsigned long request, int lines) {
    if (lines == 0) return true;
    if (ioctl(fd, request, &lines) == 0) return true;
    return errno == ENOTTY || errno == EINVAL;
  }

  bool Fail() {
    lastError = errno;
    return false;
  }

  // The code alone (25 for a pseudo-terminal) does not tell a user that the
  // device has no modem lines.
  bool FailWithModemLineReason(const char* what) {
    Fail();
    failureReason =
        NativeModemLineFailureReason(deviceName, what, platform::SystemErrorText(lastError));
    return false;
  }

  bool FailAndClose() {
    lastError = errno;
    if (readFd >= 0) (void)close(readFd);
    (void)close(fd);
    fd = -1;
    readFd = -1;
    return false;
  }

  std::string deviceName;
  int fd = -1;      // everything but reads; non-blocking
  int readFd = -1;  // reads only; blocking, so that VTIME applies
  int readTimeoutMs = 0;
  int writeTimeoutMs = 0;
  bool dtrActive = false;
  bool lastWaitFailed = false;
  bool hungUp = false;  // a read found the other end gone
  int lastError = 0;
  std::string failureReason;  // not yet taken
};

}  // namespace

std::unique_ptr<LineDriver> MakeNativeLineDriver() { return std::make_unique<PosixLine>(); }

std::string NativeDeviceName(int portNumber) {
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

}  // namespace serial
