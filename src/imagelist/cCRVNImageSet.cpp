#include <corvane/imagelist/cCRVNImageSet.h>

#include <corvane/platform/app.h>
#include <corvane/platform/gdi.h>
#include "platform/imagefiles/ico.h"
#include <corvane/platform/icons.h>
#include "platform/files/icon_theme.h"
#include "platform/files/load_image.h"
#include "platform/files/whole_file.h"
#include "platform/gdi/error_reason.h"
#include <corvane/platform/last_error.h>
#include "platform/imagefiles/svg_decode.h"
#include "platform/host/native_path.h"
#include "platform/pixels/pixel.h"
#include "platform/pixels/pixel_scale.h"
#include <corvane/platform/runtime_error.h>
#include "platform/pixels/size_limits.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace platform;

namespace {

constexpr std::int32_t kErrInvalidCall = 5;
// Far above any icon file: 256 entries of 256 x 256 at 32 bits are under 70 MiB.
constexpr std::uintmax_t kMaxIconFileBytes = std::uintmax_t(128) << 20;
// A product this close above a whole number counts as it: 1.12 is no binary fraction, and
// 25 x 1.12 (28.000000000000004) must ask for 28 pixels, not 29.
constexpr double kRatioSlack = 1e-6;

host::Variant Position(std::int32_t p) { return host::Variant(p + 1); }

// vKeyAfter as the list reads it: missing, the number 0, or an empty list appends.
bool Appends(const host::Variant& vKeyAfter, std::int32_t count) {
    return vKeyAfter.IsMissing() || count == 0 ||
           (host::IsNumeric(vKeyAfter) && host::CDbl(vKeyAfter) == 0.0);
}

// Loaded handles, freed as their kind is when the member ends on any path.
class Loaded {
public:
    explicit Loaded(cCRVNImageSet::ImageTypeCode iType) : type_(iType) {}
    ~Loaded() {
        for (HANDLE32 h : handles_) {
            if (type_ == IMAGE_BITMAP) DeleteObject(h);
            else if (type_ == IMAGE_ICON) DestroyIcon(h);
            else DestroyCursor(h);
        }
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    // False for a failed load (0).
    bool Keep(HANDLE32 h) {
        if (h) handles_.push_back(h);
        return h != 0;
    }

private:
    cCRVNImageSet::ImageTypeCode type_;
    std::vector<HANDLE32> handles_;
};

// The native path of a file that can be read without waiting: a regular file only, since
// opening a pipe blocks until it has a writer and a device may never end. Empty also for a
// name with a NUL in it, which would name the file of its first part.
std::optional<std::filesystem::path> RegularFile(const std::string& name) {
    if (name.find('\0') != std::string::npos) return std::nullopt;
    std::filesystem::path path(platform::NativePath(name.c_str()));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

// The whole file, or empty with the last error and its reason (no such file, a folder, a
// pipe, too large, a failed read).
std::optional<std::vector<std::uint8_t>> ReadIconFile(const std::string& name) {
    if (name.find('\0') != std::string::npos) {
        platform::SetLastErrorWithReason(platform::ERROR_INVALID_PARAMETER, "file name with a NUL in it");
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    if (platform::ReadWholeFile(platform::NativePath(name.c_str()), kMaxIconFileBytes, bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return bytes;
}

// Whether a file's first bytes are an SVG document's (svg_decode.h), without reading it all.
bool FileLooksLikeSvg(const std::string& name) {
    const std::optional<std::filesystem::path> path = RegularFile(name);
    if (!path) return false;  // LoadImageA gives the reason
    std::ifstream in(*path, std::ios::binary);
    char head[256];
    in.read(head, sizeof head);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(head);
    return platform::LooksLikeSvg({bytes, std::size_t(in.gcount())});
}

// The picture of a list's image as straight-alpha pixels: a 32-bit image's own alpha,
// else opaque where its mask is black.
std::vector<std::uint32_t> ImagePixels(const cCRVNImageList& list, std::int32_t position) {
    const HICON icon = list.ItemCopyOfIcon(Position(position));
    ICONINFO info{};
    const bool got = icon && GetIconInfo(icon, &info);
    DestroyIcon(icon);
    if (!got) return {};
    platform::BitmapPixels colour, mask;
    const bool read = platform::ReadBitmap(info.hbmColor, colour) &&
                      platform::ReadBitmap(info.hbmMask, mask) &&
                      mask.bgra.size() >= colour.bgra.size();
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (!read) return {};
    if (colour.bitsPerPixel == 32 && platform::pixel::AlphaLevelsOf(colour.bgra.data(), colour.bgra.size()).Any())
        return std::move(colour.bgra);
    for (std::size_t i = 0; i < colour.bgra.size(); ++i) {
        const bool clear = (mask.bgra[i] & platform::pixel::kRgbMask) == platform::pixel::kRgbMask;
        colour.bgra[i] = clear ? 0 : (0xFF000000u | (colour.bgra[i] & platform::pixel::kRgbMask));
    }
    return std::move(colour.bgra);
}

// A mask colour for a picture whose alpha decides what shows: where an image's alpha
// varies the list keeps it, but an image all opaque or all clear is masked by colour, so
// the colour must be one no visible pixel has. It is given to every clear pixel.
std::optional<COLORREF> MaskClearPixels(std::vector<std::uint32_t>& bgra) {
    std::vector<std::uint32_t> used;
    for (std::uint32_t px : bgra)
        if (px >> 24) used.push_back(px & platform::pixel::kRgbMask);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    std::uint32_t key = 0xFF00FFu;  // magenta, unless a visible pixel has it
    if (std::binary_search(used.begin(), used.end(), key)) {
        key = 0;
        for (std::uint32_t c : used) {
            if (c != key) break;
            ++key;
        }
        if (key > platform::pixel::kRgbMask) return std::nullopt;
    }
    for (std::uint32_t& px : bgra)
        if (!(px >> 24)) px = key;
    return platform::pixel::colorref_from_bgra8888(key);
}

}  // namespace

// ---- lists and keys ------------------------------------------------------------------------

bool cCRVNImageSet::Create(std::vector<std::int32_t> sizes, ColourDepthCode eDepth) {
    Destroy();
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::vector<cCRVNImageList> lists(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        lists[i].IconSizeX(sizes[i]);
        lists[i].IconSizeY(sizes[i]);
        lists[i].ColourDepth(eDepth);
        if (!lists[i].Create()) return false;  // the lists made so far go with `lists`
    }
    if (lists.empty()) return false;
    sizes_ = std::move(sizes);
    lists_ = std::move(lists);
    return true;
}

void cCRVNImageSet::Destroy() {
    lists_.clear();
    sizes_.clear();
}

void cCRVNImageSet::Clear() {
    for (cCRVNImageList& list : lists_) list.Clear();
}

std::size_t cCRVNImageSet::IndexOf(std::int32_t size) const {
    const auto at = std::find(sizes_.begin(), sizes_.end(), size);
    return at == sizes_.end() ? lists_.size() : std::size_t(at - sizes_.begin());
}

const cCRVNImageList* cCRVNImageSet::List(std::int32_t size) const {
    const std::size_t i = IndexOf(size);
    return i < lists_.size() ? &lists_[i] : nullptr;
}

const cCRVNImageList& cCRVNImageSet::KeyList() const {
    // Without lists, an empty list answers: no position or key names an image in it.
    static const cCRVNImageList none;
    return lists_.empty() ? none : lists_.front();
}

std::int16_t cCRVNImageSet::ImageCount() const { return KeyList().ImageCount(); }

std::int32_t cCRVNImageSet::ItemIndex(const host::Variant& vKey) const {
    return KeyList().ItemIndex(vKey);
}

bool cCRVNImageSet::KeyExists(const std::string& sKey) {
    return !lists_.empty() && lists_.front().KeyExists(sKey);
}

host::Variant cCRVNImageSet::ItemKey(std::int32_t iIndex) const { return KeyList().ItemKey(iIndex); }

std::vector<std::string> cCRVNImageSet::Keys() const { return KeyList().Keys(); }

void cCRVNImageSet::ItemKey(std::int32_t iIndex, const host::Variant& vKey) {
    if (lists_.empty()) ItemIndex(host::Variant(iIndex));  // 9, as an empty list gives
    lists_.front().ItemKey(iIndex, vKey);
}

// ---- adding ----------------------------------------------------------------------------------

std::int32_t cCRVNImageSet::AddedBy(std::size_t list, HANDLE32 handle, ImageTypeCode iType) const {
    if (iType == IMAGE_BITMAP) {
        BITMAP bm{};
        if (GetObjectType(handle) != OBJ_BITMAP || !GetObjectA(handle, sizeof bm, &bm)) return 0;
        return bm.bmWidth / sizes_[list];  // whole cells only, as the list adds them
    }
    int cx = 0, cy = 0;
    const bool icon = iType == IMAGE_ICON || iType == IMAGE_CURSOR;
    return icon && platform::IconSize(handle, &cx, &cy) ? 1 : 0;
}

bool cCRVNImageSet::AddFromHandles(const std::map<std::int32_t, HANDLE32>& hImages,
                                   ImageTypeCode iType, const host::Variant& vKey,
                                   COLORREF lBackColor, const host::Variant& vKeyAfter) {
    std::vector<Source> sources;
    for (const auto& [size, handle] : hImages) {
        const std::size_t list = IndexOf(size);
        if (list == lists_.size() || !handle) return false;
        sources.push_back({list, handle});
    }
    return AddSources(sources, iType, vKey, lBackColor, vKeyAfter);
}

bool cCRVNImageSet::AddFromFiles(const std::map<std::int32_t, std::string>& files,
                                 ImageTypeCode iType, const host::Variant& vKey,
                                 bool bMapSysColors, COLORREF lBackColor,
                                 const host::Variant& vKeyAfter) {
    if (lists_.empty()) return false;
    // A bitmap keeps its file's depth, so that a PNG strip keeps its alpha whatever the
    // screen's depth; an icon loads at the size it is for.
    const UINT flags = LR_LOADFROMFILE | (bMapSysColors ? LR_LOADMAP3DCOLORS : 0u) |
                       (iType == IMAGE_BITMAP ? LR_CREATEDIBSECTION : 0u);
    std::vector<bool> own(lists_.size(), false), svg(lists_.size(), false);
    for (const auto& [size, name] : files) {
        const std::size_t i = IndexOf(size);
        if (i == lists_.size() || name.find('\0') != std::string::npos) return false;
        own[i] = true;
        svg[i] = FileLooksLikeSvg(name);
    }
    Loaded loaded(iType);
    std::map<std::int32_t, HANDLE32> handles;
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        // A size without a file of its own is drawn from its source when that is an SVG.
        const std::size_t from = own[i] ? i : NearestSource(i, own);
        if (from == lists_.size() || (!own[i] && !svg[from])) continue;
        const int size = sizes_[i];
        // An SVG bitmap strip is drawn at the size's height; other bitmaps keep their own.
        const int cx = iType == IMAGE_BITMAP ? 0 : size;
        const int cy = iType == IMAGE_BITMAP ? (svg[from] ? size : 0) : size;
        const HANDLE32 h = LoadImageA(host::AppInstance(), files.at(sizes_[from]).c_str(),
                                      static_cast<UINT>(iType), cx, cy, flags);
        if (!loaded.Keep(h)) return false;
        handles[size] = h;
    }
    return AddFromHandles(handles, iType, vKey, lBackColor, vKeyAfter);
}

bool cCRVNImageSet::AddFromIconFile(const std::string& sFileName, const host::Variant& vKey,
                                    const host::Variant& vKeyAfter) {
    if (lists_.empty()) return false;
    const auto bytes = ReadIconFile(sFileName);
    if (!bytes) return false;
    if (platform::LooksLikeSvg(*bytes)) return AddSvg(*bytes, vKey, vKeyAfter);
    const auto dir = platform::ParseIconDirectory(*bytes);
    if (!dir) {
        platform::SetLastErrorWithReason(platform::ERROR_INVALID_DATA, dir.failure());
        return false;
    }
    Loaded loaded(IMAGE_ICON);
    std::vector<Source> sources;
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
        const int s = sizes_[i];
        const bool own = std::any_of(dir->entries.begin(), dir->entries.end(),
                                     [s](const platform::IconEntry& e) {
                                         return e.width == s && e.height == s;
                                     });
        if (!own) continue;
        // The load picks the entry of this size (in the most colours it comes in).
        const HANDLE32 h = platform::LoadImageFromMemory(bytes->data(), bytes->size(),
                                                         IMAGE_ICON, s, s, 0);
        if (!loaded.Keep(h)) return false;
        sources.push_back({i, h});
    }
    return AddSources(sources, IMAGE_ICON, vKey, cCRVNImageList::kTopLeftPixel, vKeyAfter);
}

bool cCRVNImageSet::AddFromSvgFile(const std::string& sFileName, const host::Variant& vKey,
                                   const host::Variant& vKeyAfter) {
    if (lists_.empty()) return false;
    const auto bytes = ReadIconFile(sFileName);
    if (!bytes) return false;
    if (!platform::LooksLikeSvg(*bytes)) {
        platform::SetLastErrorWithReason(platform::ERROR_INVALID_DATA, "not an SVG document");
        return false;
    }
    return AddSvg(*bytes, vKey, vKeyAfter);
}

bool cCRVNImageSet::AddSvg(const std::vector<std::uint8_t>& bytes, const host::Variant& vKey,
                           const host::Variant& vKeyAfter) {
    // Parsed once, drawn at each size.
    platform::Result<std::vector<platform::DecodedImage>> drawn = platform::DrawSvgSizes(bytes, sizes_);
    if (!drawn) {
        platform::SetLastErrorWithReason(platform::ERROR_INVALID_DATA, drawn.failure());
        return false;
    }
    Loaded loaded(IMAGE_ICON);
    std::vector<Source> sources;
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
        platform::DecodedImage& img = (*drawn)[i];
        platform::SetMaskFromAlpha(img);
        const HANDLE32 h = platform::MakeIconFromImage(img, false, sizes_[i] / 2, sizes_[i] / 2, 0, 0, 0);
        if (!loaded.Keep(h)) return false;
        sources.push_back({i, h});
    }
    return AddSources(sources, IMAGE_ICON, vKey, cCRVNImageList::kTopLeftPixel, vKeyAfter);
}

bool cCRVNImageSet::AddFromIconTheme(const std::string& sIconName, const host::Variant& vKey,
                                     const host::Variant& vKeyAfter, const std::string& sTheme,
                                     OleColour oSymbolicColour, std::int32_t lScale,
                                     bool bFallbacks) {
    if (lists_.empty()) return false;
    if (lScale < 1) host::RaiseError(kErrInvalidCall, host::AppExeName() + ".crvnImageSet");
    const COLORREF colour = KeyList().TranslateColor(oSymbolicColour);
    platform::ThemeIconLoader loader;  // a file that serves several sizes is read once
    Loaded loaded(IMAGE_ICON);
    std::vector<Source> sources;
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
        const int s = sizes_[i];
        const int scale = s % lScale == 0 ? lScale : 1;
        const auto icon = platform::FindThemeIcon({sIconName, s / scale, scale, sTheme, bFallbacks});
        if (!icon) return false;
        const HANDLE32 h = loader.Load(*icon, s, s, colour);
        if (!loaded.Keep(h)) return false;
        sources.push_back({i, h});
    }
    return AddSources(sources, IMAGE_ICON, vKey.IsMissing() ? host::Variant(sIconName) : vKey,
                      cCRVNImageList::kTopLeftPixel, vKeyAfter);
}

bool cCRVNImageSet::AddSources(const std::vector<Source>& sources, ImageTypeCode iType,
                               const host::Variant& vKey, COLORREF lBackColor,
                               const host::Variant& vKeyAfter) {
    if (lists_.empty() || sources.empty()) return false;
    // Everything that can raise is asked before any size changes: vKeyAfter naming no
    // image (9), a null key (94) and too many images (6).
    const std::int32_t before = ImageCount();
    const bool append = Appends(vKeyAfter, before);
    const std::int32_t at = append ? before : ItemIndex(vKeyAfter);
    if (!vKey.IsMissing() && !vKey.IsEmpty()) static_cast<void>(host::CStr(vKey));
    const std::int32_t added = AddedBy(sources.front().list, sources.front().handle, iType);
    for (const Source& s : sources)
        if (added < 1 || AddedBy(s.list, s.handle, iType) != added) return false;
    if (before + added > cCRVNImageList::kMaxImages) host::CheckedInt16(before + added);

    std::vector<bool> own(lists_.size(), false);
    std::vector<std::size_t> done;
    for (const Source& s : sources) {
        own[s.list] = true;
        done.push_back(s.list);
        lists_[s.list].AddFromHandle(s.handle, iType, host::Variant::Missing(), lBackColor);
        lists_[s.list].RotateNewImages(before, at);
        if (lists_[s.list].ImageCount() != before + added) {
            Undo(done, before, at);
            return false;
        }
    }
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        if (own[i]) continue;
        done.push_back(i);
        if (!MakeFromNearest(i, own, at, added)) {
            Undo(done, before, at);
            return false;
        }
    }
    if (!vKey.IsMissing()) ItemKey(at + 1, vKey);
    return true;
}

