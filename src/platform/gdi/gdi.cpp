// Device contexts, bitmaps and brushes, as gdi.h promises them. The stock bitmap and brush
// of memory contexts are made once and never freed.
#include <corvane/platform/gdi.h>

#include "platform/gdi/call_counter.h"
#include "platform/gdi/objects.h"
#include "platform/pixels/palette_index.h"
#include "platform/pixels/pixel_geometry.h"
#include "platform/pixels/pixel_rows.h"
#include "platform/pixels/pixel.h"
#include <corvane/platform/screen.h>
#include "platform/pixels/size_limits.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <mutex>
#include <new>

namespace platform {

std::uint32_t BitmapObject::Quantise(std::uint32_t bgra) const {
    return pixel::Quantise(bitsPerPixel, palette, bgra);
}

// An index's word is its palette colour with alpha 0, the word a bitmap of that depth
// stores for it.
const std::uint32_t* BitmapObject::Row(int y, std::uint32_t* scratch) const {
    const std::size_t start = std::size_t(y) * std::size_t(width);
    if (!Indexed()) return pixels.data() + start;
    const std::uint8_t* in = indices.get() + start;
    const std::uint32_t* words = wordOf.get();
    for (int x = 0; x < width; ++x) scratch[x] = words[in[x]];
    return scratch;
}

std::uint32_t BitmapObject::At(int x, int y) const {
    const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
    return Indexed() ? wordOf[indices[i]] : pixels[i];
}

bool BitmapObject::Expand() {
    if (!Indexed()) return true;
    try {
        pixels.resize(std::size_t(width) * std::size_t(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < height; ++y) Row(y, pixels.data() + std::size_t(y) * std::size_t(width));
    indices.reset();
    wordOf.reset();
    return true;
}

namespace {

// The stock objects are made by the first context that needs them, once for every thread.
// A table too full for them then leaves them 0, to be made by a later call; the context
// that needed them fails.
template <class Make>
HANDLE32 StockObject(std::atomic<HANDLE32>& stock, Make make) {
    if (HANDLE32 made = stock.load(std::memory_order_acquire)) return made;
    static constinit std::mutex lock;  // nothing to destroy: may be taken while statics go
    const std::lock_guard guard(lock);
    HANDLE32 made = stock.load(std::memory_order_relaxed);
    if (!made) {
        made = make();
        stock.store(made, std::memory_order_release);
    }
    return made;
}

HBITMAP StockBitmap() {
    static std::atomic<HANDLE32> stock{0};
    return StockObject(stock, [] {
        auto bitmap = gdi::NewBitmap(1, 1, 1);
        if (!bitmap) return HBITMAP(0);
        bitmap->stock = true;
        return handles::Insert(ObjectKind::Bitmap, std::move(bitmap), true);
    });
}

HBRUSH StockBrush() {
    static std::atomic<HANDLE32> stock{0};
    return StockObject(stock, [] {
        auto brush = std::make_unique<BrushObject>();
        brush->colour = 0xFFFFFF;
        brush->stock = true;
        return handles::Insert(ObjectKind::Brush, std::move(brush), true);
    });
}

DcObject* FindDc(HDC hdc) { return handles::FindAs<DcObject>(hdc); }

HDC NewDc(DcType type, HBITMAP bitmap) {
    const HBRUSH brush = StockBrush();
    if (!brush) return 0;
    auto dc = std::make_unique<DcObject>();
    dc->type = type;
    dc->bitmap.store(bitmap, std::memory_order_relaxed);
    dc->brush.store(brush, std::memory_order_relaxed);
    return handles::Insert(ObjectKind::DeviceContext, std::move(dc));
}

// Bytes per row of `width` pixels at `bpp`, padded to `alignBytes`.
std::size_t RowBytes(std::int64_t width, int bpp, int alignBytes) {
    return std::size_t(pixel::RowBytes(width, bpp, alignBytes));
}

bool ValidSize(int width, int height) {
    return width > 0 && height > 0 && std::int64_t(width) * height <= kMaxImagePixels;
}

const std::vector<std::uint32_t>& PaletteFor(const BitmapObject& source, int bpp) {
    return source.bitsPerPixel == bpp ? source.palette : pixel::DefaultPalette(bpp);
}

// True when every pixel of `src` is already a colour `dst` holds, so words copy as they are.
bool SameColours(const BitmapObject& dst, const BitmapObject& src) {
    if (dst.bitsPerPixel == 32) return true;
    if (dst.bitsPerPixel == 24) return src.bitsPerPixel != 32;
    if (dst.bitsPerPixel == 16) return src.bitsPerPixel == 16;
    return src.bitsPerPixel == dst.bitsPerPixel && src.palette == dst.palette;
}

std::uint32_t ApplyRop(DWORD rop, std::uint32_t d, std::uint32_t s) {
    switch (rop) {
    case SRCAND: return d & s;
    case SRCPAINT: return d | s;
    case SRCINVERT: return d ^ s;
    default: return s;  // SRCCOPY
    }
}

void Fill(BitmapObject& bitmap, int x0, int y0, int x1, int y1, std::uint32_t bgra) {
    pixel::Span s{x0, y0, 0, 0, std::int64_t(x1) - x0, std::int64_t(y1) - y0};
    if (!pixel::ClipSpan(s, bitmap.width, bitmap.height, s.cx, s.cy)) return;
    std::uint32_t q = bitmap.Quantise(bgra);
    for (std::int64_t y = s.dy; y < s.dy + s.cy; ++y) {
        std::uint32_t* row = bitmap.pixels.data() + std::size_t(y) * std::size_t(bitmap.width);
        std::fill(row + s.dx, row + s.dx + s.cx, q);
    }
}

void BlitPixels(BitmapObject& dst, const BitmapObject& src, const pixel::Span& s, DWORD rop) {
    // A copy within one bitmap may overlap: take the source rows out first. (The target
    // has words, so such a source has too.) An indexed source is read a row at a time.
    const bool overlap = &dst == &src;
    std::vector<std::uint32_t> scratch(overlap ? std::size_t(s.cx) * std::size_t(s.cy)
                                               : src.Indexed() ? std::size_t(src.width) : 0);
    if (overlap)
        for (std::int64_t y = 0; y < s.cy; ++y)
            std::memcpy(&scratch[std::size_t(y) * std::size_t(s.cx)], src.Row(int(s.sy + y), nullptr) + s.sx,
                        std::size_t(s.cx) * sizeof(std::uint32_t));
    bool direct = rop == SRCCOPY && SameColours(dst, src);
    pixel::Quantiser quantise(dst.bitsPerPixel, dst.palette);
    for (std::int64_t y = 0; y < s.cy; ++y) {
        const std::uint32_t* in = overlap ? &scratch[std::size_t(y) * std::size_t(s.cx)]
                                          : src.Row(int(s.sy + y), scratch.data()) + s.sx;
        std::uint32_t* out = dst.pixels.data() + std::size_t(s.dy + y) * std::size_t(dst.width) +
                             std::size_t(s.dx);
        if (direct) {
            std::memcpy(out, in, std::size_t(s.cx) * sizeof(std::uint32_t));
            continue;
        }
        for (std::int64_t x = 0; x < s.cx; ++x) out[x] = quantise(ApplyRop(rop, out[x], in[x]));
    }
}

void FillDibHeader(const BitmapObject& b, int bpp, BITMAPINFO* info) {
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biWidth = b.width;
    if (h.biHeight == 0 || h.biBitCount == 0) h.biHeight = b.height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(RowBytes(b.width, bpp, 4) * std::size_t(b.height));
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    if (bpp <= 8) {
        const auto& palette = PaletteFor(b, bpp);
        for (std::size_t i = 0; i < (std::size_t(1) << bpp); ++i) {
            std::uint32_t c = i < palette.size() ? palette[i] : 0;
            info->bmiColors[i] = RGBQUAD{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
        }
    }
}

}  // namespace

namespace gdi {

BitmapObject* FindBitmap(HBITMAP bitmap) { return handles::FindAs<BitmapObject>(bitmap); }

namespace {

// A bitmap object without its pixels yet; null on a bad size or depth.
std::unique_ptr<BitmapObject> NewBitmapShell(int width, int height, int bitsPerPixel,
                                             const std::vector<std::uint32_t>* palette) {
    if (!ValidSize(width, height) || !pixel::IsValidDepth(bitsPerPixel)) return nullptr;
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    if (bitsPerPixel <= 8) {
        bitmap->palette = palette && !palette->empty() ? *palette
                                                       : pixel::DefaultPalette(bitsPerPixel);
        bitmap->palette.resize(std::min<std::size_t>(bitmap->palette.size(),
                                                     std::size_t(1) << bitsPerPixel));
        for (auto& c : bitmap->palette) c &= pixel::kRgbMask;
    }
    return bitmap;
}

}  // namespace

std::unique_ptr<BitmapObject> NewBitmap(int width, int height, int bitsPerPixel,
                                        const std::vector<std::uint32_t>* palette) {
    auto bitmap = NewBitmapShell(width, height, bitsPerPixel, palette);
    if (!bitmap) return nullptr;
    try {
        bitmap->pixels.assign(std::size_t(width) * std::size_t(height), bitmap->Quantise(0));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return bitmap;
}

HBITMAP InsertBitmap(std::unique_ptr<BitmapObject> bitmap) {
    if (!bitmap) return 0;
    return handles::Insert(ObjectKind::Bitmap, std::move(bitmap));
}

Target DrawTarget(HDC hdc) {
    DcObject* dc = FindDc(hdc);
    if (!dc) return {};
    BitmapObject* bitmap = dc->type == DcType::Screen ? nullptr : FindBitmap(dc->bitmap.load(std::memory_order_acquire));
    // The 1 x 1 default that every fresh memory context holds is shared by all threads:
    // drawing into it is discarded, as on the screen context.
    if (bitmap && bitmap->stock) return {true, nullptr};
    // Tested here, so that a draw into words (nearly all) makes no call for it.
    if (bitmap && bitmap->Indexed() && !bitmap->Expand()) return {};
    return {true, bitmap};
}

const BitmapObject* SourceBitmap(HDC hdc) {
    DcObject* dc = FindDc(hdc);
    return dc && dc->type != DcType::Screen ? FindBitmap(dc->bitmap.load(std::memory_order_acquire)) : nullptr;
}

}  // namespace gdi

using namespace platform;

HDC CreateDCA(const char* driver, const char*, const char*, const void*) {
    PLATFORM_COUNT_UNPINNED_CALL(CreateDCA);
    if (!driver) return 0;
    static const char kDisplay[] = "DISPLAY";
    for (std::size_t i = 0; i < sizeof kDisplay; ++i) {
        char c = driver[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != kDisplay[i]) return 0;
    }
    return NewDc(DcType::Screen, 0);
}

HDC CreateCompatibleDC(HDC hdc) {
    PLATFORM_COUNT_CALL(CreateCompatibleDC);
    if (hdc != 0 && !FindDc(hdc)) return 0;
    const HBITMAP stock = StockBitmap();
    return stock ? NewDc(DcType::Memory, stock) : 0;
}

// The context goes first, so that of two threads deleting it only one frees its bitmap;
// what it held is read before, as the context may be destroyed as soon as it is removed.
BOOL DeleteDC(HDC hdc) {
    PLATFORM_COUNT_CALL(DeleteDC);
    const DcObject* dc = FindDc(hdc);
    if (!dc) return 0;
    const HBITMAP held = dc->bitmap.load(std::memory_order_acquire);
    const bool surface = dc->type == DcType::Surface;
    if (!handles::Remove(hdc, ObjectKind::DeviceContext)) return 0;
    if (BitmapObject* bitmap = gdi::FindBitmap(held); bitmap && !bitmap->stock) {
        HDC selected = hdc;
        bitmap->selectedInto.compare_exchange_strong(selected, 0, std::memory_order_acq_rel);
        if (surface) handles::Remove(held, ObjectKind::Bitmap);
    }
    return 1;
}

// Every context answers for the screen, as memory contexts compatible with it do.
int GetDeviceCaps(HDC hdc, int index) {
    PLATFORM_COUNT_UNPINNED_CALL(GetDeviceCaps);
    if (!FindDc(hdc)) return 0;
    switch (index) {
    case BITSPIXEL: return screen::BitsPerPixel();
    case PLANES: return 1;
    case LOGPIXELSX: return screen::DpiX();
    case LOGPIXELSY: return screen::DpiY();
    case HORZRES: return screen::Width();
    case VERTRES: return screen::Height();
    default: return 0;
    }
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
    PLATFORM_COUNT_UNPINNED_CALL(CreateBitmap);
    if (planes != 1 || bitCount > 32) return 0;
    auto bitmap = gdi::NewBitmap(width, height, int(bitCount));
    if (!bitmap) return 0;
    if (bits) {
        const auto* data = static_cast<const std::uint8_t*>(bits);
        const std::size_t stride = RowBytes(width, int(bitCount), 2);
        // An index the palette lacks reads as its first colour.
        const auto& palette = bitmap->palette;
        const pixel::RowReader read(int(bitCount), palette, 0, palette.empty() ? 0 : palette[0]);
        pixel::Quantiser quantise(bitmap->bitsPerPixel, palette);
        for (int y = 0; y < height; ++y) {
            std::uint32_t* row = bitmap->pixels.data() + std::size_t(y) * std::size_t(width);
            read(data + std::size_t(y) * stride, width, row);
            for (int x = 0; x < width; ++x) row[x] = quantise(row[x]);
        }
    }
    return gdi::InsertBitmap(std::move(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    PLATFORM_COUNT_CALL(CreateCompatibleBitmap);
    DcObject* dc = FindDc(hdc);
    if (!dc) return 0;
    if (dc->type == DcType::Screen) return gdi::InsertBitmap(gdi::NewBitmap(cx, cy, screen::BitsPerPixel()));
    const BitmapObject* format = gdi::FindBitmap(dc->bitmap.load(std::memory_order_acquire));
    if (!format) return 0;
    return gdi::InsertBitmap(gdi::NewBitmap(cx, cy, format->bitsPerPixel, &format->palette));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    PLATFORM_COUNT_UNPINNED_CALL(CreateSolidBrush);
    auto brush = std::make_unique<BrushObject>();
    brush->colour = colour;
    return handles::Insert(ObjectKind::Brush, std::move(brush));
}

// A bitmap is taken for the context by compare-and-swap before the context holds it, so
// that two contexts never hold one bitmap and a bitmap being deleted is never selected.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    PLATFORM_COUNT_CALL(SelectObject);
    DcObject* dc = FindDc(hdc);
    if (!dc) return 0;
    if (handles::FindAs<BrushObject>(object)) {
        const HBRUSH previous = dc->brush.exchange(object, std::memory_order_acq_rel);
        return handles::FindAs<BrushObject>(previous) ? previous : StockBrush();
    }
    BitmapObject* bitmap = gdi::FindBitmap(object);
    if (!bitmap || dc->type != DcType::Memory) return 0;
    if (object == dc->bitmap.load(std::memory_order_acquire)) return object;
    HDC free = 0;
    if (!bitmap->stock && !bitmap->selectedInto.compare_exchange_strong(free, hdc, std::memory_order_acq_rel))
        return 0;
    const HBITMAP previous = dc->bitmap.exchange(object, std::memory_order_acq_rel);
    // The stock bitmap is never marked selected: a compare-and-swap on it, shared by every
    // context of every thread, would make each thread's selections wait for the others'.
    if (BitmapObject* old = gdi::FindBitmap(previous); old && !old->stock) {
        HDC selected = hdc;
        old->selectedInto.compare_exchange_strong(selected, 0, std::memory_order_acq_rel);
    }
    return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    PLATFORM_COUNT_CALL(GetCurrentObject);
    DcObject* dc = FindDc(hdc);
    if (!dc) return 0;
    if (type == OBJ_BITMAP) return dc->bitmap.load(std::memory_order_acquire);
    if (type == OBJ_BRUSH) {
        const HBRUSH brush = dc->brush.load(std::memory_order_acquire);
        return handles::FindAs<BrushObject>(brush) ? brush : StockBrush();
    }
    return 0;
}

// Stock objects "delete" successfully and stay. A brush may be deleted while selected: the
// context then paints with the stock white brush, as its handle no longer resolves.
BOOL DeleteObject(HGDIOBJ object) {
    PLATFORM_COUNT_CALL(DeleteObject);
    if (BitmapObject* bitmap = gdi::FindBitmap(object)) {
        if (bitmap->stock) return 1;
        // Refused while selected, and to the second of two threads deleting it.
        HDC free = 0;
        if (!bitmap->selectedInto.compare_exchange_strong(free, kBeingDeleted, std::memory_order_acq_rel))
            return 0;
        handles::Remove(object, ObjectKind::Bitmap);
        return 1;
    }
    if (BrushObject* brush = handles::FindAs<BrushObject>(object)) {
        if (!brush->stock) handles::Remove(object, ObjectKind::Brush);
        return 1;
    }
    return 0;
}

DWORD GetObjectType(HGDIOBJ object) {
    PLATFORM_COUNT_UNPINNED_CALL(GetObjectType);
    switch (handles::KindOf(object)) {
    case ObjectKind::Bitmap: return OBJ_BITMAP;
    case ObjectKind::Brush: return OBJ_BRUSH;
    case ObjectKind::DeviceContext:
        return FindDc(object)->type == DcType::Screen ? OBJ_DC : OBJ_MEMDC;
    default: return 0;
    }
}

// Returns the bytes written; with `out` null, the bytes the record needs. Too small a `cb`
// writes nothing and returns 0.
int GetObjectA(HGDIOBJ object, int cb, void* out) {
    PLATFORM_COUNT_CALL(GetObjectA);
    if (BitmapObject* b = gdi::FindBitmap(object)) {
        if (!out) return int(sizeof(BITMAP));
        if (cb < int(sizeof(BITMAP))) return 0;
        BITMAP record{0, b->width, b->height, LONG(RowBytes(b->width, b->bitsPerPixel, 2)), 1,
                      WORD(b->bitsPerPixel), 0};
        std::memcpy(out, &record, sizeof record);
        return int(sizeof record);
    }
    if (BrushObject* brush = handles::FindAs<BrushObject>(object)) {
        if (!out) return int(sizeof(LOGBRUSH));
        if (cb < int(sizeof(LOGBRUSH))) return 0;
        LOGBRUSH record{BS_SOLID, brush->colour, 0};
        std::memcpy(out, &record, sizeof record);
        return int(sizeof record);
    }
    return 0;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    PLATFORM_COUNT_UNPINNED_CALL(GetPixel);
    const BitmapObject* b = gdi::SourceBitmap(hdc);
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
    return pixel::colorref_from_bgra8888(b->At(x, y));
}

// Returns the colour actually stored (the nearest the bitmap holds), or CLR_INVALID.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    PLATFORM_COUNT_UNPINNED_CALL(SetPixel);
    BitmapObject* b = gdi::DrawTarget(hdc).bitmap;
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
    std::size_t i = std::size_t(y) * std::size_t(b->width) + std::size_t(x);
    b->Store(i, pixel::bgra8888_from_colorref(colour & pixel::kRgbMask));
    return pixel::colorref_from_bgra8888(b->pixels[i]);
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    PLATFORM_COUNT_CALL(FillRect);
    gdi::Target target = gdi::DrawTarget(hdc);
    if (!target.valid || !rect) return 0;
    COLORREF colour;
    if (brush >= 1 && brush <= HBRUSH(COLOR_COUNT)) {
        colour = screen::SystemColour(int(brush) - 1);
    } else if (BrushObject* b = handles::FindAs<BrushObject>(brush)) {
        colour = b->colour;
    } else {
        return 0;
    }
    if (target.bitmap)
        Fill(*target.bitmap, rect->left, rect->top, rect->right, rect->bottom,
             pixel::bgra8888_from_colorref(colour & pixel::kRgbMask));
    return 1;
}

// The source must have pixels (a memory or surface context) unless the operation takes
// none (BLACKNESS, WHITENESS). The copy is clipped to both bitmaps.
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
    PLATFORM_COUNT_UNPINNED_CALL(BitBlt);
    gdi::Target target = gdi::DrawTarget(dst);
    if (!target.valid) return 0;
    if (rop == BLACKNESS || rop == WHITENESS) {
        if (target.bitmap && cx > 0 && cy > 0)
            Fill(*target.bitmap, x, y, int(std::min<std::int64_t>(std::int64_t(x) + cx, INT32_MAX)),
                 int(std::min<std::int64_t>(std::int64_t(y) + cy, INT32_MAX)),
                 rop == BLACKNESS ? 0 : 0xFFFFFF);
        return 1;
    }
    if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT && rop != SRCINVERT) return 0;
    const BitmapObject* source = gdi::SourceBitmap(src);
    if (!source) return 0;
    if (!target.bitmap || cx <= 0 || cy <= 0) return 1;
    pixel::Span span{x, y, x1, y1, cx, cy};
    if (pixel::ClipSpan(span, target.bitmap->width, target.bitmap->height, source->width, source->height))
        BlitPixels(*target.bitmap, *source, span, rop);
    return 1;
}

LONG GetBitmapBits(HBITMAP bitmap, LONG cb, void* bits) {
    PLATFORM_COUNT_CALL(GetBitmapBits);
    BitmapObject* b = gdi::FindBitmap(bitmap);
    if (!b) return 0;
    std::size_t stride = RowBytes(b->width, b->bitsPerPixel, 2);
    std::size_t total = stride * std::size_t(b->height);
    if (!bits) return LONG(total);
    if (cb <= 0) return 0;
    std::size_t wanted = std::min(total, std::size_t(cb));
    auto* out = static_cast<std::uint8_t*>(bits);
    std::vector<std::uint8_t> row(stride);
    std::vector<std::uint32_t> words(b->Indexed() ? std::size_t(b->width) : 0);
    pixel::RowWriter write(b->bitsPerPixel, b->palette);
    for (std::size_t y = 0; y * stride < wanted; ++y) {
        std::fill(row.begin(), row.end(), 0);
        write(b->Row(int(y), words.data()), b->width, row.data());
        std::memcpy(out + y * stride, row.data(), std::min(stride, wanted - y * stride));
    }
    return LONG(wanted);
}

// hdc may be 0 or any live context. With bits null: biBitCount 0 fills the header with
// the bitmap's own format; otherwise the size and colour table of that depth. With bits:
// lines `start` .. `start + lines - 1` in the order biHeight asks for, at biBitCount
// (BI_RGB only; 16 bits is 5-5-5), converted to the nearest colour of that depth.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage) {
    PLATFORM_COUNT_CALL(GetDIBits);
    BitmapObject* b = gdi::FindBitmap(bitmap);
    if ((hdc != 0 && !FindDc(hdc)) || !b || !info || usage != DIB_RGB_COLORS ||
        info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        return 0;
    int bpp = info->bmiHeader.biBitCount;
    if (!bits) {
        FillDibHeader(*b, bpp == 0 ? b->bitsPerPixel : bpp, info);
        return b->height;
    }
    if (!pixel::IsValidDepth(bpp) || info->bmiHeader.biCompression != BI_RGB) return 0;
    bool bottomUp = info->bmiHeader.biHeight >= 0;
    FillDibHeader(*b, bpp, info);
    if (start >= UINT(b->height)) return 0;
    UINT count = std::min<UINT>(lines, UINT(b->height) - start);
    const auto& palette = PaletteFor(*b, bpp);
    std::size_t stride = RowBytes(b->width, bpp, 4);
    auto* out = static_cast<std::uint8_t*>(bits);
    pixel::Quantiser quantise(bpp, palette);
    pixel::PaletteIndex nearest(palette);
    std::vector<std::uint32_t> words(b->Indexed() ? std::size_t(b->width) : 0);
    for (UINT line = 0; line < count; ++line) {
        UINT scan = start + line;
        std::size_t y = bottomUp ? std::size_t(b->height) - 1 - scan : scan;
        std::uint8_t* row = out + std::size_t(line) * stride;
        std::memset(row, 0, stride);
        const std::uint32_t* in = b->Row(int(y), words.data());
        for (int x = 0; x < b->width; ++x) pixel::WritePixel(row, std::size_t(x), bpp, quantise(in[x]), nearest);
    }
    return int(count);
}

HBITMAP CreateBitmapFromBgra(int width, int height, int bitsPerPixel, const std::uint32_t* bgra,
                             const std::uint32_t* palette, int paletteSize) {
    std::vector<std::uint32_t> colours;
    if (palette) {
        if (bitsPerPixel > 8 || paletteSize < 1 || paletteSize > (1 << bitsPerPixel)) return 0;
        colours.assign(palette, palette + paletteSize);
    }
    auto bitmap = gdi::NewBitmap(width, height, bitsPerPixel, &colours);
    if (!bitmap) return 0;
    if (bgra) {
        pixel::Quantiser quantise(bitmap->bitsPerPixel, bitmap->palette);
        for (std::size_t i = 0; i < bitmap->pixels.size(); ++i) bitmap->pixels[i] = quantise(bgra[i]);
    }
    return gdi::InsertBitmap(std::move(bitmap));
}

namespace {

void QuantiseInPlace(const BitmapObject& bitmap, PixelWords& bgra) {
    pixel::Quantiser quantise(bitmap.bitsPerPixel, bitmap.palette);
    for (std::uint32_t& px : bgra) px = quantise(px);
}

}  // namespace

HBITMAP CreateBitmapFromPixels(int width, int height, int bitsPerPixel,
                               PixelWords&& bgra, const std::uint32_t* palette,
                               int paletteSize, bool quantised) {
    std::vector<std::uint32_t> colours;
    if (palette) {
        if (bitsPerPixel > 8 || paletteSize < 1 || paletteSize > (1 << bitsPerPixel)) return 0;
        colours.assign(palette, palette + paletteSize);
    }
    auto bitmap = gdi::NewBitmapShell(width, height, bitsPerPixel, &colours);
    if (!bitmap || bgra.size() != std::size_t(width) * std::size_t(height)) return 0;
    if (!quantised) QuantiseInPlace(*bitmap, bgra);
    bitmap->pixels = std::move(bgra);
    return gdi::InsertBitmap(std::move(bitmap));
}

HBITMAP CreateBitmapFromIndices(int width, int height, int bitsPerPixel,
                                std::unique_ptr<std::uint8_t[]>&& indices, const std::uint32_t* palette,
                                int paletteSize) {
    if (!indices || bitsPerPixel > 8 || !palette || paletteSize < 1 || paletteSize > (1 << bitsPerPixel))
        return 0;
    const std::vector<std::uint32_t> colours(palette, palette + paletteSize);
    auto bitmap = gdi::NewBitmapShell(width, height, bitsPerPixel, &colours);
    if (!bitmap) return 0;
    bitmap->wordOf = std::make_unique<std::uint32_t[]>(256);  // 0 past the palette
    std::copy(bitmap->palette.begin(), bitmap->palette.end(), bitmap->wordOf.get());
    bitmap->indices = std::move(indices);
    return gdi::InsertBitmap(std::move(bitmap));
}

bool ReadBitmap(HBITMAP bitmap, BitmapPixels& out) {
    const handles::Pin pin;
    BitmapObject* b = gdi::FindBitmap(bitmap);
    if (!b) return false;
    out.width = b->width;
    out.height = b->height;
    out.bitsPerPixel = b->bitsPerPixel;
    out.bgra.resize(std::size_t(b->width) * std::size_t(b->height));
    for (int y = 0; y < b->height; ++y) {
        std::uint32_t* row = out.bgra.data() + std::size_t(y) * std::size_t(b->width);
        const std::uint32_t* in = b->Row(y, row);
        if (in != row) std::memcpy(row, in, std::size_t(b->width) * sizeof(std::uint32_t));
    }
    out.palette = b->palette;
    return true;
}

HBITMAP SelectedBitmap(HDC hdc) {
    const handles::Pin pin;
    DcObject* dc = FindDc(hdc);
    return dc ? dc->bitmap.load(std::memory_order_acquire) : 0;
}

HDC CreateSurfaceDC(int width, int height) {
    const handles::Pin pin;
    HBITMAP bitmap = gdi::InsertBitmap(gdi::NewBitmap(width, height, screen::BitsPerPixel()));
    if (!bitmap) return 0;
    HDC hdc = NewDc(DcType::Surface, bitmap);
    if (!hdc) {
        handles::Remove(bitmap, ObjectKind::Bitmap);
        return 0;
    }
    gdi::FindBitmap(bitmap)->selectedInto.store(hdc, std::memory_order_release);
    return hdc;
}

}  // namespace platform
