// cCRVNImageList: equally sized images in one image list, each with an optional text key,
// addressed by a KeyOrIndex (a 1-based position, or a key compared exactly and
// case-sensitively; the first match wins).
//
// Promises:
// - A new instance makes no platform call and owns no list until Create. It owns the list
//   behind hIml() and its key table, nothing else: handles passed in stay the caller's, the
//   owner device context is only borrowed, and every picture or icon it returns is the
//   caller's. The list is destroyed exactly once (Destroy, Create, Clear, destruction).
// - Misuse raises host::RuntimeError: 9 with the source "<exe name>.crvnImageList" for a
//   KeyOrIndex or ItemKey position that names no image; 6 for overflow (more than 32767
//   images, xPixels/yPixels out of 16 bits at the caller's conversion, the picture-box
//   and strip arithmetic); 94 for a null key. A key another image holds is not stored:
//   the ItemKey write leaves 457 in host::Err() without raising it, while an add with such
//   a key ends, like every add, with host::Err() cleared. The host's plain 9 (no source) comes
//   from a key table shorter than the list, which only images added through hIml() from
//   outside, or an add whose key was null, can cause.
// - Platform calls that fail raise nothing; the members report them through their results.
// - No state outside the instance: two instances never share keys or lists. Not copyable;
//   movable (a moved-from instance owns no list and no keys).
#pragma once

#include <corvane/imagelist/key_table.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/variant.h>
#include <corvane/platform/wintypes.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imagelist {

// The picture control AddFromPictureBox copies from: its own device context and the handle
// of the bitmap it shows (0 when it shows none).
class PictureControl {
public:
    virtual platform::HDC hDC() const = 0;
    virtual platform::HANDLE32 PictureHandle() const = 0;

protected:
    ~PictureControl() = default;
};

}  // namespace imagelist

class cCRVNImageList {
public:
    using ImageTypeCode = std::int32_t;    // 0 bitmap, 1 icon, 2 cursor
    using ColourDepthCode = std::int32_t;  // 0 (screen), 4, 8, 16, 24, 32
    using OleColour = platform::OLE_COLOR;           // COLORREF, or 0x80000000 | system colour index

    static constexpr OleColour kColourWindow = 0x80000005u;   // system colour 5
    static constexpr OleColour kColourBtnFace = 0x8000000Fu;  // system colour 15
    static constexpr OleColour kColourWindowText = 0x80000008u;  // system colour 8
    static constexpr platform::COLORREF kTopLeftPixel = 0xFFFFFFFFu;    // -1: take the top-left pixel
    // The most images a list holds: ImageCount is 16-bit. An add that would pass it
    // raises 6 and leaves the list as it was.
    static constexpr std::int32_t kMaxImages = 32767;

    cCRVNImageList();   // Class_Initialize
    ~cCRVNImageList();  // Class_Terminate
    cCRVNImageList(const cCRVNImageList&) = delete;
    cCRVNImageList& operator=(const cCRVNImageList&) = delete;
    cCRVNImageList(cCRVNImageList&& other) noexcept;
    cCRVNImageList& operator=(cCRVNImageList&& other) noexcept;

