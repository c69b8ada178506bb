// One image of side 16 to 256 - a disc, about a third of the cell transparent - drawn onto
// an 800 x 600 32-bit surface by an image list, and beside it by the fastest fair form of
// each peer doing the same work:
// - masked24: a 24-bit cell with its mask (ILD_TRANSPARENT); QPainter drawing a premultiplied
//   image whose outside is transparent, pixman OVER of the same premultiplied a8r8g8b8
//   picture, and the floor: a memcpy of each row, in the faster of its two forms at that
//   side (the width fixed at compile time, or known only at run time and so one library
//   call a row; the first is faster for small sides, the second from about 128 up);
// - blend50: the same cell blended half way towards a colour on its opaque pixels (the cut
//   look); QPainter blending a scratch copy (its painter kept open) with SourceAtop at 50 %
//   and drawing it, pixman as two OVERs (the picture, then the colour at half alpha
//   through the picture's alpha);
// - alpha32: a 32-bit cell with graded alpha; QPainter and pixman OVER of it premultiplied.
// Before timing, each peer's pixels are held against ours (colour copies exactly, blends
// within the one level their rounding differs by); a peer that differs is not timed.
// Plus exchanges in a large list and cutting a strip into cells.
//
// Ratios hold only within one run: taskset -c N bench_gdi --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include "bench/size_table.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kSides[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kX = 100;
constexpr int kY = 40;
constexpr std::uint32_t kGrey = 0xFF808080u;  // the surface before any draw
constexpr std::uint32_t kCyan = 0x0000FFFFu;  // bgra8888: the mask colour
constexpr COLORREF kFg = RGB(40, 120, 200);   // the colour the blend goes towards
constexpr std::uint32_t kFgBgra = 0xFF2878C8u;

// The straight colour and alpha of pixel (x, y) of the picture of side s: opaque inside 0.6
// of the disc's radius, fading to transparent at its edge, transparent outside.
struct Texel {
    std::uint32_t rgb;
    std::uint32_t alpha;
};
Texel At(int side, int x, int y) {
    const double c = (side - 1) / 2.0, r = side * 11.0 / 24.0;
    const double d = std::hypot(x - c, y - c);
    const std::uint32_t rgb = (std::uint32_t(0x20 + x * 0xC0 / side) << 16) |
                              (std::uint32_t(0x30 + y * 0xB0 / side) << 8) |
                              std::uint32_t((x * y) & 0xFF);
    if (d > r) return {rgb, 0};
    return {rgb, d <= 0.6 * r ? 255u : std::uint32_t(std::lround(255 * (r - d) / (0.4 * r)))};
}

// bgra8888 pixels: with `graded`, straight colour and alpha; otherwise opaque colours inside
// the disc and the mask colour outside.
std::vector<std::uint32_t> Bgra(int side, bool graded) {
    std::vector<std::uint32_t> px(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const Texel t = At(side, x, y);
            px[std::size_t(y * side + x)] =
                graded ? (t.alpha << 24 | t.rgb) : t.alpha ? (0xFF000000u | t.rgb) : kCyan;
        }
    return px;
}

// The same picture premultiplied (0xAARRGGBB words, as QImage and pixman both take it):
// with `graded` the alpha above, otherwise 255 inside the disc and 0 outside.
QImage Premultiplied(int side, bool graded) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const Texel t = At(side, x, y);
            const int a = graded ? int(t.alpha) : t.alpha ? 255 : 0;
            row[x] = qPremultiply(qRgba(int(t.rgb >> 16), int(t.rgb >> 8 & 0xFF), int(t.rgb & 0xFF), a));
        }
    }
    return image;
}

// ---- our side ----------------------------------------------------------------------------

enum class Job { Masked24, Blend50, Alpha32 };

struct Ours {
    HIMAGELIST list;
    HDC dc = platform::CreateSurfaceDC(kWidth, kHeight);
    Job job;
    explicit Ours(int side, Job j)
        : list(ImageList_Create(side, side, (j == Job::Alpha32 ? ILC_COLOR32 : ILC_COLOR24) | ILC_MASK, 4, 4)),
          job(j) {
        const bool graded = j == Job::Alpha32;
        const std::vector<std::uint32_t> px = Bgra(side, graded);
        HBITMAP b = platform::CreateBitmapFromBgra(side, side, graded ? 32 : 24, px.data());
        ImageList_AddMasked(list, b, graded ? CLR_NONE : RGB(0, 255, 255));
        DeleteObject(b);
        Fill();
    }
    ~Ours() {
        ImageList_Destroy(list);
        DeleteDC(dc);
    }
    void Fill() {
        HBRUSH grey = CreateSolidBrush(kGrey & 0xFFFFFFu);
        const RECT all{0, 0, kWidth, kHeight};
        FillRect(dc, &all, grey);
        DeleteObject(grey);
    }
    void Draw() {
        if (job == Job::Blend50)
            ImageList_DrawEx(list, 0, dc, kX, kY, 0, 0, CLR_NONE, kFg, ILD_TRANSPARENT | ILD_BLEND50);
        else
            ImageList_Draw(list, 0, dc, kX, kY, ILD_TRANSPARENT);
    }
    // The surface after one draw onto grey, as 0x00RRGGBB words.
    std::vector<std::uint32_t> Reference() {
        Fill();
        Draw();
        platform::BitmapPixels read;
        platform::ReadBitmap(platform::SelectedBitmap(dc), read);
        return read.bgra;
    }
};

