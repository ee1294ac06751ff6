#pragma once
// Console output of both loaders. Every text the programs show goes through
// these functions to standard output (nothing goes to the error stream), so
// that tests can capture it byte for byte.

#include <string>
#include <string_view>

// printf-style output to standard output.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the text as it stands.
void PrintText(std::string_view text);

// Pushes everything printed so far to the console. Called before every wait
// (prompt, CTS wait, reads) so that progress output shows when printed.
void FlushConsole();

// Tests: append all output to *sink instead of standard output; nullptr
// returns to standard output.
void CaptureConsoleOutput(std::string* sink);
