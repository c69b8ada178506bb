#include "tests/files/file_fixtures.h"

#include <fstream>
#include <iterator>

namespace platform {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes& Bytes::u8(std::uint8_t v) {
    data_.push_back(v);
    return *this;
}
Bytes& Bytes::u16(std::uint16_t v) { return u8(std::uint8_t(v)).u8(std::uint8_t(v >> 8)); }
Bytes& Bytes::u32(std::uint32_t v) { return u16(std::uint16_t(v)).u16(std::uint16_t(v >> 16)); }
Bytes& Bytes::raw(std::initializer_list<std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes);
    return *this;
}
Bytes& Bytes::raw(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes& InfoHeader(Bytes& b, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                  std::uint32_t compression, std::uint32_t clrUsed) {
    return b.u32(40).u32(std::uint32_t(width)).u32(std::uint32_t(height)).u16(1).u16(bitCount)
        .u32(compression).u32(0).u32(0).u32(0).u32(clrUsed).u32(0);
}

}  // namespace platform
