// The keyed image list against references, side by side in one run:
// - inserting a 26-image strip at position 1 of 30000 images (cost per exchange);
// - a picture strip of 32767 24 x 24 images, against allocating, filling and copying the same
//   bytes, and against QPainter drawing the images side by side into a new QImage;
// - DrawImage in every look onto an 800 x 600 surface, against QPainter doing the same looks
//   in their fastest fair form, its pixels held against ours before timing;
// - what DrawImage adds to the platform call it makes, by position and by key;
// - key lookups at 1000, 10000 and 32767 images;
// - filling a list one add an image with and without keys, by list size up to 32767 images,
//   beside its floor (the pixels copied into chunks and the key put in a hash map), with the
//   heap keeping freed memory and with fresh pages for every fill;
// - removing the first image of a list with and without keys, by list size, beside the
//   unkeyed remove plus erasing the first of a vector of the keys;
// - the memory a list of 32767 24 x 24 images takes, against its raw pixel bytes.
// Figures with a size are printed again as tables by size at the end (see size_table.h).
// Ratios hold only within one run: taskset -c N bench_imagelist --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true
#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/imagelist/key_table.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/screen.h>

#include "bench/size_table.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace platform;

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

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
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

enum Look { kNormal, kSelected, kCut, kDisabled };  // the look numbers in the tables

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

// The surface's pixels as 0x00RRGGBB words.
std::vector<std::uint32_t> SurfacePixels(HDC dc) {
    platform::BitmapPixels read;
    platform::ReadBitmap(platform::SelectedBitmap(dc), read);
    for (std::uint32_t& p : read.bgra) p &= 0xFFFFFFu;
    return read.bgra;
}

void FillWhite(HDC dc) {
    const HBRUSH white = CreateSolidBrush(0xFFFFFF);
    const RECT all{0, 0, kSurfaceW, kSurfaceH};
    FillRect(dc, &all, white);
    DeleteObject(white);
}

// One pass of the 1000 draws onto a surface.
void DrawAll(cCRVNImageList& il, HDC surface, Look look, const std::vector<Position>& at) {
    const host::Variant yes = true, no = false;
    for (int i = 0; i < kDraws; ++i) {
        const host::Variant index = std::int32_t(i % kDrawImages + 1);
        il.DrawImage(index, surface, at[std::size_t(i)].x, at[std::size_t(i)].y,
                     look == kSelected ? yes : no, look == kCut ? yes : no,
                     look == kDisabled ? yes : no);
    }
}

// Our surface after one pass of a look onto white, for the peer to match.
std::vector<std::uint32_t> OursAfterOnePass(Look look) {
    cCRVNImageList il;
    FillList(il, kDrawImages);
    const HDC surface = platform::CreateSurfaceDC(kSurfaceW, kSurfaceH);
    FillWhite(surface);
    DrawAll(il, surface, look, Positions());
    std::vector<std::uint32_t> pixels = SurfacePixels(surface);
    DeleteDC(surface);
    return pixels;
}

void DrawImageLooks(benchmark::State& state) {
    const Look look = Look(state.range(0));
    cCRVNImageList il;
    FillList(il, kDrawImages);
    const HDC surface = platform::CreateSurfaceDC(kSurfaceW, kSurfaceH);
    const std::vector<Position> at = Positions();
    for (auto _ : state) DrawAll(il, surface, look, at);
    DeleteDC(surface);
    bench::SetOpsPerIteration(state, kDraws);
}

