/*
 * Prints download figures from a progress object that exists only once DownloadStarted has run;
 * before that, the other two calls print nothing.
 */
#include "frontend/terminal_progress.h"

#include "platform/console.h"
#include "protocol/protocol_messages.h"

namespace frontend {

// emplace discards any earlier progress, so a repeated start counts afresh.
void TerminalProgress::DownloadStarted() { progress.emplace(payloadBytes); }

void TerminalProgress::AddressShown(std::uint32_t, std::uint64_t payloadSent) {
  if (progress) platform::PrintText(progress->Figures(payloadSent));
}

void TerminalProgress::DataBlocksDone(std::uint32_t lastAddress, std::uint64_t payloadSent) {
  if (!progress) return;
  // Unlike AddressShown, this prints the address itself, ahead of the figures that belong beside
  // it.
  platform::Print(protocol::RECORD_PROGRESS_FORMAT, static_cast<unsigned long>(lastAddress));
  platform::PrintText(progress->Figures(payloadSent));
}

}  // namespace frontend
