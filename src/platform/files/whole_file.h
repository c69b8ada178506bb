// A whole file in and out, for the readers and writers of file formats above platform/.
// Reading takes regular files only, up to a size given, never waiting on a pipe or a device;
// saving goes through a temporary file beside the target, flushed and renamed into place,
// so that a failure or a crash leaves the old content or the new, never part of either
// (links followed, the file's mode kept, as pictures are saved).
#pragma once

#include <corvane/platform/wintypes.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// `path` is a native path. ERROR_SUCCESS with the bytes in `out`, or the code of what
// failed (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED also for
// anything but a regular file, ERROR_FILE_TOO_LARGE above maxBytes, ERROR_NOT_ENOUGH_MEMORY,
// ERROR_INVALID_DATA for a read that fails), which is also set as the last error with a
// reason.
DWORD ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out);

// `path` is a native path. On failure returns false with a message saying what failed and
// where (when `error` is not null), which is also set as the last error's reason beside
// the code of the cause: ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND for a folder that is not
// there, ERROR_ACCESS_DENIED for a folder in the file's place or a place that may not be
// written, ERROR_FILE_TOO_LARGE, ERROR_NOT_ENOUGH_MEMORY, else ERROR_WRITE_FAULT.
[[nodiscard]] bool SaveWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                 std::string* error);

}  // namespace platform