// The largest channel difference between ours and a peer's 0xAARRGGBB surface, over the
// image's rectangle.
int Difference(const std::vector<std::uint32_t>& ours, const std::uint32_t* theirs, int side) {
    int worst = 0;
    for (int y = kY; y < kY + side; ++y)
        for (int x = kX; x < kX + side; ++x) {
            const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int(ours[i] >> shift & 0xFF) - int(theirs[i] >> shift & 0xFF)));
        }
    return worst;
}

// False (and the benchmark skipped) when the peer's pixels are not ours.
bool SamePixels(benchmark::State& state, Job job, int side, const std::uint32_t* theirs) {
    Ours ours(side, job);
    const int allowed = job == Job::Masked24 ? 0 : 1;
    const int worst = Difference(ours.Reference(), theirs, side);
    if (worst <= allowed) return true;
    state.SkipWithError(("peer differs from ours by " + std::to_string(worst) + " levels").c_str());
    return false;
}

void ImageListDraw(benchmark::State& state, Job job) {
    Ours ours(int(state.range(0)), job);
    for (auto _ : state) {
        ours.Draw();
        benchmark::ClobberMemory();
    }
}

// ---- QPainter ----------------------------------------------------------------------------

void QPainterDraw(benchmark::State& state, Job job) {
    const int side = int(state.range(0));
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    const QImage picture = Premultiplied(side, job == Job::Alpha32);
    // The blend's scratch copy; both painters stay open, so no draw sets one up.
    QImage scratch(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter blend(&scratch);
    const QColor fg(kFgBgra);
    auto draw = [&](QPainter& p) {
        if (job != Job::Blend50) return p.drawImage(kX, kY, picture);
        blend.setCompositionMode(QPainter::CompositionMode_Source);
        blend.setOpacity(1.0);
        blend.drawImage(0, 0, picture);
        blend.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        blend.setOpacity(0.5);
        blend.fillRect(scratch.rect(), fg);
        p.drawImage(kX, kY, scratch);
    };
    target.fill(kGrey);
    {
        QPainter once(&target);
        draw(once);
    }
    if (!SamePixels(state, job, side, reinterpret_cast<const std::uint32_t*>(target.constBits()))) return;
    QPainter painter(&target);
    for (auto _ : state) {
        draw(painter);
        benchmark::ClobberMemory();
    }
}

// ---- pixman ------------------------------------------------------------------------------

void PixmanDraw(benchmark::State& state, Job job) {
    const int side = int(state.range(0));
    std::vector<std::uint32_t> target(std::size_t(kWidth) * kHeight, kGrey);
    QImage picture = Premultiplied(side, job == Job::Alpha32);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side,
                                                   reinterpret_cast<std::uint32_t*>(picture.bits()), side * 4);
    // The colour at half alpha, premultiplied.
    const pixman_color_t half{std::uint16_t(40 * 257 / 2), std::uint16_t(120 * 257 / 2),
                              std::uint16_t(200 * 257 / 2), 0x8000};
    pixman_image_t* colour = pixman_image_create_solid_fill(&half);
    auto draw = [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, kX, kY, side, side);
        if (job == Job::Blend50)
            pixman_image_composite32(PIXMAN_OP_OVER, colour, src, dst, 0, 0, 0, 0, kX, kY, side, side);
    };
    draw();
    if (SamePixels(state, job, side, target.data())) {
        for (auto _ : state) {
            draw();
            benchmark::ClobberMemory();
        }
    }
    pixman_image_unref(colour);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// ---- the copy floors ---------------------------------------------------------------------

template <int Side>
void FixedRows(std::uint32_t* dst, const std::uint32_t* src) {
    for (int y = 0; y < Side; ++y)
        std::memcpy(dst + std::size_t(y) * kWidth, src + std::size_t(y) * Side, Side * sizeof(std::uint32_t));
}

using RowsFunction = void (*)(std::uint32_t*, const std::uint32_t*);

RowsFunction FixedRowsOf(int side) {
    switch (side) {
    case 16: return FixedRows<16>;
    case 24: return FixedRows<24>;
    case 32: return FixedRows<32>;
    case 48: return FixedRows<48>;
    case 64: return FixedRows<64>;
    case 128: return FixedRows<128>;
    default: return FixedRows<256>;
    }
}

// One row copy a row, the width known only at run time.
[[gnu::noinline]] void EachRow(std::uint32_t* dst, const std::uint32_t* src, int side) {
    const std::size_t bytes = std::size_t(side) * sizeof(std::uint32_t);
    for (int y = 0; y < side; ++y)
        std::memcpy(dst + std::size_t(y) * kWidth, src + std::size_t(y) * std::size_t(side), bytes);
}

