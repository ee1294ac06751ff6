/*
 * Makes anonymous files for tests in three layers: an empty one, one filled with text and rewound,
 * and four of those put into a lane set, where a failure lower down comes up as null and then as
 * false.
 */
#include "tests/support/temporary_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#endif

std::FILE* TemporaryFile() {
#ifdef _WIN32
  std::error_code error;
  const auto directory = std::filesystem::temp_directory_path(error);
  if (error) return nullptr;
  std::random_device seed;
  std::mt19937_64 names(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = directory / ("loaders-" + std::to_string(names()) + ".tmp");
    // _O_EXCL: a name another process holds is passed over; _O_TEMPORARY:
    // removed at the last close.
    const int handle = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                              _S_IREAD | _S_IWRITE);
    // Every failed open, not just a taken name, uses up one of the 100 tries.
    if (handle < 0) continue;
    if (std::FILE* file = _fdopen(handle, "w+b")) return file;
    // _fdopen owns the handle only once it succeeds, so here it is still ours to close.
    _close(handle);
    return nullptr;
  }
  return nullptr;
#else
  return std::tmpfile();
#endif
}

std::FILE* TextFile(const std::string& text) {
  std::FILE* file = TemporaryFile();
  if (file == nullptr) return nullptr;
  // The seek also lets reads follow the writes, which C does not allow on one stream without a
  // flush or a repositioning between them.
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
      std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool OpenLanesOnTexts(const std::array<std::string, 4>& texts, lanes::LaneSet& lanes) {
  lanes.Close();
  for (std::size_t lane = 0; lane < texts.size(); ++lane) {
    lanes.files[lane] = TextFile(texts[lane]);
    if (lanes.files[lane] == nullptr) return false;
  }
  return true;
}
