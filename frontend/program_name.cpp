#include "frontend/program_name.h"

#include "frontend/frontend_messages.h"
#include "frontend/text_scan.h"
#include "lanes/lane_file_names.h"
#include "platform/console.h"
#include "run/run_failure.h"

namespace frontend {

namespace {

std::string ReadWord(std::FILE* input, std::size_t longestKept) {
  int c = std::fgetc(input);
  while (c != EOF && IsWhiteSpace(static_cast<char>(c))) c = std::fgetc(input);
  std::string word;
  while (c != EOF && !IsWhiteSpace(static_cast<char>(c))) {
    if (word.size() < longestKept) word += static_cast<char>(c);
    c = std::fgetc(input);
  }
  if (c != EOF) std::ungetc(c, input);
  return word;
}

}  // namespace

std::string PromptForProgramName(std::FILE* input) {
  platform::PrintText(frontend::NAME_PROMPT);
  platform::FlushConsole();
  const std::string name = lanes::UpperCase(ReadWord(input, LONGEST_PROGRAM_NAME + 1));
  platform::PrintText(frontend::NAME_PROMPT_END);
  return name;
}

void CheckProgramName(const std::string& programName) {
  if (programName.size() > LONGEST_PROGRAM_NAME) {
    run::FailRun(run::FaultKind::ProgramName,
                 platform::FormatText(frontend::NAME_TOO_LONG_FORMAT,
                                      static_cast<int>(LONGEST_PROGRAM_NAME)));
  }
  if (programName.find('.') != std::string::npos) {
    run::FailRun(run::FaultKind::ProgramName, frontend::NAME_HAS_EXTENSION);
  }
}

}  // namespace frontend
