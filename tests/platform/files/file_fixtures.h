// Helpers shared by the image-file tests: reading files, and building small DIB and icon
// files byte by byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace platform {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// The shared BMP conformance set: its manifest's rows, paths in it, and the comparison of
// decoded pixels with a reference.
struct ManifestRow {
    std::string file;       // "good/..." or "bad/..."
    std::string reference;  // "ref/....png", or "-" for none
};
std::vector<ManifestRow> ReadManifest();
std::string BmpDataPath(const std::string& name);
struct DecodedImage;
// The largest difference of any channel; alpha only where the reference has alpha.
int WorstChannelDifference(std::span<const std::uint32_t> bgra, const DecodedImage& want);
// A decoder's words as a plain vector, to compare with expected pixels.
inline std::vector<std::uint32_t> Words(std::span<const std::uint32_t> bgra) { return {bgra.begin(), bgra.end()}; }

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

// A PNG of bgra8888 pixels in one of the forms files come in. Grey forms take the red
// channel; palette forms need at most 256 colours; forms without alpha drop it; 16-bit
// forms repeat each byte (v * 257), so that reading them back to 8 bits gives v.
// `filter` 0 to 4 gives every row that filter (none, sub, up, average, Paeth), -1 lets
// libpng choose; `idatBytes` cuts the image data into chunks of that size (0: libpng's).
enum class PngForm { Rgba8, Rgb8, Grey8, GreyAlpha8, Palette8, PaletteTrns, Rgba16, Grey16 };
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint32_t>& bgra,
                                    PngForm form, bool interlaced = false, int filter = -1,
                                    std::size_t idatBytes = 0);

// Chunks of a PNG's bytes: where the chunk of a type starts (its length field), the
// file with `count` copies of a chunk put in after IHDR, and a chunk's CRC made right
// after its bytes were changed.
std::size_t PngChunkAt(const std::vector<std::uint8_t>& png, const char* type);
std::vector<std::uint8_t> WithPngChunks(std::vector<std::uint8_t> png, const char* type,
                                        const std::vector<std::uint8_t>& data, int count = 1);
void FixPngCrc(std::vector<std::uint8_t>& png, std::size_t chunk);
// zTXt data of a keyword whose text inflates to `bytes` zero bytes.
std::vector<std::uint8_t> ZtxtOfZeros(const char* keyword, std::size_t bytes);

// A 40-byte BITMAPINFOHEADER.
Bytes& InfoHeader(Bytes& b, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                  std::uint32_t compression = 0, std::uint32_t clrUsed = 0);

}  // namespace platform
