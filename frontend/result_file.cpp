#include "frontend/result_file.h"

#include <optional>
#include <utility>

#include "frontend/frontend_messages.h"
#include "platform/console.h"
#include "platform/process_exit.h"
#include "platform/run_record.h"
#include "serial/wire_recording.h"

namespace frontend {

namespace {

struct ResultRequest {
  std::string path;
  ResultIdentity identity;
  std::vector<platform::KeptFile> kept;
};

std::optional<ResultRequest> request;

// Why the path must not be replaced: it is one of the run's own files.
std::optional<std::string> KeptFileAt(const std::string& path,
                                      const std::vector<platform::KeptFile>& kept) {
  const std::optional<platform::FileIdentity> identity = platform::IdentityOfFile(path);
  if (!identity) return std::nullopt;
  for (const platform::KeptFile& file : kept)
    if (file.identity == *identity) return "it is " + file.what;
  if (const std::optional<std::string> transcript = serial::TranscriptPath())
    if (platform::IdentityOfFile(*transcript) == identity)
      return "it is this run's wire transcript";
  return std::nullopt;
}

int WriteResult(const ResultRequest& asked, int exitCode) {
  const std::string document = ResultDocument(asked.identity, platform::TheRunRecord(), exitCode);
  std::optional<std::string> why = KeptFileAt(asked.path, asked.kept);
  if (!why) {
    std::string refusal;
    if (platform::ReplaceRegularFile(asked.path, document, &refusal)) return exitCode;
    why = refusal;
  }
  platform::Print(frontend::RESULT_NOT_WRITTEN_FORMAT, asked.path.c_str(), why->c_str());
  return exitCode == 0 ? 2 : exitCode;
}

}  // namespace

void WriteResultAtEnd(const std::string& path, ResultIdentity identity) {
  request = ResultRequest{path, std::move(identity), {}};
  platform::RunAtProcessEnd([](int exitCode) {
    const ResultRequest asked = std::move(*request);
    request.reset();
    return WriteResult(asked, exitCode);
  });
}

void KeepResultOff(std::vector<platform::KeptFile> files) {
  if (request) request->kept = std::move(files);
}

std::vector<platform::KeptFile> ResultFileKept() {
  if (!request) return {};
  const std::optional<platform::FileIdentity> identity = platform::IdentityOfFile(request->path);
  if (!identity) return {};
  return {{*identity, "this run's result file"}};
}

}  // namespace frontend
