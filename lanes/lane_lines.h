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
  // Appends the next bytes to line, up to and including a line feed, until
  // it holds LANE_LINE_LIMIT bytes, as NextByte would give them; nothing at
  // the end. A lane that holds its bytes in memory takes them at once.
  virtual void TakeLineBytes(std::string& line);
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
  void TakeLineBytes(std::string& line) override;
  std::string_view rest;
};

// Takes from rest what TakeLineBytes appends to line, for a lane that
// holds its next bytes in memory: false when line still wants more bytes
// than rest held.
bool TakeLineBytesOf(std::string_view& rest, std::string& line);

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
