// Counting the calls listed in call_counts.h. PLATFORM_COUNT_CALL(name) opens a counted
// call for the rest of the enclosing block; it counts only when no other counted call or
// own-calls block is open, so what a call does inside itself is never counted.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "platform/internal/ is for platform/ and its own tests only"
#endif

#include "platform/call_counts.h"

namespace platform::calls {

// Zero before any constructor runs and never destroyed, so calls made while static
// objects are built or torn down are safe.
inline std::uint64_t counts[kCountedCallCount] = {};
inline int openCalls = 0;

// The platform's own calls from here to the end of the block: none of them is counted.
class OwnCalls {
public:
    OwnCalls() { ++openCalls; }
    ~OwnCalls() { --openCalls; }
    OwnCalls(const OwnCalls&) = delete;
    OwnCalls& operator=(const OwnCalls&) = delete;
};

class Counted : OwnCalls {
public:
    explicit Counted(CountedCall call) {
        if (openCalls == 1) ++counts[std::size_t(call)];
    }
};

}  // namespace platform::calls

#define PLATFORM_COUNT_CALL(name) \
    const ::platform::calls::Counted platformCountedCall(::platform::CountedCall::name)
