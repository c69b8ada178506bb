// Any bytes as a list file: the chunk search, its text, the strip. A file that reads must
// write again and read back the same (a masked image's transparent pixels in any colour),
// and its images go into a list of its cell size, which leaves no handle behind. Chunk
// checksums are made right before the read, or nearly every mutation would stop at the
// first one; the unchanged bytes are read too, so that the check of the checksums itself
// is covered.
#include "imagelist/list_file.h"
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/image_list.h>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace platform;

namespace {

// Every pixel the same, but that a transparent pixel of a masked image (or of the one cell
// of a file without images) may come back in another colour: the writer's colour key's.
bool SameStrip(const listfile::ListFile& a, const listfile::ListFile& b) {
    if (a.strip.size() != b.strip.size()) return false;
    const std::size_t cx = std::size_t(a.cellWidth), width = std::size_t(a.StripWidth());
    for (std::size_t i = 0; i < a.strip.size(); ++i) {
        const std::size_t image = i % width / cx;
        const bool masked = image >= a.images.size() || !a.images[image].alpha;
        if (a.strip[i] != b.strip[i] && !(masked && (a.strip[i] | b.strip[i]) >> 24 == 0)) return false;
    }
    return true;
}

bool SameFile(const listfile::ListFile& a, const listfile::ListFile& b) {
    if (a.cellWidth != b.cellWidth || a.cellHeight != b.cellHeight || a.depth != b.depth ||
        a.images.size() != b.images.size() || !SameStrip(a, b))
        return false;
    for (std::size_t i = 0; i < a.images.size(); ++i)
        if (a.images[i].key != b.images[i].key || a.images[i].alpha != b.images[i].alpha) return false;
    return true;
}

std::uint32_t BigEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Every whole chunk after the signature gets the CRC of its type and data.
std::vector<std::uint8_t> WithRightCrcs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint64_t length = BigEndian(&bytes[at]);
        if (length > bytes.size() - at - 12) break;
        std::uint8_t* crc = &bytes[at + 8 + length];
        const std::uint32_t sum = std::uint32_t(crc32(0, &bytes[at + 4], uInt(length + 4)));
        for (int i = 0; i < 4; ++i) crc[i] = std::uint8_t(sum >> (24 - 8 * i));
        at += 12 + length;
    }
    return bytes;
}

void ReadAndAdd(std::span<const std::uint8_t> bytes) {
    platform::Result<listfile::ListFile> file = listfile::DecodeListFile(bytes);
    if (!file) return;
    const platform::Result<std::vector<std::uint8_t>> again = listfile::EncodeListFile(*file);
    if (!again) return;  // out of memory only
    const platform::Result<listfile::ListFile> back = listfile::DecodeListFile(*again);
    if (!back || !SameFile(*file, *back)) __builtin_trap();  // what was read does not write back
    const HIMAGELIST list = ImageList_Create(file->cellWidth, file->cellHeight, ILC_COLOR32 | ILC_MASK, 0, 4);
    if (list) {
        (void)listfile::AppendImages(list, *file);
        ImageList_Destroy(list);
    }
    if (platform::LiveObjectsTotal() != 0) __builtin_trap();  // an add leaked a handle
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadAndAdd(std::span<const std::uint8_t>(data, size));
    const std::vector<std::uint8_t> fixed = WithRightCrcs(data, size);
    ReadAndAdd(fixed);
    return 0;
}
