#include <corvane/imagelist/cCRVNImageList.h>

#include <corvane/platform/app.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include "platform/files/icon_theme.h"
#include "platform/files/load_image.h"
#include <corvane/platform/runtime_error.h>
#include <corvane/platform/screen.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

using namespace platform;
using imagelist::KeyTable;

namespace {

constexpr std::int32_t kErrSubscript = 9;
constexpr std::int32_t kErrKeyInUse = 457;
constexpr BOOL kOleTrue = -1;             // the picture owns its handle
constexpr int kPictureBoxCopySize = 16;   // the region copied is at most this, whatever the size
constexpr COLORREF kFallbackGrey = 0xC0C0C0u;

[[noreturn]] void RaiseNoSuchImage() {
    host::RaiseError(kErrSubscript, host::AppExeName() + ".crvnImageList");
}

// The host's own subscript error, without the class's source: a read past the key table.
[[noreturn]] void RaisePastKeyTable() { host::RaiseError(kErrSubscript); }

// A look flag: missing and null read as false, anything else by the host's conversion.
bool Flag(const host::Variant& v) {
    // A truth value, what callers nearly always pass, is read as it stands: every draw
    // reads three flags, and the general conversion would cost more than the rest.
    if (v.kind() == host::Variant::Kind::Boolean) return v.AsWhole() != 0;
    if (v.IsMissing() || v.IsNull()) return false;
    return host::CBool(v);
}

// vKeyAfter that equals the number 0 (empty, 0, a text reading as 0) appends.
bool IsNumberZero(const host::Variant& v) { return host::IsNumeric(v) && host::CDbl(v) == 0.0; }

// A position given as a whole number is that number: the general conversion, through a
// double and rounded, gives the same and costs every draw by position a few nanoseconds.
bool IsWholeNumber(const host::Variant& v) {
    return v.kind() == host::Variant::Kind::Long || v.kind() == host::Variant::Kind::Integer;
}

bool IsBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

std::string KeyText(const host::Variant& key) {
    if (key.IsMissing() || key.IsEmpty()) return {};
    return host::CStr(key);  // 94 for null
}

void FreeLoaded(HANDLE32 h, cCRVNImageList::ImageTypeCode iType) {
    switch (iType) {
    case IMAGE_BITMAP: DeleteObject(h); break;
    case IMAGE_ICON: DestroyIcon(h); break;
    case IMAGE_CURSOR: DestroyCursor(h); break;
    default: break;  // a code we could not load as anything: nothing to free
    }
}

// Frees a handle on scope exit, also when an error leaves the member early.
template <BOOL (*Free)(HANDLE32)>
class Owned {
public:
    explicit Owned(HANDLE32 h) : h_(h) {}
    ~Owned() {
        if (h_) Free(h_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    HANDLE32 get() const { return h_; }
    HANDLE32 release() { return std::exchange(h_, 0); }

private:
    HANDLE32 h_;
};
using ScopedDC = Owned<DeleteDC>;
using ScopedBitmap = Owned<DeleteObject>;

// Puts the previous object back into a context unless Restore already did; a bitmap still
// selected could not be deleted.
class ScopedSelection {
public:
    ScopedSelection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~ScopedSelection() { Restore(); }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;
    HGDIOBJ old() const { return old_; }
    void Restore() {
        if (old_) SelectObject(dc_, std::exchange(old_, 0));
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// False when no brush could be had (a full handle table): the caller then gives nothing
// rather than an image whose background was never painted.
bool FillWith(HDC dc, COLORREF colour, LONG width, LONG height) {
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush) return false;
    const RECT rect{0, 0, width, height};
    const bool filled = FillRect(dc, &rect, brush) != 0;
    DeleteObject(brush);
    return filled;
}

// The colour of a bitmap's top-left pixel; -1 when the bitmap cannot be selected (it is
// selected elsewhere), which the add takes as its mask colour as it stands. Empty when no
// context could be had to read it (the handle table is full): the colour was asked for and
// is unknown, and an add with it would silently keep the picture unmasked.
std::optional<COLORREF> TopLeftPixel(HBITMAP bitmap) {
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!screen) return std::nullopt;
    HDC m = CreateCompatibleDC(screen);
    DeleteDC(screen);
    if (!m) return std::nullopt;
    COLORREF colour = CLR_INVALID;
    HGDIOBJ old = SelectObject(m, bitmap);
    if (old) {
        colour = GetPixel(m, 0, 0);
        SelectObject(m, old);  // the list must not get a bitmap that is still selected
    }
    DeleteDC(m);
    return colour;
}

// The mask colour an add or a replacement uses: the one given, or the bitmap's top-left
// pixel; empty when that pixel could not be read for want of a context.
std::optional<COLORREF> MaskColour(HBITMAP bitmap, COLORREF lBackColor) {
    if (lBackColor != cCRVNImageList::kTopLeftPixel) return lBackColor;
    return TopLeftPixel(bitmap);
}

// An add that took the list past the class's limit gives its images back before the
// overflow is raised, so that no list ever holds more images than its count can say.
void RefusePastLimit(HIMAGELIST list, std::int32_t before) {
    const int count = ImageList_GetImageCount(list);
    if (count <= cCRVNImageList::kMaxImages) return;
    for (int last = count - 1; last >= before; --last) ImageList_Remove(list, last);
    host::CheckedInt16(count);
}

// What a picture member frees when no picture could be made of the handle it was given:
// only a handle of the kind it takes, which the caller gave away. A handle of another
// kind (a brush given as a bitmap) was never the member's, and stays as it was.
BOOL DeleteIfBitmap(HANDLE32 h) { return GetObjectType(h) == OBJ_BITMAP ? DeleteObject(h) : 0; }
// A cursor is an icon to a picture, which destroys either.
BOOL DestroyIconOrCursor(HANDLE32 h) { return DestroyIcon(h) || DestroyCursor(h); }

// A picture that owns `handle`. When none can be made the handle is freed here by `free`:
// the caller gave it away and nobody else would.
platform::PictureRef MakeOwningPicture(PICTDESC desc, HANDLE32 handle, BOOL (*free)(HANDLE32)) {
    desc.cbSizeofstruct = sizeof(PICTDESC);
    void* out = nullptr;
    OleCreatePictureIndirect(&desc, IID_IPicture, kOleTrue, &out);  // status not needed
    platform::PictureRef picture(static_cast<IPicture*>(out));
    if (!picture) free(handle);
    return picture;
}

}  // namespace

// ---- lifecycle ---------------------------------------------------------------------------

cCRVNImageList::cCRVNImageList() { Class_Initialize(); }

cCRVNImageList::~cCRVNImageList() { Class_Terminate(); }

cCRVNImageList::cCRVNImageList(cCRVNImageList&& other) noexcept
    : m_hIml(std::exchange(other.m_hIml, 0)),
      m_IconSizeX(other.m_IconSizeX),
      m_IconSizeY(other.m_IconSizeY),
      m_ColourDepth(other.m_ColourDepth),
      m_Keys(std::exchange(other.m_Keys, std::nullopt)),
      m_OwnerHDC(other.m_OwnerHDC) {}

cCRVNImageList& cCRVNImageList::operator=(cCRVNImageList&& other) noexcept {
    if (this != &other) {
        Destroy();
        m_hIml = std::exchange(other.m_hIml, 0);
        m_IconSizeX = other.m_IconSizeX;
        m_IconSizeY = other.m_IconSizeY;
        m_ColourDepth = other.m_ColourDepth;
        m_Keys = std::exchange(other.m_Keys, std::nullopt);
        m_OwnerHDC = other.m_OwnerHDC;
    }
    return *this;
}

void cCRVNImageList::Class_Initialize() {
    // No platform call: a new instance has no list until Create.
    m_hIml = 0;
    m_IconSizeX = 16;
    m_IconSizeY = 16;
    m_ColourDepth = 0;
    m_Keys.reset();
    m_OwnerHDC = 0;
}

void cCRVNImageList::Class_Terminate() { Destroy(); }

// ---- the list and its properties ---------------------------------------------------------

void cCRVNImageList::OwnerHDC(HDC lHDC) { m_OwnerHDC = lHDC; }

std::int32_t cCRVNImageList::SystemColourDepth() const {
    // The context is used untested: a failed one asks the depth of context 0.
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    const int bits = GetDeviceCaps(dc, BITSPIXEL);
    DeleteDC(dc);
    return bits;
}

bool cCRVNImageList::Create() {
    Destroy();
    const HIMAGELIST list = ImageList_Create(m_IconSizeX, m_IconSizeY,
                                             static_cast<UINT>(m_ColourDepth) | ILC_MASK, 4, 4);
    if (list == 0 || list == 0xFFFFFFFFu) return false;
    m_hIml = list;
    return true;
}

void cCRVNImageList::Destroy() {
    if (m_hIml) {
        ImageList_Destroy(m_hIml);
        m_hIml = 0;
    }
    m_Keys.reset();
}

void cCRVNImageList::Clear() { Create(); }

std::int32_t cCRVNImageList::IconSizeX() const { return m_IconSizeX; }
void cCRVNImageList::IconSizeX(std::int32_t lSizeX) { m_IconSizeX = lSizeX; }
std::int32_t cCRVNImageList::IconSizeY() const { return m_IconSizeY; }
void cCRVNImageList::IconSizeY(std::int32_t lSizeY) { m_IconSizeY = lSizeY; }
cCRVNImageList::ColourDepthCode cCRVNImageList::ColourDepth() const { return m_ColourDepth; }
void cCRVNImageList::ColourDepth(ColourDepthCode eDepth) { m_ColourDepth = eDepth; }

std::int16_t cCRVNImageList::ImageCount() const {
    if (!m_hIml) return 0;
    return host::CheckedInt16(ImageList_GetImageCount(m_hIml));
}

HIMAGELIST cCRVNImageList::hIml() const { return m_hIml; }

// ---- key table ---------------------------------------------------------------------------

std::int32_t cCRVNImageList::LastKeyPosition() const {
    return m_Keys ? m_Keys->Size() - 1 : -1;
}

std::int32_t cCRVNImageList::ItemIndex(const host::Variant& vKey) const {
    if (host::IsNumeric(vKey)) {
        // CLng raises 6 out of range, before the count is asked.
        const std::int32_t n = IsWholeNumber(vKey) ? vKey.AsWhole() : host::CLng(vKey);
        if (n >= 1 && n <= ImageCount()) return n - 1;
        RaiseNoSuchImage();
    }
    const std::int32_t count = ImageCount();
    const std::int32_t present = std::min(count, LastKeyPosition() + 1);
    // Only texts can equal a key: null (and missing, which no member passes) equal none.
    if (vKey.IsString()) {
        const std::int32_t p = m_Keys ? m_Keys->Find(vKey.AsString(), present) : -1;
        if (p >= 0) return p;
    }
    // A scan would have run past the table's end before deciding that no image holds it.
    if (present < count) RaisePastKeyTable();
    RaiseNoSuchImage();
}

bool cCRVNImageList::KeyExists(const std::string& sKey) {
    const std::int32_t count = ImageCount();
    if (count <= 0) return false;
    if (LastKeyPosition() != count - 1) ResizeKeys();
    const std::int32_t present = std::min(count, LastKeyPosition() + 1);
    return m_Keys && m_Keys->Find(sKey, present) >= 0;
}

host::Variant cCRVNImageList::ItemKey(std::int32_t iIndex) const {
    if (iIndex < 1 || iIndex > ImageCount()) RaiseNoSuchImage();
    if (iIndex - 1 > LastKeyPosition()) RaisePastKeyTable();
    return host::Variant(m_Keys->At(iIndex - 1));
}

std::vector<std::string> cCRVNImageList::Keys() const {
    // Entries a short table lacks are the empty keys its next resize would give them.
    std::vector<std::string> keys(static_cast<std::size_t>(ImageCount()));
    if (m_Keys)
        std::copy_n(m_Keys->Entries().begin(), std::min(m_Keys->Entries().size(), keys.size()),
                    keys.begin());
    return keys;
}

void cCRVNImageList::ItemKey(std::int32_t iIndex, const host::Variant& vKey) {
    if (iIndex < 1 || iIndex > ImageCount()) RaiseNoSuchImage();
    StoreKey(iIndex - 1, vKey);
}

void cCRVNImageList::StoreKey(std::int32_t position, const host::Variant& key) {
    std::string text = KeyText(key);  // its error reaches the caller, before any change
    if (!m_hIml || position < 0) return;
    if (!m_Keys) m_Keys.emplace();
    KeyTable& keys = *m_Keys;
    // The position an add gives, next after the table's end, is appended to at once.
    const bool append = keys.Size() == position;
    if (keys.Size() < position) keys.Resize(position + 1);  // grows to it, never shrinks
    // A blank key never conflicts; any other is refused when another position holds it.
    if (!IsBlank(text) && (append ? keys.Contains(text) : keys.HeldElsewhere(text, position))) {
        if (append) keys.Append(std::string());  // the table reaches the position all the same
        // Recorded for a caller that inspects the record, never raised.
        host::Absorb(
            [] { host::RaiseError(kErrKeyInUse, host::AppExeName() + ".crvnImageList"); });
        return;
    }
    if (append) keys.Append(std::move(text));
    else keys.Set(position, std::move(text));
}

void cCRVNImageList::ResizeKeys() {
    if (!m_hIml) return;
    // Read before anything is absorbed: past 32767 images its overflow reaches the caller,
    // as from every other member that reads the count.
    const std::int32_t n = ImageCount();
    const std::int32_t u = LastKeyPosition();
    host::Err().Clear();
    if (u == n - 1) return;
    if (n == 0) {
        // A table cannot be cut to no entries: the host's refusal stays in the record and
        // the table keeps its entries, which nothing reads while the list is empty.
        host::Absorb([] { RaisePastKeyTable(); });
        return;
    }
    if (!m_Keys) m_Keys.emplace();
    m_Keys->Resize(n);
}

// ---- adding ------------------------------------------------------------------------------

bool cCRVNImageList::AddFromHandle(HANDLE32 hImage, ImageTypeCode iType,
                                   const host::Variant& vKey, COLORREF lBackColor,
                                   const host::Variant& vKeyAfter) {
    bool added = false;
    if (m_hIml && hImage) {
        const std::int32_t before = ImageCount();
        // An unknown vKeyAfter ends the call here, before anything is added.
        const std::int32_t position = AddPosition(vKeyAfter);
        const bool append = position < 0;
        int first = -1;
        if (iType == IMAGE_BITMAP) {
            if (const auto mask = MaskColour(hImage, lBackColor))
                first = ImageList_AddMasked(m_hIml, hImage, *mask);
        } else if (iType == IMAGE_ICON || iType == IMAGE_CURSOR) {
            first = ImageList_AddIcon(m_hIml, hImage);
        }
        if (first != -1) {
            RefusePastLimit(m_hIml, before);
            if (!append) MoveNewImages(before, position);
            // A null key raises 94 here: the image stays, without a key, and the table may
            // stay one entry short until the next member that resizes it.
            StoreKey(append ? first : position, vKey);
            added = true;
        }
    }
    ResizeKeys();
    return added;
}

std::int32_t cCRVNImageList::AddPosition(const host::Variant& vKeyAfter) const {
    const bool append = vKeyAfter.IsMissing() || ImageCount() == 0 || IsNumberZero(vKeyAfter);
    return append ? -1 : ItemIndex(vKeyAfter);
}

// Carries each image from the end of the old run down to `position`, with its key, past
// the images the add created, so that they take `position` in the order they were added.
void cCRVNImageList::MoveNewImages(std::int32_t before, std::int32_t position) {
    ResizeKeys();
    const std::int32_t added = host::CheckedSub(ImageCount(), before);
    // The highest position the exchanges touch; checked once, so the loops cannot overflow.
    const std::int32_t last = host::CheckedAdd(before - 1, added);
    if (last > LastKeyPosition()) RaisePastKeyTable();
    KeyTable& keys = *m_Keys;
    const HIMAGELIST list = m_hIml;
    for (std::int32_t i = before - 1; i >= position; --i) {
        for (std::int32_t j = i; j < i + added; ++j) {
            ImageList_Copy(list, j + 1, list, j, ILCF_SWAP);
            keys.Swap(j, j + 1);
        }
    }
}

// Brings the images an add appended behind `before` to `position`, with their keys, in one
// rotation (three reversals): each image moves once, so that placing k images in front of
// n costs about n + k exchanges, not the n x k of carrying the old ones past each new one.
void cCRVNImageList::RotateNewImages(std::int32_t before, std::int32_t position) {
    ResizeKeys();
    const std::int32_t count = ImageCount();
    if (position >= before || count == before) return;
    if (count - 1 > LastKeyPosition()) RaisePastKeyTable();
    KeyTable& keys = *m_Keys;
    const HIMAGELIST list = m_hIml;
    const auto reverse = [&](std::int32_t first, std::int32_t last) {  // [first, last)
        for (--last; first < last; ++first, --last) {
            ImageList_Copy(list, last, list, first, ILCF_SWAP);
            keys.Swap(first, last);
        }
    };
    reverse(position, before);
    reverse(before, count);
    reverse(position, count);
}

std::int32_t cCRVNImageList::AddLoaded(HANDLE32 h, ImageTypeCode iType,
                                       const host::Variant& vKey, COLORREF lBackColor,
                                       const host::Variant& vKeyAfter) {
    // The list keeps its own copy of the pixels, so what was loaded is freed on every
    // path, also when the add raises.
    struct Release {
        HANDLE32 h;
        ImageTypeCode iType;
        ~Release() { FreeLoaded(h, iType); }
    } release{h, iType};
    return AddFromHandle(h, iType, vKey, lBackColor, vKeyAfter) ? -1 : 0;
}

std::int32_t cCRVNImageList::AddFromFile(const std::string& sFIleName, ImageTypeCode iType,
                                         const host::Variant& vKey, bool bMapSysColors,
                                         COLORREF lBackColor, const host::Variant& vKeyAfter) {
    if (!m_hIml) return 0;
    const UINT flags = LR_LOADFROMFILE | (bMapSysColors ? LR_LOADMAP3DCOLORS : 0u);
    // A name with a NUL in it would open the file named by its first part: load nothing.
    const HANDLE32 h =
        sFIleName.find('\0') != std::string::npos
            ? 0
            : LoadImageA(host::AppInstance(), sFIleName.c_str(), static_cast<UINT>(iType), 0, 0,
                         flags);
    return AddLoaded(h, iType, vKey, lBackColor, vKeyAfter);
}

bool cCRVNImageList::AddFromIconTheme(const std::string& sIconName, const host::Variant& vKey,
                                      const host::Variant& vKeyAfter, const std::string& sTheme,
                                      OleColour oSymbolicColour, bool bFallbacks) {
    int cx = 0, cy = 0;
    if (!m_hIml || !ImageList_GetIconSize(m_hIml, &cx, &cy)) return false;
    // vKeyAfter naming no image raises before the theme is read.
    static_cast<void>(AddPosition(vKeyAfter));
    const auto icon = FindThemeIcon({sIconName, cx, 1, sTheme, bFallbacks});
    if (!icon) return false;
    const HICON h = LoadThemeIcon(*icon, cx, cy, TranslateColor(oSymbolicColour));
    if (!h) return false;
    return AddLoaded(h, IMAGE_ICON, vKey.IsMissing() ? host::Variant(sIconName) : vKey,
                     kTopLeftPixel, vKeyAfter) != 0;
}

std::int32_t cCRVNImageList::AddFromResourceID(std::int32_t lID, HINSTANCE hInst,
                                               ImageTypeCode iType, const host::Variant& vKey,
                                               bool bMapSysColors, COLORREF lBackColor,
                                               const host::Variant& vKeyAfter) {
    if (!m_hIml) return 0;
    UINT flags = bMapSysColors ? LR_LOADMAP3DCOLORS : 0u;
    if (hInst == 0) flags |= LR_COPYRETURNORG;
    const bool bitmap = iType == IMAGE_BITMAP;
    const int cx = bitmap ? 0 : m_IconSizeX;
    const int cy = bitmap ? 0 : m_IconSizeY;
    // A resource number travels in 16 bits; a larger one would be taken for another
    // resource (or for a name), so it loads nothing.
    const HANDLE32 h = lID < 0 || lID > 0xFFFF
                           ? 0
                           : LoadImageA(hInst, MAKEINTRESOURCEA(static_cast<UINT>(lID)),
                                        static_cast<UINT>(iType), cx, cy, flags);
    return AddLoaded(h, iType, vKey, lBackColor, vKeyAfter);
}

std::int32_t cCRVNImageList::AddFromPictureBox(HDC hdc, const imagelist::PictureControl& pic,
                                               const host::Variant& vKey,
                                               std::int32_t LeftPixels, std::int32_t TopPixels,
                                               OleColour lBackColor) {
    const std::int32_t result =
        m_hIml ? CopyFromPictureBox(hdc, pic, vKey, LeftPixels, TopPixels, lBackColor) : 0;
    ResizeKeys();
    return result;
}

std::int32_t cCRVNImageList::CopyFromPictureBox(HDC hdc, const imagelist::PictureControl& pic,
                                                const host::Variant& vKey,
                                                std::int32_t LeftPixels, std::int32_t TopPixels,
                                                OleColour lBackColor) {
    // Declared in this order so that an early exit deselects, deletes the bitmap, then the
    // context, as the normal path does.
    ScopedDC m(CreateCompatibleDC(hdc));
    if (!m.get()) return 0;
    ScopedBitmap bmp(CreateCompatibleBitmap(hdc, m_IconSizeX, m_IconSizeY));
    if (!bmp.get()) return 0;

    COLORREF back = 0;
    if (lBackColor == kTopLeftPixel) {
        back = GetPixel(pic.hDC(), 0, 0);  // the control's corner, not the region's
    } else if (OleTranslateColor(lBackColor, 0, &back) != S_OK) {
        back = kFallbackGrey;
    }
    ScopedSelection selection(m.get(), bmp.get());
    if (!FillWith(m.get(), back, m_IconSizeX, m_IconSizeY)) return 0;

    BITMAP shown{};  // stays zero for a picture that is no bitmap
    GetObjectA(pic.PictureHandle(), sizeof(BITMAP), &shown);
    std::int32_t w = kPictureBoxCopySize;
    if (host::CheckedAdd(LeftPixels, kPictureBoxCopySize) > shown.bmWidth)
        w = host::CheckedSub(shown.bmWidth, LeftPixels);
    std::int32_t h = kPictureBoxCopySize;
    if (host::CheckedAdd(TopPixels, kPictureBoxCopySize) > shown.bmHeight)
        h = host::CheckedSub(shown.bmHeight, TopPixels);
    if (w > 0 && h > 0) BitBlt(m.get(), 0, 0, w, h, hdc, LeftPixels, TopPixels, SRCCOPY);
    selection.Restore();

    // Added even when nothing was copied: then it is plain background, all transparent.
    const bool ok = AddFromHandle(bmp.get(), IMAGE_BITMAP, vKey, back);
    return ok ? ImageCount() : 0;
}

// ---- removing and reordering ---------------------------------------------------------------

void cCRVNImageList::RemoveImage(const host::Variant& vKey) {
    if (!m_hIml) return;
    const std::int32_t p = ItemIndex(vKey);
    const std::int32_t before = ImageCount();
    ImageList_Remove(m_hIml, p);
    const std::int32_t m = ImageCount();
    // Shift the keys behind p down only when the image really went: otherwise there would
    // be one entry too few to shift.
    if (m < before && p < m) {
        if (!m_Keys) m_Keys.emplace();
        // Entries a short table lacks are the empty keys its next resize would give them,
        // so images behind the removed one never take over a key that stays in front.
        if (m_Keys->Size() <= m) m_Keys->Resize(m + 1);
        m_Keys->Remove(p);
    }
    ResizeKeys();
}

void cCRVNImageList::SwapOrCopyImage(const host::Variant& vKeySrc, const host::Variant& vKeyDst,
                                     std::int32_t eSwap) {
    if (!m_hIml) return;
    const std::int32_t s = ItemIndex(vKeySrc);
    const std::int32_t d = ItemIndex(vKeyDst);
    // vKeySrc names the destination of the copy: eSwap 0 copies vKeyDst's picture onto it.
    ImageList_Copy(m_hIml, s, m_hIml, d, static_cast<UINT>(eSwap));
    if (std::max(s, d) > LastKeyPosition()) RaisePastKeyTable();
    m_Keys->Swap(s, d);
}

bool cCRVNImageList::ReplaceImage(const host::Variant& vKey, HANDLE32 hImage,
                                  ImageTypeCode iType, COLORREF lBackColor) {
    if (!m_hIml) return false;
    const std::int32_t p = ItemIndex(vKey);
    if (!hImage) return false;
    if (iType == IMAGE_ICON || iType == IMAGE_CURSOR)
        return ImageList_ReplaceIcon(m_hIml, p, hImage) != -1;
    if (iType != IMAGE_BITMAP) return false;
    const auto mask = MaskColour(hImage, lBackColor);
    return mask && ReplaceWithMasked(p, hImage, *mask);
}

// The mask colour is applied where every add applies it: the bitmap's cells are added at the
// end, the first is exchanged with the image at `position`, and the old picture goes with
// the rest. The count is read from the list, not through ImageCount: at 32767 images the
// add passes the class's limit for a moment.
bool cCRVNImageList::ReplaceWithMasked(std::int32_t position, HBITMAP hImage,
                                       COLORREF lBackColor) {
    const int first = ImageList_AddMasked(m_hIml, hImage, lBackColor);
    if (first == -1) return false;
    ImageList_Copy(m_hIml, position, m_hIml, first, ILCF_SWAP);
    for (int last = ImageList_GetImageCount(m_hIml) - 1; last >= first; --last)
        ImageList_Remove(m_hIml, last);
    return true;
}

void cCRVNImageList::MoveImage(const host::Variant& vKeySrc, const host::Variant& vKeyBefore) {
    if (!m_hIml) return;
    const std::int32_t from = ItemIndex(vKeySrc);
    const std::int32_t count = ImageCount();
    const bool toEnd = vKeyBefore.IsMissing() || IsNumberZero(vKeyBefore);
    const std::int32_t before = toEnd ? count : ItemIndex(vKeyBefore);
    // In front of `before`: one place lower when the image leaves a place below it.
    const std::int32_t to = before > from ? before - 1 : before;
    if (to == from) return;
    if (!m_Keys) m_Keys.emplace();
    // Entries a short table lacks are the empty keys its next resize would give them.
    if (m_Keys->Size() < count) m_Keys->Resize(count);
    const std::int32_t step = to > from ? 1 : -1;
    // Exchanges of neighbours: a list's exchange moves no pixels, only its order.
    for (std::int32_t p = from; p != to; p += step)
        ImageList_Copy(m_hIml, p, m_hIml, p + step, ILCF_SWAP);
    m_Keys->Move(from, to);
}

// ---- drawing -------------------------------------------------------------------------------

void cCRVNImageList::DrawImage(const host::Variant& vKey, HDC hdc, std::int16_t xPixels,
                               std::int16_t yPixels, const host::Variant& bSelected,
                               const host::Variant& bCut, const host::Variant& bDisabled,
                               OleColour oCutDitherColour, HIMAGELIST hExternalIml) const {
    const std::int32_t p = ItemIndex(vKey);
    const HIMAGELIST list = hExternalIml ? hExternalIml : m_hIml;
    const bool selected = Flag(bSelected);
    const bool cut = Flag(bCut);
    const UINT style = (selected || cut) ? ILD_TRANSPARENT | ILD_BLEND50 : ILD_TRANSPARENT;
    if (cut) {
        COLORREF colour = TranslateColor(oCutDitherColour);
        if (colour == CLR_INVALID) colour = GetSysColor(COLOR_WINDOW);
        ImageList_DrawEx(list, p, hdc, xPixels, yPixels, 0, 0, CLR_NONE, colour, style);
    } else if (Flag(bDisabled)) {
        // Always the own list and size: the embossed look is drawn from an icon of it.
        const HICON icon = ImageList_GetIcon(m_hIml, p, ILD_NORMAL);
        DrawStateA(hdc, 0, nullptr, static_cast<LPARAM>(icon), 0, xPixels, yPixels, m_IconSizeX,
                   m_IconSizeY, DST_ICON | DSS_DISABLED);
        DestroyIcon(icon);
    } else {
        ImageList_Draw(list, p, hdc, xPixels, yPixels, style);
    }
}

platform::PictureRef cCRVNImageList::ImagePictureStrip(const host::Variant& vStartKey,
                                                       const host::Variant& vEndKey,
                                                       OleColour oBackColor) const {
    if (!m_hIml) return {};
    const std::int32_t start = vStartKey.IsMissing() ? 0 : ItemIndex(vStartKey);
    const std::int32_t end = vEndKey.IsMissing() ? ImageCount() - 1 : ItemIndex(vEndKey);
    if (!(end > start && end >= 0)) return {};  // a run of one image gives no strip

    ScopedDC m(CreateCompatibleDC(m_OwnerHDC));
    if (!m.get()) return {};
    const std::int32_t width = host::CheckedMul(ImageCount(), m_IconSizeX);
    // Compatible with the owner's context, not with m.
    ScopedBitmap bmp(CreateCompatibleBitmap(m_OwnerHDC, width, m_IconSizeY));
    if (!bmp.get()) return {};
    {
        ScopedSelection selection(m.get(), bmp.get());
        if (!selection.old()) return {};
        if (!FillWith(m.get(), TranslateColor(oBackColor), width, m_IconSizeY)) return {};
        for (std::int32_t p = start; p <= end; ++p)  // p * IconSizeX stays within width
            ImageList_Draw(m_hIml, p, m.get(), p * m_IconSizeX, 0, ILD_TRANSPARENT);
    }
    return BitmapToPicture(bmp.release());
}

// ---- pictures and colours ------------------------------------------------------------------

platform::PictureRef cCRVNImageList::IconToPicture(HICON hIcon) const {
    if (!hIcon) return {};
    PICTDESC desc{};
    desc.picType = PICTYPE_ICON;
    desc.icon.hicon = hIcon;
    return MakeOwningPicture(desc, hIcon, DestroyIconOrCursor);
}

platform::PictureRef cCRVNImageList::BitmapToPicture(HBITMAP hBmp) const {
    if (!hBmp) return {};
    PICTDESC desc{};
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = hBmp;
    desc.bmp.hpal = 0;
    return MakeOwningPicture(desc, hBmp, DeleteIfBitmap);
}

platform::PictureRef cCRVNImageList::ItemPicture(const host::Variant& vKey) const {
    const std::int32_t p = ItemIndex(vKey);
    const HICON icon = ImageList_GetIcon(m_hIml, p, ILD_TRANSPARENT);
    if (!icon) return {};
    return IconToPicture(icon);
}

HICON cCRVNImageList::ItemCopyOfIcon(const host::Variant& vKey) const {
    const std::int32_t p = ItemIndex(vKey);
    return ImageList_GetIcon(m_hIml, p, ILD_TRANSPARENT);
}

COLORREF cCRVNImageList::TranslateColor(OleColour clr) const {
    HPALETTE none = 0;
    return TranslateColor(clr, none);
}

COLORREF cCRVNImageList::TranslateColor(OleColour clr, HPALETTE& hPal) const {
    COLORREF result = 0;
    if (OleTranslateColor(clr, hPal, &result) != S_OK) result = CLR_INVALID;
    return result;
}
