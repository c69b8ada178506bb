// Side by side, in one run, by the number of images (1000, 4096 and 32767, or as many as
// Qt reads in one picture, 31250 of 32 pixels), the cell size
// (16, 24 and 32) and the depth (24 and 32 bits): a keyed list saved with SaveToFile and
// added back with AddFromListFile, beside QImage writing and reading the same strip as a
// PNG. The images are the icon theme's own pictures at the cell size (Adwaita's PNGs,
// each keyed by its name, taken again in turn with a number after the name where a count
// needs more than the theme has): real icons, with their edges, flat runs and alpha.
// The peers do the same work: the same RGBA pixels; a save that goes through a temporary
// file renamed into place (QSaveFile) as ours does; and a load that, beside QImage::load
// of our file, makes the adds AddFromListFile makes (the strip's images into the list,
// each key stored). The files' sizes are printed at the end with ours as a ratio to Qt's
// and to what optipng -o7 makes of Qt's file plus our keys chunk (where optipng is
// installed: scripts/bench-listfile.sh installs it). Then the place of an add: a file of
// 16384 images added in front of a list of 16383 keyed images, beside the same add at
// the end.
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kCells[] = {16, 24, 32};
constexpr int kCounts[] = {1000, 4096, 32767};
constexpr int kDepths[] = {24, 32};
constexpr int kPlacedCell = 24;
// Qt's PNG reader and writer refuse pictures wider than this (libpng's default limit), so
// the largest count of 32-pixel cells is 31250.
constexpr int kMaxQtWidth = 1000000;
constexpr std::uint32_t kMaskColour = 0xFFFF00FFu;  // magenta, in no icon of the theme
const char* const kTheme = "/usr/share/icons/Adwaita";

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

void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_listfile: %s\n", what.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);  // the memory file system keeps what is left
    std::exit(1);
}

struct Icon {
    std::string name;
    QImage argb;  // cell x cell, straight alpha
};

// The theme's PNG icons of one size, in the order of their names.
const std::vector<Icon>& IconsOf(int cell) {
    static std::map<int, std::vector<Icon>> icons;
    std::vector<Icon>& out = icons[cell];
    if (!out.empty()) return out;
    const std::filesystem::path folder = std::filesystem::path(kTheme) / (std::to_string(cell) + "x" + std::to_string(cell));
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    for (const auto& file : files) {
        QImage image(QString::fromStdString(file.string()));
        if (image.width() != cell || image.height() != cell) continue;
        std::string name = file.filename().string();
        name = name.substr(0, name.find('.'));
        out.push_back({name, image.convertToFormat(QImage::Format_ARGB32)});
    }
    if (out.size() < 100) Fail("fewer than 100 icons of " + std::to_string(cell) + " pixels in " + folder.string());
    return out;
}

// Image n: the theme's icons in turn. A 24-bit list takes them through a mask (the
// colour where the icon is less than half opaque, as an icon drawn through its mask
// shows it); a 32-bit list takes their alpha.
std::vector<std::uint32_t> ImagePixels(int n, int depth, int cell) {
    const QImage& icon = IconsOf(cell)[std::size_t(n) % IconsOf(cell).size()].argb;
    std::vector<std::uint32_t> px(std::size_t(cell) * std::size_t(cell));
    for (int y = 0; y < cell; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(icon.constScanLine(y));
        for (int x = 0; x < cell; ++x) {
            const std::uint32_t p = row[x];
            px[std::size_t(y * cell + x)] = depth == 32 ? p : (p >> 24) < 128 ? kMaskColour : (p | 0xFF000000u);
        }
    }
    return px;
}

// The icon's name, and its turn after the first.
std::string KeyOf(int n, int cell) {
    const std::vector<Icon>& icons = IconsOf(cell);
    const std::size_t turn = std::size_t(n) / icons.size();
    const std::string& name = icons[std::size_t(n) % icons.size()].name;
    return turn ? name + " " + std::to_string(turn + 1) : name;
}

