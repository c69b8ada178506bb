// SVG drawn into straight-alpha 32-bit pixels: 200 of the installed Adwaita theme's SVG
// icons at 16, 24 and 48 pixels, through the platform's decoder (librsvg) beside Qt's
// QSvgRenderer on the same bytes in memory. Both parse each document and draw it at the
// size, as LoadImageA does; then both parse each document once and draw it at all three
// sizes, as an image set fills its sizes (SvgDocument). Qt draws into its fastest format
// (premultiplied ARGB32) and converts to straight alpha, which is what the decoder gives. The two renderers differ in their edges, so the
// pixels are compared within a tolerance first: per file, the mean difference of a channel
// (alpha included) must stay under kMeanTolerance levels; the files that pass and the worst
// mean are printed. Files Qt cannot draw alike are left out of both sides.
#include "platform/imagefiles/svg_decode.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr std::size_t kFiles = 200;
constexpr double kMeanTolerance = 4.0;  // levels of 255, per channel, averaged over the icon

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

QImage DrawWithQt(QSvgRenderer& renderer, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage DrawWithQt(const std::vector<std::uint8_t>& bytes, int side) {
    QSvgRenderer renderer(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return DrawWithQt(renderer, side);
}

double MeanDifference(const DecodedImage& ours, const QImage& qt) {
    double sum = 0;
    for (int y = 0; y < ours.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(qt.constScanLine(y));
        for (int x = 0; x < ours.width; ++x) {
            const std::uint32_t a = ours.bgra[std::size_t(y) * ours.width + x], b = row[x];
            // Colour under alpha 0 is no part of the picture.
            const bool clear = !(a >> 24) && !(b >> 24);
            for (int shift = 0; shift < 32 && !clear; shift += 8)
                sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        }
    }
    return sum / (4.0 * ours.width * ours.height);
}

// The documents both draw alike at every size benched.
const std::vector<std::vector<std::uint8_t>>& Documents() {
    static const std::vector<std::vector<std::uint8_t>> docs = [] {
        std::vector<std::string> paths;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator("/usr/share/icons/Adwaita/scalable", ec))
            if (e.path().extension() == ".svg" && !e.is_symlink()) paths.push_back(e.path());
        std::sort(paths.begin(), paths.end());
        std::vector<std::vector<std::uint8_t>> kept;
        double worst = 0;
        std::size_t tried = 0;
        for (const std::string& path : paths) {
            if (kept.size() == kFiles) break;
            ++tried;
            std::vector<std::uint8_t> bytes = ReadAll(path);
            bool alike = true;
            double mean = 0;
            for (int side : {16, 24, 48}) {
                const Result<DecodedImage> ours = DecodeSvg(bytes, side, side);
                alike = alike && ours && (mean = std::max(mean, MeanDifference(*ours, DrawWithQt(bytes, side)))) < kMeanTolerance;
            }
            if (!alike) continue;
            worst = std::max(worst, mean);
            kept.push_back(std::move(bytes));
        }
        std::printf("SVG files: %zu of the first %zu drawn alike (worst mean channel difference %.2f levels)\n",
                    kept.size(), tried, worst);
        return kept;
    }();
    return docs;
}

void BM_Svg_Ours(benchmark::State& state) {
    const int side = int(state.range(0));
    const auto& docs = Documents();
    for (auto _ : state)
        for (const auto& doc : docs) {
            Result<DecodedImage> img = DecodeSvg(doc, side, side);
            benchmark::DoNotOptimize(img);
        }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(docs.size()));
}

void BM_Svg_QSvgRenderer(benchmark::State& state) {
    const int side = int(state.range(0));
    const auto& docs = Documents();
    for (auto _ : state)
        for (const auto& doc : docs) {
            QImage img = DrawWithQt(doc, side);
            benchmark::DoNotOptimize(img);
        }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(docs.size()));
}

void BM_SvgThreeSizes_Ours(benchmark::State& state) {
    const auto& docs = Documents();
    for (auto _ : state)
        for (const auto& bytes : docs) {
            Result<SvgDocument> doc = SvgDocument::Parse(bytes);
            for (int side : {16, 24, 48}) {
                Result<DecodedImage> img = doc->Draw(side, side);
                benchmark::DoNotOptimize(img);
            }
        }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(docs.size()));
}

void BM_SvgThreeSizes_QSvgRenderer(benchmark::State& state) {
    const auto& docs = Documents();
    for (auto _ : state)
        for (const auto& bytes : docs) {
            QSvgRenderer renderer(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
            for (int side : {16, 24, 48}) {
                QImage img = DrawWithQt(renderer, side);
                benchmark::DoNotOptimize(img);
            }
        }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(docs.size()));
}

BENCHMARK(BM_Svg_Ours)->Arg(16)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Svg_QSvgRenderer)->Arg(16)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvgThreeSizes_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvgThreeSizes_QSvgRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts, for documents with text
    benchmark::Initialize(&argc, argv);
    if (Documents().empty()) {
        std::fprintf(stderr, "bench_svg: no SVG files of the Adwaita theme found\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
