// How loading scales with threads: on 1, 2, 4 and 8 threads,
//   - arithmetic that shares nothing, the efficiency the cores themselves give now (on a
//     machine that others share, the others' work takes some of them);
//   - 1,000 real files (the BMP and PNG test sets, then the Adwaita theme's PNG icons) added
//     to lists of each thread's own, beside QImage loading the same files on as many threads
//     (QImage is reentrant); both are held against each other pixel for pixel first;
//   - the same files' bytes, read before, loaded from memory into such lists: the loads
//     without the kernel's part;
//   - the same files only opened, read and closed, as LoadImageA reads them: the kernel's
//     part, whose efficiency bounds the loads' (its table of a process's open files is
//     locked for each open and each close, by all threads of the process);
//   - a set of 16, 24, 32 and 48 pixels filled from the theme for 400 names through a pool
//     of threads, each worker filling a set of its own with the names it takes: names the
//     theme has as PNG, then names it has only as SVG; and 100 SVG names with the drawn-icon
//     cache off, so that the SVG decoders draw every icon.
// Each figure is the median of five rounds on threads started before the first (a pool, as
// a program keeps one), the jobs taking turns within a round; the efficiency is the
// throughput on N threads over N times the throughput on one. The cores the process may run on are printed first:
// pin it with taskset to the cores to be measured. `--threads=N` times N threads alone and
// `--job=WORD` the jobs whose names hold WORD, so that a profiler sees one figure:
//
//     taskset -c 0-7 build/bench/imagelist/bench_threads
//     perf record -g -- build/bench/imagelist/bench_threads --threads=8 --job=files
#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/imagelist/cCRVNImageSet.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/icon_cache.h>
#include <corvane/platform/icons.h>
#include "platform/files/load_image.h"

#include <QImage>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 5;
// Where the computed job leaves its result, so that the compiler keeps the computation.
std::atomic<std::uint64_t> benchmarkSink{0};
// Each round passes the files this many times, so that a round lasts long enough on eight
// threads to be timed well beside the threads' start.
constexpr std::size_t kPasses = 4;
constexpr std::size_t kFiles = 1000;
constexpr std::size_t kNames = 400;
const char* const kTheme = "Adwaita";

std::vector<std::string> Sorted(const fs::path& folder, const std::set<std::string>& extensions) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && extensions.count(it->path().extension().string()))
            out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct Loaded {
    std::string path;
    int cx = 0;  // the list's image size: a strip's height, square
    int cy = 0;
};

