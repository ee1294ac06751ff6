#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "sim/server/pseudo_terminal.h"

namespace sim {

namespace {

struct RateOfCode {
  speed_t code;
  std::uint32_t rate;
};

constexpr RateOfCode RATES[] = {
    {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

std::uint32_t RateOf(speed_t code) {
  for (const RateOfCode& entry : RATES)
    if (entry.code == code) return entry.rate;
  return 0;
}

bool OnlyALinkOrNothingAt(const std::filesystem::path& path) {
  std::error_code unknown;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, unknown);
  return !std::filesystem::exists(status) || std::filesystem::is_symlink(status);
}

[[noreturn]] void ThrowSystemError(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PseudoTerminal::PseudoTerminal(const std::filesystem::path& link) {
  nearEnd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (nearEnd < 0) ThrowSystemError("cannot make a pseudo-terminal");
  const char* name = nullptr;
  if (grantpt(nearEnd) != 0 || unlockpt(nearEnd) != 0 || (name = ptsname(nearEnd)) == nullptr) {
    const int error = errno;
    (void)close(nearEnd);
    errno = error;
    ThrowSystemError("cannot make a pseudo-terminal");
  }
  farEnd = name;
  // Raw from the start: a loader that opens the far end must not have the
  // board's bytes echoed back before it sets its own mode.
  termios raw{};
  if (tcgetattr(nearEnd, &raw) == 0) {
    cfmakeraw(&raw);
    (void)tcsetattr(nearEnd, TCSANOW, &raw);
  }
  // A link beside, renamed over the old one: a loader never finds no link.
  // Only links are replaced, never a file that happens to have the name.
  const std::filesystem::path fresh = link.string() + ".new";
  std::string why;
  if (!OnlyALinkOrNothingAt(link) || !OnlyALinkOrNothingAt(fresh)) {
    why = "it is there and no symbolic link";
  } else {
    std::error_code failed;
    std::filesystem::remove(fresh, failed);
    std::filesystem::create_symlink(farEnd, fresh, failed);
    if (!failed) std::filesystem::rename(fresh, link, failed);
    if (failed) why = failed.message();
  }
  if (!why.empty()) {
    (void)close(nearEnd);
    throw std::runtime_error("cannot link " + link.string() + " to " + farEnd + ": " + why);
  }
}

PseudoTerminal::~PseudoTerminal() { (void)close(nearEnd); }

PtyHostSettings PseudoTerminal::HostSettings() const {
  // The near end's termios calls reach the far end's settings.
  termios settings{};
  if (tcgetattr(nearEnd, &settings) != 0) ThrowSystemError("cannot read " + farEnd + "'s settings");
  return {.rate = RateOf(cfgetospeed(&settings)),
          .stopBits = static_cast<std::uint8_t>((settings.c_cflag & CSTOPB) != 0 ? 2 : 1),
          .handshake = (settings.c_cflag & CRTSCTS) != 0};
}

PseudoTerminal::ReadResult PseudoTerminal::Read(std::size_t most,
                                                std::vector<std::uint8_t>& bytes) const {
  if (most == 0) return ReadResult::Nothing;
  const std::size_t at = bytes.size();
  bytes.resize(at + most);
  const ssize_t count = read(nearEnd, bytes.data() + at, most);
  bytes.resize(at + static_cast<std::size_t>(count > 0 ? count : 0));
  if (count > 0) return ReadResult::Data;
  if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
    return ReadResult::Nothing;
  // EIO: no process has the far end open any more.
  return ReadResult::HungUp;
}

bool PseudoTerminal::Write(std::vector<std::uint8_t>& bytes) const {
  if (bytes.empty()) return true;
  const ssize_t count = write(nearEnd, bytes.data(), bytes.size());
  if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  bytes.erase(bytes.begin(), bytes.begin() + count);
  return true;
}

}  // namespace sim
