/*
 * Opens a transcript for reading up to a byte limit.
 */
#include "check/transcript_file_reading.h"

#include "platform/file_system.h"

namespace check {

// file must be declared before reader, which borrows its handle.
TranscriptFileReading::TranscriptFileReading(const std::string& path, std::uint64_t limit)
    : file(platform::OpenRegularFileForReading(path)), reader(file.get(), limit) {}

}  // namespace check
