// The Qt bridge of the keyed image list: its images, pictures and device contexts as Qt
// images, pixmaps and icons, and Qt images added to a list.
//
// Promises:
// - Every QImage made here is Format_ARGB32_Premultiplied, except the views of a device
//   context, which are Format_RGB32 and share the bitmap's memory.
// - A list image in a look is what the list itself draws in that look: laid over any
//   background by source-over, it gives the pixels DrawImage gives on that background,
//   exactly where a pixel is opaque or clear and within one level a channel where its
//   alpha is partial (premultiplied 8-bit levels cannot hold every straight colour).
//   Transparency is the image's mask, or its own alpha in a 32-bit list.
// - Misuse of the list raises what the list raises (host::RuntimeError 9 for a key or
//   position that names no image); a handle that is no bitmap, icon or device context gives
//   a null image. Nothing made here keeps a handle: every temporary one is freed before the
//   call returns, and the caller's handles stay the caller's.
// - Like the list, these run on the one user-interface thread.
#pragma once

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/imagelist/cCRVNImageSet.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/variant.h>
#include <corvane/platform/wintypes.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace imagelist_qt {

// The four looks of DrawImage: plain, blended towards the highlight colour, blended
// towards the window colour, embossed.
enum class Look { Normal, Selected, Cut, Disabled };

// The image vKey names, in a look, at the list's image size.
QImage ToImage(const cCRVNImageList& list, const platform::host::Variant& vKey,
               Look look = Look::Normal);
QPixmap ToPixmap(const cCRVNImageList& list, const platform::host::Variant& vKey,
                 Look look = Look::Normal);
// Normal mode from the normal look, Disabled from the disabled look, Active and Selected
// from the selected look. Needs a QGuiApplication, as every QPixmap does.
QIcon ToIcon(const cCRVNImageList& list, const platform::host::Variant& vKey);
// One image of a set at every size of the set, in the same modes. Asked for a size at a
// device pixel ratio (QIcon::pixmap, or painting on a screen of that ratio), the icon gives
// the size cCRVNImageSet::SizeFor picks there, with the set's own pixels. It holds copies
// of them: the set may change or go while the icon lives.
QIcon ToIcon(const cCRVNImageSet& set, const platform::host::Variant& vKey);

// An icon picture with its mask or alpha; a bitmap picture opaque. Null for no picture.
QImage ToImage(const platform::PictureRef& picture);
// An icon or cursor handle, with its mask or alpha; null for any other handle.
QImage IconToImage(platform::HICON icon);
// A copy of the bitmap selected into a device context, opaque; null for the screen context
// (which has no pixels) and for a handle that is no device context.
QImage DeviceContextToImage(platform::HDC hdc);
// The same bitmap without copying: a read-only QImage over the bitmap's own memory, which
// shows later drawing into it and must not outlive the bitmap (Qt copies it on the first
// write through the QImage). Every depth is held as 32-bit words, so every bitmap can be
// viewed; null where DeviceContextToImage is null.
QImage ViewDeviceContext(platform::HDC hdc);

// Adds an image (several when it is a whole number of images wide, as AddFromHandle does)
// with vKey and before vKeyAfter as AddFromHandle takes them. A 32-bit list keeps partial
// alpha; any other list gets a one-bit mask: pixels less than half opaque become
// transparent through a mask colour that no opaque pixel has. False when nothing was added
// (a null image, no list, a failed add, or an image using every 24-bit colour).
bool AddImage(cCRVNImageList& list, const QImage& image,
              const platform::host::Variant& vKey = platform::host::Variant::Missing(),
              const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());
// The image vKey names gets the picture of the image's first cell, made as AddImage makes
// it; its key stays. 9 for a vKey that names nothing; false, the image as it was, when the
// image is refused.
bool ReplaceImage(cCRVNImageList& list, const platform::host::Variant& vKey, const QImage& image);

}  // namespace imagelist_qt
