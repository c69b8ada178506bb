// The index is an open-addressing hash table with linear probing. A slot names its key by
// the entry at its `first` position, so the text lives only in the entries; `first` is kept
// exact (the lowest holder), which is what a scan in position order would find first.
// Removing a slot shifts the slots behind it back, so probes never meet tombstones.
#include <corvane/imagelist/key_table.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace imagelist {
namespace {

constexpr std::size_t kFirstSlots = 16;

// The last 1 to 7 bytes as one word, read in whole loads (bytes copied one by one into a
// word would stall the load that reads them back).
std::uint64_t TailWord(const char* p, std::size_t n, std::size_t size) {
    std::uint64_t word = 0;
    if (size >= 8) {
        std::memcpy(&word, p + n - 8, 8);  // overlaps bytes already taken; the length differs
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        word = std::uint64_t(a) << 32 | b;
    } else {
        word = std::uint64_t(std::uint8_t(p[0])) << 16 | std::uint64_t(std::uint8_t(p[n / 2])) << 8 |
               std::uint8_t(p[n - 1]);
    }
    return word;
}

// Whether two texts are equal, comparing short ones (the usual keys) in whole-word loads
// rather than through a library call; the loads of TailWord cover every byte below 8, and
// the first and last eight every byte up to 16.
bool SameText(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n == 0) return true;
    if (n < 8) return TailWord(a.data(), n, n) == TailWord(b.data(), n, n);
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return a0 == b0 && a1 == b1;
}

}  // namespace

// Eight bytes a step, each multiplied in, and the end mixed so that the low bits, which pick
// the slot, depend on every byte: keys are short, and this costs a few nanoseconds where a
// general-purpose string hash costs several times that.
std::uint32_t KeyTable::HashOf(const std::string& text) {
    constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ull;
    const char* p = text.data();
    const std::size_t size = text.size();
    std::size_t n = size;
    std::uint64_t h = (size + 1) * kOdd;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * kOdd;
        h ^= h >> 29;
    }
    if (n > 0) h = (h ^ TailWord(p, n, size)) * kOdd;
    h ^= h >> 32;
    h *= kOdd;
    return std::uint32_t(h >> 32);
}

const KeyTable::Slot* KeyTable::FindSlot(const std::string& text, std::uint32_t hash) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
        const Slot& s = slots_[i];
        if (s.count == 0) return nullptr;
        if (s.hash == hash && SameText(entries_[std::size_t(s.first)], text)) return &s;
    }
}

KeyTable::Slot* KeyTable::FindSlot(const std::string& text, std::uint32_t hash) {
    return const_cast<Slot*>(std::as_const(*this).FindSlot(text, hash));
}

// Doubles the slots when one more key would fill more than half of them.
void KeyTable::Grow() {
    if (2 * (used_ + 1) <= slots_.size()) return;
    std::vector<Slot> old(std::max(kFirstSlots, 2 * slots_.size()));
    old.swap(slots_);
    for (const Slot& s : old) {
        if (s.count == 0) continue;
        std::size_t i = s.hash & Mask();
        while (slots_[i].count != 0) i = (i + 1) & Mask();
        slots_[i] = s;
    }
}

