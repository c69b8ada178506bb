#include "platform/gdi/handles.h"

#include <algorithm>
#include <new>
#include <vector>

namespace platform {

namespace {

constexpr std::uint32_t kSlotBits = 20;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr std::uint32_t kKindShift = kSlotBits;
constexpr std::uint32_t kKindMask = 7;
constexpr std::uint32_t kGenerationShift = 23;
constexpr std::uint32_t kGenerationMask = (1u << (32 - kGenerationShift)) - 1;
constexpr std::uint32_t kMaxKind = std::uint32_t(ObjectKind::ImageList);
constexpr std::uint64_t kAllSlots = std::uint64_t(kSlotMask) + 1;

constexpr std::uint32_t kNoSlot = ~0u;

struct Slot {
    std::unique_ptr<Object> object;
    std::uint32_t generation = 1;
    std::uint32_t next = kNoSlot;  // the next slot of the queue this one waits in
    ObjectKind kind{};
    bool stock = false;
};

// A first-in first-out queue of slots linked through the slots themselves, so that freeing
// a handle never allocates (a free that could fail for memory would lose its slot).
struct SlotQueue {
    std::uint32_t head = kNoSlot;
    std::uint32_t tail = kNoSlot;

    bool empty() const { return head == kNoSlot; }
    void Push(std::vector<Slot>& slots, std::uint32_t slot) {
        slots[slot].next = kNoSlot;
        (tail == kNoSlot ? head : slots[tail].next) = slot;
        tail = slot;
    }
    std::uint32_t Pop(std::vector<Slot>& slots) {
        std::uint32_t slot = head;
        head = slots[slot].next;
        if (head == kNoSlot) tail = kNoSlot;
        return slot;
    }
};

struct Table {
    std::vector<Slot> slots;
    SlotQueue freeSlots;
    SlotQueue retiredSlots;  // went through every generation
    std::uint64_t live[kMaxKind + 1] = {};
    std::uint64_t occupied = 0;          // slots holding an object, stock ones too
    std::uint64_t capacity = kAllSlots;  // lowered by HandleTableLimit
};

// Made on first use and never destroyed: objects in statics of other files (a list kept
// until exit, a picture in a global) free their handles after this file's statics would
// have gone, and must still find the table.
Table& TheTable() {
    static Table& table = *new Table;
    return table;
}

HANDLE32 Compose(std::uint32_t slot, ObjectKind kind, std::uint32_t generation) {
    return slot | (std::uint32_t(kind) << kKindShift) | (generation << kGenerationShift);
}

// The slot a handle names when it is live; null otherwise.
Slot* Resolve(HANDLE32 handle) {
    Table& t = TheTable();
    std::uint32_t slot = handle & kSlotMask;
    std::uint32_t kind = (handle >> kKindShift) & kKindMask;
    std::uint32_t generation = handle >> kGenerationShift;
    if (slot >= t.slots.size()) return nullptr;
    Slot& s = t.slots[slot];
    if (!s.object || std::uint32_t(s.kind) != kind || s.generation != generation) return nullptr;
    return &s;
}

}  // namespace

namespace handles {

HANDLE32 Insert(ObjectKind kind, std::unique_ptr<Object> object, bool stock) {
    Table& t = TheTable();
    std::uint32_t slot;
    if (t.occupied >= t.capacity) {
        return 0;
    } else if (!t.freeSlots.empty()) {
        slot = t.freeSlots.Pop(t.slots);
    } else if (t.slots.size() <= kSlotMask) {
        slot = std::uint32_t(t.slots.size());
        try {
            t.slots.emplace_back();
        } catch (const std::bad_alloc&) {
            return 0;  // no memory for a new slot: as full a table as any
        }
    } else if (!t.retiredSlots.empty()) {
        slot = t.retiredSlots.Pop(t.slots);
    } else {
        return 0;
    }
    Slot& s = t.slots[slot];
    s.object = std::move(object);
    s.kind = kind;
    s.stock = stock;
    ++t.occupied;
    if (!stock) ++t.live[std::uint32_t(kind)];
    return Compose(slot, kind, s.generation);
}

Object* Find(HANDLE32 handle, ObjectKind kind) {
    Slot* s = Resolve(handle);
    return s && s->kind == kind ? s->object.get() : nullptr;
}

ObjectKind KindOf(HANDLE32 handle) {
    Slot* s = Resolve(handle);
    return s ? s->kind : ObjectKind{};
}

std::unique_ptr<Object> Remove(HANDLE32 handle, ObjectKind kind) {
    Slot* s = Resolve(handle);
    if (!s || s->kind != kind) return nullptr;
    Table& t = TheTable();
    std::unique_ptr<Object> object = std::move(s->object);
    --t.occupied;
    if (!s->stock) --t.live[std::uint32_t(kind)];
    // A slot whose generations are used up is retired, so that no stale handle of it can
    // come back; retired slots are taken again only once the table is full.
    if (s->generation == kGenerationMask) {
        s->generation = 1;
        t.retiredSlots.Push(t.slots, handle & kSlotMask);
    } else {
        ++s->generation;
        t.freeSlots.Push(t.slots, handle & kSlotMask);
    }
    return object;
}

}  // namespace handles

HandleTableLimit::HandleTableLimit(std::uint32_t freeSlots) {
    Table& t = TheTable();
    t.capacity = std::min(kAllSlots, t.occupied + freeSlots);
}

HandleTableLimit::~HandleTableLimit() { TheTable().capacity = kAllSlots; }

std::uint64_t LiveObjects(ObjectKind kind) {
    std::uint32_t k = std::uint32_t(kind);
    return k <= kMaxKind ? TheTable().live[k] : 0;
}

std::uint64_t LiveObjectsTotal() {
    std::uint64_t total = 0;
    for (std::uint64_t n : TheTable().live) total += n;
    return total;
}

}  // namespace platform
