// Side by side, in one run, by the number of images (1000, 4096 and 32767 images of 24 x 24,
// at 24 and at 32 bits): a keyed list saved with SaveToFile and added back with
// AddFromListFile, beside QImage writing and reading the same strip as a PNG. The peers do
// the same work: the same RGBA pixels; a save that goes through a temporary file renamed
// into place (QSaveFile) as ours does; and a load that, beside QImage::load of our file,
// makes the adds AddFromListFile makes (the strip's images into the list, each key stored).
// The files' sizes are printed at the end with ours as a ratio to Qt's. Then the place of
// an add: a file of 16384 images added in front of a list of 16383 keyed images, beside
// the same add at the end.
// Files live on a memory file system where there is one, so that the disk's flush does
// not drown the work. Before anything is timed, each side's file is read back and its
// pixels checked against the list's strip, and the list that AddFromListFile fills is
// checked against the one that was saved, keys included.
#include <corvane/imagelist/cCRVNImageList.h>
#include "imagelist/list_file.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include "bench/size_table.h"

#include <QImage>
#include <QSaveFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kCell = 24;
constexpr int kCounts[] = {1000, 4096, 32767};
constexpr int kDepths[] = {24, 32};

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
// soft edges) beside images with a mask colour, at the list's depth. Each image has colours
// of its own (from a hash of its number): images that repeat every few hundred would let
// deflate store all but the first few hundred as copies, which no real list allows.
std::vector<std::uint32_t> ImagePixels(int n, int depth) {
    std::vector<std::uint32_t> px(kCell * kCell);
    const std::uint32_t seed = std::uint32_t(n) * 2654435761u;
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const bool edge = x < 2 || y < 2 || x >= kCell - 2 || y >= kCell - 2;
            const std::uint32_t rgb = std::uint32_t(((seed >> 24) + (x >> 2) * 40) & 0xFF) << 16 |
                                      std::uint32_t(((seed >> 16) + (y >> 2) * 30) & 0xFF) << 8 |
                                      std::uint32_t(((seed >> 8) + x * y) & 0xFF);
            std::uint32_t a = 0xFF;
            if (depth == 32 && n % 2) a = edge ? 0x40 : 0xFF;
            px[std::size_t(y * kCell + x)] = edge && !(depth == 32 && n % 2) ? 0xFFFF00FFu : (a << 24 | rgb);
        }
    return px;
}

std::string KeyOf(int n) { return "image " + std::to_string(n); }

void MakeList(cCRVNImageList& il, int depth, int images) {
    il.IconSizeX(kCell);
    il.IconSizeY(kCell);
    il.ColourDepth(depth);
    if (!il.Create()) Fail("no list");
    for (int n = 0; n < images; ++n) {
        const std::vector<std::uint32_t> px = ImagePixels(n, depth);
        const HBITMAP bmp = platform::CreateBitmapFromBgra(kCell, kCell, 32, px.data());
        if (!il.AddFromHandle(bmp, IMAGE_BITMAP, host::Variant(KeyOf(n)), 0x00FF00FFu)) Fail("add failed");
        DeleteObject(bmp);
    }
}

std::vector<std::string> KeysOf(const cCRVNImageList& il) {
    std::vector<std::string> keys;
    for (int p = 1; p <= il.ImageCount(); ++p) keys.push_back(host::CStr(il.ItemKey(p)));
    return keys;
}

listfile::ListFile Strip(const cCRVNImageList& il) {
    listfile::ListFile file;
    if (!listfile::ReadList(il.hIml(), il.ColourDepth(), KeysOf(il), file)) Fail("list not read");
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
    int depth, images;
    cCRVNImageList list;
    listfile::ListFile strip;
    std::string ours, theirs;
    Fixture(int d, int n) : depth(d), images(n) {
        MakeList(list, depth, images);
        strip = Strip(list);
        const std::string name = std::to_string(depth) + "-" + std::to_string(images) + ".png";
        ours = (Folder() / ("ours-" + name)).string();
        theirs = (Folder() / ("qt-" + name)).string();
        if (!list.SaveToFile(ours)) Fail("SaveToFile failed");
        if (!QtSave(AsQImage(strip), QString::fromStdString(theirs))) Fail("QImage save failed");
        CheckPixels(QString::fromStdString(ours), strip, "our file holds other pixels");
        CheckPixels(QString::fromStdString(theirs), strip, "Qt's file holds other pixels");
        cCRVNImageList back;
        MakeList(back, depth, 0);
        if (!back.AddFromListFile(ours)) Fail("AddFromListFile failed");
        if (Strip(back).strip != strip.strip || back.ImageCount() != images) Fail("the list read back differs");
        if (KeysOf(back) != KeysOf(list)) Fail("a key read back differs");
    }
};

// By depth and image count, made when a benchmark first needs it.
std::map<std::pair<int, int>, std::unique_ptr<Fixture>>& Fixtures() {
    static std::map<std::pair<int, int>, std::unique_ptr<Fixture>> fixtures;
    return fixtures;
}

Fixture& FixtureOf(int depth, int images) {
    auto& f = Fixtures()[{depth, images}];
    if (!f) f = std::make_unique<Fixture>(depth, images);
    return *f;
}

void SaveToFile_List(benchmark::State& state, int depth) {
    Fixture& f = FixtureOf(depth, int(state.range(0)));
    for (auto _ : state)
        if (!f.list.SaveToFile(f.ours)) state.SkipWithError("save failed");
    state.counters["file_bytes"] = double(std::filesystem::file_size(f.ours));
}

