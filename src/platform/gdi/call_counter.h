// Counting the calls listed in call_counts.h. PLATFORM_COUNT_CALL(name), the first line of
// each listed call, counts it unless the platform's own code is running on the calling
// thread: a calls::OwnCalls block is open. A call that makes other counted calls opens one
// after counting itself; the counted-calls test fails for a call that forgets. The same
// line pins the handle table for the rest of the call (handles::Pin), so that no object
// the call finds is destroyed under it by another thread; PLATFORM_COUNT_UNPINNED_CALL
// counts without the pin.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include "platform/gdi/call_counts.h"
#include "platform/gdi/handles.h"
#include "platform/gdi/thread_records.h"

namespace platform {

namespace calls {

// Each thread counts into its own record (thread_records.h), so that counting takes no
// lock and no locked instruction.
inline void Count(threads::Record& r, CountedCall call) {
    if (r.ownCallsOpen != 0) return;
    std::atomic<std::uint64_t>& n = r.counts[std::size_t(call)];
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// The platform's own calls on this thread from here to the end of the block: none of
// them is counted.
class OwnCalls {
public:
    OwnCalls() : record_(threads::Mine()) { ++record_.ownCallsOpen; }
    ~OwnCalls() { --record_.ownCallsOpen; }
    OwnCalls(const OwnCalls&) = delete;
    OwnCalls& operator=(const OwnCalls&) = delete;

private:
    threads::Record& record_;
};

// What PLATFORM_COUNT_CALL opens: the call counted and the table pinned until it returns.
class CountedCallScope {
public:
    explicit CountedCallScope(CountedCall call) { Count(pin_.ThreadRecord(), call); }

private:
    handles::Pin pin_;
};

}  // namespace calls

#define PLATFORM_COUNT_CALL(name) \
    const ::platform::calls::CountedCallScope crvnCountedCall_(::platform::CountedCall::name)

// The first line, instead, of a call that finds no handle, or only image lists and
// contexts (with the bitmap a context holds, which no thread can delete while it is held):
// one thread frees those while another is inside a call on them only when the callers
// fail to order their use of one object, so the call needs no pin, and the drawing calls
// cost what they did before the table was shared.
#define PLATFORM_COUNT_UNPINNED_CALL(name) \
    ::platform::calls::Count(::platform::threads::Mine(), ::platform::CountedCall::name)

}  // namespace platform
