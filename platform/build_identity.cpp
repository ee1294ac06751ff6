/*
 * Builds the version texts inside one another: VersionLine puts BuildDescription in brackets,
 * which in turn holds ProjectVersion, so the three always agree.
 */
#include "platform/build_identity.h"

namespace platform {

std::string_view ProjectVersion() { return PROJECT_VERSION_TEXT; }

std::string BuildDescription() {
  return "c6x-loaders " + std::string(ProjectVersion()) + ", " + BUILD_TEXT;
}

std::string VersionLine(std::string_view program, std::string_view programVersion) {
  return std::string(program) + " " + std::string(programVersion) + " (" + BuildDescription() +
         ")\n";
}

}  // namespace platform
