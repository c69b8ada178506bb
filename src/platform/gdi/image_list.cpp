// Image lists, as image_list.h promises them.
//
// Storage: each image is a cell of cx x cy pixels at the list's depth - 4 and 8 bits one
// palette index a byte (the 16 VGA colours, or the 256-colour default palette), 16 bits
// 5-5-5 in two bytes, 24 bits three bytes (B, G, R), 32 bits four (B, G, R, A) - and a
// mask of one bit a pixel. Cells live in fixed-size chunks that never move, so a list
// grows without copying; a position -> slot table makes an exchange swap two integers.
#include <corvane/platform/image_list.h>

#include "platform/gdi/call_counter.h"
#include "platform/gdi/mask_rows.h"
#include "platform/gdi/objects.h"
#include "platform/pixels/palette_index.h"
#include "platform/pixels/pixel_geometry.h"
#include "platform/pixels/pixel_rows.h"
#include "platform/pixels/pixel.h"
#include <corvane/platform/screen.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace platform {

namespace {

constexpr int kMaxSide = 32767;
constexpr std::int64_t kMaxCellPixels = std::int64_t(1) << 24;
constexpr std::size_t kChunkBytes = 64 * 1024;
// The row kernels read a little past a cell's last pixel and mask byte, and a few bytes
// before a cell's first pixel.
constexpr std::size_t kChunkPadding = 16;
constexpr std::size_t kChunkLead = 16;  // keeps the cells' alignment

// One image on its way into a cell: its bgra pixels and which of them are opaque.
struct CellPixels {
    std::vector<std::uint32_t> bgra;
    std::vector<std::uint8_t> opaque;
    std::vector<std::uint32_t> words;  // a row of an indexed bitmap as words
    bool useAlpha = false;
};

struct ImageListObject : Object {
    static constexpr ObjectKind kKind = ObjectKind::ImageList;
    int cx = 0;
    int cy = 0;
    int bitsPerPixel = 0;
    bool masked = false;
    COLORREF bkColour = CLR_NONE;
    std::vector<std::uint32_t> palette;  // 4 and 8 bits
    std::size_t pixelBytes = 0;          // one cell's colour
    std::size_t maskStride = 0;          // bytes per mask row
    std::size_t maskBytes = 0;           // one cell's mask
    std::size_t cellsPerChunk = 0;       // a power of two: slot -> chunk is a shift
    unsigned chunkShift = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> pixelChunks;
    std::vector<std::unique_ptr<std::uint8_t[]>> maskChunks;
    std::vector<std::uint8_t> slotHasAlpha;  // one flag a slot
    // Beside each 32-bit cell with alpha, the classes of its groups of pixels, which spare
    // its draws a test a group (see DrawForms below); empty where none is kept.
    std::vector<std::vector<std::uint8_t>> slotGroupRuns;
    std::vector<std::uint32_t> order;        // position -> slot
    std::vector<std::uint32_t> freeSlots;
    // The buffers bitmaps are cut into cells through, kept from add to add while they are
    // small: allocating them for every add cost more than the copy.
    CellPixels cutScratch;

