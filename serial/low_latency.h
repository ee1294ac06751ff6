#pragma once
// Asking a native serial device to hand over each received byte at once:
// USB adapters otherwise hold it for their latency timer (commonly 16 ms),
// which makes a byte-echo protocol crawl. Each system asks its own way; a
// device that cannot do it runs as it is, and nothing is reported.

namespace serial {

// The open terminal device fd.
void AskForLowLatency(int fd);

}  // namespace serial
