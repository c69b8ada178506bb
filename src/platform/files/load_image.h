// LoadImageA: bitmaps, icons and cursors from files (LR_LOADFROMFILE), from a module's
// resources by numeric ID, and with module 0 plus LR_COPYRETURNORG from the small set of
// predefined system images. The name is UTF-8; a backslash in it separates folders.
// A failed load returns 0 and sets the last error (last_error.h): ERROR_FILE_NOT_FOUND,
// ERROR_INVALID_DATA for a file that is not a picture of the type asked, or is damaged,
// ERROR_NOT_ENOUGH_MEMORY when memory runs out (never an exception), and a few more;
// LastErrorText gives the decoder's reason, with the icon entry and the value it concerns
// where there are such ("truncated palette", "entry 2: unknown header size 99"). The
// handle returned is the caller's.
//
// Bitmaps come back at the screen's depth, as device-compatible bitmaps do;
// LR_CREATEDIBSECTION keeps the file's depth and palette (2 bits become 4; 16 bits that
// 5-5-5 cannot hold become 24, and 16 bits with alpha 32 with it), LR_MONOCHROME
// gives 1 bit, and a width or height other than 0 stretches. Icons and cursors: width and
// height 0 load the file's own size - the first usable entry's size, in the most colours
// an entry of that size has; otherwise the closest entry is fitted to the size asked, and
// LR_DEFAULTSIZE makes a 0 the system's 32; entries that cannot be decoded are passed
// over. Icon files load as cursors too (hot spot in the middle) and cursor files as icons. LR_LOADMAP3DCOLORS maps the greys 128, 192 and 223 of a colour table (8 bits or
// fewer) to the 3-D shadow, face and light colours; LR_LOADTRANSPARENT makes the table
// entry of a bitmap's first pixel (its data's first: bottom left for bottom-up rows) the
// window colour. Module 0 gives IDI_APPLICATION, IDI_ERROR, IDI_QUESTION, IDI_WARNING,
// IDI_INFORMATION (icons) and IDC_ARROW (cursor), 32 x 32 unless a size is asked.
// LR_SHARED is accepted and changes nothing.
//
// Extension: PNG files (recognised by their signature, whatever their name) load as
// bitmaps - 32 bits with their alpha in any 32-bit bitmap, since alpha is all a PNG has
// for transparency; without alpha as a 24-bit file would - and as icons and cursors, with
// a mask from alpha 0, fitted as icons are. Every PNG form is read (grey, palette, tRNS,
// 16 bits, interlaced), within the same limits of size and memory.
//
// Extension: SVG files, plain or gzip-compressed (recognised by content, see
// svg_decode.h), are drawn at the size asked - as 32-bit bitmaps with their alpha, and as
// icons and cursors with a mask from alpha 0; width and height 0 take the document's own
// size (LR_DEFAULTSIZE makes an icon's 0 the system's 32). A build without SVG refuses them
// with ERROR_INVALID_DATA and a reason saying so.
//
// Memory: a load takes its bitmap and little more. An uncompressed BMP file's rows are read
// from the file a band (128 KiB) at a time into the bitmap; other files (RLE, PNG, icons),
// and any file no larger than a band, are read whole first.
#pragma once

#include "platform/imagefiles/dib.h"
#include <corvane/platform/wintypes.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// For a resource ID, pass MAKEINTRESOURCEA(id) as the name: an ID rides in the pointer's
// value, below 0x10000, where no real text can live.
inline const char* MAKEINTRESOURCEA(UINT id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id & 0xFFFFu));
}
inline bool IS_INTRESOURCE(const char* name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

HANDLE32 LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);

// The same load from bytes in memory, as a file of that content would load.
HANDLE32 LoadImageFromMemory(const std::uint8_t* data, std::size_t size, UINT type, int cx,
                             int cy, UINT flags);

// An icon (or cursor) of a decoded picture, fitted to cx x cy (0 keeps that side), with
// LR_LOADMAP3DCOLORS and LR_DEFAULTSIZE applied; 0 on failure. Alpha is kept when the
// picture has it; otherwise the mask decides what shows.
HICON MakeIconFromImage(DecodedImage& img, bool cursor, int hotX, int hotY, int cx, int cy,
                        UINT flags);

}  // namespace platform
