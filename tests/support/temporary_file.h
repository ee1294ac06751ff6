#pragma once
// Anonymous files for tests that hand the code an open FILE*.

#include <cstdio>

// A new empty file opened for reading and writing as raw bytes, removed when
// it is closed; nullptr when none can be made. On Windows the C runtime's
// tmpfile() writes to the root of the current drive, where a user may not
// write and test processes running side by side take the same names, so
// the file is made in the temporary directory there.
std::FILE* TemporaryFile();
