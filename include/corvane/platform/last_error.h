// The calling thread's last error, as the OS keeps it: a call that fails sets a code that
// the caller reads with GetLastError; a call that succeeds may leave it as it was. Beside
// the code, image loads keep a reason in words (LastErrorText) for messages and logs.
#pragma once

#include <corvane/platform/wintypes.h>

#include <string>

namespace platform {

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

DWORD GetLastError();
void SetLastError(DWORD code);

// The reason of the last failure a call of ours recorded, in words: the entry
// it concerns first and the offending value last, where the reason has them ("entry 2:
// unknown header size 99"); the code's own words for a code set by SetLastError alone (or
// with a null reason); "" after ERROR_SUCCESS.
std::string LastErrorText();

}  // namespace platform