QColor SystemQColor(int index) {
    const COLORREF c = GetSysColor(index);
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

// The same looks in their fastest fair QPainter form: the blended and embossed looks work
// on one scratch image whose painter stays open, blended with SourceAtop at 50 % and
// shaped with SourceIn.
class QtLooks {
public:
    explicit QtLooks(QImage& surface) : painter_(&surface), scratchPainter_(&scratch_) {}

    void Draw(Look look, const QImage& image, int x, int y) {
        switch (look) {
        case kNormal: painter_.drawImage(x, y, image); break;
        case kSelected: Blended(image, highlight_, x, y); break;
        case kCut: Blended(image, window_, x, y); break;
        case kDisabled:
            Shaped(image, light_, x + 1, y + 1);
            Shaped(image, shadow_, x, y);
            break;
        }
    }

private:
    void Copy(const QImage& image) {
        scratchPainter_.setOpacity(1.0);
        scratchPainter_.setCompositionMode(QPainter::CompositionMode_Source);
        scratchPainter_.drawImage(0, 0, image);
    }
    void Blended(const QImage& image, const QColor& colour, int x, int y) {
        Copy(image);
        scratchPainter_.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        scratchPainter_.setOpacity(0.5);
        scratchPainter_.fillRect(scratch_.rect(), colour);
        painter_.drawImage(x, y, scratch_);
    }
    void Shaped(const QImage& image, const QColor& colour, int x, int y) {
        Copy(image);
        scratchPainter_.setCompositionMode(QPainter::CompositionMode_SourceIn);
        scratchPainter_.fillRect(scratch_.rect(), colour);
        painter_.drawImage(x, y, scratch_);
    }

    QPainter painter_;
    QImage scratch_{kSize, kSize, QImage::Format_ARGB32_Premultiplied};
    QPainter scratchPainter_;
    const QColor highlight_ = SystemQColor(COLOR_HIGHLIGHT), window_ = SystemQColor(COLOR_WINDOW);
    const QColor light_ = SystemQColor(COLOR_3DHIGHLIGHT), shadow_ = SystemQColor(COLOR_BTNSHADOW);
};

// The largest channel difference between two surfaces of 0x..RRGGBB words.
int Difference(const std::vector<std::uint32_t>& ours, const QImage& theirs) {
    const auto* words = reinterpret_cast<const std::uint32_t*>(theirs.constBits());
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(int(ours[i] >> shift & 0xFF) - int(words[i] >> shift & 0xFF)));
    return worst;
}

void QPainterLooks(benchmark::State& state) {
    const Look look = Look(state.range(0));
    const std::vector<QImage> images = QtImages(kDrawImages);
    QImage surface(kSurfaceW, kSurfaceH, QImage::Format_RGB32);
    surface.fill(Qt::white);
    const std::vector<Position> at = Positions();
    auto pass = [&](QtLooks& looks) {
        for (int i = 0; i < kDraws; ++i)
            looks.Draw(look, images[std::size_t(i % kDrawImages)], at[std::size_t(i)].x, at[std::size_t(i)].y);
    };
    {
        QtLooks once(surface);
        pass(once);
    }
    const int worst = Difference(OursAfterOnePass(look), surface);
    if (worst > (look == kSelected || look == kCut ? 1 : 0)) {
        state.SkipWithError(("peer differs from ours by " + std::to_string(worst) + " levels").c_str());
        return;
    }
    QtLooks looks(surface);
    for (auto _ : state) pass(looks);
    bench::SetOpsPerIteration(state, kDraws);
}

// ---- the class's own cost per draw --------------------------------------------------------

// One 24 x 24 image drawn at one place, through the class and through the platform call the
// class makes for it, so that the difference is what the class adds.
struct OneImage {
    cCRVNImageList il;
    HDC surface = platform::CreateSurfaceDC(kSurfaceW, kSurfaceH);
    OneImage() {
        FillList(il, 1);
        il.ItemKey(1, "first");
    }
    ~OneImage() { DeleteDC(surface); }
};

enum CostCase { kPlatformCall, kByPosition, kByKey };

void DrawCost(benchmark::State& state, CostCase c, bool cut) {
    OneImage one;
    const host::Variant position = std::int32_t(1), key = "first", yes = true, no = false;
    const host::Variant& which = c == kByKey ? key : position;
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    for (auto _ : state) {
        if (c == kPlatformCall && cut)
            ImageList_DrawEx(one.il.hIml(), 0, one.surface, 100, 100, 0, 0, CLR_NONE, window,
                             ILD_TRANSPARENT | ILD_BLEND50);
        else if (c == kPlatformCall)
            ImageList_Draw(one.il.hIml(), 0, one.surface, 100, 100, ILD_TRANSPARENT);
        else
            one.il.DrawImage(which, one.surface, 100, 100, no, cut ? yes : no, no);
        benchmark::ClobberMemory();
    }
}

// ---- key lookups by size ------------------------------------------------------------------

constexpr int kKeyCounts[] = {1000, 10000, 32767};

std::string KeyOf(int i) { return "image" + std::to_string(i); }

