#include "platform/process_exit.h"

#include "platform/console.h"
#include "platform/interrupt.h"

namespace platform {

void EndProcess(int code) {
  FlushConsole();
  throw ProcessExit{code};
}

void EndProcessIfInterrupted() {
  if (InterruptRequested()) EndProcess(2);
}

}  // namespace platform
