#include "platform/gdi/handles.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <type_traits>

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
// Slots come in chunks that never move once made, so that a lookup on one thread is never
// left reading a slot that another thread's insert has moved.
constexpr std::uint32_t kChunkBits = 12;
constexpr std::uint32_t kChunkSlots = 1u << kChunkBits;
constexpr std::uint32_t kChunkCount = std::uint32_t(kAllSlots >> kChunkBits);

constexpr std::uint32_t kNoSlot = ~0u;

struct Slot {
    // What lookups read without the lock: the live handle (0 while free) and its object.
    std::atomic<HANDLE32> handle{0};
    std::atomic<Object*> object{nullptr};
    // Only under the table's lock.
    std::uint32_t generation = 1;
    std::uint32_t next = kNoSlot;  // the next slot of the queue this one waits in
    ObjectKind kind{};
    bool stock = false;
    bool spent = false;  // has used every generation: retired once its object is destroyed
};

struct Chunk {
    Slot slots[kChunkSlots];
};

struct Table;
Slot& SlotAt(Table& t, std::uint32_t slot);

// A first-in first-out queue of slots linked through the slots themselves, so that freeing
// a handle never allocates (a free that could fail for memory would lose its slot).
struct SlotQueue {
    std::uint32_t head = kNoSlot;
    std::uint32_t tail = kNoSlot;

    bool empty() const { return head == kNoSlot; }
    void Push(Table& t, std::uint32_t slot) {
        SlotAt(t, slot).next = kNoSlot;
        (tail == kNoSlot ? head : SlotAt(t, tail).next) = slot;
        tail = slot;
    }
    std::uint32_t Pop(Table& t) {
        std::uint32_t slot = head;
        head = SlotAt(t, slot).next;
        if (head == kNoSlot) tail = kNoSlot;
        return slot;
    }
};

// Lookups take no lock, and inserts and removes take one only when the calling thread's
// stash of free slots is empty or full.
struct Table {
    std::mutex lock;  // the queues and the slots made
    std::atomic<Chunk*> chunks[kChunkCount] = {};
    std::uint32_t slotCount = 0;  // slots made so far
    SlotQueue freeSlots;
    SlotQueue retiredSlots;  // went through every generation
    // The live objects are counted in each thread's record; stock objects, made once for
    // the process, here.
    std::atomic<std::uint64_t> stock{0};
    // Lowered by HandleTableLimit; while it is, inserts take `limitLock`, so that two
    // threads cannot both take the last slot.
    std::atomic<std::uint64_t> capacity{kAllSlots};
    std::mutex limitLock;
};
static_assert(kMaxKind < threads::kObjectKindSlots);

Slot& SlotAt(Table& t, std::uint32_t slot) {
    return t.chunks[slot >> kChunkBits].load(std::memory_order_relaxed)->slots[slot & (kChunkSlots - 1)];
}

// Built before any constructor runs and never destroyed (it has nothing to destroy):
// objects in statics of other files (a list kept until exit, a picture in a global) free
// their handles after this file's statics would have gone, and must still find the table.
// A namespace-scope object, so that a lookup reads it with no guard of a local static.
constinit Table theTable;
static_assert(std::is_trivially_destructible_v<Table>);

Table& TheTable() { return theTable; }

