/*
 * Claims the first free comN name from 20 to 255 by linking it to the device, and gives the name
 * back on destruction.
 */
#include "tests/support/wine_com_link.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/run_program.h"

WineComLink::WineComLink(const std::filesystem::path& device) {
  for (int number = 20; number < 256; ++number) {
    const std::filesystem::path entry =
        WinePrefix() / "dosdevices" / ("com" + std::to_string(number));
    // symlink fails with EEXIST on a taken name, so trying and claiming are one step and two tests
    // cannot share a port.
    if (symlink(device.c_str(), entry.c_str()) == 0) {
      link = entry;
      name = "COM" + std::to_string(number);
      return;
    }
    if (errno != EEXIST)
      throw std::runtime_error("symlink " + entry.string() + ": " + std::strerror(errno));
  }
  throw std::runtime_error("no free COM port in the wine prefix");
}

WineComLink::~WineComLink() { (void)unlink(link.c_str()); }
