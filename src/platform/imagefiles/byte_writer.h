// Little-endian fields appended to a byte vector: the writing side of byte_reader.h, for
// the file writers.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include <cstdint>
#include <vector>

namespace platform {

inline void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, std::uint16_t(v));
    PutU16(out, std::uint16_t(v >> 16));
}

}  // namespace platform
