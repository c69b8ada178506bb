// A picture's bgra8888 words, stored so that growing the store leaves the new words
// unwritten: a decoder or a bitmap that writes every word then writes each once, instead of
// the memory being cleared first and written again. Where words must start at a value,
// give it (resize(n, 0), assign(n, v)); resize(n) and a count alone leave them unset.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace platform {

template <class T>
struct UnclearedAllocator : std::allocator<T> {
    using value_type = T;
    UnclearedAllocator() = default;
    template <class U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;  // default-initialised: no value for a word
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using PixelWords = std::vector<std::uint32_t, UnclearedAllocator<std::uint32_t>>;

}  // namespace platform
