#include "frontend/download_progress.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/text_format.h"

namespace frontend {

namespace {

std::string TimeText(std::uint64_t seconds) {
  const auto hours = static_cast<unsigned long long>(seconds / 3600);
  const auto minutes = static_cast<unsigned long long>(seconds / 60 % 60);
  const auto rest = static_cast<unsigned long long>(seconds % 60);
  if (hours > 0) return platform::FormatText("%llu:%02llu:%02llu", hours, minutes, rest);
  return platform::FormatText("%llu:%02llu", minutes, rest);
}

}  // namespace

std::string ProgressFigures(std::uint64_t sentBytes, std::uint64_t totalBytes,
                            unsigned long elapsedMs) {
  sentBytes = std::min(sentBytes, totalBytes);
  const unsigned long long percent = totalBytes == 0 ? 100 : sentBytes * 100 / totalBytes;
  std::string figures = platform::FormatText("  %3llu%%", percent);
  if (sentBytes == 0 || elapsedMs == 0) return figures + "  --.- KB/s  -:-- left";
  const double bytesPerSecond =
      static_cast<double>(sentBytes) * 1000.0 / static_cast<double>(elapsedMs);
  const auto secondsLeft = static_cast<std::uint64_t>(
      std::llround(static_cast<double>(totalBytes - sentBytes) / bytesPerSecond));
  return figures + platform::FormatText("  %.1f KB/s  ", bytesPerSecond / 1000.0) +
         TimeText(secondsLeft) + " left";
}

DownloadProgress::DownloadProgress(std::uint64_t totalBytes)
    : totalBytes(totalBytes), startMs(platform::MillisecondsSinceStart()) {}

std::string DownloadProgress::Figures(std::uint64_t sentBytes) {
  std::string figures =
      ProgressFigures(sentBytes, totalBytes, platform::MillisecondsSinceStart() - startMs);
  widest = std::max(widest, figures.size());
  figures.resize(widest, ' ');
  return figures;
}

}  // namespace frontend
