/*
 * Turns a file's modification time into a DateStamp by way of text: ReadDateStamp gets the local
 * time, RenderFileTime writes it in a fixed layout, and ParseFileTimeText cuts the fields out by
 * position. The renderer and the parser share MONTH_NAMES and must agree on every column. A
 * failure at any stage ends the run through run::FailRun.
 */
#include "frontend/date_stamp.h"

#include <array>
#include <cstdio>

#include "frontend/frontend_messages.h"
#include "frontend/text_scan.h"
#include "lanes/lane_file_names.h"
#include "platform/file_time.h"
#include "platform/text_format.h"
#include "run/run_failure.h"

namespace frontend {

namespace {

constexpr std::array<const char*, 12> MONTH_NAMES = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> WEEKDAY_NAMES = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};

// "%2d" on a slice of two characters; false when no number results.
bool ReadTwoDigitNumber(std::string_view slice, int& number) {
  // The slice itself limits the width to two characters; position is not looked at afterwards.
  std::size_t position = 0;
  return ScanDecimal(slice, position, number) == NumberScan::Read;
}

// Walks the rendered text with one moving position; a slice that runs past
// its end is shorter, and fails to read.
class TextWalk {
 public:
  explicit TextWalk(std::string_view text) : text(text) {}
  void Skip(std::size_t count) { position += count; }
  std::string_view Take(std::size_t count) {
    // substr throws when it starts beyond the end of the text, so that case yields an empty slice
    // instead.
    const std::string_view slice =
        position < text.size() ? text.substr(position, count) : std::string_view();
    // Moves by the full count even when the slice came out shorter, so later fields keep their
    // columns.
    position += count;
    return slice;
  }

 private:
  std::string_view text;
  std::size_t position = 0;
};

[[noreturn]] void FailWith(const char* message) {
  run::FailRun(run::FaultKind::LaneFiles, message);
}

}  // namespace

std::optional<std::string> RenderFileTime(const std::tm& local) {
  const int year = local.tm_year + 1900;
  // The month and weekday index the name tables below, so they must be in range before the text is
  // written.
  if (year < 0 || year > 9999 || local.tm_mon < 0 || local.tm_mon > 11 || local.tm_wday < 0 ||
      local.tm_wday > 6)
    return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", WEEKDAY_NAMES[local.tm_wday],
                MONTH_NAMES[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                year);
  return std::string(text);
}

// For "Tue Mar 05 14:07:09 2024" the walk skips "Tue ", takes "Mar" (month 3), then 05, 14, 07 and
// 09 with one separator skipped before each, then skips " 20" and takes 24 as the year. Skipped
// characters are not checked.
DateTextFault ParseFileTimeText(std::string_view text, DateStamp& stamp) {
  TextWalk walk(text);
  walk.Skip(4);
  const std::string_view monthName = walk.Take(3);
  // Zero means not found yet: it keeps the search going and, if still there afterwards, reports
  // the fault.
  stamp.month = 0;
  for (std::size_t i = 0; i < MONTH_NAMES.size() && stamp.month == 0; ++i)
    if (monthName == MONTH_NAMES[i]) stamp.month = static_cast<int>(i) + 1;
  if (stamp.month == 0) return DateTextFault::Month;

  struct Field {
    std::size_t skip;
    int* value;
    DateTextFault fault;
  };
  const Field fields[] = {{1, &stamp.day, DateTextFault::Day},
                          {1, &stamp.hour, DateTextFault::Hour},
                          {1, &stamp.minute, DateTextFault::Minute},
                          {1, &stamp.second, DateTextFault::Second},
                          {3, &stamp.year, DateTextFault::Year}};  // the blank and the century
  for (const Field& field : fields) {
    walk.Skip(field.skip);
    if (!ReadTwoDigitNumber(walk.Take(2), *field.value)) return field.fault;
  }
  return DateTextFault::None;
}

DateStamp ReadDateStamp(const std::string& x0FileName) {
  const platform::LocalFileTime time =
      platform::ReadLocalModificationTime(lanes::FileNameToOpen(x0FileName));
  // These two failures are handled first because their messages name the file; the ones further
  // down use fixed texts.
  if (time.status == platform::FileTimeStatus::CannotOpen) {
    run::FailRun(run::FaultKind::LaneFiles,
                 platform::FormatText(frontend::CANT_OPEN_FILE_FORMAT, x0FileName.c_str()));
  }
  if (time.status == platform::FileTimeStatus::CannotQueryStatus) {
    run::FailRun(run::FaultKind::LaneFiles,
                 platform::FormatText(frontend::INVALID_HANDLE_FORMAT, x0FileName.c_str()));
  }
  const std::optional<std::string> text =
      time.status == platform::FileTimeStatus::Read ? RenderFileTime(time.local) : std::nullopt;

  DateStamp stamp;
  // FailWith does not return, so no case falls through into the next.
  switch (ParseFileTimeText(text.value_or(""), stamp)) {
    case DateTextFault::None: return stamp;
    case DateTextFault::Month: FailWith(frontend::DATE_ERROR);
    case DateTextFault::Day: FailWith(frontend::DAY_ERROR);
    case DateTextFault::Hour: FailWith(frontend::HOUR_ERROR);
    case DateTextFault::Minute: FailWith(frontend::MINUTE_ERROR);
    case DateTextFault::Second: FailWith(frontend::SECOND_ERROR);
    case DateTextFault::Year: FailWith(frontend::YEAR_ERROR);
  }
  FailWith(frontend::DATE_ERROR);
}

}  // namespace frontend
