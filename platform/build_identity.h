#pragma once
// Which build of the project a program is, for --version.

#include <string>
#include <string_view>

namespace platform {

// The project's version, "3.0".
std::string_view ProjectVersion();

// "c6x-loaders <project version>, <type> build for <system>".
std::string BuildDescription();

// "<program> <version> (c6x-loaders <project version>, <type> build for
// <system>)" and a line feed: BuildDescription in brackets.
std::string VersionLine(std::string_view program, std::string_view programVersion);

}  // namespace platform
