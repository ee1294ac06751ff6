#pragma once
// Console output of both loaders. Every text the programs show goes through
// these functions to standard output (nothing goes to the error stream), so
// that tests can capture it byte for byte.

#include <functional>
#include <string>
#include <string_view>

#include "platform/text_format.h"

namespace platform {

// printf-style output to standard output.
void Print(const char* format, ...) PRINT_FORMAT_CHECK;

// Writes the text as it stands. Once standard output cannot be written (its
// reader went away), this and every later text is dropped without a word,
// and the run goes on to its normal end.
void PrintText(std::string_view text);

// True when what is printed goes to a terminal: standard output is one, and
// neither captured nor gone. Output meant for a person only (the progress
// figures beside the address line) is shown then and never otherwise.
bool ConsoleIsTerminal();

// Pushes everything printed so far to the console. Called before every wait
// (prompt, CTS wait, reads) so that progress output shows when printed.
void FlushConsole();

// Tests: append all output to *sink instead of standard output; nullptr
// returns to standard output.
void CaptureConsoleOutput(std::string* sink);

// From now on every text printed is also handed to observer, as printed,
// whether it reaches standard output, a capture or nobody (the wire
// recorder keeps it beside the line's events); an empty observer ends that.
void ObserveConsoleOutput(std::function<void(std::string_view text)> observer);

}  // namespace platform