// One keyed list a size, shared by the lookup benchmarks.
cCRVNImageList& KeyedList(int count) {
    static std::map<int, std::unique_ptr<cCRVNImageList>> lists;
    std::unique_ptr<cCRVNImageList>& il = lists[count];
    if (!il) {
        il = std::make_unique<cCRVNImageList>();
        FillList(*il, count);
        for (int i = 1; i <= count; ++i) il->ItemKey(i, KeyOf(i));
    }
    return *il;
}

void ItemIndexLastKey(benchmark::State& state) {
    const int count = int(state.range(0));
    cCRVNImageList& il = KeyedList(count);
    const host::Variant key = KeyOf(count);
    if (il.ItemIndex(key) != count - 1) state.SkipWithError("the last key is not found last");
    for (auto _ : state) benchmark::DoNotOptimize(il.ItemIndex(key));
}

void KeyExistsMissing(benchmark::State& state) {
    cCRVNImageList& il = KeyedList(int(state.range(0)));
    const std::string key = KeyOf(99999);  // as long as the stored keys
    if (il.KeyExists(key)) state.SkipWithError("a missing key is found");
    for (auto _ : state) benchmark::DoNotOptimize(il.KeyExists(key));
}

// The same lookup in a plain hash map of the keys, for scale.
void UnorderedMapFind(benchmark::State& state) {
    const int count = int(state.range(0));
    std::unordered_map<std::string, int> map;
    for (int i = 1; i <= count; ++i) map.emplace(KeyOf(i), i - 1);
    const std::string key = KeyOf(count);
    for (auto _ : state) benchmark::DoNotOptimize(map.find(key));
}

// Where a fill's memory comes from: the heap, which keeps what the last fill freed (as in
// a program that fills lists again and again), or the system, fresh for every fill (as a
// program's first fill meets it; each 4 KiB page then costs a fault on first touch). The
// heap's thresholds are fixed, so that no benchmark inherits those another one moved.
enum class Heap { kKept, kFresh };

void SetHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// After a fill is freed, untimed: with fresh memory, every free page goes back to the
// system, wherever it lies in the heap.
void AfterFill(Heap heap) {
    if (heap == Heap::kFresh) malloc_trim(0);
}

// Filling a list one AddFromHandle an image, with unique keys or none.
void FillOneByOne(benchmark::State& state, bool keyed, Heap heap) {
    SetHeap();
    const int count = int(state.range(0));
    const HBITMAP image = StripBitmap(0, 1);
    std::vector<host::Variant> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(keyed ? host::Variant(KeyOf(i)) : host::Variant::Missing());
    double indexBytes = 0;
    for (auto _ : state) {
        cCRVNImageList il;
        il.IconSizeX(kSize);
        il.IconSizeY(kSize);
        il.ColourDepth(ILC_COLOR24);
        il.Create();
        const std::size_t before = HeapInUse();
        for (int i = 0; i < count; ++i) il.AddFromHandle(image, IMAGE_BITMAP, keys[std::size_t(i)], kCyan);
        state.PauseTiming();
        indexBytes = double(HeapInUse() - before);
        if (keyed && !il.KeyExists(KeyOf(count - 1))) state.SkipWithError("a key was not stored");
        il.Destroy();
        AfterFill(heap);
        state.ResumeTiming();
    }
    DeleteObject(image);
    // Heap the list holds after the fill, a key; the keyed run less the unkeyed one is what
    // the keys cost.
    state.counters["heap_bytes_per_image"] = indexBytes / count;
    bench::SetOpsPerIteration(state, count);
}

