/*
 * Reads whole files and saves them, turning errno values into last-error codes with a reason.
 * ReadWholeFile opens the file and leaves the checks and the reading to ReadOpen; SaveWholeFile
 * hands the work to ReplaceFileContent and translates its failure. ReadFully and ReadFullyAt share
 * one loop that copes with short reads.
 */
#include "platform/files/whole_file.h"

#include "platform/files/read_fully.h"
#include "platform/files/replace_file.h"
#include <corvane/platform/last_error.h>
#include "platform/gdi/error_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

namespace platform {

namespace {

DWORD Failed(DWORD code, const char* why) {
    SetLastErrorWithReason(code, why);
    return code;
}

DWORD FailedOpen(int error) {
    switch (error) {
    case ENOENT: return Failed(ERROR_FILE_NOT_FOUND, "file not found");
    case ENOTDIR:
    case ENAMETOOLONG: return Failed(ERROR_PATH_NOT_FOUND, "path not found");
    case EACCES:
    case EPERM: return Failed(ERROR_ACCESS_DENIED, "access denied");
    default: return Failed(ERROR_INVALID_DATA, "cannot open the file");
    }
}

// Leaves fd open for the caller to close. Type and size come from the descriptor, so they describe
// the very file that is read.
DWORD ReadOpen(int fd, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Failed(ERROR_INVALID_DATA, "cannot read the file");
    if (!S_ISREG(st.st_mode)) return Failed(ERROR_ACCESS_DENIED, "not a regular file");
    // The limit is inclusive, and is checked before any memory is taken for the content.
    if (std::uint64_t(st.st_size) > maxBytes) return Failed(ERROR_FILE_TOO_LARGE, "file too large");
    try {
        out.resize(std::size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        return Failed(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    }
    // A file that shrank after fstat ends early and fails; one that grew is read only up to the
    // size taken above.
    if (!ReadFully(fd, out.data(), out.size())) return Failed(ERROR_INVALID_DATA, "cannot read the file");
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    out.clear();
    // O_NONBLOCK: opening a named pipe must not wait for a writer; only regular files
    // are read, and for them the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FailedOpen(errno);
    const DWORD code = ReadOpen(fd, maxBytes, out);
    ::close(fd);
    // A failed read may have left a sized, partly filled buffer.
    if (code != ERROR_SUCCESS) out.clear();
    return code;
}

namespace {

// ENOENT means a bad path here, unlike in FailedOpen: a missing target is simply created, so the
// folder or the name is what lacks.
DWORD SaveFailureCode(int cause) {
    switch (cause) {
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_WRITE_FAULT;
    }
}

}  // namespace

bool SaveWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    std::string message;
    int cause = 0;
    // False can also mean that the new content is in place but its folder could not be flushed.
    if (ReplaceFileContent(path, bytes, &message, &cause)) return true;
    SetLastErrorWithMessage(SaveFailureCode(cause), message);
    // Moved only after the last error has taken its text.
    if (error) *error = std::move(message);
    return false;
}

namespace {

// One loop for both reads: `at` < 0 reads from the current position.
bool ReadLoop(int fd, std::uint8_t* out, std::size_t size, std::int64_t at) {
    std::size_t done = 0;
    while (done < size) {
        // The offset advances with `done`: at 100 for 80 bytes, a first read of 30 is followed by
        // one of 50 at 130.
        const ssize_t n = at < 0 ? ::read(fd, out + done, size - done)
                                 : ::pread(fd, out + done, size - done, off_t(at + std::int64_t(done)));
        if (n > 0) done += std::size_t(n);
        else if (n == 0 || errno != EINTR) return false;
    }
    return true;
}

}  // namespace

bool ReadFully(int fd, std::uint8_t* out, std::size_t size) { return ReadLoop(fd, out, size, -1); }

bool ReadFullyAt(int fd, std::uint8_t* out, std::size_t size, std::uint64_t at) {
    // A larger offset would turn negative in the cast and select reading from the current
    // position.
    return at <= std::uint64_t(INT64_MAX) && ReadLoop(fd, out, size, std::int64_t(at));
}

}  // namespace platform
