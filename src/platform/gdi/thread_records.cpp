#include "platform/gdi/thread_records.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <type_traits>

namespace platform {

namespace threads {

namespace {

// The first records come from here, so that a thread's first call needs no memory (a
// free must work when memory has run out); a thread beyond them asks for its record, and
// without memory for it the call throws std::bad_alloc.
constexpr std::size_t kReadyRecords = 64;

struct Registry {
    std::mutex lock;
    std::atomic<Record*> first{nullptr};
    bool barrierAsked = false;
    std::atomic<std::uint32_t> running{0};
    std::size_t readyUsed = 0;
    // Made in place as threads come, so that the records not yet used are zero-filled
    // storage (not 170 KB of the library's initialised data).
    alignas(Record) unsigned char ready[kReadyRecords][sizeof(Record)] = {};
};

// Built before any constructor runs and never destroyed (it has nothing to destroy):
// threads may call in while statics are built or torn down.
constinit Registry theRegistry;
static_assert(std::is_trivially_destructible_v<Registry>);

Registry& TheRegistry() { return theRegistry; }

// Gives the record back when its thread ends. Only a thread's first call touches it, so
// calls after it pay nothing for its destructor.
struct Release {
    Record* record = nullptr;
    ~Release() {
        if (!record) return;
        GiveUpRemoved(*record);
        const std::lock_guard guard(TheRegistry().lock);
        record->inUse.store(false, std::memory_order_release);
        TheRegistry().running.fetch_sub(1, std::memory_order_seq_cst);
    }
};

// The kernel's expedited barrier must be asked for once before it can be sent. Where it
// is missing (an old kernel, an emulator, a filter on system calls) every thread entering a
// call fences for itself instead.
void AskForSystemBarrier(Registry& r) {
    if (r.barrierAsked) return;
    r.barrierAsked = true;
#if !CRVN_THREAD_SANITIZER
    const long commands = ::syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
        ::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0)
        systemBarrier = true;
#endif
}

}  // namespace

Record& Enrol() {
    Registry& registry = TheRegistry();
    Record* record = nullptr;
    {
        const std::lock_guard guard(registry.lock);
        AskForSystemBarrier(registry);
        for (Record* r = registry.first.load(std::memory_order_relaxed); r && !record;
             r = r->next.load(std::memory_order_relaxed))
            if (!r->inUse.load(std::memory_order_relaxed)) record = r;
        if (!record) {
            record = registry.readyUsed < kReadyRecords ? new (registry.ready[registry.readyUsed++]) Record : new Record;
            record->next.store(registry.first.load(std::memory_order_relaxed), std::memory_order_relaxed);
            registry.first.store(record, std::memory_order_release);
        }
        record->inUse.store(true, std::memory_order_relaxed);
        registry.running.fetch_add(1, std::memory_order_seq_cst);
        record->ownCallsOpen = 0;
    }
    thread_local Release release;
    release.record = record;
    current = record;
    return *record;
}

Record* First() { return TheRegistry().first.load(std::memory_order_acquire); }

std::uint32_t RunningThreads() { return TheRegistry().running.load(std::memory_order_seq_cst); }

void LockRecords() { TheRegistry().lock.lock(); }
void UnlockRecords() { TheRegistry().lock.unlock(); }

void BarrierOnEveryThread() {
    if (systemBarrier) ::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

}  // namespace threads

}  // namespace platform
