// Test support: this program's global operator new and new[] (all their plain and
// nothrow forms) go through a counting allocator that a test can arm to refuse the nth
// allocation from now, or every allocation of at least some size, as a machine out of
// memory would. It also counts the allocations alive and the peak of their bytes.
// Linking alloc_limit.cpp into a test program replaces the allocator for all of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace alloc_limit {

// While an Armed lives, allocations are counted and refused as it says; it disarms when
// it goes. One at a time.
class Armed {
public:
    struct FailNth {
        std::uint64_t n;  // 1 = the next allocation
    };
    struct FailFrom {
        std::size_t bytes;
    };
    explicit Armed(FailNth f);
    explicit Armed(FailFrom f);
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

    std::uint64_t Allocations() const;  // asked for since arming, the refused included
    bool Refused() const;               // whether one was refused
};

// Allocations made through operator new and not yet freed, whether armed or not.
std::uint64_t LiveAllocations();
// Bytes alive now, and the most alive at once since the last ResetPeak.
std::size_t LiveBytes();
std::size_t PeakBytes();
void ResetPeak();

}  // namespace alloc_limit
