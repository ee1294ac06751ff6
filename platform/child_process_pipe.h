#pragma once
// A pipe whose two ends are closed on exec, so that a program started
// meanwhile inherits neither unless it is handed one: each system offers it
// its own way (pipe2 on Linux; pipe and FD_CLOEXEC on macOS).

namespace platform {

// Opens the pipe into ends (read end first); false with errno set when the
// system refuses.
bool OpenPipeClosedOnExec(int ends[2]);

}  // namespace platform
