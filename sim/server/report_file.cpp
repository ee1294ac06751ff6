#include "sim/server/report_file.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace sim {

namespace {

constexpr char EMPTY_ARRAY[] = "[]\n";
// The end of an array that holds objects, as dump(1) and a line break leave it.
constexpr char ARRAY_END[] = "\n]\n";

}  // namespace

ReportFile::ReportFile(std::filesystem::path file) : path(std::move(file)) {
  // Made by the rules for the files the programs write: never waiting on a
  // FIFO, never through a link another user planted in a shared folder.
  const platform::FileForWriting created = platform::CreateFileForWriting(path.string());
  if (created.stream == nullptr)
    throw std::runtime_error("cannot write " + path.string() + ": " + created.refusal);
  const bool written = std::fputs(EMPTY_ARRAY, created.stream) >= 0;
  if (std::fclose(created.stream) != 0 || !written)
    throw std::runtime_error("cannot write " + path.string());
  size = sizeof EMPTY_ARRAY - 1;
}

void ReportFile::Append(const nlohmann::json& report) {
  // The object as an element of the array, indented as dump(1) indents it
  // there: a one-element array without its brackets' lines.
  nlohmann::json single = nlohmann::json::array();
  single.push_back(report);
  const std::string wrapped = single.dump(1);
  const std::string element = wrapped.substr(2, wrapped.size() - 4);
  if (empty) {
    WriteFrom(1, "\n" + element + ARRAY_END);  // over "]\n"
  } else {
    WriteFrom(size - (sizeof ARRAY_END - 1), ",\n" + element + ARRAY_END);
  }
  empty = false;
}

void ReportFile::WriteFrom(std::uintmax_t offset, const std::string& text) {
  // Opened for each write, without truncating: a file that has gone is an
  // error, as a failed write is.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
  size = offset + text.size();
}

}  // namespace sim