void MakeList(cCRVNImageList& il, int depth, int cell, int images) {
    il.IconSizeX(cell);
    il.IconSizeY(cell);
    il.ColourDepth(depth);
    if (!il.Create()) Fail("no list");
    for (int n = 0; n < images; ++n) {
        const std::vector<std::uint32_t> px = ImagePixels(n, depth, cell);
        const HBITMAP bmp = platform::CreateBitmapFromBgra(cell, cell, 32, px.data());
        if (!il.AddFromHandle(bmp, IMAGE_BITMAP, host::Variant(KeyOf(n, cell)), kMaskColour & 0xFFFFFF))
            Fail("add failed");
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

// The picture at `path` holds the strip's pixels; a transparent one may be of any colour
// (our file of masked images gives them its colour key's).
void CheckPixels(const QString& path, const listfile::ListFile& expected, const char* what) {
    QImage read;
    if (!read.load(path)) Fail(what);
    read = read.convertToFormat(QImage::Format_ARGB32);
    if (read.width() != expected.StripWidth() || read.height() != expected.cellHeight) Fail(what);
    const std::uint32_t* want = expected.strip.data();
    for (int y = 0; y < read.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(read.constScanLine(y));
        for (int x = 0; x < read.width(); ++x, ++want)
            if (row[x] != *want && (row[x] >> 24 || *want >> 24)) Fail(what);
    }
}

bool QtSave(const QImage& image, const QString& path) {
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && image.save(&out, "PNG") && out.commit();
}

// optipng -o7 of `in` into `out`, where optipng is installed; false where it is not.
bool Optipng(const std::string& in, const std::string& out) {
    static const bool installed = std::system("command -v optipng > /dev/null 2>&1") == 0;
    if (!installed) return false;
    const std::string command = "optipng -quiet -o7 -out '" + out + "' '" + in + "'";
    if (std::system(command.c_str()) != 0) Fail("optipng failed on " + in);
    return true;
}

// The bytes of our file's keys chunk, length, type and CRC included.
std::uint64_t KeysChunkBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t at = bytes.find(std::string("iTXt") + listfile::kKeyword + '\0');
    if (at == std::string::npos || at < 4) Fail("no keys chunk in " + path);
    const auto b = [&](std::size_t i) { return std::uint64_t(std::uint8_t(bytes[at - 4 + i])); };
    return 12 + (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
}

struct Fixture {
    int depth, cell, images;
    bool saved = false;  // a save benchmark ran on it: its sizes are printed
    cCRVNImageList list;
    listfile::ListFile strip;
    std::string ours, theirs;
    Fixture(int d, int c, int n) : depth(d), cell(c), images(n) {
        MakeList(list, depth, cell, images);
        strip = Strip(list);
        const std::string name = std::to_string(depth) + "-" + std::to_string(cell) + "-" + std::to_string(images) + ".png";
        ours = (Folder() / ("ours-" + name)).string();
        theirs = (Folder() / ("qt-" + name)).string();
        if (!list.SaveToFile(ours)) Fail("SaveToFile failed");
        if (!QtSave(AsQImage(strip), QString::fromStdString(theirs))) Fail("QImage save failed");
        CheckPixels(QString::fromStdString(ours), strip, "our file holds other pixels");
        CheckPixels(QString::fromStdString(theirs), strip, "Qt's file holds other pixels");
        cCRVNImageList back;
        MakeList(back, depth, cell, 0);
        if (!back.AddFromListFile(ours)) Fail("AddFromListFile failed");
        if (Strip(back).strip != strip.strip || back.ImageCount() != images) Fail("the list read back differs");
        if (KeysOf(back) != KeysOf(list)) Fail("a key read back differs");
    }
};

struct FixtureKey {
    int depth, cell, images;
    auto operator<=>(const FixtureKey&) const = default;
};

// By depth, cell and image count, made when a benchmark first needs it.
std::map<FixtureKey, std::unique_ptr<Fixture>>& Fixtures() {
    static std::map<FixtureKey, std::unique_ptr<Fixture>> fixtures;
    return fixtures;
}

Fixture& FixtureOf(int depth, int cell, int images) {
    auto& f = Fixtures()[{depth, cell, images}];
    if (!f) f = std::make_unique<Fixture>(depth, cell, images);
    return *f;
}

struct Form {
    int depth, cell;
};

void SaveToFile_List(benchmark::State& state, Form form) {
    Fixture& f = FixtureOf(form.depth, form.cell, int(state.range(0)));
    for (auto _ : state)
        if (!f.list.SaveToFile(f.ours)) state.SkipWithError("save failed");
    f.saved = true;
    state.counters["file_bytes"] = double(std::filesystem::file_size(f.ours));
}

void QImageSave_Strip(benchmark::State& state, Form form) {
    Fixture& f = FixtureOf(form.depth, form.cell, int(state.range(0)));
    const QImage image = AsQImage(f.strip);
    const QString path = QString::fromStdString(f.theirs);
    for (auto _ : state)
        if (!QtSave(image, path)) state.SkipWithError("save failed");
    state.counters["file_bytes"] = double(std::filesystem::file_size(f.theirs));
}

void AddFromListFile_List(benchmark::State& state, Form form) {
    Fixture& f = FixtureOf(form.depth, form.cell, int(state.range(0)));
    cCRVNImageList il;
    MakeList(il, form.depth, form.cell, 0);
    for (auto _ : state) {
        il.Clear();
        if (!il.AddFromListFile(f.ours)) state.SkipWithError("add failed");
    }
}

// QImage::load of our file, then what AddFromListFile does with what it read: the strip's
// images into the list with their masks or alpha, and each key stored.
void QImageLoadAndAdds_Strip(benchmark::State& state, Form form) {
    Fixture& f = FixtureOf(form.depth, form.cell, int(state.range(0)));
    const QString path = QString::fromStdString(f.ours);
    cCRVNImageList il;
    MakeList(il, form.depth, form.cell, 0);
    for (auto _ : state) {
        il.Clear();
        QImage image;
        if (!image.load(path)) state.SkipWithError("load failed");
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        listfile::ListFile file;
        file.cellWidth = form.cell;
        file.cellHeight = form.cell;
        file.depth = form.depth;
        file.images = f.strip.images;
        file.strip.assign(std::size_t(argb.width()) * std::size_t(argb.height()), 0);
        std::memcpy(file.strip.data(), argb.constBits(), file.strip.size() * 4);
        if (listfile::AppendImages(il.hIml(), file) != 0) state.SkipWithError("add failed");
        for (int p = 0; p < f.images; ++p) il.ItemKey(p + 1, host::Variant(std::move(file.images[std::size_t(p)].key)));
    }
}

void QImageLoad_Strip(benchmark::State& state, Form form) {
    Fixture& f = FixtureOf(form.depth, form.cell, int(state.range(0)));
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
    Fixture& held = FixtureOf(32, kPlacedCell, kHeld);
    static const std::string file = [] {
        cCRVNImageList added;
        MakeList(added, 32, kPlacedCell, 16384);
        for (int p = 1; p <= 16384; ++p) added.ItemKey(p, host::Variant("new " + std::to_string(p)));
        const std::string path = (Folder() / "placed.png").string();
        if (!added.SaveToFile(path)) Fail("SaveToFile failed");
        return path;
    }();
    cCRVNImageList il;
    MakeList(il, 32, kPlacedCell, 0);
    for (auto _ : state) {
        state.PauseTiming();
        il.Clear();
        if (!il.AddFromListFile(held.ours) || il.ImageCount() != kHeld) Fail("the list was not made");
        state.ResumeTiming();
        if (!il.AddFromListFile(file, inFront ? host::Variant(1) : host::Variant::Missing()))
            state.SkipWithError("add failed");
    }
    if (host::CStr(il.ItemKey(inFront ? 1 : kHeld + 1)) != "new 1" ||
        host::CStr(il.ItemKey(inFront ? 16385 : 1)) != KeyOf(0, kPlacedCell))
        state.SkipWithError("the images are not where they were placed");
}

// For each list saved: ours beside Qt's file and beside optipng -o7 of Qt's file plus our
// keys chunk, which optipng's file does not hold; its pixels are checked as the others'
// are.
void PrintSizes() {
    std::printf("\nList file bytes (ratios: ours / Qt's PNG of the same strip, ours / optipng -o7 of it plus the keys)\n");
    std::printf("%8s %5s %6s %12s %12s %12s %8s %8s\n", "images", "cell", "depth", "ours", "Qt", "optipng+keys",
                "/Qt", "/optipng");
    for (const auto& [at, f] : Fixtures()) {
        if (!f->saved) continue;
        const double ours = double(std::filesystem::file_size(f->ours));
        const double theirs = double(std::filesystem::file_size(f->theirs));
        const std::string optimised = f->theirs + ".optipng.png";
        double optipng = 0;
        if (Optipng(f->theirs, optimised)) {
            CheckPixels(QString::fromStdString(optimised), f->strip, "optipng's file holds other pixels");
            optipng = double(std::filesystem::file_size(optimised) + KeysChunkBytes(f->ours));
        }
        std::printf("%8d %5d %6d %12.0f %12.0f %12.0f %8.3f ", f->images, f->cell, f->depth, ours, theirs, optipng,
                    ours / theirs);
        if (optipng > 0) std::printf("%8.3f\n", ours / optipng);
        else std::printf("%8s\n", "-");
    }
    if (std::system("command -v optipng > /dev/null 2>&1") != 0)
        std::printf("(optipng is not installed: scripts/bench-listfile.sh installs it)\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (int depth : kDepths) {
        for (int cell : kCells) {
            const std::string d = std::to_string(depth) + "_bit_" + std::to_string(cell) + "px";
            const auto add = [&](const std::string& name, void (*fn)(benchmark::State&, Form)) {
                auto* b = benchmark::RegisterBenchmark(name.c_str(), fn, Form{depth, cell})
                              ->ArgName("images")
                              ->Unit(benchmark::kMillisecond);
                for (int images : kCounts) b->Arg(std::min(images, kMaxQtWidth / cell));
            };
            add("save_" + d + "/SaveToFile", SaveToFile_List);
            add("save_" + d + "/QImage_save", QImageSave_Strip);
            add("load_" + d + "/AddFromListFile", AddFromListFile_List);
            add("load_" + d + "/QImage_load_and_adds", QImageLoadAndAdds_Strip);
            add("load_" + d + "/QImage_load", QImageLoad_Strip);
        }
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
