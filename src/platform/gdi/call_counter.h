// Counting the calls listed in call_counts.h. PLATFORM_COUNT_CALL(name), the first line of
// each listed call, counts it unless the platform's own code is running: a calls::OwnCalls
// block is open. A call that makes other counted calls opens one after counting itself;
// the counted-calls test fails for a call that forgets.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include "platform/gdi/call_counts.h"

namespace platform {

namespace calls {

// Zero before any constructor runs and never destroyed, so calls made while static
// objects are built or torn down are safe.
inline std::uint64_t counts[kCountedCallCount] = {};
inline int ownCallsOpen = 0;

inline void Count(CountedCall call) {
    if (ownCallsOpen == 0) ++counts[std::size_t(call)];
}

// The platform's own calls from here to the end of the block: none of them is counted.
class OwnCalls {
public:
    OwnCalls() { ++ownCallsOpen; }
    ~OwnCalls() { --ownCallsOpen; }
    OwnCalls(const OwnCalls&) = delete;
    OwnCalls& operator=(const OwnCalls&) = delete;
};

}  // namespace calls

#define PLATFORM_COUNT_CALL(name) ::platform::calls::Count(::platform::CountedCall::name)

}  // namespace platform
