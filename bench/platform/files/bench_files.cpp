// Side by side, in one run, LoadImageA of picture files beside the same files read by
// QImage::load (as it loads them, and converted to 32 bits where LoadImageA gives 32-bit
// pixels, so that both do the same work), by libpng's own reader for PNG, and a plain read
// of the file's bytes - the floor of any load - with, beside loads of 2048 x 2048 and
// more, the words of such a bitmap written into fresh memory (the floor of a load that
// makes them), and beside the 8-bit strip the read followed by its palette lookups:
//   - 640 x 24 strips at 24 and 4 bits, as the program loads them;
//   - 1024 x 768 and 4096 x 4096 at 8 and 24 bits, by default and as DIB sections;
//   - loads by size (640 x 24, 2048 x 2048, 8192 x 8192) at 24 bits, 8 bits and RLE8,
//     printed again at the end as a table a kind;
//   - a 256 x 256 PNG with alpha, and the same file with fifty compressed text chunks of
//     nearly 8 MiB of text each (400 KB more), which a load passes over uninflated;
//   - a 255 MiB RLE8 file of runs far past the right edge of a 24 x 24 picture;
// then saving a 24 x 24 icon picture as .ico. Every peer's pixels are checked against
// LoadImageA's before it is timed. The files are made in a temporary folder on first use
// and removed at the end.
//
// With --cold it runs none of that: each 8192 x 8192 load (24-bit, 8-bit, RLE8) is made
// once in a fresh process, as a program makes it - its memory new from the system, nothing
// kept from a load before - by LoadImageA, by LoadImageA with transparent huge pages turned
// off for the process, and by QImage; beside them the floors, a plain read of the file and
// a bitmap's words written into fresh memory with and without asking for huge pages. Five
// rounds (--cold=N for N), the processes of a round in a new random order; printed as the
// worst, median and best of each, and the worst of ours against QImage's worst and best.
#include "platform/imagefiles/bmp.h"
#include "platform/imagefiles/dib.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include "platform/files/load_image.h"
#include <corvane/platform/picture.h>
#include "bench/size_table.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace platform;

namespace {

enum Kind { kRgb24, kPal8, kPal4, kRle8, kPng, kRleFlood, kPngTexts };
const char* const kKindNames[] = {"24-bit", "8-bit", "4-bit", "RLE8", "PNG", "RLE8-flood", "PNG-50-zTXt"};

// Little-endian bytes of a BMP file, written as it is made.
class BmpBytes {
public:
    BmpBytes& u8(std::uint8_t v) {
        data_.push_back(v);
        return *this;
    }
    BmpBytes& u16(std::uint16_t v) { return u8(std::uint8_t(v)).u8(std::uint8_t(v >> 8)); }
    BmpBytes& u32(std::uint32_t v) { return u16(std::uint16_t(v)).u16(std::uint16_t(v >> 16)); }
    BmpBytes& Header(int w, int h, int bpp, std::uint32_t compression, unsigned colours) {
        u16(0x4D42).u32(0).u32(0).u32(14 + 40 + 4 * colours);
        u32(40).u32(std::uint32_t(w)).u32(std::uint32_t(h)).u16(1).u16(std::uint16_t(bpp));
        u32(compression).u32(0).u32(3780).u32(3780).u32(colours).u32(0);
        for (unsigned i = 0; i < colours; ++i)  // distinct colours: B, G, R, 0
            u8(std::uint8_t(i * 7)).u8(std::uint8_t(255 - i)).u8(std::uint8_t(i * 3 + 1)).u8(0);
        return *this;
    }
    std::vector<std::uint8_t>& data() { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

// Pictures with runs of colours and edges, as real pictures have: an index changes every
// 8 pixels along a row and every 4 rows.
unsigned IndexAt(int x, int y, unsigned colours) { return unsigned((x >> 3) + (y >> 2)) % colours; }

std::vector<std::uint8_t> MakeBmp(Kind kind, int w, int h) {
    BmpBytes b;
    if (kind == kRgb24) {
        b.Header(w, h, 24, 0, 0);
        const std::size_t stride = (std::size_t(w) * 3 + 3) / 4 * 4;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) b.u8(std::uint8_t(x + y)).u8(std::uint8_t(x ^ y)).u8(std::uint8_t(IndexAt(x, y, 256)));
            for (std::size_t pad = std::size_t(w) * 3; pad < stride; ++pad) b.u8(0);
        }
    } else if (kind == kPal8 || kind == kPal4) {
        const int bpp = kind == kPal8 ? 8 : 4;
        b.Header(w, h, bpp, 0, 1u << bpp);
        const std::size_t stride = (std::size_t(w) * bpp + 31) / 32 * 4;
        for (int y = 0; y < h; ++y) {
            std::vector<std::uint8_t> row(stride, 0);
            for (int x = 0; x < w; ++x) {
                const unsigned idx = IndexAt(x, y, 1u << bpp);
                if (bpp == 8) row[std::size_t(x)] = std::uint8_t(idx);
                else row[std::size_t(x) / 2] |= std::uint8_t(idx << (x % 2 ? 0 : 4));
            }
            b.data().insert(b.data().end(), row.begin(), row.end());
        }
    } else {  // RLE8: runs of 8, an end of line a row, the end mark
        b.Header(w, h, 8, 1, 256);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; x += 8) b.u8(std::uint8_t(std::min(8, w - x))).u8(std::uint8_t(IndexAt(x, y, 256)));
            b.u8(0).u8(0);
        }
        b.u8(0).u8(1);
    }
    return std::move(b.data());
}