    std::uint8_t* Pixels(std::uint32_t slot) {
        return pixelChunks[slot >> chunkShift].get() + kChunkLead + (slot & (cellsPerChunk - 1)) * pixelBytes;
    }
    std::uint8_t* Mask(std::uint32_t slot) {
        return maskChunks[slot >> chunkShift].get() + (slot & (cellsPerChunk - 1)) * maskBytes;
    }
    int Count() const { return int(order.size()); }
    std::size_t HeldBytes() const override { return order.size() * (pixelBytes + maskBytes); }
};

ImageListObject* FindList(HIMAGELIST list) { return handles::FindAs<ImageListObject>(list); }

bool ValidIndex(const ImageListObject& l, int i) { return i >= 0 && i < l.Count(); }

// Room for `cells` bytes of cells behind `lead` bytes, with the padding the row kernels read
// into. Only the lead and the padding are cleared: a slot's cell is written whole when the
// slot is taken, and clearing a chunk first would cost an add a second pass over its bytes.
std::unique_ptr<std::uint8_t[]> NewChunk(std::size_t lead, std::size_t cells) {
    auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(lead + cells + kChunkPadding);
    std::memset(chunk.get(), 0, lead);
    std::memset(chunk.get() + lead + cells, 0, kChunkPadding);
    return chunk;
}

// A new slot for a cell, or false when memory runs out.
bool AllocateSlot(ImageListObject& l, std::uint32_t& slot) {
    if (!l.freeSlots.empty()) {
        slot = l.freeSlots.back();
        l.freeSlots.pop_back();
        return true;
    }
    slot = std::uint32_t(l.slotHasAlpha.size());
    try {
        if (slot == l.pixelChunks.size() * l.cellsPerChunk) {
            l.pixelChunks.emplace_back(NewChunk(kChunkLead, l.cellsPerChunk * l.pixelBytes));
            l.maskChunks.emplace_back(NewChunk(0, l.cellsPerChunk * l.maskBytes));
        }
        l.slotHasAlpha.push_back(0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Cells keep one palette index a byte at 4 bits too.
int CellDepth(const ImageListObject& l) { return l.bitsPerPixel <= 8 ? 8 : l.bitsPerPixel; }

// Index -> colour of a list's palette, which is its depth's default: made once a depth.
const pixel::PaletteLut& CellLut(const ImageListObject& l) {
    static const pixel::PaletteLut lut4(pixel::DefaultPalette(4), 0), lut8(pixel::DefaultPalette(8), 0);
    return l.bitsPerPixel == 4 ? lut4 : lut8;
}

std::uint32_t LoadPixel(const ImageListObject& l, const std::uint8_t* cell, std::size_t i) {
    return pixel::ReadPixel(cell, i, CellDepth(l), CellLut(l), 0);
}

bool MaskBit(const std::uint8_t* mask, std::size_t stride, int x, int y) {
    return (mask[std::size_t(y) * stride + std::size_t(x >> 3)] >> (x & 7)) & 1;
}

// Turns alpha into the mask when it carries information (see the file's comment).
void ApplyAlpha(const ImageListObject& l, CellPixels& p) {
    p.useAlpha = pixel::AlphaLevelsOf(p.bgra.data(), p.bgra.size()).Varies();
    if (!p.useAlpha) return;
    std::uint32_t threshold = l.bitsPerPixel == 32 ? 1 : 128;
    for (std::size_t i = 0; i < p.bgra.size(); ++i) p.opaque[i] = (p.bgra[i] >> 24) >= threshold;
    p.useAlpha = l.bitsPerPixel == 32;
}

// Byte stores may alias anything, so the loops below work on locals only.
void WriteMask(ImageListObject& l, std::uint32_t slot, const CellPixels& p) {
    std::uint8_t* mask = l.Mask(slot);
    const std::size_t cx = std::size_t(l.cx), stride = l.maskStride;
    const int cy = l.cy;
    const bool masked = l.masked;
    const std::uint8_t* opaque = p.opaque.data();
    const std::size_t whole = cx / 8;
    for (int y = 0; y < cy; ++y, opaque += cx, mask += stride) {
        if (!masked) {
            std::memset(mask, 0xFF, whole);
        } else {
            // Eight flags of 0 or 1, one a byte, gathered into the top byte by one multiply:
            // each flag's bit lands on its own place, so nothing carries.
            for (std::size_t b = 0; b < whole; ++b) {
                std::uint64_t flags;
                std::memcpy(&flags, opaque + 8 * b, 8);
                mask[b] = std::uint8_t((flags * 0x0102040810204080ull) >> 56);
            }
        }
        if (whole == stride) continue;
        unsigned byte = 0;
        for (std::size_t k = 0; 8 * whole + k < cx; ++k) byte |= unsigned(!masked || opaque[8 * whole + k]) << k;
        mask[whole] = std::uint8_t(byte);
    }
}

// ---- draw-ready forms -------------------------------------------------------------------
//
// What a cell keeps to be drawn faster is made from its pixels here, and only here: every
// write of a cell (WriteSlot for a new picture, CopySlot from another cell) ends by calling
// RefreshDrawForms, so no draw ever meets a form of an earlier picture.

// Drops the slot's forms, then makes them again from its pixels. Out of memory, the slot
// keeps none, and its draws test each group as they go.
void RefreshDrawForms(ImageListObject& l, std::uint32_t slot) {
    if (slot < l.slotGroupRuns.size()) std::vector<std::uint8_t>().swap(l.slotGroupRuns[slot]);
    if (l.bitsPerPixel != 32 || !l.slotHasAlpha[slot]) return;
    try {
        if (slot >= l.slotGroupRuns.size()) l.slotGroupRuns.resize(slot + 1);
        l.slotGroupRuns[slot] = rows::AlphaGroupRuns(l.Pixels(slot), std::size_t(l.cx) * 4, l.cx, l.cy);
        l.slotGroupRuns[slot].shrink_to_fit();
    } catch (const std::bad_alloc&) {
        if (slot < l.slotGroupRuns.size()) l.slotGroupRuns[slot].clear();
    }
}

// The classes of the slot's groups, or null when it keeps none.
const std::uint8_t* GroupRunsOf(const ImageListObject& l, std::uint32_t slot) {
    return slot < l.slotGroupRuns.size() && !l.slotGroupRuns[slot].empty() ? l.slotGroupRuns[slot].data()
                                                                           : nullptr;
}

std::uint64_t DrawFormBytes(const ImageListObject& l) {
    std::uint64_t bytes = l.slotGroupRuns.capacity() * sizeof(l.slotGroupRuns[0]);
    for (const auto& runs : l.slotGroupRuns) bytes += runs.capacity();
    return bytes;
}

// A cell's picture over another's: pixels, mask, alpha and what is kept beside them.
void CopySlot(ImageListObject& l, std::uint32_t to, std::uint32_t from) {
    if (to == from) return;
    std::memcpy(l.Pixels(to), l.Pixels(from), l.pixelBytes);
    std::memcpy(l.Mask(to), l.Mask(from), l.maskBytes);
    l.slotHasAlpha[to] = l.slotHasAlpha[from];
    RefreshDrawForms(l, to);
}

// Writes a picture into a slot (the caller found or made it).
void WriteSlot(ImageListObject& l, std::uint32_t slot, const CellPixels& p) {
    WriteMask(l, slot, p);
    std::uint8_t* cell = l.Pixels(slot);
    std::size_t n = std::size_t(l.cx) * std::size_t(l.cy);
    if (l.bitsPerPixel == 24) {
        const std::uint32_t* __restrict bgra = p.bgra.data();
        const std::uint8_t* __restrict opaque = p.opaque.data();
        const std::uint32_t all = l.masked ? 0u : 1u;
        constexpr std::size_t kBlock = 256;
        std::uint32_t shown[kBlock];
        for (std::size_t i = 0; i < n; i += kBlock) {
            const std::size_t count = std::min(kBlock, n - i);
            // Branch-free: masks are irregular, a mispredicted branch a pixel costs more.
            for (std::size_t k = 0; k < count; ++k)
                shown[k] = bgra[i + k] & (0u - (std::uint32_t(opaque[i + k]) | all));
            pixel::WriteRgb24Row(shown, count, cell + 3 * i);
        }
    } else {
        // The alpha of a 32-bit cell is kept only where it is the image's transparency.
        const std::uint32_t keep = p.useAlpha ? 0xFFFFFFFFu : pixel::kRgbMask;
        const int depth = CellDepth(l);
        pixel::PaletteIndex nearest(l.palette);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t c = !l.masked || p.opaque[i] ? p.bgra[i] : 0;
            pixel::WritePixel(cell, i, depth, c & keep, nearest);
        }
    }
    l.slotHasAlpha[slot] = p.useAlpha ? 1 : 0;
    RefreshDrawForms(l, slot);
}

// A slot for a new image at the end, which the caller then writes; its position, or -1
// when memory runs out.
int AppendSlot(ImageListObject& l, std::uint32_t& slot) {
    if (l.order.size() >= std::size_t(INT32_MAX) || !AllocateSlot(l, slot)) return -1;
    try {
        l.order.push_back(slot);
    } catch (const std::bad_alloc&) {
        l.freeSlots.push_back(slot);
        return -1;
    }
    return l.Count() - 1;
}

// Appends the picture, or puts it at `index`; returns the position or -1.
int PutCellPixels(ImageListObject& l, int index, const CellPixels& p) {
    if (index >= 0) {
        WriteSlot(l, l.order[std::size_t(index)], p);
        return index;
    }
    std::uint32_t slot;
    const int at = AppendSlot(l, slot);
    if (at >= 0) WriteSlot(l, slot, p);
    return at;
}

// Cell k of a bitmap: the top cy rows of columns k * cx ..; rows the bitmap lacks are
// transparent. `maskOf(x, y, bgra)` tells whether a pixel inside the bitmap is opaque.
template <class MaskOf>
void CutCell(const ImageListObject& l, const BitmapObject& b, int k, MaskOf maskOf, CellPixels& p) {
    p.useAlpha = false;
    const int cx = l.cx;
    const std::size_t n = std::size_t(cx) * std::size_t(l.cy);
    const int rows = std::min(l.cy, b.height);
    const std::size_t cut = std::size_t(cx) * std::size_t(rows);
    // Every pixel of the rows cut is written below; only the rows past the bitmap are cleared.
    p.bgra.resize(n);
    p.opaque.resize(n);
    std::fill(p.bgra.begin() + std::ptrdiff_t(cut), p.bgra.end(), 0u);
    std::fill(p.opaque.begin() + std::ptrdiff_t(cut), p.opaque.end(), std::uint8_t(0));
    // Restrict: a byte store may alias anything, which would keep the loop from being
    // vectorised.
    std::uint32_t* __restrict bgra = p.bgra.data();
    std::uint8_t* __restrict opaque = p.opaque.data();
    const int x0 = k * cx;
    p.words.resize(b.Indexed() ? std::size_t(b.width) : 0);
    for (int y = 0; y < rows; ++y, bgra += cx, opaque += cx) {
        const std::uint32_t* src = b.Row(y, p.words.data()) + std::size_t(x0);
        for (int x = 0; x < cx; ++x) {
            bgra[x] = src[x];
            opaque[x] = maskOf(x0 + x, y, src[x]) ? 1 : 0;
        }
    }
    if (b.bitsPerPixel == 32) ApplyAlpha(l, p);
}

// A white pixel of the mask bitmap is transparent; without a mask bitmap, or outside it,
// pixels are opaque.
auto MaskBitmapRule(const BitmapObject* m) {
    return [m](int x, int y, std::uint32_t) {
        if (!m || x >= m->width || y >= m->height) return true;
        return (m->At(x, y) & pixel::kRgbMask) != pixel::kRgbMask;
    };
}

template <class MaskOf>
bool ReplaceCell(ImageListObject& l, int index, const BitmapObject& b, MaskOf maskOf) {
    try {
        CellPixels p;
        CutCell(l, b, 0, maskOf, p);
        return PutCellPixels(l, index, p) == index;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Gives up the cutting buffers of a large cell, which would hold memory the list no longer
// needs; those of a small one stay for the next add.
void TrimCutScratch(ImageListObject& l) {
    constexpr std::size_t kKeptPixels = 64 * 1024;
    if (l.cutScratch.bgra.capacity() > kKeptPixels || l.cutScratch.words.capacity() > kKeptPixels)
        l.cutScratch = CellPixels{};
}

template <class MaskOf>
int AddCells(ImageListObject& l, const BitmapObject& b, MaskOf maskOf) {
    int cells = b.width / l.cx;
    if (cells < 1) return -1;
    int first = -1;
    try {
        CellPixels& p = l.cutScratch;  // one buffer for every cell
        for (int k = 0; k < cells; ++k) {
            CutCell(l, b, k, maskOf, p);
            int at = PutCellPixels(l, -1, p);
            if (at < 0) break;
            if (first < 0) first = at;
        }
    } catch (const std::bad_alloc&) {
    }
    TrimCutScratch(l);
    return first;
}

// What AddCells gives with a colour key, a row at a time straight into the cell by the row
// kernel, without the buffers of a whole cell between: for a 24-bit list and a bitmap with
// every row of the cells and no alpha (see CutCell for the others).
bool CutsByKey(const ImageListObject& l, const BitmapObject& b) {
    return l.bitsPerPixel == 24 && b.bitsPerPixel != 32 && b.height >= l.cy;
}

int AddCellsByKey(ImageListObject& l, const BitmapObject& b, std::uint32_t key, bool none) {
    const int cells = b.width / l.cx;
    if (cells < 1) return -1;
    int first = -1;
    try {
        std::vector<std::uint32_t>& words = l.cutScratch.words;
        words.resize(b.Indexed() ? std::size_t(b.width) : 0);
        // A bitmap of words is cut a cell at a time; the rows of an indexed one are made
        // words one by one.
        const bool indexed = b.Indexed();
        rows::KeyedCut cut{nullptr, std::size_t(b.width), nullptr, nullptr, l.cx, indexed ? 1 : l.cy,
                           key, none, l.masked};
        const std::size_t rowBytes = std::size_t(l.cx) * 3;
        for (int k = 0; k < cells; ++k) {
            std::uint32_t slot;
            const int at = AppendSlot(l, slot);
            if (at < 0) break;
            const std::size_t x0 = std::size_t(k) * std::size_t(l.cx);
            cut.bgr = l.Pixels(slot);
            cut.mask = l.Mask(slot);
            for (int y = 0; y < l.cy; y += cut.height, cut.bgr += rowBytes, cut.mask += l.maskStride) {
                cut.src = b.Row(y, words.data()) + x0;
                rows::Run(cut);
            }
            l.slotHasAlpha[slot] = 0;
            RefreshDrawForms(l, slot);
            if (first < 0) first = at;
        }
    } catch (const std::bad_alloc&) {
    }
    TrimCutScratch(l);
    return first;
}

// The icon fitted to the cell with nearest neighbour.
CellPixels FitIcon(const ImageListObject& l, const IconObject& icon) {
    CellPixels p;
    std::size_t n = std::size_t(l.cx) * std::size_t(l.cy);
    p.bgra.resize(n);
    p.opaque.resize(n);
    pixel::ScaleNearest(icon.width, icon.height, l.cx, l.cy, [&](std::size_t s, std::size_t i) {
        p.bgra[i] = icon.colour[s];
        p.opaque[i] = icon.andMask[s] ? 0 : 1;
    });
    if (icon.hasAlpha) ApplyAlpha(l, p);
    return p;
}

// ---- drawing ---------------------------------------------------------------------------

struct DrawJob {
    int sx, sy;  // first cell pixel drawn
    int dx, dy;  // where it lands in the target
    int w, h;
    bool transparent;
    std::uint32_t bk;  // bgra, when not transparent
    bool blend;
    bool quarter;       // ILD_BLEND25 rather than ILD_BLEND50
    std::uint32_t fg;   // bgra
    bool drawMask;
};

// Clips the w x h image at (x, y) to the target; false when nothing is left.
bool ClipJob(DrawJob& job, int x, int y, const BitmapObject& t) {
    pixel::Span s{x, y, 0, 0, job.w, job.h};
    if (!pixel::ClipSpan(s, t.width, t.height, job.w, job.h)) return false;
    job.sx = int(s.sx);
    job.sy = int(s.sy);
    job.dx = int(s.dx);
    job.dy = int(s.dy);
    job.w = int(s.cx);
    job.h = int(s.cy);
    return true;
}

// A 24-bit cell onto a bitmap whose words take 24-bit colours as they are.
void Draw24(ImageListObject& l, std::uint32_t slot, BitmapObject& t, const DrawJob& job) {
    std::size_t sy = std::size_t(job.sy);
    rows::MaskedCopy copy{};
    copy.out = t.pixels.data() + std::size_t(job.dy) * std::size_t(t.width) + std::size_t(job.dx);
    copy.outStride = std::size_t(t.width);
    copy.bgr = l.Pixels(slot) + (sy * std::size_t(l.cx) + std::size_t(job.sx)) * 3;
    copy.bgrStride = std::size_t(l.cx) * 3;
    copy.mask = l.Mask(slot) + sy * l.maskStride;
    copy.maskStride = l.maskStride;
    copy.bit0 = job.sx;
    copy.width = job.w;
    copy.height = job.h;
    copy.colour = job.blend ? rows::Colour::Blend50 : rows::Colour::Copy;
    copy.fg = job.fg & pixel::kRgbMask;
    copy.fillBk = !job.transparent;
    copy.bk = job.bk;
    rows::Run(copy);
}

std::uint32_t BlendRgb(const DrawJob& job, std::uint32_t c) {
    std::uint32_t mixed = job.quarter ? pixel::blend25_bgra8888(c, job.fg)
                                      : pixel::blend50_bgra8888(c, job.fg);
    return (mixed & pixel::kRgbMask) | (c & 0xFF000000u);
}

// Any depth onto any bitmap, one pixel at a time.
void DrawGeneral(ImageListObject& l, std::uint32_t slot, BitmapObject& t, const DrawJob& job) {
    const std::uint8_t* px = l.Pixels(slot);
    const std::uint8_t* mask = l.Mask(slot);
    const bool alpha = l.slotHasAlpha[slot] != 0;
    const std::uint32_t black = t.Quantise(0), white = t.Quantise(pixel::kRgbMask);
    pixel::Quantiser quantise(t.bitsPerPixel, t.palette);
    for (int r = 0; r < job.h; ++r) {
        int y = job.sy + r;
        std::uint32_t* out = t.pixels.data() + std::size_t(job.dy + r) * std::size_t(t.width) +
                             std::size_t(job.dx);
        for (int k = 0; k < job.w; ++k) {
            int x = job.sx + k;
            bool opaque = MaskBit(mask, l.maskStride, x, y);
            if (job.drawMask) {
                out[k] = opaque ? black : white;
                continue;
            }
            if (!opaque) {
                if (!job.transparent) out[k] = job.bk;
                continue;
            }
            std::uint32_t c = LoadPixel(l, px, std::size_t(y) * std::size_t(l.cx) + std::size_t(x));
            if (job.blend) c = BlendRgb(job, c);
            if (alpha) c = pixel::over_bgra8888(c, out[k]);
            out[k] = quantise(c);
        }
    }
}

bool TakesRgbAsIs(const BitmapObject& t) { return t.bitsPerPixel == 32 || t.bitsPerPixel == 24; }

// A 32-bit cell with alpha over a bitmap whose words take colours as they are. In a masked
// list a pixel's mask bit is its alpha not being 0, which the row kernel tests itself.
void Draw32Alpha(ImageListObject& l, std::uint32_t slot, BitmapObject& t, const DrawJob& job) {
    // Every field given at once: a job cleared first and then filled costs a small
    // drawing a block clear.
    const std::size_t bgraStride = std::size_t(l.cx) * 4;
    const std::uint8_t* runs = job.sx % 8 == 0 ? GroupRunsOf(l, slot) : nullptr;
    const rows::AlphaOver over{
        t.pixels.data() + std::size_t(job.dy) * std::size_t(t.width) + std::size_t(job.dx),
        std::size_t(t.width),
        l.Pixels(slot) + std::size_t(job.sy) * bgraStride + std::size_t(job.sx) * 4,
        bgraStride,
        job.w,
        job.h,
        t.bitsPerPixel == 24,
        {runs, l.cx / 8, job.sy, job.sx / 8}};
    rows::Run(over);
}

void DrawImage(ImageListObject& l, int index, BitmapObject& t, const DrawJob& job) {
    std::uint32_t slot = l.order[std::size_t(index)];
    const bool rgbTarget = TakesRgbAsIs(t) && !job.drawMask;
    if (rgbTarget && l.bitsPerPixel == 24 && !(job.blend && job.quarter))
        Draw24(l, slot, t, job);
    else if (rgbTarget && l.bitsPerPixel == 32 && l.slotHasAlpha[slot] && l.masked &&
             job.transparent && !job.blend)
        Draw32Alpha(l, slot, t, job);
    else
        DrawGeneral(l, slot, t, job);
}

std::uint32_t ResolveColour(COLORREF c) { return pixel::bgra8888_from_colorref(c & pixel::kRgbMask); }

BOOL DrawExImpl(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy, COLORREF bk,
                COLORREF fg, UINT style) {
    ImageListObject* l = FindList(list);
    gdi::Target target = gdi::DrawTarget(hdc);
    if (!l || !ValidIndex(*l, index) || !target.valid || dx < 0 || dy < 0) return 0;
    if (!target.bitmap) return 1;
    DrawJob job{};
    job.w = dx == 0 ? l->cx : std::min(dx, l->cx);
    job.h = dy == 0 ? l->cy : std::min(dy, l->cy);
    if (!ClipJob(job, x, y, *target.bitmap)) return 1;
    COLORREF background = bk == CLR_DEFAULT ? l->bkColour : bk;
    job.transparent = (style & ILD_TRANSPARENT) != 0 || background == CLR_NONE;
    if (!job.transparent) job.bk = target.bitmap->Quantise(ResolveColour(background));
    job.blend = (style & (ILD_BLEND25 | ILD_BLEND50)) != 0 && fg != CLR_NONE;
    job.quarter = (style & ILD_BLEND50) == 0;
    if (job.blend) job.fg = ResolveColour(fg == CLR_DEFAULT ? screen::SystemColour(COLOR_HIGHLIGHT) : fg);
    job.drawMask = (style & ILD_MASK) != 0;
    DrawImage(*l, index, *target.bitmap, job);
    return 1;
}

int ReplaceIconImpl(HIMAGELIST list, int index, HICON icon) {
    ImageListObject* l = FindList(list);
    IconObject* found = gdi::FindIconOrCursor(icon);
    if (!l || !found || (index != -1 && !ValidIndex(*l, index))) return -1;
    try {
        return PutCellPixels(*l, index, FitIcon(*l, *found));
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// ---- icons from cells ------------------------------------------------------------------

// The AND mask bytes of one row: 1 where the cell's mask bit is clear. Whole mask bytes
// go eight pixels at a time through a table.
void AndMaskRow(const std::uint8_t* bits, int width, std::uint8_t* out) {
    static const auto table = [] {
        std::array<std::array<std::uint8_t, 8>, 256> t{};
        for (unsigned byte = 0; byte < 256; ++byte)
            for (unsigned k = 0; k < 8; ++k) t[byte][k] = std::uint8_t(((byte >> k) & 1u) ^ 1u);
        return t;
    }();
    int x = 0;
    for (; x + 8 <= width; x += 8) std::memcpy(out + x, table[bits[x >> 3]].data(), 8);
    for (; x < width; ++x) out[x] = std::uint8_t(((bits[x >> 3] >> (x & 7)) & 1u) ^ 1u);
}

// One row of a cell as bgra8888 words, black where the AND mask shows through.
void ColourRow(const ImageListObject& l, const std::uint8_t* cell, std::size_t first,
               const std::uint8_t* andMask, std::uint32_t* out) {
    for (int x = 0; x < l.cx; ++x)
        out[x] = andMask[x] ? 0 : LoadPixel(l, cell, first + std::size_t(x));
}

// Fills the icon's colour and AND mask from a cell. 24-bit cells go through the row kernel
// of drawing, as a copy onto black.
void CellToIcon(ImageListObject& l, std::uint32_t slot, IconObject& icon) {
    const std::size_t cx = std::size_t(l.cx), cy = std::size_t(l.cy);
    icon.colour.resize(cx * cy);
    icon.andMask.resize(cx * cy);
    const std::uint8_t* px = l.Pixels(slot);
    const std::uint8_t* mask = l.Mask(slot);
    for (std::size_t y = 0; y < cy; ++y)
        AndMaskRow(mask + y * l.maskStride, l.cx, icon.andMask.data() + y * cx);
    if (l.bitsPerPixel == 24) {
        rows::MaskedCopy copy{};
        copy.out = icon.colour.data();
        copy.outStride = cx;
        copy.bgr = px;
        copy.bgrStride = cx * 3;
        copy.mask = mask;
        copy.maskStride = l.maskStride;
        copy.width = l.cx;
        copy.height = l.cy;
        copy.colour = rows::Colour::Copy;
        copy.fillBk = true;
        copy.bk = 0;
        rows::Run(copy);
        return;
    }
    for (std::size_t y = 0; y < cy; ++y)
        ColourRow(l, px, y * cx, icon.andMask.data() + y * cx, icon.colour.data() + y * cx);
}

int DepthFromFlags(UINT flags) {
    UINT depth = flags & 0x00FEu;
    if (depth == ILC_COLOR || depth == ILC_COLORDDB) {
        int screenDepth = screen::BitsPerPixel();
        return screenDepth < 4 ? 4 : screenDepth;
    }
    switch (depth) {
    case ILC_COLOR4: return 4;
    case ILC_COLOR8: return 8;
    case ILC_COLOR16: return 16;
    case ILC_COLOR24: return 24;
    case ILC_COLOR32: return 32;
    default: return 0;
    }
}

}  // namespace

using namespace platform;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_Create);
    int depth = DepthFromFlags(flags);
    if (cx < 1 || cy < 1 || cx > kMaxSide || cy > kMaxSide || std::int64_t(cx) * cy > kMaxCellPixels ||
        depth == 0 || initial < 0 || grow < 0)
        return 0;
    auto l = std::make_unique<ImageListObject>();
    l->cx = cx;
    l->cy = cy;
    l->bitsPerPixel = depth;
    l->masked = (flags & ILC_MASK) != 0;
    if (depth <= 8) l->palette = pixel::DefaultPalette(depth);
    std::size_t pixels = std::size_t(cx) * std::size_t(cy);
    l->pixelBytes = pixels * std::size_t(depth <= 8 ? 1 : depth / 8);
    l->maskStride = (std::size_t(cx) + 7) / 8;
    l->maskBytes = l->maskStride * std::size_t(cy);
    while ((std::size_t(2) << l->chunkShift) * l->pixelBytes <= kChunkBytes) ++l->chunkShift;
    l->cellsPerChunk = std::size_t(1) << l->chunkShift;
    return handles::Insert(ObjectKind::ImageList, std::move(l));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_Destroy);
    return handles::Remove(list, ObjectKind::ImageList) ? 1 : 0;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_GetImageCount);
    ImageListObject* l = FindList(list);
    return l ? l->Count() : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_GetIconSize);
    ImageListObject* l = FindList(list);
    if (!l || !cx || !cy) return 0;
    *cx = l->cx;
    *cy = l->cy;
    return 1;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    PLATFORM_COUNT_CALL(ImageList_Add);
    ImageListObject* l = FindList(list);
    BitmapObject* b = gdi::FindBitmap(image);
    BitmapObject* m = mask ? gdi::FindBitmap(mask) : nullptr;
    if (!l || !b || (mask && !m)) return -1;
    return AddCells(*l, *b, MaskBitmapRule(m));
}

// Written in place: the image's slot, and so its position in every exchange, stays.
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask) {
    PLATFORM_COUNT_CALL(ImageList_Replace);
    ImageListObject* l = FindList(list);
    BitmapObject* b = gdi::FindBitmap(image);
    BitmapObject* m = mask ? gdi::FindBitmap(mask) : nullptr;
    if (!l || !ValidIndex(*l, index) || !b || (mask && !m) || b->width < l->cx) return 0;
    return ReplaceCell(*l, index, *b, MaskBitmapRule(m)) ? 1 : 0;
}

