// Run-time errors of the host: a C++ exception with number, source text and description,
// the error record (last number, clear), and a way for a member to absorb errors so that
// a failing step is skipped, the next step runs and the error stays in the record.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform::host {

class RuntimeError : public std::runtime_error {
public:
    RuntimeError(std::int32_t number, std::string source, std::string description);
    std::int32_t Number() const { return number_; }
    const std::string& Source() const { return source_; }
    const std::string& Description() const { return description_; }

private:
    std::int32_t number_;
    std::string source_;
    std::string description_;
};

// The standard description of an error number ("Overflow" for 6, ...); a generic text
// for numbers without one.
std::string StandardDescription(std::int32_t number);

// Records the error and throws it. An empty description takes the standard one.
[[noreturn]] void RaiseError(std::int32_t number, std::string source = {},
                             std::string description = {});

// The error record of the run time (one per thread of the host; the host has one).
struct ErrorRecord {
    std::int32_t Number = 0;
    std::string Source;
    std::string Description;
    void Clear();
};
ErrorRecord& Err();

// Runs one step of a member that absorbs errors: a run-time error is left in the record
// and swallowed, so the caller goes on with its next step. Returns false when it failed.
template <class Step>
bool Absorb(Step&& step) {
    try {
        step();
        return true;
    } catch (const RuntimeError&) {
        return false;  // RaiseError has already filled the record
    }
}

}  // namespace platform::host