// 24 x 24 RLE8 whose data is runs of 255 pixels on the first row, ever past its right edge,
// then the end mark: work in proportion to the file, unless runs are clipped to the row.
std::vector<std::uint8_t> MakeRleFlood(std::size_t bytes) {
    BmpBytes b;
    b.Header(24, 24, 8, 1, 2);
    std::vector<std::uint8_t>& d = b.data();
    d.reserve(bytes);
    while (d.size() + 4 <= bytes) d.insert(d.end(), {0xFF, 0x01});
    d.insert(d.end(), {0x00, 0x01});
    return std::move(d);
}

std::vector<std::uint8_t> MakePng(int w, int h) {
    std::vector<std::uint32_t> bgra(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bgra[std::size_t(y) * w + x] = std::uint32_t((x * 255 / w) << 24) | std::uint32_t(x + y) << 16 |
                                          std::uint32_t(x ^ y) << 8 | IndexAt(x, y, 256);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, bgra.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, bgra.data(), 0, nullptr)) std::abort();
    out.resize(size);
    return out;
}

// The PNG with 50 zTXt chunks after its header, each of (8 MiB - 1 KiB) of zeros.
std::vector<std::uint8_t> MakePngWithTexts(int w, int h) {
    std::vector<std::uint8_t> png = MakePng(w, h);
    const std::vector<std::uint8_t> zeros((std::size_t(8) << 20) - 1024, 0);
    uLongf packed = compressBound(uLong(zeros.size()));
    std::vector<std::uint8_t> chunk(8 + 10 + packed + 4);
    std::memcpy(chunk.data() + 4, "zTXtComment\0\0", 14);
    compress2(chunk.data() + 18, &packed, zeros.data(), uLong(zeros.size()), 9);
    chunk.resize(18 + packed + 4);
    const std::uint32_t length = std::uint32_t(10 + packed);
    const std::uint32_t crc = std::uint32_t(crc32(0, chunk.data() + 4, uInt(4 + length)));
    for (int i = 0; i < 4; ++i) {
        chunk[std::size_t(i)] = std::uint8_t(length >> (24 - 8 * i));
        chunk[8 + length + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    }
    for (int i = 0; i < 50; ++i) png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

class Files {
public:
    Files() {
        folder_ = (std::filesystem::temp_directory_path() / "bench-files-XXXXXX").string();
        if (!::mkdtemp(folder_.data())) std::abort();
    }
    ~Files() { std::filesystem::remove_all(folder_); }

    const std::string& Path(Kind kind, int w, int h) {
        const std::string name = std::string(kKindNames[kind]) + "-" + std::to_string(w) + "x" + std::to_string(h) +
                                 (kind == kPng || kind == kPngTexts ? ".png" : ".bmp");
        auto found = paths_.find(name);
        if (found != paths_.end()) return found->second;
        const std::vector<std::uint8_t> bytes = kind == kPng         ? MakePng(w, h)
                                                : kind == kPngTexts ? MakePngWithTexts(w, h)
                                                : kind == kRleFlood ? MakeRleFlood(std::size_t(w) << 20)
                                                                    : MakeBmp(kind, w, h);
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return paths_[name] = path;
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::map<std::string, std::string> paths_;
};

Files* g_files = nullptr;

// LoadImageA's pixels of a file, 0xAARRGGBB words; alpha only where `alpha`.
std::vector<std::uint32_t> OurPixels(const std::string& path, UINT flags, bool alpha) {
    const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | flags);
    platform::BitmapPixels px;
    platform::ReadBitmap(bmp, px);
    DeleteObject(bmp);
    if (!alpha)
        for (std::uint32_t& p : px.bgra) p &= 0xFFFFFF;
    return px.bgra;
}

std::vector<std::uint32_t> QImagePixels(const QImage& image, bool alpha) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint32_t> out;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) out.push_back(alpha ? row[x] : row[x] & 0xFFFFFF);
    }
    return out;
}

