#include "frontend/result_file.h"

#include <optional>
#include <utility>

#include "frontend/frontend_messages.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process_exit.h"

namespace frontend {

namespace {

int WriteResult(const std::string& path, const std::string& document, const run::RunFiles& files,
                int exitCode) {
  std::optional<std::string> why = files.RefusalFor(run::FileWriter::Result, path);
  if (!why) {
    std::string refusal;
    if (platform::ReplaceRegularFile(path, document, &refusal)) return exitCode;
    why = refusal;
  }
  platform::Print(frontend::RESULT_NOT_WRITTEN_FORMAT, path.c_str(), why->c_str());
  return exitCode == 0 ? 2 : exitCode;
}

}  // namespace

void WriteResultAtEnd(const std::string& path, ResultIdentity identity, const RunRecord& record,
                      const run::RunFiles& files) {
  platform::RunAtProcessEnd([path, identity = std::move(identity), &record, &files](int exitCode) {
    return WriteResult(path, ResultDocument(identity, record, exitCode), files, exitCode);
  });
}

}  // namespace frontend