std::size_t cCRVNImageSet::NearestSource(std::size_t i, const std::vector<bool>& own) const {
    std::size_t from = lists_.size();
    for (std::size_t j = lists_.size(); j-- > 0;)
        if (own[j] && (j > i || from == lists_.size())) from = j;
    return from;
}

// The images [position, position + added) of the nearest larger size that has its own
// (else the largest), scaled to list i's size and added there as one strip.
bool cCRVNImageSet::MakeFromNearest(std::size_t i, const std::vector<bool>& own,
                                    std::int32_t position, std::int32_t added) {
    const std::size_t from = NearestSource(i, own);
    const int s = sizes_[i], f = sizes_[from];
    // Enlarging a long strip of small images could ask for more than any bitmap holds.
    if (std::int64_t(s) * s * added > platform::kMaxImagePixels) return false;
    const std::size_t width = std::size_t(s) * std::size_t(added);
    std::vector<std::uint32_t> strip(width * std::size_t(s));
    for (std::int32_t n = 0; n < added; ++n) {
        const auto source = ImagePixels(lists_[from], position + n);
        if (source.size() != std::size_t(f) * std::size_t(f)) return false;
        const auto scaled = platform::pixel::Scale_bgra8888(source.data(), f, f, s, s);
        if (scaled.empty()) return false;
        for (int y = 0; y < s; ++y)
            std::copy_n(scaled.begin() + std::ptrdiff_t(y) * s, s,
                        strip.begin() + std::ptrdiff_t(y * width + std::size_t(n) * std::size_t(s)));
    }
    const auto mask = MaskClearPixels(strip);
    if (!mask) return false;
    const HBITMAP bitmap = platform::CreateBitmapFromBgra(int(width), s, 32, strip.data());
    if (!bitmap) return false;
    const std::int32_t before = lists_[i].ImageCount();
    lists_[i].AddFromHandle(bitmap, IMAGE_BITMAP, host::Variant::Missing(), *mask);
    DeleteObject(bitmap);
    lists_[i].RotateNewImages(before, position);
    return lists_[i].ImageCount() == before + added;
}

