#include "platform/imagefiles/ico.h"

#include "platform/imagefiles/byte_writer.h"
#include "platform/imagefiles/png_decode.h"
#include <corvane/platform/wintypes.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

struct ICONDIR {
    WORD idReserved;
    WORD idType;
    WORD idCount;
};
static_assert(sizeof(ICONDIR) == 6);

// In a cursor file wPlanes and wBitCount hold the hot spot.
struct ICONDIRENTRY {
    BYTE bWidth;
    BYTE bHeight;
    BYTE bColorCount;
    BYTE bReserved;
    WORD wPlanes;
    WORD wBitCount;
    DWORD dwBytesInRes;
    DWORD dwImageOffset;
};
static_assert(sizeof(ICONDIRENTRY) == 16);

constexpr WORD kTypeIcon = 1;
constexpr WORD kTypeCursor = 2;

bool ReadDirEntry(ByteReader& r, ICONDIRENTRY& e) {
    return r.u8(e.bWidth) && r.u8(e.bHeight) && r.u8(e.bColorCount) && r.u8(e.bReserved) &&
           r.u16(e.wPlanes) && r.u16(e.wBitCount) && r.u32(e.dwBytesInRes) &&
           r.u32(e.dwImageOffset);
}

// A directory entry can say no more than 256 on a side (as 0): a picture larger than that
// is no icon any reader expects, and decoding it would cost far more than its bytes.
constexpr int kMaxEntrySide = 256;

Status MakeEntry(std::span<const std::uint8_t> file, const ICONDIRENTRY& d, bool cursor,
                 std::uint64_t dirEnd, IconEntry& e) {
    if (d.dwBytesInRes == 0 || d.dwImageOffset < dirEnd ||
        std::uint64_t(d.dwImageOffset) + d.dwBytesInRes > file.size())
        return Truncated("outside the file");
    e.data = file.subspan(d.dwImageOffset, d.dwBytesInRes);
    e.png = IsPng(e.data);
    const Result<DibSize> size = e.png ? PeekPngSize(e.data) : PeekDibSize(e.data, true);
    if (!size) return size.failure();
    if (size->width > kMaxEntrySide || size->height > kMaxEntrySide)
        return TooLarge("larger than 256 x 256");
    e.width = size->width;
    e.height = size->height;
    e.bitsPerPixel = size->bitsPerPixel;
    if (cursor) {
        e.hotX = d.wPlanes;
        e.hotY = d.wBitCount;
    }
    return {};
}

}  // namespace

bool LooksLikeIconFile(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 &&
           (bytes[2] == kTypeIcon || bytes[2] == kTypeCursor) && bytes[3] == 0;
}

Result<IconDirectory> ParseIconDirectory(std::span<const std::uint8_t> file) {
    ByteReader r(file);
    ICONDIR dir{};
    if (!r.u16(dir.idReserved) || !r.u16(dir.idType) || !r.u16(dir.idCount))
        return Truncated("truncated icon directory");
    if (dir.idReserved != 0 || (dir.idType != kTypeIcon && dir.idType != kTypeCursor))
        return Invalid("not an icon or cursor file");
    if (dir.idCount == 0) return Invalid("icon file without entries");
    const std::uint64_t dirEnd = sizeof(ICONDIR) + std::uint64_t(dir.idCount) * sizeof(ICONDIRENTRY);
    if (dirEnd > file.size()) return Truncated("truncated icon directory");

    // Entries that cannot be used are left out, so that one damaged picture does not take
    // the file's good ones with it; a file without a usable entry fails with the first
    // entry's reason.
    IconDirectory out;
    out.cursor = dir.idType == kTypeCursor;
    out.entries.reserve(dir.idCount);
    Error firstBroken;
    // A picture that starts behind its own directory record but inside the directory
    // the count declares: the count is larger than what the file holds, which has room for
    // the records in front of the first such picture.
    std::uint64_t firstInside = dirEnd;
    for (unsigned i = 0; i < dir.idCount; ++i) {
        ICONDIRENTRY d{};
        if (!ReadDirEntry(r, d)) return Truncated("truncated icon directory");
        IconEntry e;
        e.number = i + 1;
        if (d.dwImageOffset >= r.position() && d.dwImageOffset < dirEnd)
            firstInside = std::min<std::uint64_t>(firstInside, d.dwImageOffset);
        Status s = MakeEntry(file, d, out.cursor, dirEnd, e);
        if (s) out.entries.push_back(e);
        else if (!firstBroken.why[0]) firstBroken = s.failure().InEntry(e.number);
    }
    if (out.entries.empty() && firstInside < dirEnd) {
        Error e = Invalid("icon directory lists more entries than the file holds:", dir.idCount);
        e.also = "listed, room for";
        e.alsoValue = std::int64_t((firstInside - sizeof(ICONDIR)) / sizeof(ICONDIRENTRY));
        return e;
    }
    if (out.entries.empty()) return firstBroken;
    return out;
}

