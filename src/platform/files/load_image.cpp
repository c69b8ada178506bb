// LoadImageA, as load_image.h promises it: a file or resource is decoded once, then made
// into a bitmap, an icon or a cursor; ChooseIconEntry picks the entry of an icon file.
#include "platform/files/load_image.h"

#include <corvane/platform/app.h>
#include "platform/imagefiles/bmp.h"
#include <corvane/platform/gdi.h>
#include "platform/imagefiles/ico.h"
#include "platform/host/native_path.h"
#include "platform/gdi/call_counter.h"
#include "platform/pixels/pixel_geometry.h"
#include "platform/files/read_fully.h"
#include "platform/pixels/pixel.h"
#include "platform/imagefiles/png_decode.h"
#include "platform/imagefiles/svg_decode.h"
#include <corvane/platform/icons.h>
#include <corvane/platform/last_error.h>
#include "platform/gdi/error_reason.h"
#include <corvane/platform/screen.h>
#include "platform/files/system_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace {

constexpr int kDefaultIconSide = 32;  // the system's icon and cursor metric
// No picture file of use here comes near this; a larger one is refused before reading.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(256) << 20;
// The read buffer kept between loads of files read whole (RLE, PNG, icons; an uncompressed
// BMP puts only its headers here): up to 32 MB. Fresh memory is written at about half the
// speed of memory already faulted in, so a large buffer given back after each load costs
// more than reading the file; what is kept is at most the size of the last bitmap such a
// file makes, held by the thread that loads.
constexpr std::size_t kKeptFileBuffer = std::size_t(32) << 20;

DWORD CodeOf(Failure kind) {
    return kind == Failure::OutOfMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA;
}

// A failed step of a load: the OS's code for the caller and our reason for people.
struct LoadError {
    LoadError(DWORD c, const char* why) : code(c), reason(Invalid(why)) {}
    explicit LoadError(const Error& e) : code(CodeOf(e.kind)), reason(e) {}
    DWORD code;
    Error reason;
};

HANDLE32 Fail(const LoadError& e) {
    SetLastErrorWithReason(e.code, e.reason);
    return 0;
}
HANDLE32 Fail(DWORD code, const char* why) { return Fail(LoadError(code, why)); }
HANDLE32 Fail(const Error& e) { return Fail(LoadError(e)); }

DWORD CodeOfErrno(int error) {
    switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_DATA;
    }
}

// Enough of a file's start for every header it may open with (14 + 124 bytes for a BMP).
constexpr std::size_t kHeadBytes = 256;

// Whether a file that starts so can be of the type asked: its signature and the header
// behind it are checked before the rest of it is read, so that a large file of another
// kind costs one small read.
Status CheckStart(std::span<const std::uint8_t> head, UINT type) {
    if (IsPng(head)) {
        const Result<DibSize> size = PeekPngSize(head);
        return size ? Status{} : Status{size.failure()};
    }
    if (LooksLikeSvg(head)) return {};
    if (type == IMAGE_BITMAP) {
        if (!LooksLikeBmp(head)) return Invalid("not a BMP, PNG or SVG file");
        if (head.size() < 14) return Truncated("truncated file header");
        const Result<DibSize> size = PeekDibSize(head.subspan(14), false);
        if (!size && size.kind() != Failure::Truncated) return size.failure();
        return {};
    }
    if (!LooksLikeIconFile(head)) return Invalid("not an icon, cursor, PNG or SVG file");
    return {};
}

// The rows of an uncompressed BMP file, read from it a band at a time: a band of about
// kBandBytes lands in the cache that the decoder then reads it from, and the file is
// never in memory whole, so a load's peak is its bitmap and one band.
class FileRows final : public DibRowSource {
public:
    static constexpr std::uint64_t kBandBytes = std::uint64_t(128) << 10;

    FileRows(int fd, std::uint64_t start, std::uint64_t bytes) : fd_(fd), start_(start), bytes_(bytes) {}
    std::uint64_t Bytes() const override { return bytes_; }

