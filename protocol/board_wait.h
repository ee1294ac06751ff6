#pragma once
// The waits that the board alone could make endless: the CTS wait, the sync
// pairs, the busy bytes of the flash completion. A key ends each of them;
// with a limit set (--timeout), so does the time.

namespace protocol {

// From now on each such wait ends the run once it has lasted that many
// seconds. Without a call they last as long as the board makes them.
void LimitBoardWaits(double seconds);

// One such wait, from its construction on.
class BoardWait {
 public:
  // waitedFor names what the loader waits for ("CTS From The Board").
  explicit BoardWait(const char* waitedFor);

  // Ends the run as EndRunIfKeyPressed does when a key was pressed; when the
  // limit has passed, prints one line saying what was waited for and how
  // long, and ends the run with nothing more sent (RunFailed,
  // AfterFailure::CloseLine).
  void Check() const;

 private:
  const char* waitedFor;
  unsigned long startMs;
};

}  // namespace protocol
