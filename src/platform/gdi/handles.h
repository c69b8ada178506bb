// The handle table behind every platform object.
//
// A handle is 32 bits: bits 0-19 a slot, bits 20-22 the object kind, bits 23-31 a
// generation that changes each time the slot is freed. A handle is found only when its
// slot is live, of the same kind and of the same generation, so 0, destroyed, stale,
// forged and wrong-kind handles all miss. Freed slots are reused oldest first (each thread
// reuses those it freed, a few hundred at a time); a slot that has used all 511 generations
// is retired and taken again only when all 2^20 slots are in use or retired, so a stale
// handle cannot come back before some 500 million frees.
//
// Every thread may find, insert and remove at once. Finding takes no lock: slots never
// move, and a slot's handle and object are atomics. A removed object is not destroyed while
// another thread may still be inside a call that found it (see Pin): the handle is refused
// from the moment it is removed, and the object goes once those calls have ended.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include "platform/gdi/diagnostics.h"
#include "platform/gdi/thread_records.h"
#include <corvane/platform/wintypes.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

struct Object {
    virtual ~Object() = default;
    // What the object holds, so that the table frees removed objects before they add up.
    virtual std::size_t HeldBytes() const { return 0; }
};

namespace handles {

// Stores the object and returns its new handle, or 0 when the table is full (or has no
// memory for another slot; the object is then destroyed). Stock
// objects (shared defaults that are never freed) are not counted as live.
HANDLE32 Insert(ObjectKind kind, std::unique_ptr<Object> object, bool stock = false);
Object* Find(HANDLE32 handle, ObjectKind kind);
// The kind of a live handle; ObjectKind{} (0) when the handle is not live.
ObjectKind KindOf(HANDLE32 handle);
// Takes the object out of the table (the handle goes stale) and destroys it once no
// other thread's call can hold it; false when the handle is not live. Never allocates, so
// freeing works when memory has run out.
bool Remove(HANDLE32 handle, ObjectKind kind);

// While one lives on a thread, nothing the thread finds in the table is destroyed under
// it. Every call that finds objects opens one for its length (PLATFORM_COUNT_CALL does);
// they nest. Entering costs a store and leaving another: no lock, no locked instruction
// where the kernel has its process-wide barrier.
class Pin {
public:
    Pin() : record_(threads::Mine()) { threads::EnterPin(record_); }
    ~Pin() { threads::LeavePin(record_); }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    threads::Record& ThreadRecord() const { return record_; }

private:
    threads::Record& record_;
};

template <class T>
T* FindAs(HANDLE32 handle) {
    return static_cast<T*>(Find(handle, T::kKind));
}

}  // namespace handles

}  // namespace platform
