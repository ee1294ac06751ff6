#pragma once
// The name of the program to load: typed at the prompt or given on the
// command line, held in upper case, checked before any file is looked at.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace frontend {

// The longest program name: with a lane suffix and the terminating zero it
// still fits the 260 characters of a Windows path.
constexpr std::size_t LONGEST_PROGRAM_NAME = 256;

// Prints "File To Load : " (flushed), reads one word from input (leading
// white space skipped; the white space that ends it and the rest of the line
// stay unread), prints a line break and returns the word upper-cased. At the
// end of input the word is empty. Keeps at most LONGEST_PROGRAM_NAME + 1
// characters of a longer word, enough for CheckProgramName to refuse it.
std::string PromptForProgramName(std::FILE* input);

// Prints its message and throws RunFailed (kind program_name), which ends
// the run before the port is open, when the name is longer
// than LONGEST_PROGRAM_NAME or holds a "." anywhere (an extension, or a
// directory part such as ".." or ".").
void CheckProgramName(const std::string& programName);

}  // namespace frontend
