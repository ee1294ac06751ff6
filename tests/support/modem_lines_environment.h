#pragma once
// The variables that give a loader on boardsim's pseudo-terminal its modem
// lines: the test library (modem_lines_preload.cpp) preloaded, told which
// link is the board; and, for a loader built with AddressSanitizer, leave
// to run with the library loaded ahead of the sanitizer's runtime.

#include <string>
#include <utility>
#include <vector>

std::vector<std::pair<std::string, std::string>> ModemLinesEnvironment(const std::string& link);
