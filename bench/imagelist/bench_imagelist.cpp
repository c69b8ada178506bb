// The keyed image list against references, side by side in one run:
// - inserting a 26-image strip at position 1 of 30000 images (cost per exchange);
// - a picture strip of 32767 24 x 24 images, against allocating, filling and copying the same
//   bytes, and against QPainter drawing the images side by side into a new QImage;
// - DrawImage in every look onto an 800 x 600 surface, against QPainter doing the same looks;
// - key lookups on 32767 keyed images (linear scans);
// - the memory a list of 32767 24 x 24 images takes, against its raw pixel bytes.
#include "imagelist/cCRVNImageList.h"
#include "platform/gdi.h"
#include "platform/image_list.h"
#include "platform/screen.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 24;
constexpr std::uint32_t kCyanBgra = 0xFF00FFFFu;
constexpr COLORREF kCyan = 0x00FFFF00u;

// Pixel (x, y) of image i: a colour that changes with all three, with a cyan (masked) corner
// and diagonal like the tester's pictures.
std::uint32_t ImagePixel(int i, int x, int y) {
    if ((x == 0 && y == 0) || x == y) return kCyanBgra;
    return 0xFF000000u | (std::uint32_t(i * 37 + x * 5) & 0xFF) << 16 |
           (std::uint32_t(i * 11 + y * 7) & 0xFF) << 8 | (std::uint32_t(x * y) & 0xFF);
}

// A bitmap strip of `count` images starting at image `first`.
HBITMAP StripBitmap(int first, int count) {
    const int width = count * kSize;
    std::vector<std::uint32_t> bgra(std::size_t(width) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < width; ++x)
            bgra[std::size_t(y) * width + x] = ImagePixel(first + x / kSize, x % kSize, y);
    return platform::CreateBitmapFromBgra(width, kSize, 24, bgra.data());
}

void FillList(cCRVNImageList& il, int count, int depth = ILC_COLOR24) {
    il.IconSizeX(kSize);
    il.IconSizeY(kSize);
    il.ColourDepth(depth);
    il.Create();
    for (int first = 0; first < count;) {
        const int n = std::min(1000, count - first);
        const HBITMAP strip = StripBitmap(first, n);
        il.AddFromHandle(strip, IMAGE_BITMAP, host::Variant::Missing(), kCyan);
        DeleteObject(strip);
        first += n;
    }
}

// Each image as a QImage with the cyan pixels transparent.
std::vector<QImage> QtImages(int count) {
    std::vector<QImage> images;
    images.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < kSize; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
            for (int x = 0; x < kSize; ++x) {
                const std::uint32_t p = ImagePixel(i, x, y);
                row[x] = p == kCyanBgra ? 0u : p;
            }
        }
        images.push_back(std::move(img));
    }
    return images;
}

// ---- insertion -------------------------------------------------------------------------

constexpr int kListImages = 30000;
constexpr int kStripImages = 26;

