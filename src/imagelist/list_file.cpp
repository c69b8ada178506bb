#include "imagelist/list_file.h"

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/bitmap_memory.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/last_error.h>
#include "platform/gdi/error_reason.h"
#include "platform/host/native_path.h"
#include "platform/imagefiles/png_decode.h"
#include "platform/imagefiles/png_encode.h"
#include "platform/imagefiles/png_text.h"
#include <corvane/platform/runtime_error.h>
#include "platform/pixels/size_limits.h"
#include "platform/files/whole_file.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

using namespace platform;

namespace imagelist::listfile {
namespace {

using platform::Error;
using platform::Invalid;
using platform::Result;
using platform::Status;

constexpr int kMaxCellSide = 32767;           // as image lists take them
constexpr std::int64_t kMaxCellPixels = 1 << 24;
constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kRgb = 0x00FFFFFFu;

// ---- keys as quoted texts ---------------------------------------------------------------

// The length of the well-formed UTF-8 sequence at s[i], or 0 when the byte there starts
// none (overlong forms, surrogates and values past U+10FFFF are not well formed).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return i + k < s.size() ? std::uint8_t(s[i + k]) : 0; };
    const std::uint8_t b = at(0);
    const auto cont = [&](std::size_t k, std::uint8_t lo = 0x80, std::uint8_t hi = 0xBF) {
        return at(k) >= lo && at(k) <= hi;
    };
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const bool second = b == 0xE0 ? cont(1, 0xA0) : b == 0xED ? cont(1, 0x80, 0x9F) : cont(1);
        return second && cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const bool second = b == 0xF0 ? cont(1, 0x90) : b == 0xF4 ? cont(1, 0x80, 0x8F) : cont(1);
        return second && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

bool IsControl(std::uint8_t c) { return c < 0x20 || c == 0x7F; }

void AppendHexEscape(std::string& out, std::uint8_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// A key between quotes, in UTF-8 whatever its bytes: quotes, backslashes and control
// characters are escaped, and so is each byte that is no part of well-formed UTF-8.
void AppendQuoted(std::string& out, std::string_view key) {
    out += '"';
    for (std::size_t i = 0; i < key.size();) {
        const auto c = std::uint8_t(key[i]);
        const std::size_t n = Utf8Length(key, i);
        if (c == '"' || c == '\\') out += {'\\', char(c)};
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (n == 0 || IsControl(c)) AppendHexEscape(out, c);
        else out.append(key.substr(i, n));
        i += n == 0 ? 1 : n;
    }
    out += '"';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One escape after a backslash at s[i]; its length, or 0 when it is none of the format's.
std::size_t Unescape(std::string_view s, std::size_t i, std::string& out) {
    if (i + 1 >= s.size()) return 0;
    switch (s[i + 1]) {
    case '"': out += '"'; return 2;
    case '\\': out += '\\'; return 2;
    case 'n': out += '\n'; return 2;
    case 'r': out += '\r'; return 2;
    case 't': out += '\t'; return 2;
    case 'x': {
        const int hi = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
        const int lo = i + 3 < s.size() ? HexDigit(s[i + 3]) : -1;
        if (hi < 0 || lo < 0) return 0;
        out += char(hi << 4 | lo);
        return 4;
    }
    default: return 0;
    }
}

// A whole quoted key, quotes included, as AppendQuoted writes it.
Status ParseQuoted(std::string_view s, std::string& key) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return Invalid("list file key not quoted");
    const std::string_view inner = s.substr(1, s.size() - 2);
    for (std::size_t i = 0; i < inner.size();) {
        const auto c = std::uint8_t(inner[i]);
        std::size_t n = 0;
        if (c == '\\') n = Unescape(inner, i, key);
        else if (c != '"' && !IsControl(c) && (n = Utf8Length(inner, i)) != 0) key.append(inner.substr(i, n));
        if (n == 0) return Invalid("bad character in a list file key");
        i += n;
    }
    return {};
}

// ---- the chunk's text --------------------------------------------------------------------

std::string ChunkText(const ListFile& file) {
    std::string text = "version " + std::to_string(kVersion) + "\n";
    text += "cell " + std::to_string(file.cellWidth) + " " + std::to_string(file.cellHeight) + "\n";
    text += "depth " + std::to_string(file.depth) + "\n";
    text += "images " + std::to_string(file.images.size()) + "\n";
    for (const Image& image : file.images) {
        text += image.alpha ? "alpha " : "mask ";
        AppendQuoted(text, image.key);
        text += '\n';
    }
    return text;
}

// The lines of a text, each ended by a line feed.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    bool Next(std::string_view& line) {
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos) return false;
        line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return true;
    }
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// "<name> <number>..." with plain decimal numbers between min and max.
template <std::size_t N>
Status ParseNumbers(Lines& lines, std::string_view name, std::int64_t min, std::int64_t max,
                    std::int64_t (&out)[N]) {
    std::string_view line;
    if (!lines.Next(line)) return platform::Truncated("list file header cut short");
    if (!line.starts_with(name) || line.size() == name.size() || line[name.size()] != ' ')
        return Invalid("list file header out of order");
    line.remove_prefix(name.size());
    for (std::int64_t& value : out) {
        if (line.size() < 2 || line[0] != ' ' || line[1] < '0' || line[1] > '9') return Invalid("bad list file number");
        if (line[1] == '0' && line.size() > 2 && line[2] >= '0' && line[2] <= '9')
            return Invalid("list file number with a leading zero");
        const auto [end, ec] = std::from_chars(line.data() + 1, line.data() + line.size(), value);
        if (ec != std::errc() || value < min || value > max) return Invalid("list file number out of range");
        line.remove_prefix(std::size_t(end - line.data()));
    }
    if (!line.empty()) return Invalid("bad list file header line");
    return {};
}

Status ParseImage(std::string_view line, Image& image) {
    std::string_view rest;
    if (line.starts_with("alpha ")) {
        image.alpha = true;
        rest = line.substr(6);
    } else if (line.starts_with("mask ")) {
        rest = line.substr(5);
    } else {
        return Invalid("bad list file image line");
    }
    return ParseQuoted(rest, image.key);
}

bool IsListDepth(std::int64_t depth) {
    return depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

Status ParseHeader(Lines& lines, ListFile& file, std::int64_t& count) {
    std::int64_t version[1], cell[2], depth[1], images[1];
    if (Status s = ParseNumbers(lines, "version", 1, 1 << 30, version); !s) return s;
    if (version[0] != kVersion) return platform::Unsupported("list file of a newer version");
    if (Status s = ParseNumbers(lines, "cell", 1, kMaxCellSide, cell); !s) return s;
    if (cell[0] * cell[1] > kMaxCellPixels) return platform::TooLarge("list file cells too large");
    if (Status s = ParseNumbers(lines, "depth", 1, 32, depth); !s) return s;
    if (!IsListDepth(depth[0])) return Invalid("list file depth not 4, 8, 16, 24 or 32");
    // The count is bounded by what a list holds and by the pixels of the strip before
    // anything is kept for it.
    const std::int64_t most = std::min<std::int64_t>(platform::kMaxImagePixels / (cell[0] * cell[1]),
                                                     cCRVNImageList::kMaxImages);
    if (Status s = ParseNumbers(lines, "images", 0, std::numeric_limits<std::int64_t>::max(), images); !s)
        return s;
    if (images[0] > most) return platform::TooLarge("list file of more images than a list holds for its cells");
    file.cellWidth = int(cell[0]);
    file.cellHeight = int(cell[1]);
    file.depth = int(depth[0]);
    count = images[0];
    return {};
}

Status ParseChunkText(std::string_view text, ListFile& file) {
    Lines lines(text);
    std::int64_t count = 0;
    if (Status s = ParseHeader(lines, file, count); !s) return s;
    std::string_view line;
    for (std::int64_t i = 0; i < count; ++i) {
        if (!lines.Next(line)) return platform::Truncated("list file has fewer keys than images");
        Image image;
        if (Status s = ParseImage(line, image); !s) return s;
        file.images.push_back(std::move(image));
    }
    if (!lines.AtEnd()) return Invalid("list file has more lines than images");
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> EncodeListFile(const ListFile& file, std::uint64_t maxBytes) {
    static_assert(kMaxFileBytes == 268435456, "the reason says the limit");
    if (file.strip.size() != std::size_t(file.StripWidth()) * std::size_t(file.cellHeight))
        return Invalid("list file strip of the wrong size");
    try {
        platform::PngText text{kKeyword, ChunkText(file)};
        // Compressed when a reader will inflate it, which it does up to a bound set by the
        // picture; a longer text (long keys of tiny cells) is stored as it stands.
        text.compressed = text.text.size() <= platform::MaxInflatedPngText(file.StripWidth(), file.cellHeight);
        // Measured on strips of theme icons: with images of soft alpha no filter deflates
        // 1 to 8 % smaller than the smallest-sum choice; with masked images only, that
        // choice is 2 to 14 % smaller than none. Masked images only need no alpha channel:
        // RGB with a colour key is 5 to 10 % smaller than RGBA and deflates in less time;
        // the key's colour under a mask never shows (a list draws through the mask, and
        // its icons are black there). A strip of few colours (a list of 4 or 8 bits) is a
        // palette, which keeps every pixel.
        const bool masksOnly =
            std::none_of(file.images.begin(), file.images.end(), [](const Image& image) { return image.alpha; });
        platform::PngEncodeOptions options;
        options.adaptiveFilters = masksOnly;
        options.palette = true;
        options.colourKey = masksOnly;
        Result<std::vector<std::uint8_t>> png = platform::EncodePng(file.StripWidth(), file.cellHeight, file.strip.data(),
                                                                    std::span<const platform::PngText>(&text, 1), options);
        if (png && png->size() > maxBytes)
            return Error{platform::Failure::TooLarge, true, 0,
                         "list file larger than a reader takes (at most 268435456 bytes):", std::int64_t(png->size())};
        return png;
    } catch (const std::bad_alloc&) {
        return platform::OutOfMemory();
    }
}

namespace {

// The chunk's text read, and the picture's size held against it, before its rows are.
Status TakeChunkText(std::string_view text, std::int64_t width, std::int64_t height, ListFile& file) {
    file = ListFile{};  // a file read again (the reader's slow path) starts afresh
    if (Status s = ParseChunkText(text, file); !s) return s;
    if (height != file.cellHeight) return Invalid("list file strip not as high as its cells");
    if (width != file.StripWidth()) {
        return width % file.cellWidth ? Invalid("list file strip not a whole number of cells")
                                      : Invalid("list file strip does not hold its images");
    }
    return {};
}

}  // namespace

Result<ListFile> DecodeListFile(std::span<const std::uint8_t> bytes) {
    ListFile file;
    const platform::PngTextRequest request{kKeyword, [&](std::string& text, std::int64_t w, std::int64_t h) {
                                               return TakeChunkText(text, w, h, file);
                                           }};
    Result<platform::DecodedImage> picture = platform::DecodePng(bytes, platform::kMaxImagePixels, &request);
    if (!picture) return picture.failure();
    file.strip = std::move(picture->bgra);
    return file;
}

// ---- images in and out of a list ----------------------------------------------------------

namespace {

// Frees a handle on every way out.
template <BOOL (*Free)(HANDLE32)>
struct Owned {
    HANDLE32 h = 0;
    ~Owned() {
        if (h) Free(h);
    }
};
using OwnedBitmap = Owned<DeleteObject>;

// A mask image's cells go in without alpha and with a mask bitmap, white where the file's
// alpha is 0; an image with alpha keeps it, and the list takes its mask from it.
bool MakeBitmaps(ListFile& file, OwnedBitmap& colour, OwnedBitmap& mask) {
    const int width = file.StripWidth(), height = file.cellHeight;
    const std::size_t cx = std::size_t(file.cellWidth);
    platform::PixelWords maskPixels(file.strip.size());
    std::uint32_t* px = file.strip.data();
    std::uint32_t* m = maskPixels.data();
    for (int y = 0; y < height; ++y) {
        for (const Image& image : file.images) {
            const std::uint32_t keep = image.alpha ? 0xFFFFFFFFu : kRgb;
            for (std::size_t x = 0; x < cx; ++x, ++px, ++m) {
                *m = (*px & kOpaque) ? 0 : kRgb;
                *px &= keep;
            }
        }
    }
    mask.h = platform::CreateBitmapFromPixels(width, height, 1, std::move(maskPixels), nullptr, 0, true);
    colour.h = platform::CreateBitmapFromPixels(width, height, 32, std::move(file.strip), nullptr, 0, true);
    return colour.h && mask.h;
}

}  // namespace

int AppendImages(HIMAGELIST list, ListFile& file) {
    const int before = ImageList_GetImageCount(list);
    if (file.images.empty() || before < 0) return -1;
    int first = -1;
    try {
        OwnedBitmap colour, mask;
        if (MakeBitmaps(file, colour, mask)) first = ImageList_Add(list, colour.h, mask.h);
    } catch (const std::bad_alloc&) {
    }
    // A list that ran out of memory part of the way gives back the images it took.
    const int added = ImageList_GetImageCount(list) - before;
    if (first >= 0 && std::size_t(added) == file.images.size()) return first;
    for (int i = added; i > 0; --i) ImageList_Remove(list, before + i - 1);
    return -1;
}

namespace {

// Image p's colour and mask from the icon the list gives of it.
bool ReadImage(HIMAGELIST list, int p, ListFile& out) {
    const Owned<DestroyIcon> icon{ImageList_GetIcon(list, p, ILD_NORMAL)};
    ICONINFO info{};
    const bool got = icon.h && GetIconInfo(icon.h, &info);
    OwnedBitmap colour{info.hbmColor}, mask{info.hbmMask};
    platform::BitmapMemory c, m;
    if (!got || !platform::ViewBitmapMemory(colour.h, c) || !platform::ViewBitmapMemory(mask.h, m) ||
        c.width != out.cellWidth || c.height != out.cellHeight || m.width != c.width || m.height < c.height)
        return false;
    const std::size_t cx = std::size_t(c.width), n = cx * std::size_t(c.height);
    // Alpha survives in a 32-bit cell only for an image that has it; any other keeps 0.
    bool alpha = false;
    for (std::size_t i = 0; i < n && c.bitsPerPixel == 32 && !alpha; ++i) alpha = (c.bgra[i] & kOpaque) != 0;
    const std::size_t stride = std::size_t(out.StripWidth());
    std::uint32_t* row = out.strip.data() + std::size_t(p) * cx;
    const std::uint32_t* colourPx = c.bgra;
    const std::uint32_t* maskPx = m.bgra;
    for (int y = 0; y < c.height; ++y, row += stride) {
        for (std::size_t x = 0; x < cx; ++x, ++colourPx, ++maskPx) {
            const bool transparent = (*maskPx & kRgb) == kRgb;
            row[x] = alpha ? *colourPx : (*colourPx & kRgb) | (transparent ? 0 : kOpaque);
        }
    }
    out.images[std::size_t(p)].alpha = alpha;
    out.depth = c.bitsPerPixel;
    return true;
}

}  // namespace

bool ReadList(HIMAGELIST list, int depthWithoutImages, const std::vector<std::string>& keys,
              ListFile& out) {
    const int count = ImageList_GetImageCount(list);
    int cx = 0, cy = 0;
    if (count < 0 || !ImageList_GetIconSize(list, &cx, &cy)) return false;
    if (std::int64_t(std::max(count, 1)) * cx * cy > platform::kMaxImagePixels) return false;
    out.cellWidth = cx;
    out.cellHeight = cy;
    out.depth = depthWithoutImages;
    try {
        out.images.assign(std::size_t(count), Image{});
        out.strip.assign(std::size_t(out.StripWidth()) * std::size_t(cy), 0);
        for (int p = 0; p < count; ++p) {
            if (!ReadImage(list, p, out)) return false;
            if (std::size_t(p) < keys.size()) out.images[std::size_t(p)].key = keys[std::size_t(p)];
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace imagelist::listfile

// ---- the members ----------------------------------------------------------------------------

namespace {

DWORD CodeOf(platform::Failure kind) {
    return kind == platform::Failure::OutOfMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA;
}

}  // namespace

namespace {

bool RefuseOutOfMemory() {
    platform::SetLastErrorWithReason(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    return false;
}

// True, with the reason, for a name no file can have; a NUL would end it early, at the
// name of another file.
bool RefuseBadName(const std::string& sPath) {
    if (sPath.find('\0') != std::string::npos)
        platform::SetLastErrorWithReason(ERROR_INVALID_PARAMETER, "a file name with a NUL in it");
    else if (sPath.empty())
        platform::SetLastErrorWithReason(ERROR_INVALID_PARAMETER, "no file name");
    else
        return false;
    return true;
}

bool WriteListFile(HIMAGELIST list, int depth, const std::vector<std::string>& keys, const std::string& sPath) {
    listfile::ListFile file;
    if (!listfile::ReadList(list, depth, keys, file)) {
        platform::SetLastErrorWithReason(ERROR_NOT_ENOUGH_MEMORY, "the list's images could not be read out");
        return false;
    }
    const platform::Result<std::vector<std::uint8_t>> bytes = listfile::EncodeListFile(file);
    if (!bytes) {
        const DWORD code = bytes.kind() == platform::Failure::TooLarge ? ERROR_FILE_TOO_LARGE : CodeOf(bytes.kind());
        platform::SetLastErrorWithReason(code, bytes.failure());
        return false;
    }
    // The file layer sets the cause's code and its words ("...: No space left on device").
    return platform::SaveWholeFile(platform::NativePath(sPath.c_str()), *bytes, nullptr);
}

// The file at sPath, read and decoded, if its cells are cx x cy; the last error says why not.
std::optional<listfile::ListFile> ReadListFile(const std::string& sPath, int cx, int cy) {
    std::vector<std::uint8_t> bytes;
    if (platform::ReadWholeFile(platform::NativePath(sPath.c_str()), listfile::kMaxFileBytes, bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    platform::Result<listfile::ListFile> file = listfile::DecodeListFile(bytes);
    if (!file) {
        platform::SetLastErrorWithReason(CodeOf(file.kind()), file.failure());
        return std::nullopt;
    }
    if (file->cellWidth != cx || file->cellHeight != cy) {
        platform::SetLastErrorWithReason(ERROR_INVALID_DATA, "the list file's cells are not the list's size");
        return std::nullopt;
    }
    return std::move(*file);
}

}  // namespace

bool cCRVNImageList::SaveToFile(const std::string& sPath) const {
    if (!m_hIml || RefuseBadName(sPath)) return false;
    static const std::vector<std::string> kNoKeys;
    const std::int32_t depth = ImageListDepth(m_hIml);
    try {
        return WriteListFile(m_hIml, depth, m_Keys ? m_Keys->Entries() : kNoKeys, sPath);
    } catch (const std::bad_alloc&) {
        return RefuseOutOfMemory();  // before the new content took the file's place
    }
}

bool cCRVNImageList::AddFromListFile(const std::string& sPath, const host::Variant& vKeyAfter) {
    int cx = 0, cy = 0;
    if (!m_hIml || RefuseBadName(sPath) || !ImageList_GetIconSize(m_hIml, &cx, &cy)) return false;
    std::optional<listfile::ListFile> file;
    const std::int32_t before = ImageCount();
    try {
        file = ReadListFile(sPath, cx, cy);
        // The count is known once the text is read: a file that would take the list past
        // its limit raises the count's overflow before anything is added.
        if (file && before + std::int64_t(file->images.size()) > kMaxImages)
            host::CheckedInt16(before + std::int32_t(file->images.size()));
        // The table has room for the new keys before any image goes in, so that only
        // storing a key itself can still run out of memory once images are added (and
        // then std::bad_alloc reaches the caller with the images in place, as from the
        // other adds).
        if (file && !m_Keys) m_Keys.emplace();
        if (file) m_Keys->Resize(std::max(m_Keys->Size(), host::CheckedAdd(before, std::int32_t(file->images.size()))));
    } catch (const std::bad_alloc&) {
        return RefuseOutOfMemory();
    }
    if (!file) return false;
    // An unknown vKeyAfter ends the call here, before anything is added.
    const std::int32_t position = AddPosition(vKeyAfter);
    bool added = file->images.empty();
    const int first = added ? -1 : listfile::AppendImages(m_hIml, *file);
    if (first >= 0) {
        if (position >= 0) RotateNewImages(before, position);
        const std::int32_t at = position >= 0 ? position : first;
        // Each key as ItemKey stores it: one that another image holds is not stored.
        for (std::size_t i = 0; i < file->images.size(); ++i)
            StoreKey(at + std::int32_t(i), host::Variant(std::move(file->images[i].key)));
        added = true;
    } else if (!added) {
        RefuseOutOfMemory();  // memory or handles ran out: a list of the cells refuses nothing else
    }
    ResizeKeys();
    return added;
}
