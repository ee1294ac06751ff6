#pragma once
// A COM port of the wine prefix (run_program.h's WinePrefix()) that names a
// POSIX device, for as long as the object lives: the prefix's dosdevices
// folder links comN to the device, and a Windows program opens it as COMN.
// Ports from COM20 on are free in a fresh prefix; tests that run side by
// side each take the next one not linked yet.

#include <filesystem>
#include <string>

class WineComLink {
 public:
  // Throws std::runtime_error when no port can be linked.
  explicit WineComLink(const std::filesystem::path& device);
  ~WineComLink();
  WineComLink(const WineComLink&) = delete;
  WineComLink& operator=(const WineComLink&) = delete;

  // "COMN", as a Windows program names it.
  const std::string& Name() const { return name; }

 private:
  std::filesystem::path link;
  std::string name;
};
