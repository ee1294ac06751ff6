#pragma once
// The program's date: the last modification of its .X0 file, in local time.

#include <string>

struct DateStamp {
  int day = 0;     // 1..31
  int month = 0;   // 1..12
  int year = 0;    // last two digits, 0..99
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads the date of the file; on failure prints its message and ends the
// process with exit code 2.
DateStamp ReadDateStamp(const std::string& x0FileName);