// A pixel whose colour, as a COLORREF, equals maskColour is transparent; CLR_NONE (and any
// value with a high byte) matches nothing. The caller's bitmap is left as it was.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour) {
    PLATFORM_COUNT_CALL(ImageList_AddMasked);
    ImageListObject* l = FindList(list);
    BitmapObject* b = gdi::FindBitmap(image);
    if (!l || !b) return -1;
    std::uint32_t key = pixel::bgra8888_from_colorref(maskColour);
    bool none = (maskColour & 0xFF000000u) != 0;
    if (CutsByKey(*l, *b)) return AddCellsByKey(*l, *b, key, none);
    return AddCells(*l, *b, [key, none](int, int, std::uint32_t p) {
        return none || (p & pixel::kRgbMask) != key;
    });
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    PLATFORM_COUNT_CALL(ImageList_ReplaceIcon);
    return ReplaceIconImpl(list, index, icon);
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    PLATFORM_COUNT_CALL(ImageList_AddIcon);
    return ReplaceIconImpl(list, -1, icon);
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_Remove);
    ImageListObject* l = FindList(list);
    if (!l) return 0;
    if (index == -1) {
        l->order.clear();
        l->freeSlots.clear();
        l->slotHasAlpha.clear();
        l->slotGroupRuns.clear();
        l->pixelChunks.clear();
        l->maskChunks.clear();
        return 1;
    }
    if (!ValidIndex(*l, index)) return 0;
    l->freeSlots.push_back(l->order[std::size_t(index)]);
    l->order.erase(l->order.begin() + index);
    return 1;
}