    // Bands are whole multiples of rows from the data's start, so that rows asked for in
    // either order read each band once.
    const std::uint8_t* Row(std::uint64_t index, std::uint64_t stride) override {
        if (index - first_ < count_) return band_.get() + (index - first_) * stride;
        const std::uint64_t perBand = std::max<std::uint64_t>(1, kBandBytes / stride);
        const std::uint64_t first = index / perBand * perBand, rows = bytes_ / stride;
        if (first >= rows) return nullptr;
        const std::uint64_t count = std::min(perBand, rows - first);
        const std::size_t size = std::size_t(count * stride);
        if (size > capacity_) {
            band_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            capacity_ = size;
        }
        count_ = 0;
        if (!ReadFullyAt(fd_, band_.get(), size, start_ + first * stride)) return nullptr;
        first_ = first;
        count_ = count;
        return band_.get() + (index - first) * stride;
    }

private:
    int fd_;
    std::uint64_t start_, bytes_;
    std::uint64_t first_ = 0, count_ = 0;  // the rows in the band
    std::unique_ptr<std::uint8_t[]> band_;
    std::size_t capacity_ = 0;
};

// Where the rows of a bitmap file are read from it as the decoder asks for them: an
// uncompressed BMP (RLE data is walked before the picture is made, and PNG is libpng's
// to read) whose rows start inside the file. Any other file is read whole.
std::optional<std::uint64_t> RowsStart(std::span<const std::uint8_t> head, UINT type, std::uint64_t size) {
    if (type != IMAGE_BITMAP || IsPng(head) || !LooksLikeBmp(head) || head.size() < 14) return std::nullopt;
    const Result<DibSize> dib = PeekDibSize(head.subspan(14), false);
    if (!dib || (dib->compression != BI_RGB && dib->compression != BI_BITFIELDS &&
                 dib->compression != BI_ALPHABITFIELDS))
        return std::nullopt;
    const std::uint64_t offBits = head[10] | head[11] << 8 | head[12] << 16 | std::uint64_t(head[13]) << 24;
    if (offBits < 14 || offBits > size) return std::nullopt;
    return offBits;
}

// A file's bytes in memory that is not cleared first: the read fills it. It is kept from
// load to load while it is small.
class FileBuffer {
public:
    std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
    // Keeps the bytes that were there, up to the new size.
    std::uint8_t* Resize(std::size_t size) {
        if (size > capacity_) {
            std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size]);
            AdviseLargePages(grown.get(), size);
            if (size_) std::memcpy(grown.get(), data_.get(), size_);
            data_ = std::move(grown);
            capacity_ = size;
        }
        size_ = size;
        return data_.get();
    }
    void ReleaseIfAbove(std::size_t kept) {
        if (capacity_ <= kept) return;
        data_.reset();
        capacity_ = size_ = 0;
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reads a file of the type asked whole, or up to its rows where `rows` may read those.
std::optional<LoadError> ReadFileChecked(int fd, UINT type, FileBuffer& out, std::optional<FileRows>& rows) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return LoadError{CodeOfErrno(errno), "cannot read the file"};
    if (!S_ISREG(st.st_mode)) return LoadError{ERROR_ACCESS_DENIED, "not a regular file"};
    if (std::uint64_t(st.st_size) > kMaxFileBytes) return LoadError{ERROR_FILE_TOO_LARGE, "file too large"};
    const std::size_t size = std::size_t(st.st_size);
    // A file no larger than a band is read whole at once: it peaks at no more than a band
    // would, and one read costs less than the three a header, a table and rows would take.
    const std::size_t head = size <= FileRows::kBandBytes ? size : std::min(size, kHeadBytes);
    if (!ReadFully(fd, out.Resize(head), head)) return LoadError{ERROR_INVALID_DATA, "cannot read the file"};
    if (Status s = CheckStart(out.bytes(), type); !s) return LoadError(s.failure());
    if (head == size) return std::nullopt;
    if (const std::optional<std::uint64_t> at = RowsStart(out.bytes(), type, size)) {
        const std::size_t start = std::size_t(*at);
        if (start > head && !ReadFully(fd, out.Resize(start) + head, start - head))
            return LoadError{ERROR_INVALID_DATA, "cannot read the file"};
        out.Resize(start);
        rows.emplace(fd, start, size - start);
        return std::nullopt;
    }
    if (!ReadFully(fd, out.Resize(size) + head, size - head))
        return LoadError{ERROR_INVALID_DATA, "cannot read the file"};
    return std::nullopt;
}

struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads a file of the type asked (see ReadFileChecked), which stays open for `rows`; on
// failure, says why.
std::optional<LoadError> ReadImageFile(const std::string& path, UINT type, OpenFile& file,
                                       FileBuffer& out, std::optional<FileRows>& rows) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer; only regular files
    // are read, and for them the flag changes nothing.
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return LoadError{CodeOfErrno(errno), "cannot open the file"};
    try {
        return ReadFileChecked(file.fd, type, out, rows);
    } catch (const std::bad_alloc&) {
        return LoadError{ERROR_NOT_ENOUGH_MEMORY, "out of memory"};
    }
}

// The colour-table flags, for pictures of 8 bits or fewer: LR_LOADMAP3DCOLORS makes the
// greys 128, 192 and 223 the current 3-D shadow, face and light colours, and
// LR_LOADTRANSPARENT makes the entry of the data's first pixel the window colour (that
// entry is not mapped to a 3-D colour as well). Deeper pictures have no table and are left
// as they are. Every pixel is a table colour, so mapping the pixels by colour maps the table.
void MapTableColours(DecodedImage& img, UINT flags) {
    const bool indexed = img.indices != nullptr;
    const std::size_t pixels = indexed ? std::size_t(img.width) * std::size_t(img.height) : img.bgra.size();
    const bool map3D = (flags & LR_LOADMAP3DCOLORS) != 0;
    const bool transparent = (flags & LR_LOADTRANSPARENT) != 0 && img.firstPixel < pixels;
    if (img.bitsPerPixel > 8 || (!map3D && !transparent)) return;
    const std::uint32_t from[3] = {0x808080, 0xC0C0C0, 0xDFDFDF};
    const std::uint32_t to[3] = {screen::SystemBgra(COLOR_3DSHADOW),
                                 screen::SystemBgra(COLOR_3DFACE),
                                 screen::SystemBgra(COLOR_3DLIGHT)};
    const std::uint32_t first = !transparent ? 0
                                : indexed    ? img.palette[img.indices[img.firstPixel]]
                                             : img.bgra[img.firstPixel] & 0xFFFFFF;
    const std::uint32_t window = screen::SystemBgra(COLOR_WINDOW);
    auto map = [&](std::uint32_t px) {
        const std::uint32_t rgb = px & 0xFFFFFF;
        if (transparent && rgb == first) return (px & 0xFF000000u) | window;
        if (map3D)
            for (int i = 0; i < 3; ++i)
                if (rgb == from[i]) return (px & 0xFF000000u) | to[i];
        return px;
    };
    for (std::uint32_t& entry : img.palette) entry = map(entry);
    if (indexed) return;  // the pixels are entries of the table
    std::uint32_t lastIn = 0, lastOut = map(0);
    for (std::uint32_t& px : img.bgra) {
        if (px != lastIn) lastOut = map(lastIn = px);
        px = lastOut;
    }
}

void ScaleIndicesTo(DecodedImage& img, int cx, int cy) {
    std::unique_ptr<std::uint8_t[]> indices = NewIndices(std::size_t(cx) * cy);
    pixel::ScaleNearest(img.width, img.height, cx, cy,
                        [&](std::size_t s, std::size_t t) { indices[t] = img.indices[s]; });
    img.indices = std::move(indices);
    img.width = cx;
    img.height = cy;
}

