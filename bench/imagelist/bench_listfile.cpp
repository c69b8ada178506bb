// Side by side, in one run: a list of 1000 24 x 24 images saved with SaveToFile and added
// back with AddFromListFile, beside QImage writing and reading the same strip as a PNG.
// The peers do the same work: the same 24000 x 24 RGBA pixels, zlib's default level and
// libpng's default filters on both sides, and a save that goes through a temporary file
// renamed into place (QSaveFile) as ours does. Files live on a memory file system where
// there is one, so that the disk's flush does not drown the work. Before anything is
// timed, each side's file is read back and its pixels checked against the list's strip,
// and the list that AddFromListFile fills is checked against the one that was saved.
#include <corvane/imagelist/cCRVNImageList.h>
#include "imagelist/list_file.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>

#include <QImage>
#include <QSaveFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kCell = 24;
constexpr int kImages = 1000;

std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        std::filesystem::path f = base / ("crvn-bench-listfile-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

void Fail(const char* what) {
    std::fprintf(stderr, "bench_listfile: %s\n", what);
    std::exit(1);
}

// Pictures with edges and runs, as toolbar images have; images with alpha (odd ones with
// soft edges) beside images with a mask colour, at the list's depth.
std::vector<std::uint32_t> ImagePixels(int n, int depth) {
    std::vector<std::uint32_t> px(kCell * kCell);
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const bool edge = x < 2 || y < 2 || x >= kCell - 2 || y >= kCell - 2;
            const std::uint32_t rgb = std::uint32_t((n * 37 + (x >> 2) * 40) & 0xFF) << 16 |
                                      std::uint32_t((n * 11 + (y >> 2) * 30) & 0xFF) << 8 | std::uint32_t((x * y) & 0xFF);
            std::uint32_t a = 0xFF;
            if (depth == 32 && n % 2) a = edge ? 0x40 : 0xFF;
            px[std::size_t(y * kCell + x)] = edge && !(depth == 32 && n % 2) ? 0xFFFF00FFu : (a << 24 | rgb);
        }
    return px;
}

void MakeList(cCRVNImageList& il, int depth, int images) {
    il.IconSizeX(kCell);
    il.IconSizeY(kCell);
    il.ColourDepth(depth);
    if (!il.Create()) Fail("no list");
    for (int n = 0; n < images; ++n) {
        const std::vector<std::uint32_t> px = ImagePixels(n, depth);
        const HBITMAP bmp = platform::CreateBitmapFromBgra(kCell, kCell, 32, px.data());
        if (!il.AddFromHandle(bmp, IMAGE_BITMAP, host::Variant("image " + std::to_string(n)), 0x00FF00FFu))
            Fail("add failed");
        DeleteObject(bmp);
    }
}

listfile::ListFile Strip(const cCRVNImageList& il) {
    listfile::ListFile file;
    std::vector<std::string> keys;
    for (int p = 1; p <= il.ImageCount(); ++p) keys.push_back(host::CStr(il.ItemKey(p)));
    if (!listfile::ReadList(il.hIml(), il.ColourDepth(), keys, file)) Fail("list not read");
    return file;
}

QImage AsQImage(const listfile::ListFile& file) {
    // The strip is bgra8888 words, which is QImage's ARGB32 (straight alpha): no copy.
    return QImage(reinterpret_cast<const uchar*>(file.strip.data()), file.StripWidth(), file.cellHeight,
                  QImage::Format_ARGB32);
}

void CheckPixels(const QString& path, const listfile::ListFile& expected, const char* what) {
    QImage read;
    if (!read.load(path)) Fail(what);
    if (read.convertToFormat(QImage::Format_ARGB32) != AsQImage(expected)) Fail(what);
}

bool QtSave(const QImage& image, const QString& path) {
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && image.save(&out, "PNG") && out.commit();
}

struct Fixture {
    cCRVNImageList list;
    listfile::ListFile strip;
    std::string ours, theirs;
    explicit Fixture(int depth) {
        MakeList(list, depth, kImages);
        strip = Strip(list);
        ours = (Folder() / ("ours-" + std::to_string(depth) + ".png")).string();
        theirs = (Folder() / ("qt-" + std::to_string(depth) + ".png")).string();
        if (!list.SaveToFile(ours)) Fail("SaveToFile failed");
        if (!QtSave(AsQImage(strip), QString::fromStdString(theirs))) Fail("QImage save failed");
        CheckPixels(QString::fromStdString(ours), strip, "our file holds other pixels");
        CheckPixels(QString::fromStdString(theirs), strip, "Qt's file holds other pixels");
        cCRVNImageList back;
        MakeList(back, depth, 0);
        if (!back.AddFromListFile(ours)) Fail("AddFromListFile failed");
        const listfile::ListFile loaded = Strip(back);
        if (loaded.strip != strip.strip || back.ImageCount() != kImages) Fail("the list read back differs");
        for (int p = 1; p <= kImages; ++p)
            if (host::CStr(back.ItemKey(p)) != host::CStr(list.ItemKey(p))) Fail("a key read back differs");
    }
};

Fixture& FixtureOf(int depth) {
    static Fixture f24(24), f32(32);
    return depth == 24 ? f24 : f32;
}

void SaveToFile_List(benchmark::State& state, int depth) {
    Fixture& f = FixtureOf(depth);
    for (auto _ : state)
        if (!f.list.SaveToFile(f.ours)) state.SkipWithError("save failed");
    state.counters["file_bytes"] = double(std::filesystem::file_size(f.ours));
}

void QImageSave_Strip(benchmark::State& state, int depth) {
    Fixture& f = FixtureOf(depth);
    const QImage image = AsQImage(f.strip);
    const QString path = QString::fromStdString(f.theirs);
    for (auto _ : state)
        if (!QtSave(image, path)) state.SkipWithError("save failed");
    state.counters["file_bytes"] = double(std::filesystem::file_size(f.theirs));
}

void AddFromListFile_List(benchmark::State& state, int depth) {
    Fixture& f = FixtureOf(depth);
    cCRVNImageList il;
    MakeList(il, depth, 0);
    for (auto _ : state) {
        il.Clear();
        if (!il.AddFromListFile(f.ours)) state.SkipWithError("add failed");
    }
}

void QImageLoad_Strip(benchmark::State& state, int depth) {
    Fixture& f = FixtureOf(depth);
    const QString path = QString::fromStdString(f.ours);
    for (auto _ : state) {
        QImage image;
        if (!image.load(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int depth : {24, 32}) {
        const std::string d = std::to_string(depth) + "-bit";
        benchmark::RegisterBenchmark(("SaveToFile/" + d).c_str(), SaveToFile_List, depth)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("QImageSave/" + d).c_str(), QImageSave_Strip, depth)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("AddFromListFile/" + d).c_str(), AddFromListFile_List, depth)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("QImageLoad/" + d).c_str(), QImageLoad_Strip, depth)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
