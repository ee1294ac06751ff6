#include "frontend/program_name.h"

#include "platform/console.h"
#include "platform/process_exit.h"

namespace {

bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string ReadWord(std::FILE* input, std::size_t longestKept) {
  int c = std::fgetc(input);
  while (c != EOF && IsWhiteSpace(c)) c = std::fgetc(input);
  std::string word;
  while (c != EOF && !IsWhiteSpace(c)) {
    if (word.size() < longestKept) word += static_cast<char>(c);
    c = std::fgetc(input);
  }
  if (c != EOF) std::ungetc(c, input);
  return word;
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string PromptForProgramName(std::FILE* input) {
  PrintText("File To Load : ");
  FlushConsole();
  const std::string name = UpperCase(ReadWord(input, LONGEST_PROGRAM_NAME + 1));
  PrintText("\n");
  return name;
}

void CheckProgramName(const std::string& programName) {
  if (programName.size() > LONGEST_PROGRAM_NAME) {
    Print("\nFilename Too Long: At Most %zu Characters Allowed\n", LONGEST_PROGRAM_NAME);
    EndProcess(2);
  }
  if (programName.find('.') != std::string::npos) {
    PrintText("\nFilename Extension Is Not Allowed");
    EndProcess(2);
  }
}