// Within one list only: ILCF_SWAP exchanges two images, ILCF_MOVE copies the source image
// and mask over the destination (the source stays). Other flags fail.
BOOL ImageList_Copy(HIMAGELIST dst, int iDst, HIMAGELIST src, int iSrc, UINT flags) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_Copy);
    ImageListObject* l = FindList(dst);
    if (!l || dst != src || !ValidIndex(*l, iDst) || !ValidIndex(*l, iSrc)) return 0;
    std::uint32_t& to = l->order[std::size_t(iDst)];
    std::uint32_t& from = l->order[std::size_t(iSrc)];
    if (flags == ILCF_SWAP) {
        std::swap(to, from);
        return 1;
    }
    if (flags != ILCF_MOVE) return 0;
    CopySlot(*l, to, from);
    return 1;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_SetBkColor);
    ImageListObject* l = FindList(list);
    if (!l) return CLR_NONE;
    COLORREF previous = l->bkColour;
    l->bkColour = colour;
    return previous;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_GetBkColor);
    ImageListObject* l = FindList(list);
    return l ? l->bkColour : CLR_NONE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_Draw);
    return DrawExImpl(list, index, hdc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy,
                      COLORREF bk, COLORREF fg, UINT style) {
    PLATFORM_COUNT_UNPINNED_CALL(ImageList_DrawEx);
    return DrawExImpl(list, index, hdc, x, y, dx, dy, bk, fg, style);
}

