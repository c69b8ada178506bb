// Helpers shared by the image-file tests: reading files, and building small DIB and icon
// files byte by byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// Appends little-endian values to a byte buffer.
class Bytes {
public:
    Bytes& u8(std::uint8_t v);
    Bytes& u16(std::uint16_t v);
    Bytes& u32(std::uint32_t v);
    Bytes& raw(std::initializer_list<std::uint8_t> bytes);
    Bytes& raw(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> take() const { return data_; }
    std::size_t size() const { return data_.size(); }

private:
    std::vector<std::uint8_t> data_;
};

// A 40-byte BITMAPINFOHEADER.
Bytes& InfoHeader(Bytes& b, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                  std::uint32_t compression = 0, std::uint32_t clrUsed = 0);

}  // namespace platform