std::size_t ChooseIconEntry(const IconDirectory& dir, int cx, int cy) {
    const auto& es = dir.entries;
    std::size_t best = 0;
    if (cx == 0 && cy == 0) {
        for (std::size_t i = 1; i < es.size(); ++i)
            if (es[i].width == es[0].width && es[i].height == es[0].height &&
                es[i].bitsPerPixel > es[best].bitsPerPixel)
                best = i;
        return best;
    }
    auto distance = [&](const IconEntry& e) {
        return (cx ? std::abs(std::int64_t(e.width) - cx) : 0) +
               (cy ? std::abs(std::int64_t(e.height) - cy) : 0);
    };
    for (std::size_t i = 1; i < es.size(); ++i) {
        const IconEntry& a = es[i];
        const IconEntry& b = es[best];
        if (distance(a) != distance(b)) {
            if (distance(a) < distance(b)) best = i;
        } else if (a.bitsPerPixel != b.bitsPerPixel) {
            if (a.bitsPerPixel > b.bitsPerPixel) best = i;
        } else if (std::int64_t(a.width) * a.height > std::int64_t(b.width) * b.height) {
            best = i;
        }
    }
    return best;
}

namespace {

Result<DecodedImage> DecodeEntryData(const IconEntry& entry) {
    if (entry.png) {
        Result<DecodedImage> img = DecodePng(entry.data);
        if (img) SetMaskFromAlpha(*img);
        return img;
    }
    DibOptions options;
    options.iconEntry = true;
    Result<DecodedImage> img = DecodeDib(entry.data, options);
    if (img) DropEmptyAlpha(*img);
    return img;
}

}  // namespace

Result<DecodedImage> DecodeIconEntry(const IconEntry& entry) {
    Result<DecodedImage> img = DecodeEntryData(entry);
    if (img || img.kind() == Failure::OutOfMemory) return img;
    return img.failure().InEntry(entry.number);
}

std::vector<std::uint8_t> EncodeIconFile(bool cursor, std::span<const IconImage> images) {
    std::vector<std::vector<std::uint8_t>> dibs;
    for (const IconImage& im : images)
        dibs.push_back(EncodeDib(im.width, im.height, im.bgra, 32, {}, im.mask));
    std::vector<std::uint8_t> out;
    PutU16(out, 0);
    PutU16(out, cursor ? kTypeCursor : kTypeIcon);
    PutU16(out, std::uint16_t(images.size()));
    std::uint32_t offset = std::uint32_t(sizeof(ICONDIR) + images.size() * sizeof(ICONDIRENTRY));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const IconImage& im = images[i];
        // 256 and more are written as 0; readers take the real size from the entry.
        out.push_back(im.width >= 256 ? 0 : std::uint8_t(im.width));
        out.push_back(im.height >= 256 ? 0 : std::uint8_t(im.height));
        out.push_back(0);  // bColorCount: no palette
        out.push_back(0);
        PutU16(out, std::uint16_t(cursor ? im.hotX : 1));
        PutU16(out, std::uint16_t(cursor ? im.hotY : 32));
        PutU32(out, std::uint32_t(dibs[i].size()));
        PutU32(out, offset);
        offset += std::uint32_t(dibs[i].size());
    }
    for (const auto& d : dibs) out.insert(out.end(), d.begin(), d.end());
    return out;
}

}  // namespace platform