// The files both loaders read, with the size each list takes them at.
std::vector<Loaded> Files() {
    std::vector<std::string> paths = Sorted(CRVN_SHARED_TESTDATA, {".bmp", ".png"});
    for (const std::string& p : Sorted("/usr/share/icons/Adwaita", {".png"})) {
        if (paths.size() >= kFiles * 2) break;
        paths.push_back(p);
    }
    std::vector<Loaded> files;
    for (const std::string& p : paths) {
        if (files.size() == kFiles) break;
        const HBITMAP h = HBITMAP(LoadImageA(0, p.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
        BitmapPixels px;
        if (!h || !ReadBitmap(h, px)) {
            if (h) DeleteObject(h);
            continue;  // a file of the bad set
        }
        DeleteObject(h);
        const QImage q = QImage(QString::fromStdString(p)).convertToFormat(QImage::Format_ARGB32);
        if (q.isNull() || q.width() != px.width || q.height() != px.height) continue;
        bool same = true;
        for (int y = 0; y < q.height() && same; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(q.constScanLine(y));
            for (int x = 0; x < q.width() && same; ++x) {
                const std::uint32_t ours = px.bgra[std::size_t(y) * std::size_t(px.width) + std::size_t(x)];
                const std::uint32_t theirs = row[x];
                // Alpha only where the bitmap keeps it; colour where the pixel is seen.
                const bool seen = px.bitsPerPixel < 32 || (theirs >> 24) != 0;
                same = (!seen || (ours & 0xFFFFFFu) == (theirs & 0xFFFFFFu)) &&
                       (px.bitsPerPixel < 32 || (ours >> 24) == (theirs >> 24));
            }
        }
        if (!same) continue;  // a file the two read differently is timed by neither
        files.push_back({p, px.width % px.height == 0 ? px.height : px.width, px.height});
    }
    return files;
}

// Threads started once and kept, as a program's thread pool keeps them, so that a round
// times the work and not the threads' start: Run hands each round to all of them, each
// taking the next item left, and returns the seconds until the last one was done.
class Pool {
public:
    explicit Pool(int threads) : start_(threads + 1), done_(threads + 1) {
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([this, t] {
                for (;;) {
                    start_.arrive_and_wait();
                    if (stop_) return;
                    for (std::size_t i; (i = next_.fetch_add(1)) < count_;) (*work_)(t, i);
                    done_.arrive_and_wait();
                }
            });
    }
    ~Pool() {
        stop_ = true;
        start_.arrive_and_wait();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    double Run(std::size_t count, const std::function<void(int, std::size_t)>& work) {
        next_ = 0;
        count_ = count;
        work_ = &work;
        const Clock::time_point start = Clock::now();
        start_.arrive_and_wait();
        done_.arrive_and_wait();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    // Written by Run before the start barrier, read by the threads after it.
    std::atomic<std::size_t> next_{0};
    std::size_t count_ = 0;
    const std::function<void(int, std::size_t)>* work_ = nullptr;
    bool stop_ = false;
    std::barrier<> start_;
    std::barrier<> done_;
    std::vector<std::jthread> threads_;  // last: joined before the barriers go
};

// The first `count` file names without their extensions.
std::vector<std::string> Stems(const std::vector<std::string>& paths, std::size_t count) {
    std::vector<std::string> stems;
    for (const std::string& p : paths) {
        if (stems.size() == count) break;
        stems.push_back(fs::path(p).stem().string());
    }
    return stems;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A round builds the per-thread state (`begin`), runs the pool and drops the state
// (`end`), which is not timed.
struct Job {
    const char* name;
    std::size_t count;
    std::function<void(int threads)> begin;
    std::function<void(int, std::size_t)> work;
    std::function<void()> end;
};

// Each worker fills a set of its own, of 16, 24, 32 and 48 pixels, with the names it takes;
// `drawn`: with the drawn-icon cache off, so that every SVG icon is drawn by the decoders.
Job FillSet(const char* name, const std::vector<std::string>& names, std::vector<cCRVNImageSet>& sets,
            bool drawn = false) {
    return {name, names.size(),
        [&sets, drawn](int threads) {
            if (drawn) SetDrawnIconCacheEnabled(false);
            sets.clear();
            sets.resize(std::size_t(threads));
            for (auto& s : sets) s.Create({16, 24, 32, 48});
        },
        [&](int t, std::size_t i) {
            sets[std::size_t(t)].AddFromIconTheme(names[i], host::Variant::Missing(), host::Variant::Missing(), kTheme);
        },
        [&sets, &names, name] {
            std::size_t added = 0;
            for (const cCRVNImageSet& s : sets) added += std::size_t(std::max<int>(s.ImageCount(), 0));
            sets.clear();
            SetDrawnIconCacheEnabled(true);
            if (added != names.size()) {  // a figure of failed adds would time nothing
                std::fprintf(stderr, "%s: %zu of %zu names added (is the SVG decoder beside the program?)\n", name,
                             added, names.size());
                std::exit(1);
            }
        }};
}

struct Options {
    std::vector<int> threads{1, 2, 4, 8};
    std::string job;  // the jobs whose names hold it; all when empty
};

// The jobs take turns within each round, so that on a machine whose load changes each
// thread count's figures of all jobs come from the same seconds.
void Report(const std::vector<Job>& all, const Options& options) {
    std::vector<const Job*> jobs;
    for (const Job& job : all)
        if (std::string_view(job.name).find(options.job) != std::string_view::npos) jobs.push_back(&job);
    std::map<const Job*, std::map<int, double>> rates;
    for (int threads : options.threads) {
        Pool pool(threads);
        std::map<const Job*, std::vector<double>> seconds;
        for (int r = 0; r < kRounds; ++r)
            for (const Job* job : jobs) {
                job->begin(threads);
                seconds[job].push_back(pool.Run(job->count, job->work));
                job->end();
            }
        for (const Job* job : jobs) rates[job][threads] = double(job->count) / Median(seconds[job]);
    }
    std::printf("%-34s %8s %12s %10s\n", "job", "threads", "items/s", "efficiency");
    for (const Job* job : jobs)
        for (const auto& [threads, rate] : rates[job]) {
            const auto one = rates[job].find(1);
            if (one != rates[job].end())
                std::printf("%-34s %8d %12.0f %10.2f\n", job->name, threads, rate, rate / (one->second * threads));
            else
                std::printf("%-34s %8d %12.0f\n", job->name, threads, rate);
        }
}

}  // namespace

// --threads=N and --job=WORD; false, with a line, for anything else.
bool ReadOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--threads=")) {
            const int n = std::atoi(argv[i] + std::strlen("--threads="));
            if (n < 1 || n > 256) {
                std::fprintf(stderr, "--threads takes 1 to 256\n");
                return false;
            }
            options.threads = {n};
        } else if (arg.starts_with("--job=")) {
            options.job = std::string(arg.substr(std::strlen("--job=")));
        } else {
            std::fprintf(stderr, "usage: %s [--threads=N] [--job=WORD]\n", argv[0]);
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    Options options;
    if (!ReadOptions(argc, argv, options)) return 2;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::printf("cores this process may run on: %d (of %u)\n", CPU_COUNT(&set), std::thread::hardware_concurrency());

    const std::vector<Loaded> files = Files();
    std::printf("files loaded by both and equal pixel for pixel: %zu\n", files.size());

    // Each thread's lists, one a size, made before a round's clock starts.
    std::vector<std::map<std::pair<int, int>, cCRVNImageList>> lists;
    std::vector<QImage> images(files.size());
    const Job loadOurs{"1,000 files into per-thread lists", files.size() * kPasses,
        [&](int threads) {
            lists.clear();
            lists.resize(std::size_t(threads));
            for (auto& mine : lists)
                for (const Loaded& f : files) {
                    cCRVNImageList& l = mine[{f.cx, f.cy}];
                    if (l.hIml()) continue;
                    l.IconSizeX(f.cx);
                    l.IconSizeY(f.cy);
                    l.ColourDepth(32);
                    l.Create();
                }
        },
        [&](int t, std::size_t i) {
            const Loaded& f = files[i % files.size()];
            lists[std::size_t(t)][{f.cx, f.cy}].AddFromFile(f.path, IMAGE_BITMAP);
        },
        [&] { lists.clear(); }};
    // Arithmetic that touches no memory, some 10 us an item as a load is: what the cores
    // give, which on a machine that others share may be less than they are.
    const Job compute{"work sharing nothing (the cores)", files.size() * kPasses, [](int) {},
        [](int, std::size_t i) {
            std::uint64_t x = i;
            for (int k = 0; k < 20000; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
            benchmarkSink.store(x, std::memory_order_relaxed);
        },
        [] {}};
    // The files' bytes, read before any round: the loads below take no file from the kernel.
    std::vector<std::vector<std::uint8_t>> contents;
    for (const Loaded& f : files) {
        std::FILE* in = std::fopen(f.path.c_str(), "rb");
        std::vector<std::uint8_t> bytes(fs::file_size(f.path));
        if (!in || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) bytes.clear();
        if (in) std::fclose(in);
        contents.push_back(std::move(bytes));
    }
    const Job loadMemory{"the same from memory into lists", files.size() * kPasses, loadOurs.begin,
        [&](int t, std::size_t i) {
            const Loaded& f = files[i % files.size()];
            const std::vector<std::uint8_t>& bytes = contents[i % files.size()];
            const HANDLE32 h = LoadImageFromMemory(bytes.data(), bytes.size(), IMAGE_BITMAP, 0, 0, 0);
            lists[std::size_t(t)][{f.cx, f.cy}].AddFromHandle(h, IMAGE_BITMAP);
            DeleteObject(h);
        },
        loadOurs.end};
    const Job readOnly{"the same files only read (kernel)", files.size() * kPasses,
        [](int) {},
        [&](int, std::size_t i) {
            thread_local std::vector<char> bytes;
            const int fd = ::open(files[i % files.size()].path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            struct stat st;
            if (fd < 0) return;
            if (::fstat(fd, &st) == 0) {
                bytes.resize(std::size_t(st.st_size));
                if (::read(fd, bytes.data(), bytes.size()) < 0) bytes.clear();
            }
            ::close(fd);
        },
        [] {}};
    const Job loadQt{"the same files into QImage (peer)", files.size() * kPasses,
        [&](int) { images.assign(files.size() * kPasses, {}); },
        [&](int, std::size_t i) { images[i] = QImage(QString::fromStdString(files[i % files.size()].path)); },
        [&] { images.clear(); }};

    // Names the theme holds as PNG at 16 pixels, so that the set is filled from decoded
    // files; and names it holds only as SVG, drawn by the SVG decoder (or read back from
    // the icons it drew before, which a round after the first finds).
    const std::string theme = std::string("/usr/share/icons/") + kTheme;
    const std::vector<std::string> names = Stems(Sorted(theme + "/16x16", {".png"}), kNames);
    const std::vector<std::string> svgNames = Stems(Sorted(theme + "/scalable", {".svg"}), kNames);
    std::vector<cCRVNImageSet> sets;
    const Job fillSet = FillSet("a set from the theme, 400 names", names, sets);
    const Job fillSvgSet = FillSet("a set from the theme's SVG icons", svgNames, sets);
    const std::vector<std::string> drawnNames(svgNames.begin(), svgNames.begin() + std::min<std::size_t>(svgNames.size(), 100));
    const Job drawSvgSet = FillSet("100 SVG icons drawn (no cache)", drawnNames, sets, true);
    std::printf("theme names: %zu, SVG only: %zu\n\n", names.size(), svgNames.size());
    Report({compute, loadOurs, loadMemory, readOnly, loadQt, fillSet, fillSvgSet, drawSvgSet}, options);
}
