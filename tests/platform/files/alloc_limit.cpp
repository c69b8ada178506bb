/*
 * Puts malloc and free behind the program's operator new and delete, with bookkeeping around them.
 * Every replaced new goes through Allocate, which first asks Refuse; the throwing forms turn its
 * null into std::bad_alloc, while the nothrow forms hand it back. Refusals happen only between Arm
 * and the end of the Armed object, but live and peak figures are kept all the time.
 */
#include "tests/platform/files/alloc_limit.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_limit {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<std::uint64_t> g_count{0};
std::uint64_t g_failAt = 0;
std::size_t g_failFrom = SIZE_MAX;
std::atomic<bool> g_refused{false};
std::atomic<std::uint64_t> g_live{0};
std::atomic<std::size_t> g_liveBytes{0};
std::atomic<std::size_t> g_peakBytes{0};

bool Refuse(std::size_t size) {
    if (!g_armed.load(std::memory_order_relaxed)) return false;
    const std::uint64_t n = ++g_count;
    // With failAt 3 and failFrom SIZE_MAX, calls 1 and 2 pass, 3 is refused and 4 passes again.
    // With failAt 0 the count, which starts at 1, doesn't match, so size alone decides.
    if (n != g_failAt && size < g_failFrom) return false;
    g_refused = true;
    return true;
}

void* Allocate(std::size_t size) noexcept {
    if (Refuse(size)) return nullptr;
    // malloc(0) may return null, which would look like a failed allocation.
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    ++g_live;
    // Counts the usable size, not the requested one, because Free can ask for the same figure
    // again from the pointer alone.
    const std::size_t now = g_liveBytes += malloc_usable_size(p);
    std::size_t peak = g_peakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // one.
    while (now > peak && !g_peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Free(void* p) noexcept {
    if (!p) return;
    --g_live;
    g_liveBytes -= malloc_usable_size(p);
    std::free(p);
}

void Arm(std::uint64_t failAt, std::size_t failFrom) {
    g_count = 0;
    g_refused = false;
    g_failAt = failAt;
    g_failFrom = failFrom;
    // Armed last, once the count and limits are set.
    g_armed = true;
}

}  // namespace

Armed::Armed(FailNth f) { Arm(f.n, SIZE_MAX); }
Armed::Armed(FailFrom f) { Arm(0, f.bytes); }
Armed::~Armed() { g_armed = false; }
std::uint64_t Armed::Allocations() const { return g_count; }
bool Armed::Refused() const { return g_refused; }

std::uint64_t LiveAllocations() { return g_live; }
std::size_t LiveBytes() { return g_liveBytes; }
std::size_t PeakBytes() { return g_peakBytes; }
void ResetPeak() { g_peakBytes = std::size_t(g_liveBytes); }

}  // namespace alloc_limit

void* operator new(std::size_t size) {
    if (void* p = alloc_limit::Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = alloc_limit::Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return alloc_limit::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return alloc_limit::Allocate(size); }
void operator delete(void* p) noexcept { alloc_limit::Free(p); }
void operator delete[](void* p) noexcept { alloc_limit::Free(p); }
void operator delete(void* p, std::size_t) noexcept { alloc_limit::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { alloc_limit::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { alloc_limit::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { alloc_limit::Free(p); }
