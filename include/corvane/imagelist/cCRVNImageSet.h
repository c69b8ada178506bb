// cCRVNImageSet: the images of a keyed list at several square sizes (16, 24, 32, 48, ...),
// for screens of more than one pixel density. It is one cCRVNImageList per size, kept in
// step, and one key table: the keys live in the list of the smallest size, and every
// other list is addressed by position. Keys, positions and their errors are the list's
// (a 1-based position or a key; 9 for one that names no image, 94 for a null key, 457
// recorded for a key another image holds).
//
// Promises:
// - Every list holds the same images in the same order: an add (at the end or before an
//   image), a remove, a swap or copy and a move apply to every size. An error a member
//   raises (an unknown key, a null key, more than 32767 images) is raised before any size
//   changes; a platform call that fails in one size undoes what the member did in the
//   others and gives False.
// - Each size is filled from its own source where it has one: its own entry of a
//   multi-size icon file, its own strip of bitmaps. A size without one is made from the
//   nearest larger size that has one (the largest, when none is larger) by the filter of
//   platform/pixel_scale.h: the box for whole factors, Catmull-Rom for others - except where
//   that source is an SVG file (plain or gzip-compressed): then the size is drawn from it at
//   its own size, never scaled from pixels.
// - Drawing picks the size that fits a wanted size at a device pixel ratio: the wanted
//   size times the ratio, rounded up, is the least number of pixels; the smallest size
//   that has at least that many is drawn, else the largest. It draws through that list's
//   DrawImage, in any of its four looks.
// - Like the list it runs on the one user-interface thread; not copyable, movable.
#pragma once

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/variant.h>
#include <corvane/platform/wintypes.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class cCRVNImageSet {
public:
    using ImageTypeCode = cCRVNImageList::ImageTypeCode;
    using ColourDepthCode = cCRVNImageList::ColourDepthCode;
    using OleColour = cCRVNImageList::OleColour;

    cCRVNImageSet() = default;
    cCRVNImageSet(const cCRVNImageSet&) = delete;
    cCRVNImageSet& operator=(const cCRVNImageSet&) = delete;
    cCRVNImageSet(cCRVNImageSet&&) noexcept = default;
    cCRVNImageSet& operator=(cCRVNImageSet&&) noexcept = default;

    // Destroys any lists, then makes one empty list per size (sorted, each once) at the
    // depth; false, and no lists, when there is no size or a list cannot be made.
    bool Create(std::vector<std::int32_t> sizes, ColourDepthCode eDepth = 32);
    void Destroy();
    // Every size emptied, and the keys with them.
    void Clear();
    // Ascending; empty without lists.
    const std::vector<std::int32_t>& Sizes() const { return sizes_; }
    // The list of one size, or null; for reading and drawing by position.
    const cCRVNImageList* List(std::int32_t size) const;
    // 0 without lists.
    std::int16_t ImageCount() const;

    // As the list's members of the same names.
    std::int32_t ItemIndex(const platform::host::Variant& vKey) const;
    bool KeyExists(const std::string& sKey);
    platform::host::Variant ItemKey(std::int32_t iIndex) const;
    void ItemKey(std::int32_t iIndex, const platform::host::Variant& vKey);
    std::vector<std::string> Keys() const;

    // One source per size that has one (a bitmap strip, or an icon or cursor), as
    // AddFromHandle takes them; only the first new image gets vKey. The strips must hold
    // the same number of images (a bitmap as many as its width holds cells of its size),
    // else nothing is added and the result is False. The handles stay the caller's.
    bool AddFromHandles(const std::map<std::int32_t, platform::HANDLE32>& hImages, ImageTypeCode iType,
                        const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                        platform::COLORREF lBackColor = cCRVNImageList::kTopLeftPixel,
                        const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());
    // The same from one file per size ("toolbar-24.png", "toolbar-48.png"): bitmaps keep
    // the file's depth and alpha; icons and cursors load at their size. An SVG file is drawn
    // at its size (a bitmap strip at its height, the width by the document's proportions),
    // and so is every size whose nearest source it is.
    bool AddFromFiles(const std::map<std::int32_t, std::string>& files, ImageTypeCode iType,
                      const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                      bool bMapSysColors = false,
                      platform::COLORREF lBackColor = cCRVNImageList::kTopLeftPixel,
                      const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());
    // One image from an icon file of several entries: each size that has an entry of its
    // own (width and height the size) gets it; the others are made from those. An SVG file
    // is drawn at every size, as AddFromSvgFile draws it. False when the file is no icon or
    // SVG file or has no entry of any size of the set.
    bool AddFromIconFile(const std::string& sFileName,
                         const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                         const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());

    // The image vKey names gets new pictures in every size, from sources as AddFromHandles
    // takes them (a strip gives its first image); its key and position stay. 9 for a vKey
    // that names nothing; False, and the image as it was, when the sources are refused. The
    // new image is made beside the old one, so a set of 32767 images raises 6 as an add does.
    bool ReplaceImage(const platform::host::Variant& vKey,
                      const std::map<std::int32_t, platform::HANDLE32>& hImages, ImageTypeCode iType,
                      platform::COLORREF lBackColor = cCRVNImageList::kTopLeftPixel);

    // One image from one SVG file (plain or gzip-compressed), drawn at every size of the
    // set: no size is scaled from another. False when the file is no SVG that can be drawn.
    bool AddFromSvgFile(const std::string& sFileName,
                        const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                        const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());
    // One image of the desktop's icon theme, as cCRVNImageList::AddFromIconTheme finds and
    // draws it, each size from the theme's best match for that size: a size that lScale
    // divides is looked up as size / lScale at scale lScale (the screen's device pixels a
    // pixel, where a theme has folders for it), any other at scale 1; an SVG is drawn at
    // the size. vKey missing keys it by its name. False, nothing added and the reason in
    // platform::LastErrorText(), when no theme holds the name or a file cannot be read.
    bool AddFromIconTheme(const std::string& sIconName,
                          const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                          const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing(),
                          const std::string& sTheme = "",
                          OleColour oSymbolicColour = cCRVNImageList::kColourWindowText,
                          std::int32_t lScale = 1, bool bFallbacks = false);

    void RemoveImage(const platform::host::Variant& vKey);
    void SwapOrCopyImage(const platform::host::Variant& vKeySrc, const platform::host::Variant& vKeyDst,
                         std::int32_t eSwap = 1);
    void MoveImage(const platform::host::Variant& vKeySrc,
                   const platform::host::Variant& vKeyBefore = platform::host::Variant::Missing());

    // The size drawn for lWanted pixels at dRatio device pixels a pixel; error 5 for a
    // wanted size below 1 or a ratio that is not a positive number, 9 without lists.
    std::int32_t SizeFor(std::int32_t lWanted, double dRatio = 1.0) const;
    // The same rule over ascending sizes that need no set (0 for none), for a copy of the
    // set's images that outlives it; error 5 as above.
    static std::int32_t SizeFor(const std::vector<std::int32_t>& sizes, std::int32_t lWanted,
                                double dRatio);
    // The image at (xPixels, yPixels) in device pixels, at SizeFor(lWanted, dRatio).
    void DrawImage(const platform::host::Variant& vKey, platform::HDC hdc, std::int16_t xPixels,
                   std::int16_t yPixels, std::int32_t lWanted, double dRatio = 1.0,
                   const platform::host::Variant& bSelected = platform::host::Variant(false),
                   const platform::host::Variant& bCut = platform::host::Variant(false),
                   const platform::host::Variant& bDisabled = platform::host::Variant(false),
                   OleColour oCutDitherColour = cCRVNImageList::kColourWindow) const;