void LoadImageA_File(benchmark::State& state, Kind kind, int w, int h, UINT flags) {
    const std::string& path = g_files->Path(kind, w, h);
    for (auto _ : state) {
        const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | flags);
        if (!bmp) state.SkipWithError("load failed");
        DeleteObject(bmp);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
}

// QImage::load, and with `toRgb32` the conversion to the 32-bit pixels LoadImageA gives.
void QImageLoad_File(benchmark::State& state, Kind kind, int w, int h, bool toRgb32) {
    const std::string& path = g_files->Path(kind, w, h);
    const QString qpath = QString::fromStdString(path);
    const bool alpha = kind == kPng;
    QImage check;
    if (!check.load(qpath) || QImagePixels(check, alpha) != OurPixels(path, alpha ? LR_CREATEDIBSECTION : 0, alpha)) {
        state.SkipWithError("QImage's pixels differ from LoadImageA's");
        return;
    }
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    for (auto _ : state) {
        QImage image;
        if (!image.load(qpath)) state.SkipWithError("load failed");
        if (toRgb32 && image.format() != format) image.convertTo(format);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// libpng's simplified reader into BGRA, the layout LoadImageA gives.
bool LibpngRead(const std::string& path, std::vector<std::uint32_t>& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    out.resize(std::size_t(image.width) * image.height);
    return png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
}

void LibpngRead_File(benchmark::State& state, Kind kind, int w, int h) {
    const std::string& path = g_files->Path(kind, w, h);
    std::vector<std::uint32_t> px;
    if (!LibpngRead(path, px) || px != OurPixels(path, LR_CREATEDIBSECTION, true)) {
        state.SkipWithError("libpng's pixels differ from LoadImageA's");
        return;
    }
    for (auto _ : state) {
        std::vector<std::uint32_t> pixels;
        if (!LibpngRead(path, pixels)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}

void PlainRead_File(benchmark::State& state, Kind kind, int w, int h) {
    const std::string& path = g_files->Path(kind, w, h);
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        bytes.resize(std::size_t(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        if (done != bytes.size()) state.SkipWithError("read failed");
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// `out` is restrict so that its stores are not taken to change the row or the table.
void LookUpRow(const std::uint8_t* row, int w, const std::uint32_t* palette, std::uint32_t* __restrict out) {
    for (int x = 0; x < w; ++x) out[x] = palette[row[x]];
}

// The floor of loading a small 8-bit file to 32-bit words a lookup at a time: a plain read of
// it, then each index through the palette into a bitmap's worth of words kept from the last
// time (rows flipped top down, as LoadImageA gives them). The table lookup, about a cycle a
// pixel, is what such a load costs beyond the read; on processors with AVX-512 LoadImageA
// looks up sixteen pixels a step and comes in under this.
void ReadAndLookUp_File(benchmark::State& state, Kind kind, int w, int h) {
    const std::string& path = g_files->Path(kind, w, h);
    constexpr std::size_t kRowsAt = 14 + 40 + 256 * 4;  // after the headers and the palette
    const std::size_t stride = (std::size_t(w) + 3) / 4 * 4;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> words(std::size_t(w) * std::size_t(h));
    const auto load = [&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        bytes.resize(std::size_t(st.st_size));
        const bool read = ::read(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        ::close(fd);
        if (!read || bytes.size() < kRowsAt + stride * std::size_t(h)) return false;
        std::uint32_t palette[256];
        std::memcpy(palette, bytes.data() + 54, sizeof palette);
        for (int y = 0; y < h; ++y)
            LookUpRow(bytes.data() + kRowsAt + stride * std::size_t(h - 1 - y), w, palette,
                      words.data() + std::size_t(y) * std::size_t(w));
        return true;
    };
    if (kind != kPal8 || !load() || words != OurPixels(path, 0, false)) {
        state.SkipWithError("the lookups' pixels differ from LoadImageA's");
        return;
    }
    for (auto _ : state) {
        if (!load()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(words.data());
    }
}

// The other floor of a load: writing a bitmap's words into memory fresh from the system
// (asking for large pages where the loader does), as every load of a large picture must
// unless freed memory comes back to it.
void FreshPages_Write(benchmark::State& state, int w, int h) {
    const std::size_t count = std::size_t(w) * std::size_t(h);
    for (auto _ : state) {
        auto words = std::make_unique_for_overwrite<std::uint32_t[]>(count);
        platform::AdviseLargePages(words.get(), count * sizeof(std::uint32_t));
        std::memset(words.get(), 0x5A, count * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(words.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(count * sizeof(std::uint32_t)));
}

void SavePicture_Icon24(benchmark::State& state) {
    std::vector<std::uint32_t> colour(24 * 24), mask(24 * 24);
    for (int i = 0; i < 24 * 24; ++i) {
        colour[i] = i % 5 ? std::uint32_t(i * 2654435761u) & 0xFFFFFF : 0;
        mask[i] = i % 5 ? 0 : 0xFFFFFF;
    }
    ICONINFO info{1, 0, 0, platform::CreateBitmapFromBgra(24, 24, 1, mask.data()),
                  platform::CreateBitmapFromBgra(24, 24, 24, colour.data())};
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_ICON;
    desc.icon.hicon = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    void* out = nullptr;
    OleCreatePictureIndirect(&desc, IID_IPicture, -1, &out);
    const platform::PictureRef picture(static_cast<IPicture*>(out));
    const std::string path = g_files->folder() + "/Test.ico";
    for (auto _ : state) {
        std::string error;
        if (!platform::SavePicture(picture, path, &error)) state.SkipWithError(error.c_str());
    }
}

std::string Name(const char* what, Kind kind, int w, int h, const char* how = "") {
    return std::string(what) + "/" + kKindNames[kind] + "/" + std::to_string(w) + "x" + std::to_string(h) + how;
}

// Our load, its peers and the floor, one after another for each file.
void RegisterFile(Kind kind, int w, int h, bool dibSection) {
    const benchmark::TimeUnit unit = std::int64_t(w) * h >= (1 << 20) ? benchmark::kMillisecond : benchmark::kMicrosecond;
    benchmark::RegisterBenchmark(Name("LoadImageA", kind, w, h).c_str(), LoadImageA_File, kind, w, h, 0u)->Unit(unit);
    if (dibSection)
        benchmark::RegisterBenchmark(Name("LoadImageA", kind, w, h, "/DIB-section").c_str(), LoadImageA_File, kind, w, h,
                                     UINT(LR_CREATEDIBSECTION))->Unit(unit);
    benchmark::RegisterBenchmark(Name("QImageLoad", kind, w, h, "/as-loaded").c_str(), QImageLoad_File, kind, w, h, false)->Unit(unit);
    benchmark::RegisterBenchmark(Name("QImageLoad", kind, w, h, "/32-bit").c_str(), QImageLoad_File, kind, w, h, true)->Unit(unit);
    benchmark::RegisterBenchmark(Name("PlainRead", kind, w, h).c_str(), PlainRead_File, kind, w, h)->Unit(unit);
    if (std::int64_t(w) * h >= (1 << 22))
        benchmark::RegisterBenchmark(("FreshPages/" + std::to_string(w) + "x" + std::to_string(h) + "/32-bit").c_str(),
                                     FreshPages_Write, w, h)->Unit(unit);
}

// Loads by size, printed again as one table a kind (a row a width, a column a peer): 640
// is the 640 x 24 strip, the others square.
void RegisterBySize(Kind kind) {
    const std::string figure = std::string("load_") + kKindNames[kind];
    const auto add = [&](const char* peer, auto fn, std::initializer_list<int> widths = {640, 2048, 8192}) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark((figure + "/" + peer).c_str(), [kind, fn](benchmark::State& state) {
                const int w = int(state.range(0));
                fn(state, kind, w, w == 640 ? 24 : w);
            });
        b->ArgName("width")->Unit(benchmark::kMicrosecond);
        for (int w : widths) b->Arg(w);
    };
    add("LoadImageA", [](benchmark::State& s, Kind k, int w, int h) { LoadImageA_File(s, k, w, h, 0u); });
    add("QImage_32-bit", [](benchmark::State& s, Kind k, int w, int h) { QImageLoad_File(s, k, w, h, true); });
    add("QImage_as-loaded", [](benchmark::State& s, Kind k, int w, int h) { QImageLoad_File(s, k, w, h, false); });
    add("PlainRead", PlainRead_File);
    add("FreshPages", [](benchmark::State& s, Kind, int w, int h) { FreshPages_Write(s, w, h); });
    // Only the strip: a larger file read whole and then looked up leaves the cache between
    // the two, so it costs more than a load that looks up each band as it reads it.
    if (kind == kPal8) add("ReadAndLookUp", ReadAndLookUp_File, {640});
}

// ---- cold loads, each in a fresh process -----------------------------------------------------

enum class ColdPeer { kLoadImageA, kLoadImageANoHugePages, kQImage32, kPlainRead, kFreshPagesAdvised, kFreshPages };
const char* const kColdPeerNames[] = {"LoadImageA", "LoadImageA_no_THP", "QImage_32-bit",
                                      "PlainRead", "FreshPages_advised", "FreshPages"};
constexpr int kColdSide = 8192;
constexpr Kind kColdKinds[] = {kRgb24, kPal8, kRle8};

// What one fresh process does: one small load by the same loader first, so that what a
// program pays once (Qt's format plugins) is not counted, then the large one, timed.
double ColdChildMs(ColdPeer peer, const std::string& path, const std::string& small) {
    if (peer == ColdPeer::kLoadImageANoHugePages) ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    const auto load = [peer](const std::string& file) {
        switch (peer) {
        case ColdPeer::kLoadImageA:
        case ColdPeer::kLoadImageANoHugePages: {
            const HBITMAP bmp = LoadImageA(0, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
            if (!bmp) std::abort();
            DeleteObject(bmp);
            break;
        }
        case ColdPeer::kQImage32: {
            QImage image;
            if (!image.load(QString::fromStdString(file))) std::abort();
            if (image.format() != QImage::Format_RGB32) image.convertTo(QImage::Format_RGB32);
            benchmark::DoNotOptimize(image.constBits());
            break;
        }
        case ColdPeer::kPlainRead: {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            ::fstat(fd, &st);
            std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[std::size_t(st.st_size)]);
            if (::read(fd, bytes.get(), std::size_t(st.st_size)) != st.st_size) std::abort();
            ::close(fd);
            benchmark::DoNotOptimize(bytes.get());
            break;
        }
        case ColdPeer::kFreshPagesAdvised:
        case ColdPeer::kFreshPages: {
            const std::size_t count = std::size_t(kColdSide) * kColdSide;
            auto words = std::make_unique_for_overwrite<std::uint32_t[]>(count);
            if (peer == ColdPeer::kFreshPagesAdvised) {  // whatever the loader would decide
                constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
                const auto at = (reinterpret_cast<std::uintptr_t>(words.get()) + kLargePage - 1) & ~(kLargePage - 1);
                ::madvise(reinterpret_cast<void*>(at), count * sizeof(std::uint32_t) - kLargePage, MADV_HUGEPAGE);
            }
            std::memset(words.get(), 0x5A, count * sizeof(std::uint32_t));
            benchmark::DoNotOptimize(words.get());
            break;
        }
        }
    };
    load(small);
    const auto start = std::chrono::steady_clock::now();
    load(path);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs this program again as one cold child; its time in ms.
double RunColdChild(const std::string& self, ColdPeer peer, const std::string& path, const std::string& small) {
    const std::string command = "'" + self + "' --cold-child " + std::to_string(int(peer)) + " '" + path + "' '" +
                                small + "'";
    FILE* child = ::popen(command.c_str(), "r");
    double ms = -1;
    if (!child || std::fscanf(child, "%lf", &ms) != 1) ms = -1;
    if (child && ::pclose(child) != 0) ms = -1;
    if (ms < 0) {
        std::fprintf(stderr, "cold child failed: %s\n", command.c_str());
        std::exit(1);
    }
    return ms;
}

int RunCold(int rounds) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    std::vector<std::pair<Kind, ColdPeer>> runs;
    for (Kind kind : kColdKinds) {
        const std::string& path = g_files->Path(kind, kColdSide, kColdSide);
        // The peers' pixels, held against ours once, in this process.
        QImage check;
        if (!check.load(QString::fromStdString(path)) || QImagePixels(check, false) != OurPixels(path, 0, false)) {
            std::fprintf(stderr, "QImage's pixels differ from LoadImageA's for %s\n", path.c_str());
            return 1;
        }
        for (int peer = 0; peer < int(std::size(kColdPeerNames)); ++peer) runs.emplace_back(kind, ColdPeer(peer));
    }
    std::map<std::pair<Kind, ColdPeer>, std::vector<double>> ms;
    std::mt19937 random(12345);
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(runs.begin(), runs.end(), random);
        for (const auto& [kind, peer] : runs)
            ms[{kind, peer}].push_back(RunColdChild(self, peer, g_files->Path(kind, kColdSide, kColdSide),
                                                    g_files->Path(kind, 640, 24)));
    }
    std::printf("cold %dx%d loads, a fresh process each, ms over %d rounds: worst / median / best\n", kColdSide,
                kColdSide, rounds);
    std::printf("%-8s", "kind");
    for (const char* peer : kColdPeerNames) std::printf(" %26s", peer);
    std::printf(" %14s %14s\n", "worst/Q-worst", "worst/Q-best");
    for (Kind kind : kColdKinds) {
        std::printf("%-8s", kKindNames[kind]);
        for (int peer = 0; peer < int(std::size(kColdPeerNames)); ++peer) {
            std::vector<double>& v = ms[{kind, ColdPeer(peer)}];
            std::sort(v.begin(), v.end());
            std::printf("   %7.1f / %6.1f / %6.1f", v.back(), v[v.size() / 2], v.front());
        }
        const std::vector<double>& ours = ms[{kind, ColdPeer::kLoadImageA}];
        const std::vector<double>& qt = ms[{kind, ColdPeer::kQImage32}];
        std::printf(" %13.2fx %13.2fx\n", ours.back() / qt.back(), ours.back() / qt.front());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--cold-child") == 0) {
        QImageReader::setAllocationLimit(512);
        std::printf("%.3f\n", ColdChildMs(ColdPeer(std::atoi(argv[2])), argv[3], argv[4]));
        return 0;
    }
    // QImage refuses pictures above 128 MB unless told otherwise; LoadImageA's limit is
    // 2^26 pixels (256 MB), so QImage gets that much too.
    QImageReader::setAllocationLimit(512);
    Files files;
    g_files = &files;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--cold", 6) == 0)
            return RunCold(argv[i][6] == '=' ? std::max(1, std::atoi(argv[i] + 7)) : 5);
    // The program's strips (the 24-bit one is the first row of its table by size).
    RegisterFile(kPal4, 640, 24, false);
    // Default and DIB-section loads of 8 and 24 bits.
    for (int side : {1024, 4096})
        for (Kind kind : {kPal8, kRgb24}) RegisterFile(kind, side, side == 1024 ? 768 : 4096, true);
    // Loads by size.
    for (Kind kind : {kRgb24, kPal8, kRle8}) RegisterBySize(kind);
    // PNG with alpha: our DIB section (32 bits with alpha) against QImage and libpng.
    benchmark::RegisterBenchmark("LoadImageA/PNG/256x256/DIB-section", LoadImageA_File, kPng, 256, 256, UINT(LR_CREATEDIBSECTION))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QImageLoad/PNG/256x256", QImageLoad_File, kPng, 256, 256, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("LibpngRead/PNG/256x256", LibpngRead_File, kPng, 256, 256)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlainRead/PNG/256x256", PlainRead_File, kPng, 256, 256)->Unit(benchmark::kMicrosecond);
    // The same picture with 50 compressed text chunks of nearly 8 MiB each: what the
    // chunks cost a load beside the plain file.
    benchmark::RegisterBenchmark("LoadImageA/PNG-50-zTXt/256x256/DIB-section", LoadImageA_File, kPngTexts, 256, 256,
                                 UINT(LR_CREATEDIBSECTION))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlainRead/PNG-50-zTXt/256x256", PlainRead_File, kPngTexts, 256, 256)
        ->Unit(benchmark::kMicrosecond);
    // 255 MiB of runs past the edge of a 24 x 24 picture (the "width" is the size in MiB).
    benchmark::RegisterBenchmark("LoadImageA/RLE8-flood/255MiB", LoadImageA_File, kRleFlood, 255, 0, 0u)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainRead/RLE8-flood/255MiB", PlainRead_File, kRleFlood, 255, 0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SavePicture/Icon24", SavePicture_Icon24)->Unit(benchmark::kMicrosecond);
    return bench::RunWithSizeTables(argc, argv);
}
