/*
 * Builds the child's variables, extending the caller's ASAN_OPTIONS instead of replacing it.
 */
#include "tests/support/modem_lines_environment.h"

#include <cstdlib>

std::vector<std::pair<std::string, std::string>> ModemLinesEnvironment(const std::string& link) {
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = sanitizerOptions != nullptr ? sanitizerOptions : "";
  // With ASAN_OPTIONS=detect_leaks=0 the entry becomes detect_leaks=0:verify_asan_link_order=0; an
  // empty one gets no leading colon.
  asanOptions += (asanOptions.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  return {{"LD_PRELOAD", MODEM_LINES_PRELOAD_PATH},
          {"BOARDSIM_PTY", link},
          {"ASAN_OPTIONS", asanOptions}};
}