void ScaleTo(DecodedImage& img, int cx, int cy) {
    if ((cx == img.width && cy == img.height) || cx <= 0 || cy <= 0) return;
    if (img.indices) return ScaleIndicesTo(img, cx, cy);
    PixelWords bgra(std::size_t(cx) * cy);
    std::vector<std::uint8_t> mask(img.mask.empty() ? 0 : bgra.size());
    pixel::ScaleNearest(img.width, img.height, cx, cy, [&](std::size_t s, std::size_t t) {
        bgra[t] = img.bgra[s];
        if (!mask.empty()) mask[t] = img.mask[s];
    });
    img.bgra = std::move(bgra);
    img.mask = std::move(mask);
    img.width = cx;
    img.height = cy;
}

void ClearAlpha(DecodedImage& img) {
    for (std::uint32_t& px : img.bgra) px &= 0xFFFFFF;
}

// A picture with alpha whose fitting kept only clear pixels is drawn through its mask,
// where a colour under a clear mask pixel would be XORed onto the background: its
// transparent pixels are made black, so that they leave the background as the alpha did.
void ClearMaskedColours(DecodedImage& img) {
    for (std::size_t i = 0; i < img.bgra.size(); ++i)
        if (img.mask[i]) img.bgra[i] = 0;
}

// 16-bit bitmaps hold 5-5-5; a 5-6-5 (or other bit-field) picture would lose colours in
// one, so it is kept at 24 bits instead. A channel fits when it is a 5-bit level as the
// decoder widens levels (which is how every 5-5-5 file reads), so a 5-5-5 file keeps its
// 16 bits and its levels: a bitmap stores the level (the top 5 bits of the channel).
bool FitsRgb555(const DecodedImage& img) {
    std::array<bool, 256> level{};
    for (std::uint32_t v = 0; v < 32; ++v) level[pixel::WidenLevel(v, 31)] = true;
    for (std::uint32_t px : img.bgra)
        if (!level[(px >> 16) & 0xFF] || !level[(px >> 8) & 0xFF] || !level[px & 0xFF]) return false;
    return true;
}

// The depth a DIB section keeps: the file's, but 2 bits become 4 (which bitmaps hold),
// and 16 bits become 24 when 5-5-5 cannot hold the colours, or 32 when they carry alpha.
int DibSectionDepth(const DecodedImage& img) {
    if (img.bitsPerPixel == 2) return 4;
    if (img.bitsPerPixel != 16) return img.bitsPerPixel;
    if (img.hasAlpha) return 32;
    return FitsRgb555(img) ? 16 : 24;
}

// `alphaAt32`: the picture's alpha is its transparency (a PNG has no other), so any
// 32-bit bitmap keeps it; otherwise only a DIB section does.
HANDLE32 MakeBitmap(DecodedImage& img, int cx, int cy, UINT flags, bool alphaAt32) {
    if (!ImageSizeAllowed(cx ? cx : 1, cy ? cy : 1)) return Fail(ERROR_INVALID_PARAMETER, "size past the limits");
    MapTableColours(img, flags);
    ScaleTo(img, cx ? cx : img.width, cy ? cy : img.height);
    int depth = screen::BitsPerPixel();
    const std::uint32_t* palette = nullptr;
    int paletteSize = 0;
    bool quantised = false;
    if (flags & LR_MONOCHROME) {
        depth = 1;
    } else if (flags & LR_CREATEDIBSECTION) {
        depth = DibSectionDepth(img);
        if (depth <= 8) {
            // The pixels are the palette's colours with alpha 0, as the file's indices
            // named them: no colour needs looking up again.
            palette = img.palette.data();
            paletteSize = int(img.palette.size());
            quantised = true;
        }
    }
    if (img.indices) {  // a DIB section of the file's depth: its indices are its pixels
        const HBITMAP bitmap = CreateBitmapFromIndices(img.width, img.height, depth, std::move(img.indices),
                                                       palette, paletteSize);
        return bitmap ? bitmap : Fail(ERROR_NOT_ENOUGH_MEMORY, "cannot make the bitmap");
    }
    const bool keepAlpha = img.hasAlpha && depth == 32 && (alphaAt32 || (flags & LR_CREATEDIBSECTION));
    if (img.hasAlpha && !keepAlpha) ClearAlpha(img);
    // At 24 and 32 bits a bitmap stores bgra8888 as it is (alpha 0 at 24).
    if (depth >= 24) quantised = true;
    const HBITMAP bitmap = CreateBitmapFromPixels(img.width, img.height, depth, std::move(img.bgra),
                                                  palette, paletteSize, quantised);
    return bitmap ? bitmap : Fail(ERROR_NOT_ENOUGH_MEMORY, "cannot make the bitmap");
}

}  // namespace

