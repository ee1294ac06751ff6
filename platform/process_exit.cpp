#include "platform/process_exit.h"

#include <utility>

#include "platform/console.h"
#include "platform/interrupt.h"

namespace platform {

namespace {
std::function<int(int)> endHook;
}

void RunAtProcessEnd(std::function<int(int code)> hook) { endHook = std::move(hook); }

int SettleExitCode(int code) {
  if (!endHook) return code;
  // Taken before it runs: a hook that ends the process itself runs once.
  const std::function<int(int)> hook = std::exchange(endHook, {});
  return hook(code);
}

void EndProcess(int code) {
  FlushConsole();
  code = SettleExitCode(code);
  FlushConsole();
  throw ProcessExit{code};
}

void EndProcessIfInterrupted() {
  if (!InterruptRequested()) return;
  EndProcess(2);
}

}  // namespace platform
