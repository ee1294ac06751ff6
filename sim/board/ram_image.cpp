/*
 * Keeps written memory as a sorted map of separate segments. Lane words are first put into memory
 * order, then Write splits a range at the end of the address space, and WriteWithoutWrap merges
 * each piece with the segments it meets.
 */
#include "sim/board/ram_image.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {
constexpr std::uint64_t ADDRESS_SPACE = std::uint64_t{1} << 32;
}

void RamImage::Write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  const std::uint64_t roomBeforeWrap = ADDRESS_SPACE - address;
  if (bytes.size() <= roomBeforeWrap) {
    WriteWithoutWrap(address, bytes);
    return;
  }
  WriteWithoutWrap(address, bytes.first(roomBeforeWrap));
  WriteWithoutWrap(0, bytes.subspan(roomBeforeWrap));
}

void RamImage::WriteLaneWords(std::uint32_t wordAddress, std::span<const std::uint8_t> laneBytes) {
  constexpr std::size_t WORD_BYTES = 4;
  // The unsigned product wraps: word address 0x40000001 becomes byte address 4.
  const std::uint32_t byteAddress = wordAddress * std::uint32_t{WORD_BYTES};
  const std::size_t wholeWordBytes = laneBytes.size() / WORD_BYTES * WORD_BYTES;
  std::vector<std::uint8_t> memoryOrder;
  memoryOrder.reserve(wholeWordBytes);
  for (std::size_t word = 0; word < wholeWordBytes; word += WORD_BYTES) {
    const auto lanes = laneBytes.subspan(word, WORD_BYTES);
    memoryOrder.insert(memoryOrder.end(), lanes.rbegin(), lanes.rend());
  }
  Write(byteAddress, memoryOrder);
  for (std::size_t i = wholeWordBytes; i < laneBytes.size(); ++i) {
    // Places a partial last word from its top byte down: of 5 bytes, the one at index 4 gets
    // offset 7, and a sixth would get offset 6.
    const auto offset =
        static_cast<std::uint32_t>(wholeWordBytes + WORD_BYTES - 1 - i % WORD_BYTES);
    Write(byteAddress + offset, laneBytes.subspan(i, 1));
  }
}

void RamImage::WriteWithoutWrap(std::uint64_t address, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::uint64_t start = address;
  std::uint64_t end = address + bytes.size();
  // Every segment that overlaps or touches [start, end) is merged into one.
  auto first = segments.upper_bound(static_cast<std::uint32_t>(start));
  if (first != segments.begin()) {
    auto before = std::prev(first);
    // Checking one predecessor is enough, as segments never touch each other. A segment of 4 bytes
    // at 0 joins a write at 4, since 0 + 4 >= 4.
    if (before->first + before->second.size() >= start) first = before;
  }
  auto last = first;
  while (last != segments.end() && last->first <= end) ++last;
  for (auto it = first; it != last; ++it) {
    start = std::min<std::uint64_t>(start, it->first);
    end = std::max<std::uint64_t>(end, it->first + it->second.size());
  }
  if (first != last && first->first == start) {
    // Grow the first segment in place, so that a run of blocks written one
    // after another costs no more than the bytes written.
    std::vector<std::uint8_t>& target = first->second;
    target.resize(end - start, 0);
    for (auto it = std::next(first); it != last; ++it) {
      std::copy(it->second.begin(), it->second.end(), target.begin() + (it->first - start));
    }
    // Copied last so that the new bytes win over old ones; they also cover every gap between the
    // merged segments, so no zero from the resize remains.
    std::copy(bytes.begin(), bytes.end(), target.begin() + (address - start));
    segments.erase(std::next(first), last);
    return;
  }
  // Reached when the write starts below every segment it meets, or meets none: the start address
  // is the map key, so a new node is needed.
  std::vector<std::uint8_t> merged(end - start, 0);
  for (auto it = first; it != last; ++it) {
    std::copy(it->second.begin(), it->second.end(), merged.begin() + (it->first - start));
  }
  std::copy(bytes.begin(), bytes.end(), merged.begin() + (address - start));
  segments.erase(first, last);
  segments.emplace(static_cast<std::uint32_t>(start), std::move(merged));
}

}  // namespace sim
