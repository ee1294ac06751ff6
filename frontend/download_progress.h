#pragma once
// What a person at a terminal sees beside the address line of the record
// loop: the share of the program sent, the rate so far and the time left,
// as in "\rWriting Target Address: 0000D1F3(HEX)  42%  2.9 KB/s  0:51 left".
// Shown only on a terminal; elsewhere the address line stays as it is.

#include <cstddef>
#include <cstdint>
#include <string>

namespace frontend {

// The figures after the address: "  42%  2.9 KB/s  0:51 left". sentBytes of
// totalBytes payload bytes went out in elapsedMs; before any went out (or
// before any time passed) the rate and the time left show as unknown
// ("--.- KB/s  -:-- left"). A KB is 1000 bytes; the time left is m:ss,
// h:mm:ss from an hour on.
std::string ProgressFigures(std::uint64_t sentBytes, std::uint64_t totalBytes,
                            unsigned long elapsedMs);

// The figures of one download, each padded to the widest shown so far so
// that a shorter line wipes out the end of a longer one it rewrites.
class DownloadProgress {
 public:
  explicit DownloadProgress(std::uint64_t totalBytes);

  // The padded figures for sentBytes, from the clock's time since the
  // construction.
  std::string Figures(std::uint64_t sentBytes);

 private:
  std::uint64_t totalBytes;
  unsigned long startMs;
  std::size_t widest = 0;
};

}  // namespace frontend
