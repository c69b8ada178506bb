// Saving a picture in its own format: an icon as an .ico file (a cursor as .cur, with its
// hot spot) holding one 32-bit entry with alpha and the AND mask, at the icon's real size;
// a bitmap as a .bmp of its own depth for 1, 4 and 8 bits (with its palette) and 24 bits
// otherwise (32 bits when it carries alpha). The bytes are saved into the file as
// replace_file.h promises: whole or not at all, through links, keeping the file's mode. A
// failure sets the last error, its code and reason, as a failed load does.
#include "platform/imagefiles/bmp.h"
#include <corvane/platform/gdi.h>
#include "platform/imagefiles/ico.h"
#include <corvane/platform/icons.h>
#include "platform/gdi/call_counter.h"
#include "platform/files/whole_file.h"
#include "platform/gdi/error_reason.h"
#include <corvane/platform/last_error.h>
#include "platform/host/native_path.h"
#include <corvane/platform/picture.h>
#include "platform/pixels/pixel.h"

#include <vector>

namespace platform {

namespace {

// The reason in `error` and as the last error's, beside its code.
bool Fail(std::string* error, DWORD code, const char* what) {
    SetLastErrorWithReason(code, what);
    if (error) *error = what;
    return false;
}

bool IconFileBytes(HICON icon, std::vector<std::uint8_t>& out) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    BitmapPixels colour, mask;
    const bool read = ReadBitmap(info.hbmMask, mask) && (!info.hbmColor || ReadBitmap(info.hbmColor, colour));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (!read) return false;
    const int w = mask.width;
    const int h = info.hbmColor ? colour.height : mask.height / 2;
    if (w <= 0 || h <= 0 || (info.hbmColor && colour.width != w)) return false;
    const std::size_t n = std::size_t(w) * h;
    std::vector<std::uint8_t> andMask(n);
    for (std::size_t i = 0; i < n; ++i) andMask[i] = (mask.bgra[i] & 0xFFFFFF) == 0xFFFFFF;
    // A monochrome icon keeps its picture below the mask, in the same bitmap.
    std::vector<std::uint32_t> bgra(info.hbmColor ? colour.bgra.begin() : mask.bgra.begin() + n,
                                    info.hbmColor ? colour.bgra.end() : mask.bgra.begin() + 2 * n);
    // Without alpha it is drawn through its mask: transparent where the mask says so.
    if (!pixel::AlphaLevelsOf(bgra.data(), bgra.size()).Any())
        for (std::size_t i = 0; i < n; ++i) bgra[i] = (bgra[i] & 0xFFFFFF) | (andMask[i] ? 0 : 0xFF000000u);
    const IconImage image{w, h, bgra.data(), andMask.data(), int(info.xHotspot), int(info.yHotspot)};
    out = EncodeIconFile(!info.fIcon, std::span<const IconImage>(&image, 1));
    return true;
}

bool BitmapFileBytes(HBITMAP bitmap, std::vector<std::uint8_t>& out) {
    BitmapPixels px;
    if (!ReadBitmap(bitmap, px) || px.width <= 0 || px.height <= 0) return false;
    int depth = px.bitsPerPixel <= 8 && !px.palette.empty() ? px.bitsPerPixel : 24;
    if (px.bitsPerPixel == 32 && pixel::AlphaLevelsOf(px.bgra.data(), px.bgra.size()).Any()) depth = 32;
    out = EncodeBmp(px.width, px.height, px.bgra.data(), depth, px.palette);
    return true;
}

}  // namespace

bool SavePicture(const PictureRef& picture, const std::string& path, std::string* error) {
    const calls::OwnCalls ownCalls;
    if (!picture) return Fail(error, ERROR_INVALID_PARAMETER, "no picture to save");
    if (path.empty()) return Fail(error, ERROR_INVALID_PARAMETER, "no file name to save the picture to");
    std::vector<std::uint8_t> bytes;
    const UINT type = picture.Type();
    bool made = false;
    if (type == PICTYPE_ICON) made = IconFileBytes(picture.Handle(), bytes);
    else if (type == PICTYPE_BITMAP) made = BitmapFileBytes(picture.Handle(), bytes);
    else return Fail(error, ERROR_NOT_SUPPORTED, "this kind of picture cannot be saved");
    if (!made && picture.Width() <= 0)
        return Fail(error, ERROR_INVALID_PARAMETER, "the picture's image is no longer valid");
    // A live image that could not be read out: its copies found no handle or no memory.
    if (!made)
        return Fail(error, ERROR_NOT_ENOUGH_MEMORY,
                    "the picture's image could not be copied out for saving (out of handles or memory)");
    return SaveWholeFile(NativePath(path.c_str()), bytes, error);
}

}  // namespace platform
