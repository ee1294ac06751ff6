#pragma once
// The files that belong to a run, known in one place: the four lane files
// (from the program's name on, whether or not they could be opened), the
// settings file it reads and the one it writes, its own executable and its
// wire transcript once it is made. Every writer (the settings rewrite, the
// transcript, the result file) asks this value before it writes, so that
// none lands on another's file: files are compared as files (device and
// inode, volume and index), so that another name, a hard link or a
// symbolic link for one of them is caught too.
//
// Where two writers are given one file, the one that writes first keeps
// it: the settings file is the run's from the start, the transcript from
// the moment it is made (the open of the line), and the result file, which
// is written last, is never another writer's concern.

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace run {

enum class FileWriter { Settings, Transcript, Result };

class RunFiles {
 public:
  // A lane file: its name as the console shows it and the path it is opened by.
  void AddLaneFile(const std::string& name, const std::string& path);
  // The settings file read and the one written (nullopt: none).
  void SetSettingsFiles(const std::optional<std::string>& read,
                        const std::optional<std::string>& write);
  // The running program's own file.
  void AddRunningProgram();
  // The wire transcript, once its file is made.
  void SetTranscript(const std::string& path);

  // The files, as they stand now, that writer must leave alone: every file
  // of the run but writer's own, each with what it is ("this run's lane
  // file DEMO.X0").
  std::vector<platform::KeptFile> KeptFrom(FileWriter writer) const;

  // Why path must not be written by writer ("it is this run's wire
  // transcript"); nullopt when nothing stands under it or it is free.
  std::optional<std::string> RefusalFor(FileWriter writer, const std::string& path) const;

 private:
  struct Entry {
    std::string what;                                // "this run's settings file"
    std::optional<std::string> path;                 // looked up when asked
    std::optional<platform::FileIdentity> identity;  // or known once and for all
    std::optional<FileWriter> writer;                // whose file it is; none: only read
  };
  std::vector<Entry> entries;
};

}  // namespace run