void QImageSave_Strip(benchmark::State& state, int depth) {
    Fixture& f = FixtureOf(depth, int(state.range(0)));
    const QImage image = AsQImage(f.strip);
    const QString path = QString::fromStdString(f.theirs);
    for (auto _ : state)
        if (!QtSave(image, path)) state.SkipWithError("save failed");
    state.counters["file_bytes"] = double(std::filesystem::file_size(f.theirs));
}

void AddFromListFile_List(benchmark::State& state, int depth) {
    Fixture& f = FixtureOf(depth, int(state.range(0)));
    cCRVNImageList il;
    MakeList(il, depth, 0);
    for (auto _ : state) {
        il.Clear();
        if (!il.AddFromListFile(f.ours)) state.SkipWithError("add failed");
    }
}

// QImage::load of our file, then what AddFromListFile does with what it read: the strip's
// images into the list with their masks or alpha, and each key stored.
void QImageLoadAndAdds_Strip(benchmark::State& state, int depth) {
    Fixture& f = FixtureOf(depth, int(state.range(0)));
    const QString path = QString::fromStdString(f.ours);
    cCRVNImageList il;
    MakeList(il, depth, 0);
    for (auto _ : state) {
        il.Clear();
        QImage image;
        if (!image.load(path)) state.SkipWithError("load failed");
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        listfile::ListFile file;
        file.cellWidth = kCell;
        file.cellHeight = kCell;
        file.depth = depth;
        file.images = f.strip.images;
        file.strip.assign(std::size_t(argb.width()) * std::size_t(argb.height()), 0);
        std::memcpy(file.strip.data(), argb.constBits(), file.strip.size() * 4);
        if (listfile::AppendImages(il.hIml(), file) != 0) state.SkipWithError("add failed");
        for (int p = 0; p < f.images; ++p) il.ItemKey(p + 1, host::Variant(std::move(file.images[std::size_t(p)].key)));
    }
}

void QImageLoad_Strip(benchmark::State& state, int depth) {
    Fixture& f = FixtureOf(depth, int(state.range(0)));
    const QString path = QString::fromStdString(f.ours);
    for (auto _ : state) {
        QImage image;
        if (!image.load(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}

// A file of 16384 images added to a keyed list of 16383, in front of its first image or
// at its end; the list is made again, untimed, before each add.
void AddFromListFile_Placed(benchmark::State& state, bool inFront) {
    constexpr int kHeld = 16383;
    Fixture& held = FixtureOf(32, kHeld);
    static const std::string file = [] {
        cCRVNImageList added;
        MakeList(added, 32, 16384);
        for (int p = 1; p <= 16384; ++p) added.ItemKey(p, host::Variant("new " + std::to_string(p)));
        const std::string path = (Folder() / "placed.png").string();
        if (!added.SaveToFile(path)) Fail("SaveToFile failed");
        return path;
    }();
    cCRVNImageList il;
    MakeList(il, 32, 0);
    for (auto _ : state) {
        state.PauseTiming();
        il.Clear();
        if (!il.AddFromListFile(held.ours) || il.ImageCount() != kHeld) Fail("the list was not made");
        state.ResumeTiming();
        if (!il.AddFromListFile(file, inFront ? host::Variant(1) : host::Variant::Missing()))
            state.SkipWithError("add failed");
    }
    if (host::CStr(il.ItemKey(inFront ? 1 : kHeld + 1)) != "new 1" ||
        host::CStr(il.ItemKey(inFront ? 16385 : 1)) != KeyOf(0))
        state.SkipWithError("the images are not where they were placed");
}

void PrintSizes() {
    std::printf("\nList file bytes by images (ratio: ours / Qt's PNG of the same strip)\n");
    std::printf("%8s %6s %12s %12s %7s\n", "images", "depth", "ours", "Qt", "ratio");
    for (const auto& [at, f] : Fixtures()) {
        const double ours = double(std::filesystem::file_size(f->ours));
        const double theirs = double(std::filesystem::file_size(f->theirs));
        std::printf("%8d %6d %12.0f %12.0f %7.3f\n", f->images, f->depth, ours, theirs, ours / theirs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int depth : kDepths) {
        const std::string d = std::to_string(depth) + "_bit";
        const auto add = [&](const std::string& name, void (*fn)(benchmark::State&, int)) {
            auto* b = benchmark::RegisterBenchmark(name.c_str(), fn, depth)->ArgName("images")->Unit(benchmark::kMillisecond);
            for (int images : kCounts) b->Arg(images);
        };
        add("save_" + d + "/SaveToFile", SaveToFile_List);
        add("save_" + d + "/QImage_save", QImageSave_Strip);
        add("load_" + d + "/AddFromListFile", AddFromListFile_List);
        add("load_" + d + "/QImage_load_and_adds", QImageLoadAndAdds_Strip);
        add("load_" + d + "/QImage_load", QImageLoad_Strip);
    }
    benchmark::RegisterBenchmark("add_16384_to_16383/AddFromListFile_in_front", AddFromListFile_Placed, true)
        ->ArgName("images")->Arg(16384)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("add_16384_to_16383/AddFromListFile_appended", AddFromListFile_Placed, false)
        ->ArgName("images")->Arg(16384)->Unit(benchmark::kMillisecond);
    const int status = bench::RunWithSizeTables(argc, argv);
    PrintSizes();
    std::filesystem::remove_all(Folder());
    return status;
}
