#pragma once
// The run's rules for the waits that the board alone could make endless
// (protocol/board_wait.h): the options --timeout and --no-key, as the front
// end hands them down.

namespace protocol {

struct WaitRules {
  double limitSeconds = 0;  // --timeout; 0: as long as the board makes them
  bool keysWatched = true;  // false: standard input is not watched (--no-key)
};

}  // namespace protocol
