/*
 * Collects the run's files as entries, each marked with the writer it belongs to, if any, and
 * tells a writer which of them it would overwrite. The adding and setting methods fill the list;
 * KeptFrom turns it into file identities afresh at each call, and RefusalFor compares a path's
 * identity with those.
 */
#include "run/run_files.h"

#include <algorithm>

namespace run {

namespace {

constexpr const char* SETTINGS_FILE = "this run's settings file";

}  // namespace

void RunFiles::AddLaneFile(const std::string& name, const std::string& path) {
  entries.push_back({"this run's lane file " + name, path, std::nullopt, std::nullopt});
}

void RunFiles::SetSettingsFiles(const std::optional<std::string>& read,
                                const std::optional<std::string>& write) {
  // A repeated call replaces the earlier settings entries instead of adding to them.
  std::erase_if(entries, [](const Entry& entry) { return entry.what == SETTINGS_FILE; });
  // The file read is the settings writer's too: the rewrite replaces it
  // where it is the one written, and is never refused for being it.
  for (const auto& path : {read, write})
    if (path) entries.push_back({SETTINGS_FILE, path, std::nullopt, FileWriter::Settings});
}

void RunFiles::AddRunningProgram() {
  if (const auto identity = platform::IdentityOfRunningProgram())
    entries.push_back({"the loader's own executable", std::nullopt, identity, std::nullopt});
}

void RunFiles::SetTranscript(const std::string& path) {
  std::erase_if(entries, [](const Entry& entry) { return entry.writer == FileWriter::Transcript; });
  entries.push_back({"this run's wire transcript", path, std::nullopt, FileWriter::Transcript});
}

std::vector<platform::KeptFile> RunFiles::KeptFrom(FileWriter writer) const {
  std::vector<platform::KeptFile> kept;
  for (const Entry& entry : entries) {
    // An entry without a writer equals none, so lane files and the executable are kept from every
    // writer.
    if (entry.writer == writer) continue;
    // Every entry has a path or an identity, so path is set whenever it is dereferenced; a file
    // that yields no identity now is left out.
    const std::optional<platform::FileIdentity> identity =
        entry.identity ? entry.identity : platform::IdentityOfFile(*entry.path);
    if (identity) kept.push_back({*identity, entry.what});
  }
  return kept;
}

std::optional<std::string> RunFiles::RefusalFor(FileWriter writer, const std::string& path) const {
  const std::optional<platform::FileIdentity> identity = platform::IdentityOfFile(path);
  if (!identity) return std::nullopt;
  for (const platform::KeptFile& file : KeptFrom(writer))
    if (file.identity == *identity) return "it is " + file.what;
  return std::nullopt;
}

}  // namespace run
