// Image lists: equally sized images, each with a one-bit mask, stored at the list's depth.
//
// Promises: positions are 0-based; the depth flags ILC_COLOR4/8/16/24/32 are honoured
// (ILC_COLOR and ILC_COLORDDB mean the screen's depth at creation time); an exchange of two
// images moves no pixels; lists may hold far more than 32767 images. Every call rejects a
// handle that is not a live image list with its failure result. ImageList_Create refuses
// (returns 0) cx or cy outside 1 .. 32767, cells above 2^24 pixels, unknown depth bits and
// negative counts; a 1-bit screen's depth gives 4-bit lists.
//
// Adding: a bitmap gives as many whole cells as its width holds, left to right (a partial
// last cell is dropped; narrower than one cell adds nothing and gives -1); each cell takes
// the bitmap's top cy rows, and rows a shorter bitmap lacks are transparent. A pixel is
// transparent where its colour equals the mask colour (compared as the bitmap stores it),
// or where the mask bitmap of ImageList_Add is white; lists made without ILC_MASK keep every
// pixel opaque. The caller's bitmap is never changed. An icon is fitted to the cell by
// nearest neighbour and keeps its own mask. ImageList_Copy works within one list only:
// ILCF_SWAP exchanges two positions, ILCF_MOVE copies image and mask over the destination.
// Masked pixels are stored black, so an icon taken out of a cell draws like the cell.
//
// Alpha: a 32-bit image "has alpha" when its alpha channel carries information - some value
// other than 0 and 255, or both 0 and 255. Such an image keeps its alpha, is drawn
// alpha-blended (straight alpha, rounded) and its mask is alpha != 0; the mask colour does
// not apply to it. Lists below 32 bits drop alpha and make such an image opaque where
// alpha >= 128. An image without alpha uses the mask colour (or the mask bitmap or the
// icon's mask) and is stored with alpha 0.
//
// Drawing, per pixel of the image (ImageList_Draw is ImageList_DrawEx with bk and fg
// CLR_DEFAULT): bk CLR_DEFAULT is the list's background colour (CLR_NONE at first). A
// masked pixel is left as it is when the style has ILD_TRANSPARENT or the background is
// CLR_NONE, and otherwise painted with the background colour. An opaque pixel is the image's
// colour; with ILD_BLEND50 it is blended half and half with fg (per channel
// floor((image + fg) / 2)), with ILD_BLEND25 a quarter of the way (floor((3 image + fg) / 4));
// fg CLR_DEFAULT is COLOR_HIGHLIGHT, fg CLR_NONE blends nothing. ILD_MASK draws the mask
// instead: opaque pixels black, masked pixels white. Every result is stored as the nearest
// colour the destination bitmap holds; drawing is clipped to it; dx, dy 0 mean the whole
// image and smaller values its top-left part.
#pragma once

#include <corvane/platform/wintypes.h>

#include <cstdint>

namespace platform {

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour);
// The bitmap's first cell becomes image `index`, with the mask bitmap as ImageList_Add takes
// it; FALSE (and the image as it was) for a bad index or a bitmap narrower than a cell.
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// The icon or cursor, fitted and with its own mask or alpha, becomes image `index` (-1
// appends); its position, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
BOOL ImageList_Remove(HIMAGELIST list, int index);  // -1 removes every image
BOOL ImageList_Copy(HIMAGELIST dst, int iDst, HIMAGELIST src, int iSrc, UINT flags);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy,
                      COLORREF bk, COLORREF fg, UINT style);
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);

// The bits per pixel the list's images are stored at (4, 8, 16, 24 or 32; the screen's
// depth at creation for ILC_COLOR and ILC_COLORDDB); 0 for a handle that is no image list.
int ImageListDepth(HIMAGELIST list);

// The bytes a list holds for its images: cell storage, masks and its tables; 0 for a
// handle that is no image list.
std::uint64_t ImageListStorageBytes(HIMAGELIST list);

}  // namespace platform
