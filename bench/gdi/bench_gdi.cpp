// One 24 x 24 image, a disc with about a third of the cell transparent, drawn onto an
// 800 x 600 32-bit surface: by an image list (24-bit cells), and for reference by memcpy
// of the same rows, QPainter::drawImage and pixman OVER with an 8-bit mask.
#include "platform/gdi.h"
#include "platform/image_list.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

namespace {

// Measures what drawing one small masked image costs in an image list, in QPainter and in pixman,
// with a bare row copy as the floor, and then what swapping and adding images in a list costs. The
// drawing tests share DiscPixels and InDisc, so they show the same shape at the same place; each
// turns the area outside the disc into its own library's kind of transparency. Setup stays outside
// the timed loops, and ClobberMemory after each draw keeps the writes from being optimised away.
constexpr int kCell = 24;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// The cell covers 100 to 123 on both axes, well inside the surface, so nothing is clipped and the
// memcpy rows stay in bounds.
constexpr int kX = 100;
constexpr int kY = 100;
constexpr std::uint32_t kCyan = 0x0000FFFF;  // bgra8888

// 11.5 is the middle of pixels 0 to 23. At x = 11, row 0 gives 0.25 + 132.25 = 132.5, over 121 and
// outside; row 1 gives 110.5 and is inside.
bool InDisc(int x, int y) {
    double dx = x - 11.5, dy = y - 11.5;
    return dx * dx + dy * dy <= 11.0 * 11.0;
}

// The picture as bgra8888: colours inside the disc, cyan outside.
std::vector<std::uint32_t> DiscPixels() {
    // No channel overflows into the next: at x = y = 23 red is 193, green 255 and blue 179. Red is
    // at least 0x20 in the disc, so no disc pixel equals kCyan, which the masking and QtDisc
    // depend on.
    std::vector<std::uint32_t> px(kCell * kCell);
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
            px[std::size_t(y * kCell + x)] =
                InDisc(x, y) ? std::uint32_t(0x203040 + x * 0x070000 + y * 0x000905) : kCyan;
    return px;
}

struct Scene {
    HIMAGELIST list = ImageList_Create(kCell, kCell, ILC_COLOR24 | ILC_MASK, 4, 4);
    HDC dc = platform::CreateSurfaceDC(kWidth, kHeight);
    Scene() {
        std::vector<std::uint32_t> px = DiscPixels();
        HBITMAP b = platform::CreateBitmapFromBgra(kCell, kCell, 24, px.data());
        // RGB(0, 255, 255) is kCyan in COLORREF order, with red in the low byte. The list keeps
        // its own copy, so the bitmap can go at once.
        ImageList_AddMasked(list, b, RGB(0, 255, 255));
        DeleteObject(b);
    }
    ~Scene() {
        ImageList_Destroy(list);
        DeleteDC(dc);
    }
};

void ImageListDraw(benchmark::State& state, UINT style) {
    Scene scene;
    for (auto _ : state) {
        ImageList_Draw(scene.list, 0, scene.dc, kX, kY, style);
        benchmark::ClobberMemory();
    }
}

void BM_ImageList_Draw_Transparent(benchmark::State& state) { ImageListDraw(state, ILD_TRANSPARENT); }
void BM_ImageList_Draw_Blend50(benchmark::State& state) { ImageListDraw(state, ILD_TRANSPARENT | ILD_BLEND50); }

void BM_Memcpy_24Rows(benchmark::State& state) {
    std::vector<std::uint32_t> src(kCell * kCell, 0x00123456);
    std::vector<std::uint32_t> dst(kWidth * kHeight);
    for (auto _ : state) {
        for (int y = 0; y < kCell; ++y)
            std::memcpy(&dst[std::size_t((kY + y) * kWidth + kX)], &src[std::size_t(y * kCell)],
                        kCell * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    }
    // Exposes the buffer to the optimiser, so the copies count as used.
    benchmark::DoNotOptimize(dst.data());
}

QImage QtDisc() {
    QImage image(kCell, kCell, QImage::Format_ARGB32_Premultiplied);
    std::vector<std::uint32_t> px = DiscPixels();
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            std::uint32_t p = px[std::size_t(y * kCell + x)];
            // Only alpha 0 and 255 occur, so the premultiplied and plain forms of these colours
            // are the same and need no conversion.
            image.setPixel(x, y, p == kCyan ? 0u : (p | 0xFF000000u));
        }
    return image;
}

void QPainterDraw(benchmark::State& state, double opacity) {
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    target.fill(0xFF808080u);
    QImage disc = QtDisc();
    // One painter serves all rounds, so beginning and ending it is not timed. Declared after
    // target, it is destroyed first, as a QPainter must be.
    QPainter painter(&target);
    painter.setOpacity(opacity);
    for (auto _ : state) {
        painter.drawImage(kX, kY, disc);
        benchmark::ClobberMemory();
    }
}

void BM_QPainter_DrawImage(benchmark::State& state) { QPainterDraw(state, 1.0); }
void BM_QPainter_DrawImage_Opacity50(benchmark::State& state) { QPainterDraw(state, 0.5); }

void BM_Pixman_Over_A8Mask(benchmark::State& state) {
    std::vector<std::uint32_t> target(kWidth * kHeight, 0xFF808080u);
    std::vector<std::uint32_t> colours = DiscPixels();
    std::vector<std::uint8_t> alpha(kCell * 4 * kCell / 4 * 1, 0);  // 24 is a multiple of 4
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) alpha[std::size_t(y * kCell + x)] = InDisc(x, y) ? 255 : 0;
    // The three pixman images only borrow the vectors' memory, so the vectors must outlive them.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, target.data(),
                                                   kWidth * 4);
    // x8r8g8b8 ignores the top byte, which is 0 in DiscPixels, and treats the colours as opaque;
    // the mask alone decides what shows.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kCell, kCell, colours.data(),
                                                   kCell * 4);
    // The stride is in bytes and pixman wants whole 32-bit words, so a kCell that is no multiple
    // of 4 would need padded rows here and in alpha.
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kCell, kCell,
                                                    reinterpret_cast<std::uint32_t*>(alpha.data()), kCell);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, kX, kY, kCell, kCell);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// An exchange of two images of a 32767-image list, as inserting before a position does.
