// Reading a known number of bytes from a file descriptor, through short reads and
// interruptions: false when the file ends first or a read fails.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include <cstddef>
#include <cstdint>

namespace platform {

// From the file's current position, which moves past what was read.
bool ReadFully(int fd, std::uint8_t* out, std::size_t size);
// From offset `at`; the file's position stays.
bool ReadFullyAt(int fd, std::uint8_t* out, std::size_t size, std::uint64_t at);

}  // namespace platform