// Takes out of each list in `done` what the add put in at `at`, from its last image back,
// so that undoing an add at the end moves nothing.
void cCRVNImageSet::Undo(const std::vector<std::size_t>& done, std::int32_t before,
                         std::int32_t at) {
    for (std::size_t i : done)
        for (std::int32_t n = lists_[i].ImageCount(); n > before; --n)
            lists_[i].RemoveImage(Position(at + n - before - 1));
}

// ---- replacing, removing and reordering ------------------------------------------------------------

// The new image is added in front of the old one, which then goes: an add already fills
// every size from the sources and undoes itself when one size fails.
bool cCRVNImageSet::ReplaceImage(const host::Variant& vKey,
                                 const std::map<std::int32_t, HANDLE32>& hImages,
                                 ImageTypeCode iType, COLORREF lBackColor) {
    if (lists_.empty()) return false;
    const std::int32_t p = ItemIndex(vKey);
    const host::Variant key = ItemKey(p + 1);
    const std::int32_t before = ImageCount();
    if (!AddFromHandles(hImages, iType, host::Variant::Missing(), lBackColor, Position(p)))
        return false;
    // The new images stand at p and behind; the old one behind them all.
    for (std::int32_t n = ImageCount() - before; n > 0; --n) RemoveImage(Position(p + n));
    ItemKey(p + 1, key);
    return true;
}

