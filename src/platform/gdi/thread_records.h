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

struct Record {
    std::atomic<std::uint64_t> counts[kCountedCallCount] = {};
    // Odd while the thread is inside a pinned call; it grows by one at every entry and
    // every exit, so that another thread that saw it odd knows the call has ended once it
    // has changed.
    std::atomic<std::uint64_t> phase{0};
    std::atomic<bool> inUse{false};  // a running thread has it
    std::atomic<Record*> next{nullptr};  // the list of every record, newest first
    // Only the record's thread reads and writes these.
    std::uint32_t pinDepth = 0;
    std::uint32_t ownCallsOpen = 0;
    // Only the handle table's reclaimer reads and writes this, under its lock.
    std::uint64_t seenPhase = 0;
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

inline void EnterPin(Record& r) {
    const std::uint64_t phase = r.phase.load(std::memory_order_relaxed) + 1;
#if CRVN_THREAD_SANITIZER
    r.phase.store(phase, std::memory_order_seq_cst);
#else
    r.phase.store(phase, std::memory_order_release);
    // The handle table's slots must be read after the entry is seen by the reclaimer.
    if (systemBarrier)
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// Set while the reclaimer holds objects that wait for threads to leave their calls: the
// last thread to leave frees them.
inline std::atomic<bool> reclaimWaiting{false};
void ReclaimWaiting();

inline void LeavePin(Record& r) {
    r.phase.store(r.phase.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (reclaimWaiting.load(std::memory_order_relaxed)) ReclaimWaiting();
}

}  // namespace threads

}  // namespace platform
