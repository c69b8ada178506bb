#include <corvane/platform/last_error.h>
#include "platform/gdi/error_reason.h"

#include "platform/gdi/call_counter.h"

namespace platform {

namespace {

// A reason without a text: the code's own words are the reason.
constexpr platform::Error kCodeOnly{platform::Failure::Invalid, false, 0, nullptr, 0};

struct LastError {
    DWORD code = ERROR_SUCCESS;
    platform::Error reason = kCodeOnly;
};

LastError& Current() {
    thread_local LastError last;
    return last;
}

const char* CodeText(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS: return "";
    case ERROR_FILE_NOT_FOUND: return "file not found";
    case ERROR_PATH_NOT_FOUND: return "path not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
    case ERROR_INVALID_DATA: return "invalid data";
    case ERROR_NOT_SUPPORTED: return "not supported";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_FILE_TOO_LARGE: return "file too large";
    case ERROR_RESOURCE_TYPE_NOT_FOUND: return "resource type not found";
    case ERROR_RESOURCE_NAME_NOT_FOUND: return "resource not found";
    default: return "error";
    }
}

}  // namespace

DWORD GetLastError() {
    PLATFORM_COUNT_CALL(GetLastError);
    return Current().code;
}

void SetLastError(DWORD code) {
    PLATFORM_COUNT_CALL(SetLastError);
    Current() = {code, kCodeOnly};
}

void SetLastErrorWithReason(DWORD code, const Error& reason) { Current() = {code, reason}; }

void SetLastErrorWithReason(DWORD code, const char* reason) {
    Error e = kCodeOnly;
    e.why = reason;
    SetLastErrorWithReason(code, e);
}

std::string LastErrorText() {
    const Error& reason = Current().reason;
    if (!reason.why) return CodeText(Current().code);
    std::string text;
    if (reason.entry) text.append("entry ").append(std::to_string(reason.entry)).append(": ");
    text.append(reason.why);
    if (reason.hasValue) text.append(1, ' ').append(std::to_string(reason.value));
    if (reason.hasValue && reason.height >= 0) text.append(" x ").append(std::to_string(reason.height));
    return text;
}

}  // namespace platform