// The floor of a draw: the image's rows copied onto the surface, in whichever form is faster
// at this side - the fixed-size copies inlined into each instance, or a library call a row -
// chosen by timing both first (the best of three rounds of each). The counter "fixed_width"
// says which was timed.
void MemcpyFastest(benchmark::State& state) {
    const int side = int(state.range(0));
    std::vector<std::uint32_t> src(std::size_t(side) * side, 0x00123456), dst(std::size_t(kWidth) * kHeight);
    std::uint32_t* at = dst.data() + std::size_t(kY) * kWidth + kX;
    const RowsFunction fixed = FixedRowsOf(side);
    const auto copy = [&](bool fixedWidth) {
        if (fixedWidth) fixed(at, src.data());
        else EachRow(at, src.data(), side);
        benchmark::ClobberMemory();
    };
    const auto roundNs = [&](bool fixedWidth) {
        constexpr int kCopies = 2000;
        double best = 1e300;
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kCopies; ++i) copy(fixedWidth);
            best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    const bool fixedWidth = roundNs(true) <= roundNs(false);
    for (auto _ : state) copy(fixedWidth);
    state.counters["fixed_width"] = fixedWidth ? 1 : 0;
}

void RegisterBySide(const char* name, void (*fn)(benchmark::State&)) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, fn)->ArgName("side");
    for (int side : kSides) b->Arg(side);
}

void RegisterBySide(const char* name, void (*fn)(benchmark::State&, Job), Job job) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(name, [fn, job](benchmark::State& s) { fn(s, job); })->ArgName("side");
    for (int side : kSides) b->Arg(side);
}

// ---- lists -------------------------------------------------------------------------------

// An exchange of two images of a 32767-image list, as inserting before a position does.
void BM_ImageList_Swap_32767(benchmark::State& state) {
    constexpr int kCount = 32767, kCell = 24;
    HIMAGELIST list = ImageList_Create(kCell, kCell, ILC_COLOR24 | ILC_MASK, 4, 4);
    std::vector<std::uint32_t> px = Bgra(kCell, false);
    HBITMAP b = platform::CreateBitmapFromBgra(kCell, kCell, 24, px.data());
    for (int i = 0; i < kCount; ++i) ImageList_AddMasked(list, b, RGB(0, 255, 255));
    DeleteObject(b);
    int j = 0;
    for (auto _ : state) {
        ImageList_Copy(list, j + 1, list, j, ILCF_SWAP);
        j = j + 2 < kCount ? j + 1 : 0;
    }
    state.counters["bytes_per_raw_byte"] =
        double(platform::ImageListStorageBytes(list)) / (double(kCount) * kCell * kCell * 3);
    ImageList_Destroy(list);
}
BENCHMARK(BM_ImageList_Swap_32767);

// Cutting a 640 x 24 strip into 26 masked cells (and emptying the list again).
void BM_ImageList_AddMasked_640x24(benchmark::State& state) {
    constexpr int kCell = 24;
    HIMAGELIST list = ImageList_Create(kCell, kCell, ILC_COLOR24 | ILC_MASK, 4, 4);
    std::vector<std::uint32_t> px(640 * kCell);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = (i % 7 == 0) ? kCyan : std::uint32_t(i * 2654435761u) & 0xFFFFFF;
    HBITMAP strip = platform::CreateBitmapFromBgra(640, kCell, 24, px.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ImageList_AddMasked(list, strip, RGB(0, 255, 255)));
        ImageList_Remove(list, -1);
    }
    DeleteObject(strip);
    ImageList_Destroy(list);
}
BENCHMARK(BM_ImageList_AddMasked_640x24);

}  // namespace

int main(int argc, char** argv) {
    RegisterBySide("masked24/ImageList_Draw", ImageListDraw, Job::Masked24);
    RegisterBySide("masked24/QPainter", QPainterDraw, Job::Masked24);
    RegisterBySide("masked24/pixman", PixmanDraw, Job::Masked24);
    RegisterBySide("masked24/memcpy_fastest", MemcpyFastest);
    RegisterBySide("blend50/ImageList_DrawEx", ImageListDraw, Job::Blend50);
    RegisterBySide("blend50/QPainter", QPainterDraw, Job::Blend50);
    RegisterBySide("blend50/pixman", PixmanDraw, Job::Blend50);
    RegisterBySide("blend50/memcpy_fastest", MemcpyFastest);
    RegisterBySide("alpha32/ImageList_Draw", ImageListDraw, Job::Alpha32);
    RegisterBySide("alpha32/QPainter", QPainterDraw, Job::Alpha32);
    RegisterBySide("alpha32/pixman", PixmanDraw, Job::Alpha32);
    RegisterBySide("alpha32/memcpy_fastest", MemcpyFastest);
    return bench::RunWithSizeTables(argc, argv);
}
