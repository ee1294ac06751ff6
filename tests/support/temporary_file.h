#pragma once
// Anonymous files for tests that hand the code an open FILE*.

#include <array>
#include <cstdio>
#include <string>

#include "lanes/lane_set.h"

// A new empty file opened for reading and writing as raw bytes, removed when
// it is closed; nullptr when none can be made. On Windows the C runtime's
// tmpfile() writes to the root of the current drive, where a user may not
// write and test processes running side by side take the same names, so
// the file is made in the temporary directory there.
std::FILE* TemporaryFile();

// An anonymous file holding the text, positioned at its start; null if the
// file could not be made.
std::FILE* TextFile(const std::string& text);

// Opens lanes on four anonymous files holding the texts (.X0 to .X3); false
// when one could not be made.
bool OpenLanesOnTexts(const std::array<std::string, 4>& texts, lanes::LaneSet& lanes);