void BM_InsertStripAtPosition1(benchmark::State& state) {
    cCRVNImageList il;
    FillList(il, kListImages);
    const HBITMAP strip = StripBitmap(0, kStripImages);
    for (auto _ : state) {
        il.AddFromHandle(strip, IMAGE_BITMAP, "new", kCyan, 1);
        state.PauseTiming();
        for (int i = 0; i < kStripImages; ++i) il.RemoveImage(1);
        state.ResumeTiming();
    }
    DeleteObject(strip);
    const double exchanges = double(kListImages) * kStripImages;
    state.counters["exchanges"] = exchanges;
    state.counters["time_per_exchange"] =
        benchmark::Counter(exchanges, benchmark::Counter::kIsIterationInvariantRate |
                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_InsertStripAtPosition1)->Unit(benchmark::kMillisecond);

// ---- picture strip -----------------------------------------------------------------------

constexpr int kStripCount = 32767;

void BM_PictureStrip_ImageList(benchmark::State& state) {
    cCRVNImageList il;
    FillList(il, kStripCount);
    const HDC owner = platform::CreateSurfaceDC(1, 1);
    il.OwnerHDC(owner);
    for (auto _ : state) {
        platform::PictureRef picture = il.ImagePictureStrip();
        benchmark::DoNotOptimize(picture.get());
    }
    DeleteDC(owner);
}
BENCHMARK(BM_PictureStrip_ImageList)->Unit(benchmark::kMillisecond);

// The platform's share of the strip: a bitmap of the strip's size, selected and filled.
void BM_PictureStrip_PlatformBitmapAndFill(benchmark::State& state) {
    const HDC owner = platform::CreateSurfaceDC(1, 1);
    const int width = kStripCount * kSize;
    for (auto _ : state) {
        const HDC m = CreateCompatibleDC(owner);
        const HBITMAP bmp = CreateCompatibleBitmap(owner, width, kSize);
        const HGDIOBJ old = SelectObject(m, bmp);
        const HBRUSH brush = CreateSolidBrush(0xC0C0C0);
        const RECT all{0, 0, width, kSize};
        FillRect(m, &all, brush);
        DeleteObject(brush);
        SelectObject(m, old);
        DeleteObject(bmp);
        DeleteDC(m);
    }
    DeleteDC(owner);
}
BENCHMARK(BM_PictureStrip_PlatformBitmapAndFill)->Unit(benchmark::kMillisecond);

// The floor: a new buffer of the strip's bytes, filled, each image's rows copied in.
void BM_PictureStrip_AllocFillMemcpy(benchmark::State& state) {
    const std::size_t width = std::size_t(kStripCount) * kSize;
    std::vector<std::uint32_t> images(std::size_t(kStripCount) * kSize * kSize);
    for (int i = 0; i < kStripCount; ++i)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                images[(std::size_t(i) * kSize + y) * kSize + x] = ImagePixel(i, x, y);
    for (auto _ : state) {
        std::unique_ptr<std::uint32_t[]> strip(new std::uint32_t[width * kSize]);
        std::fill_n(strip.get(), width * kSize, 0xFFC0C0C0u);
        for (int i = 0; i < kStripCount; ++i)
            for (int y = 0; y < kSize; ++y)
                std::memcpy(&strip[std::size_t(y) * width + std::size_t(i) * kSize],
                            &images[(std::size_t(i) * kSize + y) * kSize], kSize * 4);
        benchmark::DoNotOptimize(strip.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PictureStrip_AllocFillMemcpy)->Unit(benchmark::kMillisecond);

void BM_PictureStrip_QPainter(benchmark::State& state) {
    const std::vector<QImage> images = QtImages(kStripCount);
    for (auto _ : state) {
        QImage strip(kStripCount * kSize, kSize, QImage::Format_RGB32);
        strip.fill(QColor(0xC0, 0xC0, 0xC0));
        QPainter p(&strip);
        for (int i = 0; i < kStripCount; ++i) p.drawImage(i * kSize, 0, images[std::size_t(i)]);
        p.end();
        benchmark::DoNotOptimize(strip.constBits());
    }
}
BENCHMARK(BM_PictureStrip_QPainter)->Unit(benchmark::kMillisecond);

// ---- drawing -------------------------------------------------------------------------------

constexpr int kDraws = 1000;
constexpr int kDrawImages = 100;
constexpr int kSurfaceW = 800, kSurfaceH = 600;

enum Look { kNormal, kSelected, kCut, kDisabled };

struct Position {
    std::int16_t x, y;
};

std::vector<Position> Positions() {
    std::vector<Position> out;
    std::uint32_t seed = 12345;
    for (int i = 0; i < kDraws; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out.push_back({std::int16_t((seed >> 8) % (kSurfaceW - kSize)),
                       std::int16_t((seed >> 20) % (kSurfaceH - kSize))});
    }
    return out;
}

void SetDrawCounters(benchmark::State& state) {
    state.counters["time_per_image"] = benchmark::Counter(
        kDraws, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DrawImage_ImageList(benchmark::State& state) {
    const Look look = Look(state.range(0));
    cCRVNImageList il;
    FillList(il, kDrawImages);
    const HDC surface = platform::CreateSurfaceDC(kSurfaceW, kSurfaceH);
    const std::vector<Position> at = Positions();
    const host::Variant yes = true, no = false;
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            const host::Variant index = std::int32_t(i % kDrawImages + 1);
            il.DrawImage(index, surface, at[i].x, at[i].y, look == kSelected ? yes : no,
                         look == kCut ? yes : no, look == kDisabled ? yes : no);
        }
    }
    DeleteDC(surface);
    SetDrawCounters(state);
}
BENCHMARK(BM_DrawImage_ImageList)
    ->ArgName("look")
    ->Arg(kNormal)
    ->Arg(kSelected)
    ->Arg(kCut)
    ->Arg(kDisabled);

// The image blended half way towards a colour on its opaque pixels only.
QImage QtBlended(const QImage& image, QColor colour) {
    QImage out = image.copy();
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.setOpacity(0.5);
    p.fillRect(out.rect(), colour);
    return out;
}

// The image's shape in one colour.
QImage QtShape(const QImage& image, QColor colour) {
    QImage out = image.copy();
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return out;
}

void BM_DrawImage_QPainter(benchmark::State& state) {
    const Look look = Look(state.range(0));
    const std::vector<QImage> images = QtImages(kDrawImages);
    QImage surface(kSurfaceW, kSurfaceH, QImage::Format_RGB32);
    surface.fill(Qt::white);
    const std::vector<Position> at = Positions();
    const QColor highlight(0, 0, 128), window(255, 255, 255);
    const QColor light(255, 255, 255), shadow(128, 128, 128);
    for (auto _ : state) {
        QPainter p(&surface);
        for (int i = 0; i < kDraws; ++i) {
            const QImage& image = images[std::size_t(i % kDrawImages)];
            switch (look) {
            case kNormal: p.drawImage(at[i].x, at[i].y, image); break;
            case kSelected: p.drawImage(at[i].x, at[i].y, QtBlended(image, highlight)); break;
            case kCut: p.drawImage(at[i].x, at[i].y, QtBlended(image, window)); break;
            case kDisabled:
                p.drawImage(at[i].x + 1, at[i].y + 1, QtShape(image, light));
                p.drawImage(at[i].x, at[i].y, QtShape(image, shadow));
                break;
            }
        }
        p.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
    SetDrawCounters(state);
}
BENCHMARK(BM_DrawImage_QPainter)
    ->ArgName("look")
    ->Arg(kNormal)
    ->Arg(kSelected)
    ->Arg(kCut)
    ->Arg(kDisabled);

// ---- key lookups ---------------------------------------------------------------------------

constexpr int kKeyed = 32767;

std::string KeyOf(int i) { return "image" + std::to_string(i); }

// One list for every lookup benchmark: giving 32767 images unique keys costs a scan each.
cCRVNImageList& KeyedList() {
    static cCRVNImageList* il = [] {
        auto* list = new cCRVNImageList;
        FillList(*list, kKeyed);
        for (int i = 1; i <= kKeyed; ++i) list->ItemKey(i, KeyOf(i));
        return list;
    }();
    return *il;
}

void BM_ItemIndex_LastKey(benchmark::State& state) {
    cCRVNImageList& il = KeyedList();
    const host::Variant key = KeyOf(kKeyed);
    for (auto _ : state) benchmark::DoNotOptimize(il.ItemIndex(key));
}
BENCHMARK(BM_ItemIndex_LastKey)->Unit(benchmark::kMicrosecond);

void BM_ItemIndex_FirstKey(benchmark::State& state) {
    cCRVNImageList& il = KeyedList();
    const host::Variant key = KeyOf(1);
    for (auto _ : state) benchmark::DoNotOptimize(il.ItemIndex(key));
}
BENCHMARK(BM_ItemIndex_FirstKey);

void BM_ItemIndex_Position(benchmark::State& state) {
    cCRVNImageList& il = KeyedList();
    const host::Variant position = std::int32_t(kKeyed);
    for (auto _ : state) benchmark::DoNotOptimize(il.ItemIndex(position));
}
BENCHMARK(BM_ItemIndex_Position);

void BM_KeyExists_Missing(benchmark::State& state) {
    cCRVNImageList& il = KeyedList();
    const std::string key = KeyOf(99999);  // as long as the stored keys: each compare reads it
    for (auto _ : state) benchmark::DoNotOptimize(il.KeyExists(key));
}
BENCHMARK(BM_KeyExists_Missing)->Unit(benchmark::kMicrosecond);

// ---- memory --------------------------------------------------------------------------------

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_ListMemory(benchmark::State& state) {
    const int depth = int(state.range(0));
    double used = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        {
            cCRVNImageList il;
            FillList(il, kStripCount, depth);
            used = double(HeapInUse() - before);
        }
    }
    const double raw = double(kStripCount) * kSize * kSize * depth / 8;
    state.counters["list_bytes"] = used;
    state.counters["raw_pixel_bytes"] = raw;
    state.counters["ratio"] = used / raw;
}
BENCHMARK(BM_ListMemory)->ArgName("bits")->Arg(24)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
