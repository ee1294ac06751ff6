#pragma once
// Console texts that the tests of several layers expect, written out once.

#include <string>

// A read that found no byte where the board had to answer.
inline const std::string NO_ANSWER = "\nERROR: NO ANSWER FROM TARGET\n\n";