void KeyTable::Erase(Slot* slot) {
    std::size_t hole = std::size_t(slot - slots_.data());
    for (std::size_t j = (hole + 1) & Mask(); slots_[j].count != 0; j = (j + 1) & Mask()) {
        const std::size_t home = slots_[j].hash & Mask();
        // Slot j may fill the hole when the hole lies on its probe path, home .. j.
        if (((j - home) & Mask()) >= ((j - hole) & Mask())) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{};
    --used_;
}

// The first position from `from` up to `end` (exclusive) holding `text`, or `end`.
std::int32_t KeyTable::NextHolder(const std::string& text, std::int32_t from,
                                  std::int32_t end) const {
    for (std::int32_t i = from; i < end; ++i)
        if (entries_[std::size_t(i)] == text) return i;
    return end;
}

void KeyTable::AddHolder(std::int32_t p) {
    const std::string& text = entries_[std::size_t(p)];
    const std::uint32_t hash = HashOf(text);
    if (Slot* s = FindSlot(text, hash)) {
        ++s->count;
        s->first = std::min(s->first, p);
        return;
    }
    Grow();
    std::size_t i = hash & Mask();
    while (slots_[i].count != 0) i = (i + 1) & Mask();
    slots_[i] = Slot{hash, p, 1};
    ++used_;
}

void KeyTable::DropHolder(std::int32_t p) {
    const std::string& text = entries_[std::size_t(p)];
    Slot* s = FindSlot(text, HashOf(text));
    if (--s->count == 0) {
        Erase(s);
    } else if (s->first == p) {
        s->first = NextHolder(text, p + 1, Size());
    }
}

// The key of `slot` left position `from` for `to`; the entries are already exchanged.
void KeyTable::Moved(Slot& slot, std::int32_t from, std::int32_t to) {
    if (slot.first != from) {
        slot.first = std::min(slot.first, to);
    } else if (slot.count == 1 || to < from) {
        slot.first = to;
    } else {
        // The lowest holder moved up: the next one above it comes first, if it is below `to`.
        slot.first = NextHolder(entries_[std::size_t(to)], from + 1, to);
    }
}

void KeyTable::Set(std::int32_t p, std::string text) {
    if (entries_[std::size_t(p)] == text) return;
    DropHolder(p);
    entries_[std::size_t(p)] = std::move(text);
    AddHolder(p);
}

void KeyTable::Swap(std::int32_t p, std::int32_t q) {
    std::string& a = entries_[std::size_t(p)];
    std::string& b = entries_[std::size_t(q)];
    if (p == q || a == b) return;
    Slot* slotA = FindSlot(a, HashOf(a));
    Slot* slotB = FindSlot(b, HashOf(b));
    a.swap(b);
    Moved(*slotA, p, q);
    Moved(*slotB, q, p);
}

// A run of exchanges with the neighbour, each of which keeps the index exact. The moved
// key's slot is found once: exchanges change slots' positions, never where slots are. The
// slots of the keys passed lie anywhere in a table that outgrows the caches, so their
// hashes are taken kAhead entries early and their slots fetched while the exchanges before
// them run; that halves the time a key passed costs in a large list.
void KeyTable::Move(std::int32_t from, std::int32_t to) {
    if (from == to) return;
    constexpr std::int32_t kAhead = 8;
    const std::int32_t step = to > from ? 1 : -1;
    const std::int32_t passed = (to - from) * step;
    std::uint32_t hashes[kAhead];
    // The hash of the entry d places from `from`, fetched ahead when it is one passed.
    const auto take = [&](std::int32_t d) {
        if (d > passed) return;
        const std::uint32_t h = HashOf(entries_[std::size_t(from + d * step)]);
        hashes[d % kAhead] = h;
        __builtin_prefetch(&slots_[h & Mask()]);
    };
    for (std::int32_t d = 1; d <= kAhead; ++d) take(d);
    const std::string& moved = entries_[std::size_t(from)];
    Slot* const movedSlot = FindSlot(moved, HashOf(moved));
    for (std::int32_t d = 1; d <= passed; ++d) {
        const std::int32_t p = from + (d - 1) * step;
        std::string& a = entries_[std::size_t(p)];
        std::string& b = entries_[std::size_t(p + step)];
        const std::uint32_t hash = hashes[d % kAhead];
        take(d + kAhead);
        if (SameText(a, b)) continue;  // equal texts: the exchange changes nothing
        Slot* const other = FindSlot(b, hash);
        a.swap(b);
        Moved(*movedSlot, p, p + step);
        Moved(*other, p + step, p);
    }
}

void KeyTable::Append(std::string text) {
    entries_.push_back(std::move(text));
    AddHolder(Size() - 1);
}

// Only the positions behind p change, each by one: a pass over the slots moves them all,
// where moving the entry to the end by exchanges would look up every key it passes.
void KeyTable::Remove(std::int32_t p) {
    DropHolder(p);  // a key also held behind p now starts at its next holder, moved below
    entries_.erase(entries_.begin() + p);
    for (Slot& s : slots_) s.first -= std::int32_t(s.count != 0 && s.first > p);
}

void KeyTable::Resize(std::int32_t n) {
    const std::int32_t old = Size();
    if (n < old) {
        // From the top down, so that a dropped holder is never the lowest of several.
        for (std::int32_t p = old - 1; p >= n; --p) DropHolder(p);
        entries_.resize(std::size_t(n));
        return;
    }
    if (n == old) return;
    entries_.resize(std::size_t(n));
    AddHolder(old);  // the empty text, counted once for every new entry
    if (n - old > 1) FindSlot(std::string(), HashOf(std::string()))->count += n - old - 1;
}

std::int32_t KeyTable::Find(const std::string& text, std::int32_t limit) const {
    const Slot* s = FindSlot(text, HashOf(text));
    return s && s->first < limit ? s->first : -1;
}

bool KeyTable::Contains(const std::string& text) const {
    return FindSlot(text, HashOf(text)) != nullptr;
}

bool KeyTable::HeldElsewhere(const std::string& text, std::int32_t p) const {
    const Slot* s = FindSlot(text, HashOf(text));
    return s && (s->count > 1 || s->first != p);
}

}  // namespace imagelist
