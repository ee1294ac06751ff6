#pragma once
// The fields of one lane line as they stand in its text, read for the checks
// that the loaders leave out: the Extended Tektronix checksum, and whether
// the four lines of a record are laid out alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace check {

// The head of a record line: what each field holds, where it can be read.
struct RecordLayout {
  std::optional<std::uint32_t> blockLength;
  std::optional<std::uint32_t> blockType;
  std::optional<std::uint32_t> addressWidth;
  std::optional<std::uint32_t> loadAddress;
};

// The fields of a line whose first character after its leading spaces is "%";
// a field that does not hold all of its digits is left empty.
std::optional<RecordLayout> ReadRecordLayout(std::string_view line);

// "length 12, type 6, address width 8", "?" for a field that cannot be read.
std::string DescribeLayout(const RecordLayout& layout);

struct ChecksumMismatch {
  std::uint32_t stated = 0;    // the checksum field
  std::uint32_t computed = 0;  // the sum of the record's hex digits, modulo 256
};

// The checksum's test: the values of all hex digits of the record (the
// block length's characters after the "%"), but the checksum's own two,
// added up modulo 256, against the checksum field. nullopt when they agree
// or when the line has no record head to test.
std::optional<ChecksumMismatch> CheckTektronixChecksum(std::string_view line);

}  // namespace check