void cCRVNImageSet::RemoveImage(const host::Variant& vKey) {
    if (lists_.empty()) return;
    const std::int32_t p = ItemIndex(vKey);
    for (cCRVNImageList& list : lists_) list.RemoveImage(Position(p));
}

void cCRVNImageSet::SwapOrCopyImage(const host::Variant& vKeySrc, const host::Variant& vKeyDst,
                                    std::int32_t eSwap) {
    if (lists_.empty()) return;
    const std::int32_t s = ItemIndex(vKeySrc);
    const std::int32_t d = ItemIndex(vKeyDst);
    for (cCRVNImageList& list : lists_) list.SwapOrCopyImage(Position(s), Position(d), eSwap);
}

void cCRVNImageSet::MoveImage(const host::Variant& vKeySrc, const host::Variant& vKeyBefore) {
    if (lists_.empty()) return;
    const std::int32_t s = ItemIndex(vKeySrc);
    const host::Variant before =
        Appends(vKeyBefore, ImageCount()) ? host::Variant::Missing() : Position(ItemIndex(vKeyBefore));
    for (cCRVNImageList& list : lists_) list.MoveImage(Position(s), before);
}

// ---- drawing --------------------------------------------------------------------------------------

std::int32_t cCRVNImageSet::SizeFor(std::int32_t lWanted, double dRatio) const {
    const std::int32_t size = SizeFor(sizes_, lWanted, dRatio);
    if (sizes_.empty()) KeyList().ItemIndex(host::Variant(1));  // 9: nothing to draw
    return size;
}

std::int32_t cCRVNImageSet::SizeFor(const std::vector<std::int32_t>& sizes, std::int32_t lWanted,
                                    double dRatio) {
    if (lWanted < 1 || !(dRatio > 0) || !std::isfinite(dRatio))
        host::RaiseError(kErrInvalidCall, host::AppExeName() + ".crvnImageSet");
    if (sizes.empty()) return 0;
    const double needed = std::ceil(double(lWanted) * dRatio - kRatioSlack);
    for (std::int32_t s : sizes)
        if (s >= needed) return s;
    return sizes.back();
}

void cCRVNImageSet::DrawImage(const host::Variant& vKey, HDC hdc, std::int16_t xPixels,
                              std::int16_t yPixels, std::int32_t lWanted, double dRatio,
                              const host::Variant& bSelected, const host::Variant& bCut,
                              const host::Variant& bDisabled, OleColour oCutDitherColour) const {
    const std::int32_t p = ItemIndex(vKey);
    const cCRVNImageList& list = lists_[IndexOf(SizeFor(lWanted, dRatio))];
    list.DrawImage(Position(p), hdc, xPixels, yPixels, bSelected, bCut, bDisabled,
                   oCutDitherColour);
}
