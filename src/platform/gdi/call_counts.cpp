#include "platform/gdi/call_counter.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace platform {

namespace {

// Counts only grow, each thread's in its own record; a reset keeps the totals it saw, and
// a count is the total since. So no thread writes another's counts, and a reset loses no
// call made meanwhile on another thread.
struct Baseline {
    std::mutex lock;
    std::uint64_t counts[kCountedCallCount] = {};
};

constinit Baseline theBaseline;  // nothing to destroy: counts may be read while statics go
static_assert(std::is_trivially_destructible_v<Baseline>);

Baseline& TheBaseline() { return theBaseline; }

std::uint64_t Total(std::size_t call) {
    std::uint64_t total = 0;
    for (threads::Record* r = threads::First(); r; r = r->next.load(std::memory_order_acquire))
        total += r->counts[call].load(std::memory_order_relaxed);
    return total;
}

}  // namespace

std::uint64_t CallCount(CountedCall call) {
    Baseline& b = TheBaseline();
    const std::lock_guard guard(b.lock);
    return Total(std::size_t(call)) - b.counts[std::size_t(call)];
}

std::uint64_t CallCount(std::string_view call) {
    for (std::size_t i = 0; i < kCountedCallCount; ++i)
        if (kCountedCallNames[i] == call) return CallCount(CountedCall(i));
    throw std::invalid_argument("CallCount: \"" + std::string(call) + "\" is not a counted call");
}

std::uint64_t CallCountTotal() {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < kCountedCallCount; ++i) total += CallCount(CountedCall(i));
    return total;
}

void ResetCallCounts() {
    Baseline& b = TheBaseline();
    const std::lock_guard guard(b.lock);
    for (std::size_t i = 0; i < kCountedCallCount; ++i) b.counts[i] = Total(i);
}

}  // namespace platform
