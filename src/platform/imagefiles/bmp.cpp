/*
 * Puts the 14-byte BMP file header on and takes it off, leaving the bitmap behind it to DecodeDib
 * and EncodeDib. Decoding checks the header, turns its pixel offset into one counted from the end
 * of that header, and hands on the remaining bytes. Resource bytes may come with or without the
 * file header, which their first two bytes decide. Encoding makes the bitmap first, since both the
 * file size and the pixel offset depend on it.
 */
#include "platform/imagefiles/bmp.h"

#include <corvane/platform/wintypes.h>

#include <algorithm>

namespace platform {

namespace {

#pragma pack(push, 2)
// Packed to 2 bytes: with natural alignment bfSize would move from offset 2 to 4 and the size
// would grow to 16.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

constexpr WORD kBmpMagic = 0x4D42;  // "BM"

}  // namespace

bool LooksLikeBmp(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

Result<DecodedImage> DecodeBmp(std::span<const std::uint8_t> file, std::uint8_t opaqueAlpha,
                               bool keepIndices, DibRowSource* rows) {
    ByteReader r(file);
    // The packed fields cannot be bound to references: read into locals first.
    WORD type = 0, reserved1 = 0, reserved2 = 0;
    DWORD size = 0, offBits = 0;
    // The reads run in file order and stop at the first that fails.
    if (!r.u16(type) || !r.u32(size) || !r.u16(reserved1) || !r.u16(reserved2) || !r.u32(offBits))
        return Truncated("truncated file header");
    const BITMAPFILEHEADER fh{type, size, reserved1, reserved2, offBits};
    if (fh.bfType != kBmpMagic) return Invalid("not a BMP file");
    // Also keeps bitsOffset below from going negative. An offset of 54 becomes 40, just past a
    // 40-byte info header.
    if (fh.bfOffBits < sizeof(BITMAPFILEHEADER))
        return Invalid("pixel data offset inside the file header");
    DibOptions options;
    options.opaqueAlpha = opaqueAlpha;
    options.keepIndices = keepIndices;
    options.rows = rows;
    options.bitsOffset = std::int64_t(fh.bfOffBits) - std::int64_t(sizeof(BITMAPFILEHEADER));
    return DecodeDib(file.subspan(sizeof(BITMAPFILEHEADER)), options);
}

Result<DecodedImage> DecodeBitmapResource(std::span<const std::uint8_t> bytes,
                                          std::uint8_t opaqueAlpha, bool keepIndices) {
    // A bare bitmap starts with its header's size, such as 40, so it does not begin with "BM".
    if (LooksLikeBmp(bytes)) return DecodeBmp(bytes, opaqueAlpha, keepIndices);
    DibOptions options;
    options.opaqueAlpha = opaqueAlpha;
    options.keepIndices = keepIndices;
    return DecodeDib(bytes, options);
}

std::vector<std::uint8_t> EncodeBmp(int width, int height, const std::uint32_t* bgra,
                                    int bitsPerPixel, std::span<const std::uint32_t> palette) {
    const std::vector<std::uint8_t> dib =
        EncodeDib(width, height, bgra, bitsPerPixel, palette, nullptr);
    // The header's colour count, stored low byte first. With 256 colours the pixels start at 14 +
    // 40 + 1024 = 1078; with 0, at 54.
    const std::size_t colours = (dib[32] | dib[33] << 8 | dib[34] << 16 | std::size_t(dib[35]) << 24);
    const std::uint32_t offBits = std::uint32_t(14 + 40 + colours * 4);
    const std::uint32_t fileSize = std::uint32_t(14 + dib.size());
    std::vector<std::uint8_t> out(fileSize);
    out[0] = 'B';
    out[1] = 'M';
    // Written low byte first whatever the machine's byte order; the reserved bytes 6 to 9 stay
    // zero from the vector's construction.
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = std::uint8_t(fileSize >> (8 * i));
        out[10 + i] = std::uint8_t(offBits >> (8 * i));
    }
    std::copy(dib.begin(), dib.end(), out.begin() + 14);
    return out;
}

}  // namespace platform