// The floor of a keyed add: the image's 2304 bytes of pixels copied into a store that grows
// by 64 KiB chunks, as the list's cells do (a vector that doubles would copy what it held),
// and its key inserted into a hash map. The pixels are read from the bitmap's own words;
// what is stored is checked against them once.
void CopyAndHashInsert(benchmark::State& state, Heap heap) {
    SetHeap();
    const int count = int(state.range(0));
    const HBITMAP image = StripBitmap(0, 1);
    platform::BitmapPixels source;
    platform::ReadBitmap(image, source);
    DeleteObject(image);
    constexpr std::size_t kChunkBytes = 64 * 1024, kImageWords = kSize * kSize;
    constexpr std::size_t kPerChunk = kChunkBytes / (kImageWords * 4);
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back(KeyOf(i));
    for (auto _ : state) {
        std::vector<std::unique_ptr<std::uint32_t[]>> chunks;
        std::unordered_map<std::string, int> index;
        for (int i = 0; i < count; ++i) {
            const std::size_t at = std::size_t(i) % kPerChunk;
            if (at == 0) chunks.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kPerChunk * kImageWords));
            std::memcpy(chunks.back().get() + at * kImageWords, source.bgra.data(), kImageWords * 4);
            index.emplace(keys[std::size_t(i)], i);
        }
        benchmark::DoNotOptimize(chunks.back().get());
        state.PauseTiming();
        if (std::memcmp(chunks.back().get() + std::size_t(count - 1) % kPerChunk * kImageWords,
                        source.bgra.data(), kImageWords * 4) != 0 ||
            index.size() != std::size_t(count))
            state.SkipWithError("the floor did not store every image");
        chunks.clear();
        index = {};
        AfterFill(heap);
        state.ResumeTiming();
    }
    bench::SetOpsPerIteration(state, count);
}

// ---- removing the first image -------------------------------------------------------------

constexpr int kRemoveBatch = 256;  // removes between two refills, which are not timed

// A list of `count` images, keyed or not, whose first image is removed each iteration; every
// kRemoveBatch removes, as many images (with new keys) are added at the end untimed, so
// that the list stays within kRemoveBatch of its size.
void RemoveFirst(benchmark::State& state, bool keyed) {
    const int count = int(state.range(0));
    cCRVNImageList il;
    FillList(il, count + kRemoveBatch);
    int next = 0;
    const auto keyNew = [&](int from) {
        if (!keyed) return;
        for (int p = from; p <= il.ImageCount(); ++p) il.ItemKey(p, KeyOf(next++));
    };
    keyNew(1);
    const HBITMAP refill = StripBitmap(0, kRemoveBatch);
    const host::Variant first = std::int32_t(1);
    const std::string second = keyed ? il.ItemKey(2).AsString() : std::string();
    il.RemoveImage(first);
    if (keyed && (il.ItemIndex(second) != 0 || il.ImageCount() != count + kRemoveBatch - 1))
        state.SkipWithError("RemoveImage did not shift the keys down");
    int removed = 1;
    for (auto _ : state) {
        il.RemoveImage(first);
        if (++removed == kRemoveBatch) {
            state.PauseTiming();
            il.AddFromHandle(refill, IMAGE_BITMAP, host::Variant::Missing(), kCyan);
            keyNew(il.ImageCount() - kRemoveBatch + 1);
            removed = 0;
            state.ResumeTiming();
        }
    }
    DeleteObject(refill);
}

// The floor of a keyed remove: the unkeyed list's remove, and erasing the first of a vector
// of the keys, refilled as the lists are.
void UnkeyedRemoveAndKeyErase(benchmark::State& state) {
    const int count = int(state.range(0));
    cCRVNImageList il;
    FillList(il, count + kRemoveBatch);
    std::vector<std::string> keys;
    int next = 0;
    for (int i = 0; i < count + kRemoveBatch; ++i) keys.push_back(KeyOf(next++));
    const HBITMAP refill = StripBitmap(0, kRemoveBatch);
    const host::Variant first = std::int32_t(1);
    int removed = 0;
    for (auto _ : state) {
        il.RemoveImage(first);
        keys.erase(keys.begin());
        benchmark::DoNotOptimize(keys.data());
        if (++removed == kRemoveBatch) {
            state.PauseTiming();
            il.AddFromHandle(refill, IMAGE_BITMAP, host::Variant::Missing(), kCyan);
            for (int i = 0; i < kRemoveBatch; ++i) keys.push_back(KeyOf(next++));
            removed = 0;
            state.ResumeTiming();
        }
    }
    DeleteObject(refill);
}

// The vector erase alone, for scale.
void KeyErase(benchmark::State& state) {
    const int count = int(state.range(0));
    std::vector<std::string> keys;
    int next = 0;
    for (int i = 0; i < count + kRemoveBatch; ++i) keys.push_back(KeyOf(next++));
    int removed = 0;
    for (auto _ : state) {
        keys.erase(keys.begin());
        benchmark::DoNotOptimize(keys.data());
        if (++removed == kRemoveBatch) {
            state.PauseTiming();
            for (int i = 0; i < kRemoveBatch; ++i) keys.push_back(KeyOf(next++));
            removed = 0;
            state.ResumeTiming();
        }
    }
}

