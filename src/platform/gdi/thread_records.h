// What the platform keeps for each thread that calls it: the thread's call counts, whether
// the platform's own code is running on it, and whether it is inside a call that may hold
// objects it found in the handle table.
//
// A record is made on a thread's first call and given to a later thread once its thread
// has ended, so that a program that starts threads by the thousand keeps as many records
// as it ever ran threads at once. Records are never freed: a call made while statics are
// torn down still finds its own.
//
// The counts are written only by their thread and read by any: a relaxed load and store,
// never a locked add, so that counting costs a call on one thread what it did before.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include "platform/gdi/call_counts.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The thread checker sees neither the kernel's barrier nor lone fences: under it, entering
// a call is a sequentially consistent store instead.
#if defined(__SANITIZE_THREAD__)
#define CRVN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CRVN_THREAD_SANITIZER 1
#endif
#endif

namespace platform {

namespace threads {

// Kinds of handle-table object a record counts, as many as a handle's three kind bits name.
constexpr std::size_t kObjectKindSlots = 8;

// A cache line of its own, so that no thread's writes to its record slow another's.
struct alignas(64) Record {
    std::atomic<std::uint64_t> counts[kCountedCallCount] = {};
    // The objects of each kind this thread put in the handle table, less those it took out
    // (another thread's may take out more than it put in, so a count may go below zero):
    // their sum over every record is the number alive, with no counter every thread writes.
    std::atomic<std::int64_t> live[kObjectKindSlots] = {};
    // The low half: how deep the thread is in pinned calls (0 outside). The high half: how
    // many times it has left its outermost one, so that another thread that saw it inside
    // knows that call has ended once the word has changed. One word, so that entering and
    // leaving are a load and a store each.
    std::atomic<std::uint64_t> pin{0};
    std::atomic<bool> inUse{false};  // a running thread has it
    std::atomic<Record*> next{nullptr};  // the list of every record, newest first
    // Only the record's thread reads and writes this.
    std::uint32_t ownCallsOpen = 0;
    // Free slots of the handle table this thread freed or took a batch of, reused first in
    // first out before the table's lock is taken: room for two batches of removed objects
    // (handles.cpp), so that a thread reuses the slots it freed without the lock (on eight
    // threads loading small files, 64 slots here cost 5 to 10% of the throughput); a table
    // near its million slots may refuse while threads hold a few hundred each.
    static constexpr std::uint32_t kStashSlots = 512;
    std::uint32_t stash[kStashSlots] = {};
    std::uint32_t stashHead = 0;
    std::uint32_t stashCount = 0;
    // The slots of objects this thread removed, linked through the slots, gathered and
    // sealed for a grace period a batch at a time, so that removing takes no lock each time.
    std::uint32_t removed = ~0u;
    std::size_t removedCount = 0;
    std::size_t removedBytes = 0;
    // A gathered batch that waits for the end of grace period `sealedGrace`, after which
    // this thread destroys it itself, so that each object is freed by the thread that
    // removed it (mostly the one that made it) rather than all at once by whichever thread
    // ends the grace period, freeing into every other thread's memory arena.
    std::uint32_t sealed = ~0u;
    std::uint64_t sealedGrace = 0;
    // The pin word the handle table's reclaimer saw when it began its open grace period:
    // written under its lock, read by the record's thread as it leaves a call, to know
    // whether the grace period waits for it.
    std::atomic<std::uint64_t> seenPin{0};
};

inline constinit thread_local Record* current = nullptr;

// The calling thread's record, made or taken over on its first call.
Record& Enrol();
inline Record& Mine() {
    Record* r = current;
    return r ? *r : Enrol();
}

// The newest record; the list only grows, and a record is whole before it is linked.
Record* First();
// How many threads hold a record now. Read after a handle is removed (both sequentially
// consistent): 1 means no other thread can have found it, nor will.
std::uint32_t RunningThreads();
// Held while a record is taken or given up: the handle table's reclaimer holds it while it
// decides which threads to wait for, so that a thread that starts meanwhile is seen or
// sees every removal made before.
void LockRecords();
void UnlockRecords();

// True when the process has the kernel's barrier on every thread, so that a thread entering
// a call needs no fence of its own (the reclaimer sends that barrier before it looks at the
// records); set before any record is handed out.
inline bool systemBarrier = false;
// Makes every other thread of the process pass a full memory barrier, when systemBarrier.
void BarrierOnEveryThread();

constexpr std::uint64_t kPinDepthMask = 0xFFFFFFFFu;
constexpr std::uint64_t kPinLeft = std::uint64_t(1) << 32;

inline void EnterPin(Record& r) {
    const std::uint64_t pin = r.pin.load(std::memory_order_relaxed);
#if CRVN_THREAD_SANITIZER
    r.pin.store(pin + 1, std::memory_order_seq_cst);
#else
    r.pin.store(pin + 1, std::memory_order_release);
    if ((pin & kPinDepthMask) != 0) return;
    // The handle table's slots must be read after the entry is seen by the reclaimer.
    if (systemBarrier)
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// Set while a grace period of the reclaimer waits for threads to leave their calls: each
// thread it waits for advances it as it leaves, and the last one ends it.
inline std::atomic<bool> reclaimWaiting{false};
// Called as a thread leaves its outermost call (`pinBefore`: its pin word inside) while a
// grace period is open or the thread has a sealed batch: advances the grace period where it
// waited for this call, and destroys the thread's sealed batch once its grace period ended.
void ReclaimWaiting(Record& r, std::uint64_t pinBefore);
// Called as the record's thread ends: what it removed and has not destroyed goes to the
// reclaimer, which destroys it after a grace period.
void GiveUpRemoved(Record& r);

inline void LeavePin(Record& r) {
    const std::uint64_t before = r.pin.load(std::memory_order_relaxed);
    std::uint64_t pin = before - 1;
    const bool outermost = (pin & kPinDepthMask) == 0;
    if (outermost) pin += kPinLeft;
    r.pin.store(pin, std::memory_order_release);
    if (outermost && (r.sealed != ~0u || reclaimWaiting.load(std::memory_order_relaxed))) ReclaimWaiting(r, before);
}

}  // namespace threads

}  // namespace platform
