#pragma once
// boardsim's report file: a JSON array with one object per finished
// connection, written as `dump(1)` writes the whole array. Each connection's
// object is appended by rewriting only the array's end, so the cost of a
// report does not grow with the connections before it. A reader that reads
// while an object is being appended gets a document that does not parse
// (never a shorter valid one) and should read again.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace sim {

class ReportFile {
 public:
  // Creates or empties the file, leaving "[]" and a line break in it.
  // Throws std::runtime_error when it cannot be written.
  explicit ReportFile(std::filesystem::path path);

  // Appends one object to the array. Throws std::runtime_error when the
  // file cannot be written.
  void Append(const nlohmann::json& report);

 private:
  // Writes text over the file from offset on, to its end.
  void WriteFrom(std::uintmax_t offset, const std::string& text);

  std::filesystem::path path;
  std::uintmax_t size = 0;  // what the file holds now
  bool empty = true;        // the array has no object yet
};

}  // namespace sim
