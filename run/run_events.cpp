/*
 * Keeps one shared do-nothing listener, built on the first call.
 */
#include "run/run_events.h"

namespace run {

RunEvents& NoEvents() {
  static RunEvents none;
  return none;
}

}  // namespace run