// A new icon of the image at the list's depth: masked pixels are black in the colour
// picture and white in the mask, so the icon draws as the image did with its mask; an
// image with alpha keeps it. The flags do not change the icon.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
    PLATFORM_COUNT_CALL(ImageList_GetIcon);
    ImageListObject* l = FindList(list);
    if (!l || !ValidIndex(*l, index)) return 0;
    std::uint32_t slot = l->order[std::size_t(index)];
    try {
        auto icon = std::make_unique<IconObject>();
        icon->width = l->cx;
        icon->height = l->cy;
        icon->bitsPerPixel = l->bitsPerPixel;
        icon->palette = l->palette;
        icon->hasAlpha = l->slotHasAlpha[slot] != 0;
        icon->xHotspot = DWORD(l->cx / 2);
        icon->yHotspot = DWORD(l->cy / 2);
        CellToIcon(*l, slot, *icon);
        return gdi::InsertIcon(std::move(icon), true);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ImageListDepth(HIMAGELIST list) {
    const ImageListObject* l = FindList(list);
    return l ? l->bitsPerPixel : 0;
}

std::uint64_t ImageListStorageBytes(HIMAGELIST list) {
    ImageListObject* l = FindList(list);
    if (!l) return 0;
    std::uint64_t chunks = l->pixelChunks.size();
    return chunks * (l->cellsPerChunk * (l->pixelBytes + l->maskBytes) + kChunkLead + 2 * kChunkPadding) +
           l->order.capacity() * sizeof(std::uint32_t) +
           l->freeSlots.capacity() * sizeof(std::uint32_t) + l->slotHasAlpha.capacity() + DrawFormBytes(*l);
}

}  // namespace platform
