// The list model's icons: data(Qt::DecorationRole) over every row of a list of 10,000
// 16 x 16 images, the first pass (each row's icon made from the list) and the second (the
// kept icons), beside a QStandardItemModel holding the same icons, which only hands them
// out. Before anything is timed, every row's icon of both models is checked pixel for
// pixel, in every mode, against the list's own image. Printed per row, with the ratios:
// first pass / second pass, and second pass / QStandardItemModel.
#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/imagelist_qt/KeyedImageListModel.h>
#include <corvane/imagelist_qt/images.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include "bench/size_table.h"

#include <QGuiApplication>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace platform;

namespace {

constexpr int kCell = 16;
constexpr int kRows = 10000;

void Fail(const char* what) {
    std::fprintf(stderr, "bench_icons: %s\n", what);
    std::exit(1);
}

// Images of their own colours with a masked (magenta) frame, as toolbar images are.
void MakeList(cCRVNImageList& list) {
    list.IconSizeX(kCell);
    list.IconSizeY(kCell);
    list.ColourDepth(24);
    if (!list.Create()) Fail("no list");
    const int width = kCell * kRows;
    std::vector<std::uint32_t> bgra(std::size_t(width) * kCell);
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < width; ++x) {
            const bool frame = y == 0 || x % kCell == 0;
            bgra[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                frame ? 0xFF00FFu : (0x123456u * std::uint32_t(x / kCell + 1) + std::uint32_t(y * 7)) & 0xFFFFFFu;
        }
    const HBITMAP strip = platform::CreateBitmapFromBgra(width, kCell, 24, bgra.data());
    list.AddFromHandle(strip, IMAGE_BITMAP, host::Variant::Missing(), 0xFF00FF);
    DeleteObject(strip);
    if (list.ImageCount() != kRows) Fail("the list holds other than 10,000 images");
}

QImage Pixels(const QIcon& icon, QIcon::Mode mode) {
    return icon.pixmap(QSize(kCell, kCell), 1.0, mode).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
}

struct Fixture {
    cCRVNImageList list;
    std::unique_ptr<imagelist_qt::KeyedImageListModel> ours;
    QStandardItemModel theirs;

    Fixture() {
        MakeList(list);
        ours = std::make_unique<imagelist_qt::KeyedImageListModel>(list);
        for (int row = 0; row < kRows; ++row) {
            auto* item = new QStandardItem;
            item->setIcon(imagelist_qt::ToIcon(list, host::Variant(row + 1)));
            theirs.appendRow(item);
        }
        const std::pair<QIcon::Mode, imagelist_qt::Look> modes[] = {
            {QIcon::Normal, imagelist_qt::Look::Normal},
            {QIcon::Disabled, imagelist_qt::Look::Disabled},
            {QIcon::Selected, imagelist_qt::Look::Selected}};
        for (int row = 0; row < kRows; ++row) {
            const QIcon mine = ours->data(ours->index(row), Qt::DecorationRole).value<QIcon>();
            const QIcon peer = theirs.data(theirs.index(row, 0), Qt::DecorationRole).value<QIcon>();
            for (const auto& [mode, look] : modes) {
                const QImage want = imagelist_qt::ToImage(list, host::Variant(row + 1), look);
                if (Pixels(mine, mode) != want || Pixels(peer, mode) != want)
                    Fail("an icon differs from the list's image");
            }
        }
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void Pass(const QAbstractItemModel& model) {
    for (int row = 0; row < kRows; ++row) {
        const QVariant icon = model.data(model.index(row, 0), Qt::DecorationRole);
        benchmark::DoNotOptimize(icon.constData());
    }
}

void FirstPass(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.ours->Refresh();  // drops every kept icon
        state.ResumeTiming();
        Pass(*f.ours);
    }
    bench::SetOpsPerIteration(state, kRows);
}

void SecondPass(benchmark::State& state) {
    Fixture& f = TheFixture();
    Pass(*f.ours);
    for (auto _ : state) Pass(*f.ours);
    bench::SetOpsPerIteration(state, kRows);
}

void StandardItemModel(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) Pass(f.theirs);
    bench::SetOpsPerIteration(state, kRows);
}

void Register(const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->ArgName("rows")->Arg(kRows)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // pixmaps need one
    TheFixture();
    Register("decoration_first_vs_second_pass/KeyedImageListModel_first_pass", FirstPass);
    Register("decoration_first_vs_second_pass/KeyedImageListModel_second_pass", SecondPass);
    Register("decoration_kept_vs_standard_model/KeyedImageListModel_second_pass", SecondPass);
    Register("decoration_kept_vs_standard_model/QStandardItemModel", StandardItemModel);
    return bench::RunWithSizeTables(argc, argv);
}
