#pragma once
// The program's date: the last modification of its .X0 file, in local time.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace frontend {

struct DateStamp {
  int day = 0;    // 1..31
  int month = 0;  // 1..12
  int year = 0;   // last two digits, 0..99
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const DateStamp&) const = default;
};

// Reads the date of the file; on failure prints its message and throws
// RunFailed (kind lane_files), which ends the run before the port is open. A time the platform's
// calendar cannot convert (before 1970 on some platforms) fails like an unreadable month.
DateStamp ReadDateStamp(const std::string& x0FileName);

// The time as the 24 characters "Www Mmm dd hh:mm:ss yyyy" and a line
// break, in English whatever the locale; nullopt for a year outside
// 0..9999, which that layout cannot hold.
std::optional<std::string> RenderFileTime(const std::tm& local);

// Which field of a rendered time could not be read, in the order they are read.
enum class DateTextFault { None, Month, Day, Hour, Minute, Second, Year };

// Takes a rendered time apart field by field; each two-character slice is
// read as scanf reads "%2d". On a fault, stamp holds the fields read before it.
DateTextFault ParseFileTimeText(std::string_view text, DateStamp& stamp);

}  // namespace frontend
