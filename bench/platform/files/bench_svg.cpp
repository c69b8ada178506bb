// SVG drawn into straight-alpha 32-bit pixels: 200 of the installed Adwaita theme's SVG
// icons at 16, 24 and 48 pixels, through the platform's decoder process (librsvg) beside
// the same calls drawn by the renderer in this process (the library's form before the
// decoder process, word for word the same pixels) and Qt's QSvgRenderer on the same bytes
// in memory. --first times the first SVG of a process, which starts the decoder. Both parse each document and draw it at the
// size, as LoadImageA does; then both parse each document once and draw it at all three
// sizes, as an image set fills its sizes (DrawSvgSizes). Qt draws into its fastest format
// (premultiplied ARGB32) and converts to straight alpha, which is what the decoder gives. The two renderers differ in their edges, so the
// pixels are compared within a tolerance first: per file, the mean difference of a channel
// (alpha included) must stay under kMeanTolerance levels; the files that pass and the worst
// mean are printed. Files Qt cannot draw alike are left out of both sides.
#include "platform/imagefiles/svg_decode.h"
#include "platform/imagefiles/svg_in_process.h"
#include "platform/svgdecoder/in_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// The same calls drawn by the renderer in this process, as the library drew them before
// the decoder process: the baseline of the decoder's cost.
struct InProcess {
    InProcess() { SetInProcessSvgRenderer(&svgrender::InProcess()); }
    ~InProcess() { SetInProcessSvgRenderer(nullptr); }
};

// The decoder's pixels are the in-process renderer's, word for word, before either is timed.
bool SameAsInProcess() {
    std::size_t pictures = 0;
    for (const auto& bytes : Documents())
        for (int side : {16, 24, 48}) {
            const Result<DecodedImage> ours = DecodeSvg(bytes, side, side);
            Result<DecodedImage> local = Invalid("");
            {
                InProcess baseline;
                local = DecodeSvg(bytes, side, side);
            }
            if (!ours || !local || ours->bgra != local->bgra) return false;
            ++pictures;
        }
    std::printf("decoder process: %zu pictures word for word the in-process renderer's\n", pictures);
    return true;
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
    const int sides[] = {16, 24, 48};
    for (auto _ : state)
        for (const auto& bytes : docs) {
            Result<std::vector<DecodedImage>> imgs = DrawSvgSizes(bytes, sides);
            benchmark::DoNotOptimize(imgs);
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

void BM_Svg_InProcess(benchmark::State& state) {
    InProcess baseline;
    BM_Svg_Ours(state);
}

void BM_SvgThreeSizes_InProcess(benchmark::State& state) {
    InProcess baseline;
    BM_SvgThreeSizes_Ours(state);
}

// Several threads at once: each takes a decoder of the pool, while in-process each thread
// draws on its own core.
void BM_SvgThreads_Ours(benchmark::State& state) {
    const auto& docs = Documents();
    for (auto _ : state)
        for (std::size_t i = std::size_t(state.thread_index()); i < docs.size(); i += std::size_t(state.threads())) {
            Result<DecodedImage> img = DecodeSvg(docs[i], 24, 24);
            benchmark::DoNotOptimize(img);
        }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(docs.size() / std::size_t(state.threads())));
}

void BM_SvgThreads_InProcess(benchmark::State& state) {
    if (state.thread_index() == 0) SetInProcessSvgRenderer(&svgrender::InProcess());
    BM_SvgThreads_Ours(state);
    if (state.thread_index() == 0) SetInProcessSvgRenderer(nullptr);
}

BENCHMARK(BM_SvgThreads_Ours)->Threads(1)->Threads(2)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvgThreads_InProcess)->Threads(1)->Threads(2)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Svg_Ours)->Arg(16)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Svg_InProcess)->Arg(16)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvgThreeSizes_InProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Svg_QSvgRenderer)->Arg(16)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvgThreeSizes_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvgThreeSizes_QSvgRenderer)->Unit(benchmark::kMillisecond);

// --first: the first SVG of a process, which starts the decoder, each in a process of its
// own (--first-child), beside the first SVG drawn in-process (librsvg, glib and fontconfig
// setting themselves up).
constexpr const char* kFirstDocument = "/usr/share/icons/Adwaita/scalable/actions/edit-copy-symbolic.svg";

int FirstChild(bool inProcess) {
    const std::vector<std::uint8_t> bytes = ReadAll(kFirstDocument);
    if (inProcess) SetInProcessSvgRenderer(&svgrender::InProcess());
    const auto start = std::chrono::steady_clock::now();
    const Result<DecodedImage> img = DecodeSvg(bytes, 24, 24);
    const auto took = std::chrono::steady_clock::now() - start;
    if (!img) return 1;
    std::printf("%lld\n", (long long)std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    return 0;
}

std::vector<double> FirstTimes(const char* self, const char* form, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        int pipefd[2];
        if (pipe(pipefd) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipefd[0]);
        const std::string arg = std::string("--first-child=") + form;
        char* const argv[] = {const_cast<char*>(self), const_cast<char*>(arg.c_str()), nullptr};
        pid_t pid;
        const bool started = posix_spawn(&pid, self, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(pipefd[1]);
        char buf[64] = {};
        const ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
        close(pipefd[0]);
        int status = 0;
        if (started) waitpid(pid, &status, 0);
        if (n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ms.push_back(std::atof(buf) / 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

int First(const char* self, int rounds) {
    std::printf("first SVG of a process (%s at 24), %d processes each, ms: best / median / worst\n",
                kFirstDocument, rounds);
    double median[2] = {};
    const char* forms[2] = {"decoder", "inprocess"};
    for (int f = 0; f < 2; ++f) {
        const std::vector<double> ms = FirstTimes(self, forms[f], rounds);
        if (ms.empty()) return 1;
        median[f] = ms[ms.size() / 2];
        std::printf("  %-10s %7.2f %7.2f %7.2f\n", forms[f], ms.front(), median[f], ms.back());
    }
    std::printf("  decoder / in-process (medians): %.2fx, the decoder's start %+.2f ms\n", median[0] / median[1],
                median[0] - median[1]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--first-child=", 0) == 0) return FirstChild(arg.substr(14) == "inprocess");
        if (arg == "--first" || arg.rfind("--first=", 0) == 0)
            return First(argv[0], arg.size() > 8 ? std::atoi(arg.c_str() + 8) : 21);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts, for documents with text
    benchmark::Initialize(&argc, argv);
    if (Documents().empty()) {
        std::fprintf(stderr, "bench_svg: no SVG files of the Adwaita theme found\n");
        return 1;
    }
    if (!SameAsInProcess()) {
        std::fprintf(stderr, "bench_svg: the decoder's pixels differ from the in-process renderer's\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
