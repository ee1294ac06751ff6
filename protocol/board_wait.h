#pragma once
// The waits that the board alone could make endless: the CTS wait, the sync
// pairs, the busy bytes of the flash completion. A key ends each of them;
// with a limit set (--timeout), so does the time.

#include "protocol/wait_rules.h"
#include "run/run_events.h"

namespace protocol {

// One such wait, from its construction on. boardAnswered: the board has
// answered a sync pair already, so that a key ends a run rather than the
// wait for a connection.
class BoardWait {
 public:
  // waitedFor names what the loader waits for ("CTS From The Board").
  BoardWait(const char* waitedFor, const WaitRules& rules, run::RunEvents& events,
            bool boardAnswered);

  // Ends the run as EndRunIfKeyPressed does when a key was pressed; when the
  // limit has passed, tells the events, prints one line saying what was
  // waited for and how long, and ends the run with nothing more sent
  // (RunFailed, AfterFailure::CloseLine).
  void Check() const;

  // Before a read of the board's next byte: with a limit that ends sooner
  // than the read's own time-out, waits here until a byte has come, looking
  // at the clock and the keys every 10 ms, so that the limit ends the wait
  // on time whether or not a byte comes. Returns at once otherwise.
  void AwaitInput() const;

 private:
  double SecondsWaited() const;

  const char* waitedFor;
  WaitRules rules;
  run::RunEvents& events;
  bool boardAnswered;
  unsigned long startMs;
};

}  // namespace protocol
