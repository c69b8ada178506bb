/*
 * Reads test files and the BMP manifest, measures how far pixels lie from a reference, and builds
 * binary data in memory. The readers report no errors: a file that cannot be opened gives an empty
 * result, which the calling test has to notice. Bytes grows one buffer through chained calls, with
 * u32 built on u16 and u16 on u8, so byte order is settled in u16 and u32 alone.
 */
#include "tests/files/file_fixtures.h"

#include "platform/dib.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string BmpDataPath(const std::string& name) { return std::string(CRVN_BMP_DATA) + "/" + name; }

std::vector<ManifestRow> ReadManifest() {
    std::ifstream in(BmpDataPath("manifest.tsv"));
    std::vector<ManifestRow> rows;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestRow row;
        if (std::getline(fields, row.file, '\t') && std::getline(fields, row.reference, '\t'))
            rows.push_back(row);
    }
    return rows;
}

int ReferenceTolerance(const std::string& file) {
    return file.find("rgb16") != std::string::npos ? 1 : 0;
}

// Compares only the pixels that both buffers hold, so a difference in size does not show in the
// result and needs a check of its own.
int WorstChannelDifference(const std::vector<std::uint32_t>& bgra, const DecodedImage& want) {
    int worst = 0;
    const int shifts = want.hasAlpha ? 32 : 24;
    for (std::size_t i = 0; i < bgra.size() && i < want.bgra.size(); ++i)
        for (int s = 0; s < shifts; s += 8) {
            const int d = int((bgra[i] >> s) & 0xFF) - int((want.bgra[i] >> s) & 0xFF);
            worst = std::max(worst, std::abs(d));
        }
    return worst;
}

Bytes& Bytes::u8(std::uint8_t v) {
    data_.push_back(v);
    return *this;
}
// Low byte first: 0x1234 is appended as 34 12.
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
    // The fields add up to 4 + 4 + 4 + 2 + 2 + 6 x 4 = 40 bytes. A negative height keeps its two's
    // complement bits, so -2 is written as 0xFFFFFFFE.
    return b.u32(40).u32(std::uint32_t(width)).u32(std::uint32_t(height)).u16(1).u16(bitCount)
        .u32(compression).u32(0).u32(0).u32(0).u32(clrUsed).u32(0);
}

}  // namespace platform
