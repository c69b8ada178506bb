// The handle table behind every platform object.
//
// A handle is 32 bits: bits 0-19 a slot, bits 20-22 the object kind, bits 23-31 a
// generation that changes each time the slot is freed. A handle is found only when its
// slot is live, of the same kind and of the same generation, so 0, destroyed, stale,
// forged and wrong-kind handles all miss. Freed slots are reused oldest first; a slot that
// has used all 511 generations is retired and taken again only when all 2^20 slots are in
// use or retired, so a stale handle cannot come back before some 500 million frees.
// Nothing here is thread-safe, by design: the whole platform runs on one thread.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include "platform/gdi/diagnostics.h"
#include <corvane/platform/wintypes.h>

#include <cstdint>
#include <memory>

namespace platform {

struct Object {
    virtual ~Object() = default;
};

namespace handles {

// Stores the object and returns its new handle, or 0 when the table is full (or has no
// memory for another slot; the object is then destroyed). Stock
// objects (shared defaults that are never freed) are not counted as live.
HANDLE32 Insert(ObjectKind kind, std::unique_ptr<Object> object, bool stock = false);
Object* Find(HANDLE32 handle, ObjectKind kind);
// The kind of a live handle; ObjectKind{} (0) when the handle is not live.
ObjectKind KindOf(HANDLE32 handle);
// Takes the object out of the table (the handle goes stale) and gives it back. Never
// allocates, so freeing works when memory has run out.
std::unique_ptr<Object> Remove(HANDLE32 handle, ObjectKind kind);

template <class T>
T* FindAs(HANDLE32 handle) {
    return static_cast<T*>(Find(handle, T::kKind));
}

}  // namespace handles

}  // namespace platform
