// The key table of a keyed image list, with an index beside it: entry p is the key of the
// image at 0-based position p (the empty text: no key).
//
// Promises: every change goes through the members here, which keep the index in step, so
// Find, Contains and HeldElsewhere answer exactly as a scan of the entries in position
// order would - the first matching position wins, texts compare exactly - and in time
// independent of the table's length for a key held once. Entries may repeat (blank keys
// do); the table enforces no uniqueness itself. The index holds no copy of any text: it
// stores a hash, the key's first position and how many entries hold it, 12 bytes a slot
// at a load of at most one half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Our own names beside the list's live in namespace imagelist, so that a program with a
// KeyTable of its own can include the list.
namespace imagelist {

class KeyTable {
public:
    std::int32_t Size() const { return std::int32_t(entries_.size()); }
    const std::string& At(std::int32_t p) const { return entries_[std::size_t(p)]; }
    const std::vector<std::string>& Entries() const { return entries_; }

    void Set(std::int32_t p, std::string text);
    void Swap(std::int32_t p, std::int32_t q);
    // Entry `from` goes to position `to`; the entries between shift by one towards `from`.
    // Both must be positions of the table. Allocates nothing.
    void Move(std::int32_t from, std::int32_t to);
    // A new last entry holding `text`.
    void Append(std::string text);
    // Entry p leaves the table; the entries behind it move down one place. Allocates
    // nothing.
    void Remove(std::int32_t p);
    // Keeps the entries below n; new entries are empty.
    void Resize(std::int32_t n);

    // The first position below `limit` whose entry equals `text`, or -1.
    std::int32_t Find(const std::string& text, std::int32_t limit) const;
    bool Contains(const std::string& text) const;
    // Whether an entry other than p equals `text`.
    bool HeldElsewhere(const std::string& text, std::int32_t p) const;

    // The bytes the index takes beside the entries.
    std::size_t IndexBytes() const { return slots_.capacity() * sizeof(Slot); }
    // The index's hash of a text; public so that tests can find texts that share one.
    static std::uint32_t HashOf(const std::string& text);

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t first = 0;  // the lowest position holding the key
        std::int32_t count = 0;  // 0: an empty slot
    };

    std::size_t Mask() const { return slots_.size() - 1; }
    Slot* FindSlot(const std::string& text, std::uint32_t hash);
    const Slot* FindSlot(const std::string& text, std::uint32_t hash) const;
    void AddHolder(std::int32_t p);   // entry p now holds its text
    void DropHolder(std::int32_t p);  // entry p is about to stop holding its text
    void Moved(Slot& slot, std::int32_t from, std::int32_t to);
    std::int32_t NextHolder(const std::string& text, std::int32_t from, std::int32_t end) const;
    void Erase(Slot* slot);
    void Grow();

    std::vector<std::string> entries_;
    std::vector<Slot> slots_;  // a power of two long, or empty
    std::size_t used_ = 0;
};

// Lets the tests read a list's table; the library defines none.
struct KeyTableAccess;

}  // namespace imagelist