namespace {

// Freeing may itself need memory (the handle table's free list); the object is gone even
// then, so a failure there changes nothing for the caller.
void FreeQuietly(HGDIOBJ object) noexcept {
    try {
        DeleteObject(object);
    } catch (const std::bad_alloc&) {
    }
}

HICON MakeIconOrThrow(DecodedImage& img, bool cursor, int hotX, int hotY, int cx, int cy,
                      UINT flags, ICONINFO& info) {
    if (flags & LR_DEFAULTSIZE) {
        if (cx == 0) cx = kDefaultIconSide;
        if (cy == 0) cy = kDefaultIconSide;
    }
    if (!ImageSizeAllowed(cx ? cx : 1, cy ? cy : 1)) return 0;
    MapTableColours(img, flags & LR_LOADMAP3DCOLORS);  // the window colour is for bitmaps
    const int fromW = img.width, fromH = img.height;
    ScaleTo(img, cx ? cx : img.width, cy ? cy : img.height);
    hotX = int(std::int64_t(hotX) * img.width / fromW);
    hotY = int(std::int64_t(hotY) * img.height / fromH);
    if (img.mask.empty()) img.mask.assign(img.bgra.size(), 0);
    if (!img.hasAlpha) ClearAlpha(img);  // alpha 0 everywhere: drawn through the mask
    else if (!pixel::AlphaLevelsOf(img.bgra.data(), img.bgra.size()).Any()) ClearMaskedColours(img);
    std::vector<std::uint32_t> maskPixels(img.mask.size());
    for (std::size_t i = 0; i < maskPixels.size(); ++i) maskPixels[i] = img.mask[i] ? 0xFFFFFF : 0;
    info.fIcon = cursor ? 0 : 1;
    info.xHotspot = DWORD(hotX);
    info.yHotspot = DWORD(hotY);
    info.hbmColor = CreateBitmapFromBgra(img.width, img.height, 32, img.bgra.data());
    info.hbmMask = CreateBitmapFromBgra(img.width, img.height, 1, maskPixels.data());
    // The sizes are known good here: a bitmap or icon not made is memory (or handles)
    // running out.
    const HICON icon = info.hbmColor && info.hbmMask ? CreateIconIndirect(&info) : 0;
    return icon ? icon : Fail(ERROR_NOT_ENOUGH_MEMORY, "cannot make the icon");
}

}  // namespace

