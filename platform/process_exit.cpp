#include "platform/process_exit.h"

#include "platform/console.h"

void EndProcess(int code) {
  FlushConsole();
  throw ProcessExit{code};
}
