/*
 * Holds one process-wide switch, off at the start, that IgnoreKeys sets for good.
 */
#include "platform/keyboard.h"

namespace platform {

namespace {
bool keysIgnored = false;
}

void IgnoreKeys() { keysIgnored = true; }

bool KeysIgnored() { return keysIgnored; }

}  // namespace platform
