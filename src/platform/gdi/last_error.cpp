/*
 * Keeps a last error for each thread, as a code with an optional reason, and turns it into text on
 * request. Every setter replaces code and reason together, so a reason is never paired with a
 * later code. The text comes from the reason when it has wording, otherwise from a fixed phrase
 * for the code.
 */
#include <corvane/platform/last_error.h>
#include "platform/gdi/error_reason.h"

#include "platform/gdi/call_counter.h"

#include <new>

namespace platform {

namespace {

// A reason without a text: the code's own words are the reason.
constexpr platform::Error kCodeOnly{platform::Failure::Invalid, false, 0, nullptr, 0};

struct LastError {
    DWORD code = ERROR_SUCCESS;
    platform::Error reason = kCodeOnly;
};

// Each thread starts at ERROR_SUCCESS with no reason, and no locking is needed.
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
    case ERROR_WRITE_FAULT: return "write fault";
    case ERROR_NOT_SUPPORTED: return "not supported";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_DISK_FULL: return "disk full";
    case ERROR_FILE_TOO_LARGE: return "file too large";
    case ERROR_RESOURCE_TYPE_NOT_FOUND: return "resource type not found";
    case ERROR_RESOURCE_NAME_NOT_FOUND: return "resource not found";
    default: return "error";
    }
}

}  // namespace

DWORD GetLastError() {
    PLATFORM_COUNT_UNPINNED_CALL(GetLastError);
    return Current().code;
}

void SetLastError(DWORD code) {
    PLATFORM_COUNT_UNPINNED_CALL(SetLastError);
    Current() = {code, kCodeOnly};
}

void SetLastErrorWithReason(DWORD code, const Error& reason) { Current() = {code, reason}; }

// Only the pointer is kept, so the text must outlive this record; use SetLastErrorWithMessage for
// temporary text.
void SetLastErrorWithReason(DWORD code, const char* reason) {
    Error e = kCodeOnly;
    e.why = reason;
    SetLastErrorWithReason(code, e);
}

void SetLastErrorWithMessage(DWORD code, std::string_view message) noexcept {
    // Held until this thread's next message, which also replaces the reason pointing at it.
    thread_local std::string held;
    Error e = kCodeOnly;
    try {
        // Copied first because the view need not be null-terminated or outlive the call. If this
        // throws, `why` stays null and the code is still recorded below.
        held.assign(message);
        e.why = held.c_str();
    } catch (const std::bad_alloc&) {
        // The code's own words, which need no memory.
    }
    SetLastErrorWithReason(code, e);
}

std::string LastErrorText() {
    const Error& reason = Current().reason;
    // Without wording, the entry and values are ignored too.
    if (!reason.why) return CodeText(Current().code);
    std::string text;
    // Entry 0 means none. Entry 3, "bad size", value 40 and height 20 give "entry 3: bad size 40 x
    // 20".
    if (reason.entry) text.append("entry ").append(std::to_string(reason.entry)).append(": ");
    text.append(reason.why);
    if (reason.hasValue) text.append(1, ' ').append(std::to_string(reason.value));
    // A negative height means there is none; zero is printed.
    if (reason.hasValue && reason.height >= 0) text.append(" x ").append(std::to_string(reason.height));
    if (reason.also) text.append(1, ' ').append(reason.also).append(1, ' ').append(std::to_string(reason.alsoValue));
    return text;
}

}  // namespace platform
