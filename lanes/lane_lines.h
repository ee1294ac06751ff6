#pragma once
// The lines of one lane file, taken the way the record reader needs them:
// raw bytes up to and including the line feed, at most LANE_LINE_LIMIT bytes
// per line. The rest of a longer line is the next line.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace lanes {

constexpr std::size_t LANE_COUNT = 4;        // .X0, .X1, .X2, .X3
constexpr std::size_t LANE_LINE_LIMIT = 98;  // bytes per line taken, line end included

struct LaneLine {
  std::string text;  // the bytes taken, up to the first NUL byte if there is one
  bool cut = false;  // LANE_LINE_LIMIT bytes taken and none of them a line feed
};

class LaneLines {
 public:
  virtual ~LaneLines() = default;

  // The next line, or nullopt when the lane has no further line: its end was
  // met by this or an earlier call, or it could not be read (ReadFailed).
  std::optional<LaneLine> NextLine();

  // True when the lane ended because reading it failed, not at its end.
  virtual bool ReadFailed() const { return false; }

 private:
  // The next byte (0..255), or -1 when there is none.
  virtual int NextByte() = 0;
  // Sees each line as NextLine hands it out, for lanes that follow the
  // lines taken (a checker numbering them). Nothing by default.
  virtual void LineTaken(const LaneLine& line) { (void)line; }
};

// The lines of a text held in memory (tests, fuzzing).
class TextLaneLines final : public LaneLines {
 public:
  explicit TextLaneLines(std::string_view text) : rest(text) {}

 private:
  int NextByte() override;
  std::string_view rest;
};

// The lines of an open file, read from its current position. A file whose end
// or read error was met earlier yields no further line; a null file has none.
class FileLaneLines final : public LaneLines {
 public:
  explicit FileLaneLines(std::FILE* file) : file(file) {}
  bool ReadFailed() const override;

 private:
  int NextByte() override;
  std::FILE* file;
};

}  // namespace lanes