// ---- memory --------------------------------------------------------------------------------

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

// The index beside a table of unique keys, in bytes a key: as it counts its own slots, and as
// the heap grows while the keys are written (their texts are short enough to need no heap,
// and the index keeps no copy of them).
void BM_KeyIndexMemory(benchmark::State& state) {
    const int count = int(state.range(0));
    double own = 0, heap = 0;
    for (auto _ : state) {
        imagelist::KeyTable table;
        table.Resize(count);
        const std::size_t before = HeapInUse();
        for (int i = 0; i < count; ++i) table.Set(i, KeyOf(i));
        heap = double(HeapInUse() - before);
        own = double(table.IndexBytes());
    }
    state.counters["index_bytes_per_key"] = own / count;
    state.counters["heap_bytes_per_key"] = heap / count;
}
BENCHMARK(BM_KeyIndexMemory)->ArgName("keys")->Arg(1000)->Arg(10000)->Arg(32767)->Iterations(1);

void RegisterBy(const char* name, const char* argName, const std::vector<int>& args,
                std::function<void(benchmark::State&)> fn) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, fn)->ArgName(argName);
    for (int a : args) b->Arg(a);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<int> looks = {kNormal, kSelected, kCut, kDisabled};
    RegisterBy("looks/DrawImage", "look", looks, DrawImageLooks);
    RegisterBy("looks/QPainter", "look", looks, QPainterLooks);
    for (bool cut : {false, true}) {
        const std::string figure = cut ? "draw_cost_cut" : "draw_cost_normal";
        const char* call = cut ? "/ImageList_DrawEx" : "/ImageList_Draw";
        RegisterBy((figure + call).c_str(), "side", {kSize}, [cut](benchmark::State& s) { DrawCost(s, kPlatformCall, cut); });
        RegisterBy((figure + "/DrawImage_position").c_str(), "side", {kSize},
                   [cut](benchmark::State& s) { DrawCost(s, kByPosition, cut); });
        RegisterBy((figure + "/DrawImage_key").c_str(), "side", {kSize},
                   [cut](benchmark::State& s) { DrawCost(s, kByKey, cut); });
    }
    const std::vector<int> counts(std::begin(kKeyCounts), std::end(kKeyCounts));
    RegisterBy("lookup/ItemIndex_last_key", "keys", counts, ItemIndexLastKey);
    RegisterBy("lookup/KeyExists_missing", "keys", counts, KeyExistsMissing);
    RegisterBy("lookup/unordered_map_find", "keys", counts, UnorderedMapFind);
    const std::vector<int> sizes = {1000, 4000, 10000, 16384, 24000, 32767};
    for (Heap heap : {Heap::kKept, Heap::kFresh}) {
        const std::string figure = heap == Heap::kKept ? "fill" : "fill_fresh_pages";
        RegisterBy((figure + "/AddFromHandle_keyed").c_str(), "images", sizes,
                   [heap](benchmark::State& s) { FillOneByOne(s, true, heap); });
        RegisterBy((figure + "/copy_and_hash_insert").c_str(), "images", sizes,
                   [heap](benchmark::State& s) { CopyAndHashInsert(s, heap); });
        RegisterBy((figure + "/AddFromHandle_unkeyed").c_str(), "images", sizes,
                   [heap](benchmark::State& s) { FillOneByOne(s, false, heap); });
    }
    const std::vector<int> removeSizes = {1000, 4000, 10000, 32767 - kRemoveBatch};
    RegisterBy("remove_first/RemoveImage_keyed", "images", removeSizes, [](benchmark::State& s) { RemoveFirst(s, true); });
    RegisterBy("remove_first/unkeyed_remove_and_key_erase", "images", removeSizes, UnkeyedRemoveAndKeyErase);
    RegisterBy("remove_first/RemoveImage_unkeyed", "images", removeSizes, [](benchmark::State& s) { RemoveFirst(s, false); });
    RegisterBy("remove_first/vector_erase_keys", "images", removeSizes, KeyErase);
    return bench::RunWithSizeTables(argc, argv);
}
