#pragma once
// What the lane tests share: records written as short readable text.

#include <cstdio>
#include <string>

#include "lanes/lane_reader.h"

namespace lanes_test {

// "6/8 @00001000 {44 33 22 11}": block type, address width, load address and
// the merged data bytes.
inline std::string Describe(const lanes::LaneRecord& record) {
  char head[32];
  std::snprintf(head, sizeof head, "%u/%u @%08X {", unsigned{record.blockType},
                unsigned{record.addressWidth}, static_cast<unsigned>(record.loadAddress));
  std::string text = head;
  for (std::size_t i = 0; i < record.data.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", unsigned{record.data[i]});
    text += byte;
  }
  return text + "}";
}

}  // namespace lanes_test
