// How the platform's own calls record a failure's reason beside its code, for
// LastErrorText (<corvane/platform/last_error.h>).
#pragma once

#include "platform/pixels/byte_reader.h"
#include <corvane/platform/wintypes.h>

#include <string_view>

namespace platform {

// Sets the code and the reason together, without allocating; a text reason is static.
void SetLastErrorWithReason(DWORD code, const Error& reason);
void SetLastErrorWithReason(DWORD code, const char* reason);
// A reason known only at run time (a path, the system's words), copied; out of memory
// leaves the code's own words.
void SetLastErrorWithMessage(DWORD code, std::string_view message) noexcept;

}  // namespace platform
