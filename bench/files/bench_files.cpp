// Side by side, in one run: LoadImageA of a 640 x 24 strip (24 and 4 bits per pixel) from
// a file, QImage::load of the same file, and a plain read of its bytes; then saving a
// 24 x 24 icon picture as .ico.
#include "platform/bmp.h"
#include "platform/gdi.h"
#include "platform/icons.h"
#include "platform/load_image.h"
#include "platform/picture.h"

#include <QImage>
#include <QString>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Times three ways of getting a BMP strip into memory and one way of saving an icon picture. The
// first call of TheFiles() writes both strips into a temporary folder, which the benchmarks share
// until the static object is destroyed at exit. Each benchmark fetches its path ahead of its loop,
// so making the files is not timed.
constexpr int kWidth = 640, kHeight = 24;

// A strip of 24 x 24 tiles in 16 colours on cyan, written once per run.
struct Files {
    std::string folder;
    std::string rgb24, pal4;
    Files() {
        folder = (std::filesystem::temp_directory_path() / "bench-files-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so folder holds the real name before Write
        // and the destructor use it.
        if (!::mkdtemp(folder.data())) std::abort();
        std::vector<std::uint32_t> palette;
        // Red rises and green falls by 17 a step: i = 0 gives 0x00FF80, i = 14 gives 0xEE1180.
        // Cyan follows as entry 15.
        for (int i = 0; i < 15; ++i) palette.push_back(std::uint32_t(i * 17) << 16 | std::uint32_t(255 - i * 17) << 8 | 0x80);
        palette.push_back(0x00FFFF);
        std::vector<std::uint32_t> px(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool edge = x % 24 < 3 || x % 24 > 20 || y < 3 || y > 20;
                // Modulo 15 keeps cyan for the border, and every pixel matches a palette entry
                // exactly. At x = 30, y = 5 the index is 1 + 5 = 6, giving 0x669980.
                px[y * kWidth + x] = 0xFF000000u | (edge ? 0x00FFFF : palette[(x / 24 + y) % 15]);
            }
        rgb24 = Write("strip24.bmp", platform::EncodeBmp(kWidth, kHeight, px.data(), 24, {}));
        pal4 = Write("strip4.bmp", platform::EncodeBmp(kWidth, kHeight, px.data(), 4, palette));
    }
    ~Files() { std::filesystem::remove_all(folder); }
    std::string Write(const char* name, const std::vector<std::uint8_t>& bytes) const {
        const std::string path = folder + "/" + name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

const std::string& PathFor(int bpp) { return bpp == 24 ? TheFiles().rgb24 : TheFiles().pal4; }

void LoadImageA_Strip(benchmark::State& state) {
    const std::string& path = PathFor(int(state.range(0)));
    for (auto _ : state) {
        // Width and height 0 without LR_DEFAULTSIZE keep the file's own size, so no scaling is
        // timed.
        const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
        if (!bmp) state.SkipWithError("load failed");
        DeleteObject(bmp);
    }
}

void QImageLoad_Strip(benchmark::State& state) {
    const QString path = QString::fromStdString(PathFor(int(state.range(0))));
    for (auto _ : state) {
        QImage image;
        if (!image.load(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void PlainRead_Strip(benchmark::State& state) {
    const std::string& path = PathFor(int(state.range(0)));
    // Kept across rounds: once it has the file's size, later rounds allocate nothing.
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        bytes.resize(std::size_t(st.st_size));
        // This catches a failed open too: st stays zeroed, so 0 bytes are asked for and read
        // returns -1.
        if (::read(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) state.SkipWithError("read failed");
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
}

void SavePicture_Icon24(benchmark::State& state) {
    std::vector<std::uint32_t> colour(24 * 24), mask(24 * 24);
    for (int i = 0; i < 24 * 24; ++i) {
        // Every fifth pixel is black under a white mask, the pair that makes an icon pixel
        // transparent.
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
    // The -1 counts as true: the picture owns the icon and destroys it, so nothing here does.
    OleCreatePictureIndirect(&desc, IID_IPicture, -1, &out);
    const platform::PictureRef picture(static_cast<IPicture*>(out));
    const std::string path = TheFiles().folder + "/Test.ico";
    for (auto _ : state) {
        std::string error;
        if (!platform::SavePicture(picture, path, &error)) state.SkipWithError(error.c_str());
    }
}

}  // namespace

BENCHMARK(LoadImageA_Strip)->Arg(24)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(QImageLoad_Strip)->Arg(24)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainRead_Strip)->Arg(24)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(SavePicture_Icon24)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
