// MoveImage from position 1 to the end of 30000 24 x 24 images, per image passed, with every
// image keyed and with none, beside the floors of what such a move does: exchanges of
// neighbours (ImageList_Copy with ILCF_SWAP), the whole of an unkeyed move, and those
// exchanges with a rotation by one of a vector of the keys, the least a keyed move must
// also do. Before timing, one move is checked: the first image's pixels and key are at the
// end, the second image is first.
// The counter "allocations" is what one MoveImage asks of operator new (none).
// Ratios hold only within one run: taskset -c N bench_moves --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true
#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>

#include "bench/size_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace platform;

namespace {
std::atomic<std::uint64_t> gAllocations{0};
// Out of line, so that the compiler never pairs an inlined operator new with free.
[[gnu::noinline]] void* Allocate(std::size_t size) { return std::malloc(size ? size : 1); }
[[gnu::noinline]] void Release(void* p) { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }

namespace {

constexpr int kSize = 24;
constexpr int kImages = 30000;
constexpr int kPassed = kImages - 1;
constexpr COLORREF kNoMask = 0xFF000000u;  // matches no colour: every pixel is opaque

std::uint32_t ImagePixel(int i, int x, int y) {
    return std::uint32_t(i * 37 + x * 5) << 16 ^ std::uint32_t(i * 11 + y * 7) << 8 ^
           std::uint32_t(i >> 8 ^ x * y);
}

HBITMAP StripBitmap(int first, int count) {
    const int width = count * kSize;
    std::vector<std::uint32_t> bgra(std::size_t(width) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < width; ++x)
            bgra[std::size_t(y) * width + x] = ImagePixel(first + x / kSize, x % kSize, y) & 0xFFFFFFu;
    return platform::CreateBitmapFromBgra(width, kSize, 24, bgra.data());
}

std::string KeyOf(int i) { return "image " + std::to_string(i); }

void FillList(cCRVNImageList& il, bool keyed) {
    il.IconSizeX(kSize);
    il.IconSizeY(kSize);
    il.ColourDepth(ILC_COLOR24);
    il.Create();
    for (int first = 0; first < kImages; first += 1000) {
        const HBITMAP strip = StripBitmap(first, 1000);
        il.AddFromHandle(strip, IMAGE_BITMAP, host::Variant::Missing(), kNoMask);
        DeleteObject(strip);
    }
    if (keyed)
        for (int i = 1; i <= kImages; ++i) il.ItemKey(i, KeyOf(i - 1));
}

// Whether image `position` (1-based) shows image i's pixels.
bool Shows(const cCRVNImageList& il, int position, int i) {
    const HDC dc = platform::CreateSurfaceDC(kSize, kSize);
    ImageList_Draw(il.hIml(), position - 1, dc, 0, 0, ILD_NORMAL);
    bool same = true;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::uint32_t p = ImagePixel(i, x, y);
            same = same && GetPixel(dc, x, y) == RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
        }
    DeleteDC(dc);
    return same;
}

void CheckOneMove(benchmark::State& state, cCRVNImageList& il, bool keyed) {
    il.MoveImage(1);
    const bool keysFollow = !keyed || (il.ItemIndex(KeyOf(0)) == kImages - 1 &&
                                       il.ItemIndex(KeyOf(1)) == 0);
    if (!Shows(il, kImages, 0) || !Shows(il, 1, 1) || !keysFollow)
        state.SkipWithError("MoveImage did not move the first image to the end");
}

void MoveImageToTheEnd(benchmark::State& state, bool keyed) {
    cCRVNImageList il;
    FillList(il, keyed);
    CheckOneMove(state, il, keyed);
    const std::uint64_t before = gAllocations.load();
    il.MoveImage(1);
    state.counters["allocations"] = double(gAllocations.load() - before);
    for (auto _ : state) il.MoveImage(1);  // the list turns by one each time
    bench::SetOpsPerIteration(state, kPassed);
}

void ExchangeOfNeighbours(benchmark::State& state) {
    cCRVNImageList il;
    FillList(il, false);
    const HIMAGELIST list = il.hIml();
    for (auto _ : state)
        for (int p = 0; p < kPassed; ++p) ImageList_Copy(list, p, list, p + 1, ILCF_SWAP);
    bench::SetOpsPerIteration(state, kPassed);
}

// The exchanges, and the keys, as the keyed list's are, turned by one in a plain vector.
void ExchangesAndKeyRotation(benchmark::State& state) {
    cCRVNImageList il;
    FillList(il, false);
    const HIMAGELIST list = il.hIml();
    std::vector<std::string> keys;
    for (int i = 0; i < kImages; ++i) keys.push_back(KeyOf(i));
    for (auto _ : state) {
        for (int p = 0; p < kPassed; ++p) ImageList_Copy(list, p, list, p + 1, ILCF_SWAP);
        std::rotate(keys.begin(), keys.begin() + 1, keys.end());
        benchmark::ClobberMemory();
    }
    if (keys.front() == keys.back()) state.SkipWithError("the keys did not turn");
    bench::SetOpsPerIteration(state, kPassed);
}

void Register(const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->ArgName("images")->Arg(kImages);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("move_per_image_passed/MoveImage_keyed",
                                 [](benchmark::State& s) { MoveImageToTheEnd(s, true); })
        ->ArgName("images")
        ->Arg(kImages);
    benchmark::RegisterBenchmark("move_per_image_passed/MoveImage_no_keys",
                                 [](benchmark::State& s) { MoveImageToTheEnd(s, false); })
        ->ArgName("images")
        ->Arg(kImages);
    Register("move_per_image_passed/ImageList_Copy_swap", ExchangeOfNeighbours);
    Register("move_per_image_passed/exchanges_and_key_rotation", ExchangesAndKeyRotation);
    return bench::RunWithSizeTables(argc, argv);
}