// Written by the record's thread alone: a load and a store, no locked instruction.
void AddLive(threads::Record& me, ObjectKind kind, std::int64_t n) {
    std::atomic<std::int64_t>& live = me.live[std::uint32_t(kind)];
    live.store(live.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

std::uint64_t LiveOfKind(std::uint32_t kind) {
    std::int64_t total = 0;
    for (threads::Record* r = threads::First(); r; r = r->next.load(std::memory_order_acquire))
        total += r->live[kind].load(std::memory_order_relaxed);
    return std::uint64_t(std::max<std::int64_t>(total, 0));
}

// Slots holding an object, stock ones too.
std::uint64_t Occupied(Table& t) {
    std::uint64_t total = t.stock.load(std::memory_order_relaxed);
    for (std::uint32_t k = 0; k <= kMaxKind; ++k) total += LiveOfKind(k);
    return total;
}

HANDLE32 Compose(std::uint32_t slot, ObjectKind kind, std::uint32_t generation) {
    return slot | (std::uint32_t(kind) << kKindShift) | (generation << kGenerationShift);
}

ObjectKind KindBits(HANDLE32 handle) { return ObjectKind((handle >> kKindShift) & kKindMask); }

// The slot a handle would live in; null where no slot was ever made.
Slot* SlotOf(Table& t, HANDLE32 handle) {
    const std::uint32_t slot = handle & kSlotMask;
    Chunk* chunk = t.chunks[slot >> kChunkBits].load(std::memory_order_acquire);
    return chunk ? &chunk->slots[slot & (kChunkSlots - 1)] : nullptr;
}

// Under the lock: a free slot, made when none waits; kNoSlot when every slot is in use or
// retired, or there is no memory for a new one (as full a table as any).
std::uint32_t TakeSlot(Table& t) {
    if (!t.freeSlots.empty()) return t.freeSlots.Pop(t);
    if (t.slotCount < kAllSlots) {
        const std::uint32_t slot = t.slotCount;
        if ((slot & (kChunkSlots - 1)) == 0) {
            Chunk* chunk = new (std::nothrow) Chunk;
            if (!chunk) return kNoSlot;
            t.chunks[slot >> kChunkBits].store(chunk, std::memory_order_release);
        }
        ++t.slotCount;
        return slot;
    }
    if (!t.retiredSlots.empty()) return t.retiredSlots.Pop(t);
    return kNoSlot;
}

constexpr std::uint32_t kStashBatch = threads::Record::kStashSlots / 2;

// A free slot for this thread: from its stash, else a batch taken under the lock.
std::uint32_t TakeSlot(Table& t, threads::Record& me) {
    if (me.stashCount == 0) {
        const std::lock_guard guard(t.lock);
        while (me.stashCount < kStashBatch) {
            const std::uint32_t slot = TakeSlot(t);
            if (slot == kNoSlot) break;
            me.stash[(me.stashHead + me.stashCount++) % threads::Record::kStashSlots] = slot;
        }
        if (me.stashCount == 0) return kNoSlot;
    }
    const std::uint32_t slot = me.stash[me.stashHead];
    me.stashHead = (me.stashHead + 1) % threads::Record::kStashSlots;
    --me.stashCount;
    return slot;
}

// Gives a freed slot to this thread's stash; a full stash gives its older half back.
void GiveSlot(Table& t, threads::Record& me, std::uint32_t slot) {
    if (me.stashCount == threads::Record::kStashSlots) {
        const std::lock_guard guard(t.lock);
        for (std::uint32_t i = 0; i < kStashBatch; ++i) {
            t.freeSlots.Push(t, me.stash[me.stashHead]);
            me.stashHead = (me.stashHead + 1) % threads::Record::kStashSlots;
        }
        me.stashCount -= kStashBatch;
    }
    me.stash[(me.stashHead + me.stashCount++) % threads::Record::kStashSlots] = slot;
}

// Removed objects wait in their slots until every thread that was inside a call when they
// were removed has left it. The slots are linked through `next`, as they are in no queue
// meanwhile, so that an object's own memory keeps the layout drawing reads, and its slot
// is free again only once the object is gone. Each thread gathers what it removes and
// seals it once it holds enough to be worth the kernel's barrier on every thread (256
// objects, or 4 MiB), or destroys it at once where no other thread runs. The barrier
// interrupts every running thread of the process: on eight threads loading small files,
// one every 64 objects cost each thread some 3% of its time.
struct RemovedList {
    std::uint32_t head = kNoSlot;
    std::size_t count = 0;
    std::size_t bytes = 0;

    bool empty() const { return head == kNoSlot; }
    void Push(Table& t, std::uint32_t slot) {
        Slot& s = SlotAt(t, slot);
        s.next = head;
        head = slot;
        ++count;
        bytes += s.object.load(std::memory_order_relaxed)->HeldBytes();
    }
    void Append(Table& t, RemovedList&& other) {
        while (other.head != kNoSlot) {
            const std::uint32_t slot = other.head;
            other.head = SlotAt(t, slot).next;
            Push(t, slot);
        }
        other = {};
    }
};

// Destroys the object a removed slot still holds and frees the slot.
void EndSlot(Table& t, threads::Record& me, std::uint32_t slot);

void Destroy(Table& t, RemovedList&& list) {
    threads::Record& me = threads::Mine();
    while (list.head != kNoSlot) {
        const std::uint32_t slot = list.head;
        list.head = SlotAt(t, slot).next;
        EndSlot(t, me, slot);
    }
    list = {};
}

void EndSlot(Table& t, threads::Record& me, std::uint32_t slot) {
    Slot& s = SlotAt(t, slot);
    delete s.object.exchange(nullptr, std::memory_order_relaxed);
    if (!s.spent) return GiveSlot(t, me, slot);
    s.spent = false;
    const std::lock_guard guard(t.lock);
    t.retiredSlots.Push(t, slot);
}

constexpr std::size_t kSealCount = 256;
constexpr std::size_t kSealBytes = std::size_t(4) << 20;
static_assert(threads::Record::kStashSlots == 2 * kSealCount, "a stash takes a sealed batch back whole");

// Grace periods, numbered from 1: one begins by noting every thread inside a call and ends
// once each of them has left that call. An object removed before a grace period began may
// be destroyed once it has ended. Each running thread destroys the small objects it
// removed; the reclaimer destroys large ones, whose memory goes back to the system (and
// must not wait for their thread's next call), and what threads that ended left behind.
struct Reclaimer {
    std::mutex lock;
    std::uint64_t started = 0;
    std::uint64_t requested = 0;  // the last grace period some batch waits for
    bool graceOpen = false;       // grace period `started` has begun and not ended
    std::atomic<std::uint64_t> ended{0};
    RemovedList handed;  // given to the reclaimer to destroy
    std::uint64_t handedGrace = 0;
};

// Built before any constructor runs and never destroyed (it has nothing to destroy), so
// that a free needs no memory and a free while statics are torn down finds it.
constinit Reclaimer theReclaimer;
static_assert(std::is_trivially_destructible_v<Reclaimer>);

Reclaimer& TheReclaimer() { return theReclaimer; }

// Notes every thread now inside a call; true when there is one to wait for.
bool NoteThreadsInside() {
    threads::BarrierOnEveryThread();
#if !CRVN_THREAD_SANITIZER
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
    bool inside = false;
    for (threads::Record* r = threads::First(); r; r = r->next.load(std::memory_order_acquire)) {
        const std::uint64_t pin = r->pin.load(std::memory_order_seq_cst);
        r->seenPin.store(pin, std::memory_order_relaxed);
        inside |= (pin & threads::kPinDepthMask) != 0;
    }
    return inside;
}

bool NotedThreadsLeft() {
    for (threads::Record* r = threads::First(); r; r = r->next.load(std::memory_order_acquire)) {
        const std::uint64_t seen = r->seenPin.load(std::memory_order_relaxed);
        if ((seen & threads::kPinDepthMask) != 0 && r->pin.load(std::memory_order_acquire) == seen) return false;
    }
    return true;
}

// Under the reclaimer's lock: ends the open grace period if it may, begins the next one
// asked for, and gives what the threads that ended left, once it may be destroyed.
RemovedList Advance(Table& t, Reclaimer& c) {
    if (c.graceOpen && NotedThreadsLeft()) {
        c.graceOpen = false;
        c.ended.store(c.started, std::memory_order_release);
    }
    if (!c.graceOpen && c.requested > c.started) {
        ++c.started;
        // Before the threads are noted, so that one noted inside sees it as it leaves.
        threads::reclaimWaiting.store(true, std::memory_order_relaxed);
        threads::LockRecords();
        c.graceOpen = NoteThreadsInside();
        threads::UnlockRecords();
        if (!c.graceOpen) c.ended.store(c.started, std::memory_order_release);
    }
    threads::reclaimWaiting.store(c.graceOpen, std::memory_order_relaxed);
    RemovedList done;
    if (!c.handed.empty() && c.ended.load(std::memory_order_relaxed) >= c.handedGrace) done.Append(t, std::move(c.handed));
    return done;
}

// Asks for a grace period that begins after what the caller removed so far, and returns
// its number; `handed`, when given, goes to the reclaimer to destroy once it has ended.
std::uint64_t AskForGrace(Table& t, RemovedList&& handed = {}) {
    Reclaimer& c = TheReclaimer();
    RemovedList done;
    std::uint64_t grace = 0;
    {
        const std::lock_guard guard(c.lock);
        grace = c.requested = c.started + 1;
        if (!handed.empty()) {
            c.handed.Append(t, std::move(handed));
            c.handedGrace = grace;
        }
        done = Advance(t, c);
    }
    Destroy(t, std::move(done));
    return grace;
}

// Destroys the thread's sealed batch once its grace period has ended.
void EndSealed(Table& t, threads::Record& me) {
    if (me.sealed == kNoSlot || TheReclaimer().ended.load(std::memory_order_acquire) < me.sealedGrace) return;
    RemovedList sealed{me.sealed};
    me.sealed = kNoSlot;  // first: destroying may remove more
    Destroy(t, std::move(sealed));
}

// Alone in the process, no other thread can hold the object: it goes at once, with what
// this thread gathered while others ran. Otherwise it waits in this thread's batch. A
// batch of 4 MiB goes to the reclaimer; one of 256 objects is sealed for the next grace
// period, with the batch sealed before if that has not been destroyed yet.
void Retire(Table& t, std::uint32_t slot) {
    threads::Record& me = threads::Mine();
    RemovedList batch{me.removed, me.removedCount, me.removedBytes};
    me.removed = kNoSlot;
    me.removedCount = me.removedBytes = 0;
    if (threads::RunningThreads() <= 1) {
        RemovedList sealed{me.sealed};
        me.sealed = kNoSlot;
        Destroy(t, std::move(sealed));
        Destroy(t, std::move(batch));
        return EndSlot(t, me, slot);
    }
    batch.Push(t, slot);
    if (batch.count < kSealCount && batch.bytes < kSealBytes) {
        me.removed = batch.head;
        me.removedCount = batch.count;
        me.removedBytes = batch.bytes;
        return EndSealed(t, me);
    }
    if (batch.bytes >= kSealBytes) {
        AskForGrace(t, std::move(batch));
        return EndSealed(t, me);
    }
    RemovedList sealed{me.sealed};
    sealed.Append(t, std::move(batch));
    me.sealed = sealed.head;
    me.sealedGrace = AskForGrace(t);
    EndSealed(t, me);
}

}  // namespace

namespace threads {

void ReclaimWaiting(Record& r, std::uint64_t pinBefore) {
    Table& t = TheTable();
    // The open grace period noted this thread inside the call it has just left.
    const std::uint64_t seen = r.seenPin.load(std::memory_order_relaxed);
    if (reclaimWaiting.load(std::memory_order_relaxed) && (seen & kPinDepthMask) != 0 &&
        (seen & ~kPinDepthMask) == (pinBefore & ~kPinDepthMask)) {
        Reclaimer& c = TheReclaimer();
        RemovedList done;
        {
            const std::lock_guard guard(c.lock);
            done = Advance(t, c);
        }
        Destroy(t, std::move(done));
    }
    EndSealed(t, r);
}

void GiveUpRemoved(Record& r) {
    Table& t = TheTable();
    RemovedList left{r.removed};
    r.removed = kNoSlot;
    r.removedCount = r.removedBytes = 0;
    left.Append(t, RemovedList{r.sealed});
    r.sealed = kNoSlot;
    if (!left.empty()) AskForGrace(t, std::move(left));
}

}  // namespace threads

namespace handles {

HANDLE32 Insert(ObjectKind kind, std::unique_ptr<Object> object, bool stock) {
    Table& t = TheTable();
    std::unique_lock<std::mutex> limited;
    if (t.capacity.load(std::memory_order_relaxed) < kAllSlots) {
        limited = std::unique_lock(t.limitLock);
        if (Occupied(t) >= t.capacity.load(std::memory_order_relaxed)) return 0;
    }
    threads::Record& me = threads::Mine();
    const std::uint32_t slot = TakeSlot(t, me);
    if (slot == kNoSlot) return 0;
    // The slot is this thread's alone until its handle is published.
    Slot& s = SlotAt(t, slot);
    s.kind = kind;
    s.stock = stock;
    if (stock)
        t.stock.fetch_add(1, std::memory_order_relaxed);
    else
        AddLive(me, kind, 1);
    const HANDLE32 handle = Compose(slot, kind, s.generation);
    s.object.store(object.release(), std::memory_order_relaxed);
    s.handle.store(handle, std::memory_order_release);
    return handle;
}

// The handle is read again after the object: a slot freed and taken again in between
// holds another handle, so an object that is not the handle's is never returned.
Object* Find(HANDLE32 handle, ObjectKind kind) {
    if (handle == 0 || KindBits(handle) != kind) return nullptr;
    Slot* s = SlotOf(TheTable(), handle);
    if (!s || s->handle.load(std::memory_order_seq_cst) != handle) return nullptr;
    Object* object = s->object.load(std::memory_order_acquire);
    return s->handle.load(std::memory_order_seq_cst) == handle ? object : nullptr;
}

ObjectKind KindOf(HANDLE32 handle) {
    if (handle == 0) return ObjectKind{};
    Slot* s = SlotOf(TheTable(), handle);
    return s && s->handle.load(std::memory_order_acquire) == handle ? KindBits(handle) : ObjectKind{};
}

// Of two threads removing one handle, the one whose compare-and-swap clears it owns the
// slot from then on; the other is refused as for any stale handle.
bool Remove(HANDLE32 handle, ObjectKind kind) {
    if (handle == 0 || KindBits(handle) != kind) return false;
    Table& t = TheTable();
    Slot* s = SlotOf(t, handle);
    HANDLE32 live = handle;
    if (!s || !s->handle.compare_exchange_strong(live, 0, std::memory_order_seq_cst)) return false;
    if (s->stock)
        t.stock.fetch_sub(1, std::memory_order_relaxed);
    else
        AddLive(threads::Mine(), kind, -1);
    // A slot whose generations are used up is retired, so that no stale handle of it can
    // come back; retired slots are taken again only once the table is full.
    s->spent = s->generation == kGenerationMask;
    s->generation = s->spent ? 1 : s->generation + 1;
    Retire(t, handle & kSlotMask);
    return true;
}

}  // namespace handles

HandleTableLimit::HandleTableLimit(std::uint32_t freeSlots) {
    Table& t = TheTable();
    const std::lock_guard guard(t.limitLock);
    t.capacity.store(std::min(kAllSlots, Occupied(t) + freeSlots), std::memory_order_relaxed);
}

HandleTableLimit::~HandleTableLimit() { TheTable().capacity.store(kAllSlots, std::memory_order_relaxed); }

std::uint64_t LiveObjects(ObjectKind kind) {
    const std::uint32_t k = std::uint32_t(kind);
    return k <= kMaxKind ? LiveOfKind(k) : 0;
}

std::uint64_t LiveObjectsTotal() {
    std::uint64_t total = 0;
    for (std::uint32_t k = 0; k <= kMaxKind; ++k) total += LiveOfKind(k);
    return total;
}

}  // namespace platform