HICON MakeIconFromImage(DecodedImage& img, bool cursor, int hotX, int hotY, int cx, int cy,
                        UINT flags) {
    const calls::OwnCalls ownCalls;
    ICONINFO info{};
    HICON icon = 0;
    bool outOfMemory = false;
    try {
        icon = MakeIconOrThrow(img, cursor, hotX, hotY, cx, cy, flags, info);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    // CreateIconIndirect, the last step, never throws: nothing is made when this throws.
    FreeQuietly(info.hbmColor);
    FreeQuietly(info.hbmMask);
    if (outOfMemory) SetLastErrorWithReason(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    return icon;
}

namespace {

// The entry for the size asked, decoded; an entry that fails to decode is left out and
// the choice made again among the rest, as for entries the directory reader left out.
Result<DecodedImage> DecodeBestEntry(IconDirectory& dir, int cx, int cy, IconEntry& chosen) {
    Error first;
    while (!dir.entries.empty()) {
        const std::size_t at = ChooseIconEntry(dir, cx, cy);
        Result<DecodedImage> img = DecodeIconEntry(dir.entries[at]);
        if (img || img.kind() == Failure::OutOfMemory) {
            chosen = dir.entries[at];
            return img;
        }
        if (!first.why[0]) first = img.failure();
        dir.entries.erase(dir.entries.begin() + std::ptrdiff_t(at));
    }
    return first;
}

HICON LoadIconFile(std::span<const std::uint8_t> bytes, bool cursor, int cx, int cy, UINT flags) {
    int wantX = cx, wantY = cy;
    if (flags & LR_DEFAULTSIZE) {
        if (!wantX) wantX = kDefaultIconSide;
        if (!wantY) wantY = kDefaultIconSide;
    }
    flags &= ~LR_DEFAULTSIZE;
    if (IsPng(bytes)) {  // a PNG file under an icon's name, as browsers show them
        Result<DecodedImage> img = DecodePng(bytes);
        if (!img) return Fail(img.failure());
        SetMaskFromAlpha(*img);
        return MakeIconFromImage(*img, cursor, img->width / 2, img->height / 2, wantX, wantY, flags);
    }
    if (LooksLikeSvg(bytes)) {  // drawn at the size asked, so that no pixel is scaled
        Result<DecodedImage> img = DecodeSvg(bytes, wantX, wantY);
        if (!img) return Fail(img.failure());
        SetMaskFromAlpha(*img);
        return MakeIconFromImage(*img, cursor, img->width / 2, img->height / 2, 0, 0, flags);
    }
    Result<IconDirectory> dir = ParseIconDirectory(bytes);
    if (!dir) return Fail(dir.failure());
    IconEntry entry;
    Result<DecodedImage> img = DecodeBestEntry(*dir, wantX, wantY, entry);
    if (!img) return Fail(img.failure());
    const int hotX = dir->cursor ? entry.hotX : img->width / 2;
    const int hotY = dir->cursor ? entry.hotY : img->height / 2;
    return MakeIconFromImage(*img, cursor, hotX, hotY, wantX, wantY, flags);
}

// A PNG as a bitmap: 32 bits with its alpha when it has alpha, otherwise as a 24-bit
// file, whose bitmaps store alpha 0.
Result<DecodedImage> DecodePngBitmap(std::span<const std::uint8_t> bytes) {
    Result<DecodedImage> img = DecodePng(bytes);
    if (img && !img->hasAlpha) {
        ClearAlpha(*img);
        img->bitsPerPixel = 24;
    }
    return img;
}

// `rows`: where a BMP file's rows are read from when `bytes` end where they start.
HANDLE32 LoadBytes(std::span<const std::uint8_t> bytes, UINT type, int cx, int cy, UINT flags,
                   bool bitmapResource, DibRowSource* rows = nullptr) {
    if (cx < 0 || cy < 0) return Fail(ERROR_INVALID_PARAMETER, "negative size");
    switch (type) {
    case IMAGE_BITMAP: {
        // A bitmap stores pixels without alpha with alpha 0: decode them so. A DIB section
        // of the file's depth stores a palette picture's indices as they are.
        const bool indices = (flags & LR_CREATEDIBSECTION) && !(flags & LR_MONOCHROME);
        if (!IsPng(bytes) && LooksLikeSvg(bytes)) {  // drawn at the size asked, its alpha kept
            Result<DecodedImage> img = DecodeSvg(bytes, cx, cy);
            if (!img) return Fail(img.failure());
            return MakeBitmap(*img, 0, 0, flags, true);
        }
        Result<DecodedImage> img = IsPng(bytes)       ? DecodePngBitmap(bytes)
                                   : bitmapResource ? DecodeBitmapResource(bytes, 0, indices)
                                                    : DecodeBmp(bytes, 0, indices, rows);
        if (!img) return Fail(img.failure());
        return MakeBitmap(*img, cx, cy, flags, IsPng(bytes));
    }
    case IMAGE_ICON:
    case IMAGE_CURSOR:
        return LoadIconFile(bytes, type == IMAGE_CURSOR, cx, cy, flags);
    default:
        return Fail(ERROR_INVALID_PARAMETER, "unknown image type");
    }
}

HANDLE32 LoadResource(HINSTANCE instance, UINT id, UINT type, int cx, int cy, UINT flags) {
    std::span<const std::uint8_t> bytes;
    switch (type) {
    case IMAGE_BITMAP:
        bytes = FindResourceBytes(instance, RT_BITMAP, id);
        break;
    case IMAGE_ICON:
        bytes = FindResourceBytes(instance, RT_GROUP_ICON, id);
        if (bytes.empty()) bytes = FindResourceBytes(instance, RT_ICON, id);
        break;
    case IMAGE_CURSOR:
        bytes = FindResourceBytes(instance, RT_GROUP_CURSOR, id);
        if (bytes.empty()) bytes = FindResourceBytes(instance, RT_CURSOR, id);
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER, "unknown image type");
    }
    if (bytes.empty()) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "no such resource");
    return LoadBytes(bytes, type, cx, cy, flags, true);
}

HANDLE32 LoadSystemImage(UINT id, UINT type, int cx, int cy, UINT flags) {
    DecodedImage img;
    int hotX = 0, hotY = 0;
    if (!DrawSystemImage(type, id, img, hotX, hotY))
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "no such system image");
    if (cx == 0 && cy == 0 && !(flags & LR_DEFAULTSIZE)) cx = cy = kDefaultIconSide;
    return MakeIconFromImage(img, type == IMAGE_CURSOR, hotX, hotY, cx, cy, flags);
}