    // The caller's context that picture strips are made compatible with (write only).
    void OwnerHDC(platform::HDC lHDC);
    // Bits per pixel of the display; needs no list.
    std::int32_t SystemColourDepth() const;
    // eSwap 1 exchanges the two images, 0 copies the vKeyDst image over the vKeySrc one;
    // the two keys are exchanged in both modes.
    void SwapOrCopyImage(const platform::host::Variant& vKeySrc, const platform::host::Variant& vKeyDst,
                         std::int32_t eSwap = 1);
    // The image vKey names gets the picture of hImage in place: a bitmap's first cell with
    // lBackColor as its mask colour (-1: its top-left pixel), as AddFromHandle takes it, or
    // an icon or cursor with its own mask. Its key and every other image stay. 9 for a vKey
    // that names nothing, whatever the handle; false, and the image as it was, when the
    // handle or type is refused or the top-left pixel cannot be read. hImage stays the
    // caller's.
    bool ReplaceImage(const platform::host::Variant& vKey, platform::HANDLE32 hImage, ImageTypeCode iType,
                      platform::COLORREF lBackColor = kTopLeftPixel);
    // The image vKeySrc names moves, with its key, to just in front of the image vKeyBefore
    // names; the images between shift by one place. Missing, or the number 0 as the adding
    // members take it, moves it to the end. Naming the image itself, or the one just behind
    // it, changes nothing: it already stands in front of that one. vKeySrc is looked up
    // first; 9 for either naming nothing, before anything moves. No pixel is copied.
    void MoveImage(const platform::host::Variant& vKeySrc,
                   const platform::host::Variant& vKeyBefore = platform::host::Variant::Missing());
    // Destroys any list, then makes a new empty one; false (and no list) on failure.
    bool Create();
    void Destroy();
    // Looks, first match wins: cut (blend towards oCutDitherColour), disabled (embossed,
    // always from the own list), selected (blend 50 %), normal. The look flags are
    // truth values: missing and null are false.
    void DrawImage(const platform::host::Variant& vKey, platform::HDC hdc, std::int16_t xPixels,
                   std::int16_t yPixels, const platform::host::Variant& bSelected = platform::host::Variant(false),
                   const platform::host::Variant& bCut = platform::host::Variant(false),
                   const platform::host::Variant& bDisabled = platform::host::Variant(false),
                   OleColour oCutDitherColour = kColourWindow, platform::HIMAGELIST hExternalIml = 0) const;
    // Stored unchanged; they take effect at the next Create or Clear.
    std::int32_t IconSizeX() const;
    void IconSizeX(std::int32_t lSizeX);
    std::int32_t IconSizeY() const;
    void IconSizeY(std::int32_t lSizeY);
    ColourDepthCode ColourDepth() const;
    void ColourDepth(ColourDepthCode eDepth);
    // 0 without a list; error 6 above 32767 images.
    std::int16_t ImageCount() const;
    void RemoveImage(const platform::host::Variant& vKey);
    // sKey is used as it stands (not trimmed, not read as a number).
    bool KeyExists(const std::string& sKey);
    // 0-based position of the image vKey names.
    std::int32_t ItemIndex(const platform::host::Variant& vKey) const;
    // iIndex is 1-based; the read gives a text value.
    platform::host::Variant ItemKey(std::int32_t iIndex) const;
    void ItemKey(std::int32_t iIndex, const platform::host::Variant& vKey);
    // Every image's key in position order (entry p for position p + 1), empty for none.
    std::vector<std::string> Keys() const;
    // A new icon picture of the image, independent of the list; empty when none.
    platform::PictureRef ItemPicture(const platform::host::Variant& vKey) const;
    // A new icon the caller destroys; 0 when none could be made.
    platform::HICON ItemCopyOfIcon(const platform::host::Variant& vKey) const;
    // Create, ignoring its result.
    void Clear();
    // Load, add through AddFromHandle, free what was loaded (on every path).
    // -1 when the add succeeded, 0 otherwise.
    std::int32_t AddFromFile(const std::string& sFIleName, ImageTypeCode iType,
                             const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                             bool bMapSysColors = false, platform::COLORREF lBackColor = kTopLeftPixel,
                             const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());
    std::int32_t AddFromResourceID(std::int32_t lID, platform::HINSTANCE hInst, ImageTypeCode iType,
                                   const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                                   bool bMapSysColors = false,
                                   platform::COLORREF lBackColor = kTopLeftPixel,
                                   const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());
    // A bitmap several images wide adds several images; only the first gets vKey.
    // With vKeyAfter (not missing, not 0) the new images take the place of the image it
    // names, which moves behind them with everything after it. hImage stays the caller's.
    // False, nothing added, when the top-left pixel was asked for and cannot be read (no
    // device context to be had); 6, nothing added, past kMaxImages.
    bool AddFromHandle(platform::HANDLE32 hImage, ImageTypeCode iType,
                       const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                       platform::COLORREF lBackColor = kTopLeftPixel,
                       const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());
    // Copies at most 16 x 16 pixels of hdc at (LeftPixels, TopPixels) into a new image
    // filled with lBackColor (-1: the control's top-left pixel), which is also the mask
    // colour. The 1-based index of the new image, or 0.
    std::int32_t AddFromPictureBox(platform::HDC hdc, const imagelist::PictureControl& pic,
                                   const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                                   std::int32_t LeftPixels = 0, std::int32_t TopPixels = 0,
                                   OleColour lBackColor = kTopLeftPixel);