private:
    struct Source {
        std::size_t list;  // index into lists_
        platform::HANDLE32 handle;
    };
    bool AddSources(const std::vector<Source>& sources, ImageTypeCode iType,
                    const platform::host::Variant& vKey, platform::COLORREF lBackColor,
                    const platform::host::Variant& vKeyAfter);
    bool AddSvg(const std::vector<std::uint8_t>& bytes, const platform::host::Variant& vKey,
                const platform::host::Variant& vKeyAfter);
    // The size whose source makes list i's image when it has none: the nearest larger size
    // with its own, else the largest.
    std::size_t NearestSource(std::size_t i, const std::vector<bool>& own) const;
    bool MakeFromNearest(std::size_t list, const std::vector<bool>& own, std::int32_t position,
                         std::int32_t added);
    void Undo(const std::vector<std::size_t>& done, std::int32_t before, std::int32_t at);
    std::int32_t AddedBy(std::size_t list, platform::HANDLE32 handle, ImageTypeCode iType) const;
    std::size_t IndexOf(std::int32_t size) const;
    // The list that holds the keys (an empty one without lists).
    const cCRVNImageList& KeyList() const;

    std::vector<std::int32_t> sizes_;
    std::vector<cCRVNImageList> lists_;  // lists_[i] holds the images of sizes_[i]
};