HANDLE32 LoadFile(const char* name, UINT type, int cx, int cy, UINT flags) {
    if (IS_INTRESOURCE(name) || !*name) return Fail(ERROR_INVALID_PARAMETER, "no file name");
    // The buffer is kept between loads (up to kKeptFileBuffer): giving its memory back to
    // the system only to fault it in again costs more than the decoding.
    thread_local FileBuffer bytes;
    OpenFile file;
    std::optional<FileRows> rows;
    const std::optional<LoadError> failed = ReadImageFile(NativePath(name), type, file, bytes, rows);
    const HANDLE32 h = failed ? Fail(*failed)
                              : LoadBytes(bytes.bytes(), type, cx, cy, flags, false, rows ? &*rows : nullptr);
    bytes.ReleaseIfAbove(kKeptFileBuffer);
    return h;
}

// Every way in ends here: running out of memory anywhere in a load is a failed load
// with ERROR_NOT_ENOUGH_MEMORY, never an exception for the caller. Whatever the load
// had made is held by owners that free it on the way out.
template <class Load>
HANDLE32 Guarded(Load load) {
    SetLastError(ERROR_SUCCESS);
    try {
        return load();
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    }
}

}  // namespace

HANDLE32 LoadImageFromMemory(const std::uint8_t* data, std::size_t size, UINT type, int cx,
                             int cy, UINT flags) {
    const calls::OwnCalls ownCalls;
    if (!data && size) return Fail(ERROR_INVALID_PARAMETER, "no data");
    return Guarded([&] {
        return LoadBytes(std::span<const std::uint8_t>(data, size), type, cx, cy, flags, false);
    });
}

HANDLE32 LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags) {
    using namespace platform;
    PLATFORM_COUNT_CALL(LoadImageA);
    const calls::OwnCalls ownCalls;  // what it calls on the way is its own doing
    if (!name) return Fail(ERROR_INVALID_PARAMETER, "no name");
    return Guarded([&]() -> HANDLE32 {
        if (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR)
            return Fail(ERROR_INVALID_PARAMETER, "unknown image type");
        if (flags & LR_LOADFROMFILE) return LoadFile(name, type, cx, cy, flags);
        // Resources are found by number only.
        if (!IS_INTRESOURCE(name)) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "resources have numbers, not names");
        const UINT id = UINT(reinterpret_cast<std::uintptr_t>(name));
        if (cx < 0 || cy < 0) return Fail(ERROR_INVALID_PARAMETER, "negative size");
        if (instance == 0) return LoadSystemImage(id, type, cx, cy, flags);
        return LoadResource(instance, id, type, cx, cy, flags);
    });
}

}  // namespace platform