    // The whole list, its images and keys, as one PNG picture strip (docs/list-file.md),
    // written whole or not at all; false (the file left as it was) when it cannot be.
    bool SaveToFile(const std::string& sPath) const;
    // Adds the images of a list file with their keys, placed as AddFromHandle places them
    // by vKeyAfter; a key another image holds is not stored, as ItemKey does. False, and
    // nothing added, for a damaged file or one whose cells are not the list's size; 6,
    // nothing added, for a file whose images would take the list past kMaxImages.
    bool AddFromListFile(const std::string& sPath,
                         const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());

    // The icon sIconName of the desktop's icon theme (sTheme, else the desktop's own, else
    // hicolor; platform/files/icon_theme.h says how it is found), at the list's size: an SVG
    // rendered at it, a PNG of another size scaled to it, a symbolic icon ("*-symbolic") in
    // oSymbolicColour with its own alpha. vKey missing keys it by its name; vKeyAfter places
    // it as AddFromHandle does; bFallbacks tries shorter names ("edit-copy" for
    // "edit-copy-paste"). False, and nothing added, for a name that no theme holds or a file
    // that cannot be read, with the reason in platform::LastErrorText().
    bool AddFromIconTheme(const std::string& sIconName,
                          const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                          const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing(),
                          const std::string& sTheme = "", OleColour oSymbolicColour = kColourWindowText,
                          bool bFallbacks = false);

private:
    void StoreKey(std::int32_t position, const platform::host::Variant& key);

public:
    platform::HIMAGELIST hIml() const;
    // One bitmap ImageCount x IconSizeX wide; image p in cell p, the run vStartKey to
    // vEndKey drawn, other cells background. No object for a run of fewer than 2 images.
    platform::PictureRef ImagePictureStrip(
        const platform::host::Variant& vStartKey = platform::host::Variant::Missing(),
        const platform::host::Variant& vEndKey = platform::host::Variant::Missing(),
        OleColour oBackColor = kColourBtnFace) const;
    // Take over the handle: the picture destroys it; so is a handle of the member's own
    // kind (an icon or cursor, a bitmap) that no picture could be made of, while a handle
    // of another kind is left as it was. No object for 0.
    platform::PictureRef IconToPicture(platform::HICON hIcon) const;
    platform::PictureRef BitmapToPicture(platform::HBITMAP hBmp) const;
    // A COLORREF, or 0xFFFFFFFF (-1) when clr cannot be translated. The palette passes by
    // reference and is only read; the first overload is the default of no palette.
    platform::COLORREF TranslateColor(OleColour clr) const;
    platform::COLORREF TranslateColor(OleColour clr, platform::HPALETTE& hPal) const;

private:
    // Tests hold the index's answers against a plain scan of the table.
    friend struct imagelist::KeyTableAccess;
    // The set places what it adds to every size with one rotation, as AddFromListFile does.
    friend class cCRVNImageSet;
    void ResizeKeys();
    void Class_Initialize();
    void Class_Terminate();

    std::int32_t LastKeyPosition() const;
    // Where an add with this vKeyAfter puts its images: the 0-based position of the image
    // it names, or -1 to append (missing, 0, or an empty list); 9 for an unknown key.
    std::int32_t AddPosition(const platform::host::Variant& vKeyAfter) const;
    std::int32_t AddLoaded(platform::HANDLE32 h, ImageTypeCode iType, const platform::host::Variant& vKey,
                           platform::COLORREF lBackColor, const platform::host::Variant& vKeyAfter);
    void MoveNewImages(std::int32_t before, std::int32_t position);
    void RotateNewImages(std::int32_t before, std::int32_t position);
    bool ReplaceWithMasked(std::int32_t position, platform::HBITMAP hImage, platform::COLORREF lBackColor);
    std::int32_t CopyFromPictureBox(platform::HDC hdc, const imagelist::PictureControl& pic,
                                    const platform::host::Variant& vKey, std::int32_t LeftPixels,
                                    std::int32_t TopPixels, OleColour lBackColor);

    platform::HIMAGELIST m_hIml = 0;
    std::int32_t m_IconSizeX = 16;
    std::int32_t m_IconSizeY = 16;
    ColourDepthCode m_ColourDepth = 0;
    // Absent (no storage) or entries 0..u; an absent table counts as last position -1.
    std::optional<imagelist::KeyTable> m_Keys;
    platform::HDC m_OwnerHDC = 0;
};