void BM_ImageList_Swap_32767(benchmark::State& state) {
    constexpr int kCount = 32767;
    HIMAGELIST list = ImageList_Create(kCell, kCell, ILC_COLOR24 | ILC_MASK, 4, 4);
    std::vector<std::uint32_t> px = DiscPixels();
    HBITMAP b = platform::CreateBitmapFromBgra(kCell, kCell, 24, px.data());
    for (int i = 0; i < kCount; ++i) ImageList_AddMasked(list, b, RGB(0, 255, 255));
    DeleteObject(b);
    int j = 0;
    for (auto _ : state) {
        ImageList_Copy(list, j + 1, list, j, ILCF_SWAP);
        // Keeps j + 1 a valid index: from j = 32764 the next is 32765, whose partner 32766 is the
        // last image, and then j returns to 0.
        j = j + 2 < kCount ? j + 1 : 0;
    }
    // Storage is divided by the bare 24-bit pixels, 1,728 bytes an image, so what exceeds 1 is
    // mask and overhead. It must be read before the list is destroyed.
    state.counters["bytes_per_raw_byte"] =
        double(platform::ImageListStorageBytes(list)) / (double(kCount) * kCell * kCell * 3);
    ImageList_Destroy(list);
}

// Cutting a 640 x 24 strip into 26 masked cells (and emptying the list again).
void BM_ImageList_AddMasked_640x24(benchmark::State& state) {
    HIMAGELIST list = ImageList_Create(kCell, kCell, ILC_COLOR24 | ILC_MASK, 4, 4);
    std::vector<std::uint32_t> px(640 * kCell);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 7 == 0) ? kCyan : std::uint32_t(i * 2654435761u) & 0xFFFFFF;
    HBITMAP strip = platform::CreateBitmapFromBgra(640, kCell, 24, px.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ImageList_AddMasked(list, strip, RGB(0, 255, 255)));
        // Index -1 removes all images, so each round starts with an empty list instead of growing
        // it; the removal is part of the measured time.
        ImageList_Remove(list, -1);
    }
    DeleteObject(strip);
    ImageList_Destroy(list);
}

}  // namespace

BENCHMARK(BM_Memcpy_24Rows);
BENCHMARK(BM_ImageList_Draw_Transparent);
BENCHMARK(BM_QPainter_DrawImage);
BENCHMARK(BM_Pixman_Over_A8Mask);
BENCHMARK(BM_ImageList_Draw_Blend50);
BENCHMARK(BM_QPainter_DrawImage_Opacity50);
BENCHMARK(BM_ImageList_Swap_32767);
BENCHMARK(BM_ImageList_AddMasked_640x24);

BENCHMARK_MAIN();
