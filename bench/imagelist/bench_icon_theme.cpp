// The desktop's icon theme, beside GTK 3's GtkIconTheme doing the same jobs on the installed
// Adwaita theme:
//   - 1,000 names looked up at 24 pixels, first (the theme's folders not yet read: ours
//     reads them anew, GTK's is a new GtkIconTheme) and later (both warm);
//   - a warm lookup in a made theme that inherits 100,000 names that are no theme before
//     the one that holds the icon;
//   - a made theme of 100,000 subfolders, each holding one icon: its first lookup, the
//     first recheck after the interval (which watches the folders) and the later ones,
//     nothing changed, its folders watched (as by default) and compared by time (the
//     watch limit at 0, as before the folders were watched, and as where they cannot be
//     watched), with what the watches cost: descriptors, this process's heap, and the
//     kernel's slab memory (from /proc/meminfo, so other programs' work shows in it too);
//     and a recheck after an icon was added to one folder or taken out;
//   - a set of 16, 24, 32 and 48 pixels filled from the theme for 100 names, beside GTK
//     loading each name at each size (gtk_icon_theme_load_icon, the size forced): the
//     first 100 names for which both choose the same file at every size, so that both
//     decode the same files (GTK takes its own .symbolic.png files for symbolic names),
//     and beside the same fill with SVG drawn in-process (the library's form before the
//     decoder process), which must draw the same 400 icons word for word.
// Before timing, both lookups must find a file for every name, and the pixels of both sets
// of 400 icons are compared: the mean channel difference per icon must stay under
// kMeanTolerance levels for 90 % of them (GTK draws through gdk-pixbuf, whose scaling and
// SVG loader round differently); the counts are printed.
#include <corvane/imagelist/cCRVNImageSet.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include "platform/files/icon_theme.h"
#include "bench/imagelist/list_icon_words.h"
#include "platform/imagefiles/svg_in_process.h"
#include "platform/svgdecoder/in_process.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr const char* kTheme = "Adwaita";
constexpr int kLookupSize = 24;
constexpr double kMeanTolerance = 6.0;
const std::vector<std::int32_t> kSetSizes = {16, 24, 32, 48};

// Every icon name of a theme, in name order.
std::vector<std::string> NamesOf(const std::string& theme) {
        std::set<std::string> found;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator("/usr/share/icons/" + theme, ec)) {
            const std::string stem = e.path().stem();
            const std::string ext = e.path().extension();
            if ((ext == ".png" || ext == ".svg") && stem.find('.') == std::string::npos &&
                e.path().string().find("/cursors") == std::string::npos)
                found.insert(stem);
        }
        return std::vector<std::string>(found.begin(), found.end());
}

// The first 1,000 of Adwaita's (repeated if it has fewer).
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out = NamesOf(kTheme);
        for (std::size_t i = 0; !out.empty() && out.size() < 1000; ++i) out.push_back(out[i]);
        out.resize(std::min<std::size_t>(out.size(), 1000));
        return out;
    }();
    return names;
}

GtkIconTheme* NewGtkTheme(const std::string& name = kTheme) {
    GtkIconTheme* theme = gtk_icon_theme_new();
    const gchar* path[] = {"/usr/share/icons", "/usr/share/pixmaps"};
    gtk_icon_theme_set_search_path(theme, path, 2);
    gtk_icon_theme_set_custom_theme(theme, name.c_str());
    return theme;
}

std::size_t LookUpAllOurs() {
    std::size_t found = 0;
    for (const std::string& name : Names()) found += FindThemeIcon({name, kLookupSize, 1, kTheme, false}).has_value();
    return found;
}

std::size_t LookUpAllGtk(GtkIconTheme* theme) {
    std::size_t found = 0;
    for (const std::string& name : Names()) {
        GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(theme, name.c_str(), kLookupSize, 1, GtkIconLookupFlags(0));
        if (info) {
            ++found;
            g_object_unref(info);
        }
    }
    return found;
}

// Our cache is keyed by the base folders: another spelling of the same folder reads every
// theme anew, as a first lookup in a new process would.
void ForgetOurThemes() {
    static bool flip = false;
    flip = !flip;
    setenv("XDG_DATA_DIRS", flip ? "/usr/share/" : "/usr/share", 1);
}

void BM_Lookup_Ours_First(benchmark::State& state) {
    for (auto _ : state) {
        ForgetOurThemes();
        benchmark::DoNotOptimize(LookUpAllOurs());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(Names().size()));
}

void BM_Lookup_Gtk_First(benchmark::State& state) {
    for (auto _ : state) {
        GtkIconTheme* theme = NewGtkTheme();
        benchmark::DoNotOptimize(LookUpAllGtk(theme));
        g_object_unref(theme);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(Names().size()));
}

void BM_Lookup_Ours_Later(benchmark::State& state) {
    LookUpAllOurs();
    for (auto _ : state) benchmark::DoNotOptimize(LookUpAllOurs());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(Names().size()));
}

void BM_Lookup_Gtk_Later(benchmark::State& state) {
    GtkIconTheme* theme = NewGtkTheme();
    LookUpAllGtk(theme);
    for (auto _ : state) benchmark::DoNotOptimize(LookUpAllGtk(theme));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(Names().size()));
    g_object_unref(theme);
}

struct Named {
    std::string theme, name;
};

// The first 100 names of Adwaita, then of breeze (whose icons are SVG), for which both
// choose the same file at every size of the set.
const std::vector<Named>& SetNames() {
    static const std::vector<Named> names = [] {
        std::vector<Named> out;
        for (const char* themeName : {kTheme, "breeze"}) {
            GtkIconTheme* theme = NewGtkTheme(themeName);
            for (const std::string& name : NamesOf(themeName)) {
                bool same = out.size() < 100;
                for (int side : kSetSizes) {
                    if (!same) break;
                    const auto file = FindThemeIcon({name, side, 1, themeName, false});
                    GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, name.c_str(), side, GtkIconLookupFlags(0));
                    same = file && info && file->path == gtk_icon_info_get_filename(info);
                    if (info) g_object_unref(info);
                }
                if (same) out.push_back({themeName, name});
            }
            g_object_unref(theme);
        }
        return out;
    }();
    return names;
}

void FillOurs(cCRVNImageSet& set) {
    set.Create(kSetSizes, 32);
    for (const Named& n : SetNames())
        set.AddFromIconTheme(n.name, n.theme + "/" + n.name, platform::host::Variant::Missing(), n.theme);
}

// One GtkIconTheme a theme, as a program keeps it.
std::vector<GdkPixbuf*> FillGtk(GtkIconTheme* const (&themes)[2]) {
    std::vector<GdkPixbuf*> icons;
    for (const Named& n : SetNames())
        for (int size : kSetSizes)
            icons.push_back(gtk_icon_theme_load_icon(themes[n.theme == kTheme ? 0 : 1], n.name.c_str(), size,
                                                     GTK_ICON_LOOKUP_FORCE_SIZE, nullptr));
    return icons;
}

void FreeAll(std::vector<GdkPixbuf*>& icons) {
    for (GdkPixbuf* p : icons)
        if (p) g_object_unref(p);
    icons.clear();
}

void BM_SetFill_Ours(benchmark::State& state) {
    for (auto _ : state) {
        cCRVNImageSet set;
        FillOurs(set);
        benchmark::DoNotOptimize(set.ImageCount());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(SetNames().size()));
}

// The same fill with SVG drawn by the renderer in this process, as the library drew it
// before the decoder process: the baseline of the decoder's cost.
void BM_SetFill_InProcess(benchmark::State& state) {
    SetInProcessSvgRenderer(&platform::svgrender::InProcess());
    BM_SetFill_Ours(state);
    SetInProcessSvgRenderer(nullptr);
}

void BM_SetFill_Gtk(benchmark::State& state) {
    GtkIconTheme* const themes[2] = {NewGtkTheme(kTheme), NewGtkTheme("breeze")};
    for (auto _ : state) {
        std::vector<GdkPixbuf*> icons = FillGtk(themes);
        benchmark::DoNotOptimize(icons.data());
        FreeAll(icons);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(SetNames().size()));
    for (GtkIconTheme* t : themes) g_object_unref(t);
}

BENCHMARK(BM_Lookup_Ours_First)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lookup_Gtk_First)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lookup_Ours_Later)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lookup_Gtk_Later)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetFill_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFill_InProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFill_Gtk)->Unit(benchmark::kMillisecond);

// A made theme no one would ship, in a temporary folder: 100,000 names in Inherits that are
// no theme, before the one that holds the icon.
struct ManyInherits {
    std::filesystem::path share;
    ManyInherits() {
        share = std::filesystem::temp_directory_path() / ("bench-icon-theme-" + std::to_string(::getpid()));
        const std::filesystem::path icons = share / "icons";
        std::filesystem::create_directories(icons / "many");
        std::filesystem::create_directories(icons / "real" / "16");
        std::string inherits;
        for (int i = 0; i < 100000; ++i) inherits.append("none").append(std::to_string(i)).append(",");
        WriteText(icons / "many" / "index.theme", "[Icon Theme]\nInherits=" + inherits + "real\nDirectories=\n");
        WriteText(icons / "real" / "index.theme", "[Icon Theme]\nDirectories=16\n[16]\nSize=16\n");
        WriteText(icons / "real" / "16" / "made-icon.png", "");
    }
    ~ManyInherits() {
        std::error_code ec;
        std::filesystem::remove_all(share, ec);
    }
    static void WriteText(const std::filesystem::path& path, const std::string& text) {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    std::string Want() const { return (share / "icons" / "real" / "16" / "made-icon.png").string(); }
};

const ManyInherits& Made() {
    static const ManyInherits made;
    return made;
}

// Warm lookups in that theme, the first (which reads it) before the timing; both must find
// the icon the one real theme holds.
void BM_ManyInherits_Ours(benchmark::State& state) {
    setenv("XDG_DATA_DIRS", Made().share.c_str(), 1);
    const auto first = FindThemeIcon({"made-icon", 16, 1, "many", false});
    if (!first || first->path != Made().Want()) state.SkipWithError("ours did not find the made icon");
    for (auto _ : state) benchmark::DoNotOptimize(FindThemeIcon({"made-icon", 16, 1, "many", false}));
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
}

void BM_ManyInherits_Gtk(benchmark::State& state) {
    GtkIconTheme* theme = gtk_icon_theme_new();
    const std::string icons = (Made().share / "icons").string();
    const gchar* path[] = {icons.c_str()};
    gtk_icon_theme_set_search_path(theme, path, 1);
    gtk_icon_theme_set_custom_theme(theme, "many");
    const auto lookUp = [&] {
        GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, "made-icon", 16, GtkIconLookupFlags(0));
        const std::string found = info ? gtk_icon_info_get_filename(info) : "";
        if (info) g_object_unref(info);
        return found;
    };
    if (lookUp() != Made().Want()) state.SkipWithError("GTK did not find the made icon");
    for (auto _ : state) benchmark::DoNotOptimize(lookUp());
    g_object_unref(theme);
}

BENCHMARK(BM_ManyInherits_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManyInherits_Gtk)->Unit(benchmark::kMicrosecond);

// A made theme of 100,000 subfolders of sizes 1 to 48, each with one icon; one more folder
// holds the icon looked up.
struct ManyFolders {
    static constexpr int kFolders = 100000;
    std::filesystem::path share;
    ManyFolders() {
        share = std::filesystem::temp_directory_path() / ("bench-theme-folders-" + std::to_string(::getpid()));
        const std::filesystem::path theme = share / "icons" / "folders";
        std::filesystem::create_directories(theme);
        std::string dirs, groups;
        for (int i = 0; i < kFolders; ++i) {
            // Appended, not added: GCC 12 warns falsely of "d" + std::to_string(i).
            const std::string name = std::string("d").append(std::to_string(i));
            dirs.append(name).append(i + 1 < kFolders ? "," : "\n");
            groups.append("[").append(name).append("]\nSize=").append(std::to_string(i % 48 + 1)).append("\n");
            const std::string folder = (theme / name).string();
            // Plain calls: 200,000 entries through the filesystem layer take much longer.
            if (::mkdir(folder.c_str(), 0755) == 0)
                ManyInherits::WriteText(std::string(folder).append("/i").append(std::to_string(i)).append(".png"), "");
        }
        ManyInherits::WriteText(theme / "index.theme", "[Icon Theme]\nDirectories=" + dirs + groups);
    }
    ~ManyFolders() {
        std::error_code ec;
        std::filesystem::remove_all(share, ec);
    }
    std::string Want() const { return (share / "icons" / "folders" / "d16" / "i16.png").string(); }
};

const ManyFolders& Folders() {
    static const ManyFolders made;
    return made;
}

bool FindInFolders() {
    const auto found = FindThemeIcon({"i16", 17, 1, "folders", false});
    return found && found->path == Folders().Want();
}

// The kernel's slab memory in kB, from /proc/meminfo.
std::int64_t SlabKb() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::int64_t v = 0;
    while (in >> key >> v) {
        if (key == "Slab:") return v;
        in.ignore(256, '\n');
    }
    return 0;
}

std::int64_t HeapBytes() { return std::int64_t(mallinfo2().uordblks); }

std::int64_t OpenDescriptors() {
    std::int64_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The theme read anew with at most `watches` watches: other base folders drop the cache
// and its watches first.
void ReadFolders(std::size_t watches) {
    setenv("XDG_DATA_DIRS", "/nonexistent", 1);
    SetIconThemeWatchLimit(watches);
    benchmark::DoNotOptimize(FindThemeIcon({"i16", 17, 1, "folders", false}));
    setenv("XDG_DATA_DIRS", Folders().share.c_str(), 1);
}

std::size_t WatchLimit(const benchmark::State& state) {
    return state.range(0) ? std::numeric_limits<std::size_t>::max() : 0;
}

// Arg 1: the folders watched; 0: compared by time. Each round reads the theme anew.
void BM_ManyFolders_First(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ReadFolders(WatchLimit(state));
        state.ResumeTiming();
        if (!FindInFolders()) state.SkipWithError("the made icon was not found");
    }
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
}

// The first recheck after the theme was read, nothing changed: where the folders are
// watched, the one that watches them (after comparing their times), with what that costs.
void BM_ManyFolders_FirstRecheck(benchmark::State& state) {
    std::int64_t slab = 0, heap = 0, descriptors = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ReadFolders(WatchLimit(state));
        if (!FindInFolders()) state.SkipWithError("the made icon was not found");
        SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
        const std::int64_t slabBefore = SlabKb(), heapBefore = HeapBytes(), descriptorsBefore = OpenDescriptors();
        state.ResumeTiming();
        if (!FindInFolders()) state.SkipWithError("the made icon was not found");
        state.PauseTiming();
        slab += SlabKb() - slabBefore;
        heap += HeapBytes() - heapBefore;
        descriptors += OpenDescriptors() - descriptorsBefore;
        SetIconThemeRecheckInterval(std::chrono::seconds(5));
        state.ResumeTiming();
    }
    const double rounds = double(state.iterations());
    state.counters["watches"] = double(IconThemeRechecks().watches);
    state.counters["slab_MB"] = double(slab) / rounds / 1024;
    state.counters["heap_MB"] = double(heap) / rounds / (1 << 20);
    state.counters["new_fds"] = double(descriptors) / rounds;
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
}

// The rechecks after that one, nothing changed: the lookup that takes one.
void BM_ManyFolders_Recheck(benchmark::State& state) {
    ReadFolders(WatchLimit(state));
    if (!FindInFolders()) state.SkipWithError("the made icon was not found");
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    if (!FindInFolders()) state.SkipWithError("the made icon was not found");
    const IconThemeRecheckCounts before = IconThemeRechecks();
    for (auto _ : state) benchmark::DoNotOptimize(FindInFolders());
    const IconThemeRecheckCounts after = IconThemeRechecks();
    state.counters["compared"] = double(after.compared - before.compared) / double(state.iterations());
    state.counters["listed"] = double(after.listed - before.listed) / double(state.iterations());
    SetIconThemeRecheckInterval(std::chrono::seconds(5));
    SetIconThemeWatchLimit(std::numeric_limits<std::size_t>::max());
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
}

// A recheck after one icon was added to one folder, or taken out again: the lookup that
// takes it and finds the icon, or no longer does.
void BM_ManyFolders_RecheckOneChange(benchmark::State& state) {
    ReadFolders(WatchLimit(state));
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    if (!FindInFolders() || !FindInFolders()) state.SkipWithError("the made icon was not found");  // read, watched
    const std::string added = (Folders().share / "icons" / "folders" / "d7" / "added.png").string();
    bool there = false;
    auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (auto _ : state) {
        state.PauseTiming();
        if (there) std::filesystem::remove(added);
        else ManyInherits::WriteText(added, "");
        there = !there;
        // A time of its own, for the comparison where the folder is not watched.
        std::filesystem::last_write_time(std::filesystem::path(added).parent_path(), stamp += std::chrono::seconds(1));
        state.ResumeTiming();
        if (FindThemeIcon({"added", 8, 1, "folders", false}).has_value() != there)
            state.SkipWithError("the change was not seen");
    }
    if (there) std::filesystem::remove(added);
    SetIconThemeRecheckInterval(std::chrono::seconds(5));
    SetIconThemeWatchLimit(std::numeric_limits<std::size_t>::max());
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
}

BENCHMARK(BM_ManyFolders_First)->ArgName("watched")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFolders_FirstRecheck)->ArgName("watched")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFolders_Recheck)->ArgName("watched")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManyFolders_RecheckOneChange)->ArgName("watched")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

std::vector<std::uint32_t> Words(const cCRVNImageList& list, int position) {
    return ListIconWords(list, position + 1);
}

double MeanDifference(const std::vector<std::uint32_t>& ours, GdkPixbuf* gtk, int side) {
    if (!gtk || ours.size() != std::size_t(side) * side || gdk_pixbuf_get_width(gtk) != side ||
        gdk_pixbuf_get_n_channels(gtk) != 4)
        return 255;
    const guchar* base = gdk_pixbuf_read_pixels(gtk);
    const int stride = gdk_pixbuf_get_rowstride(gtk);
    double sum = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const guchar* p = base + y * stride + x * 4;  // R, G, B, A
            const std::uint32_t w = ours[std::size_t(y) * side + x];
            if (!(w >> 24) && !p[3]) continue;
            sum += std::abs(int(w >> 16 & 0xFF) - p[0]) + std::abs(int(w >> 8 & 0xFF) - p[1]) +
                   std::abs(int(w & 0xFF) - p[2]) + std::abs(int(w >> 24) - p[3]);
        }
    return sum / (4.0 * side * side);
}

bool Check() {
    GtkIconTheme* theme = NewGtkTheme();
    const std::size_t ours = LookUpAllOurs(), gtk = LookUpAllGtk(theme);
    std::printf("lookup: %zu names, found by ours %zu, by GTK %zu\n", Names().size(), ours, gtk);
    cCRVNImageSet set;
    FillOurs(set);
    GtkIconTheme* const themes[2] = {NewGtkTheme(kTheme), NewGtkTheme("breeze")};
    std::vector<GdkPixbuf*> icons = FillGtk(themes);
    for (GtkIconTheme* t : themes) g_object_unref(t);
    std::size_t alike = 0, svg = 0;
    for (std::size_t i = 0; i < SetNames().size(); ++i)
        for (std::size_t s = 0; s < kSetSizes.size(); ++s) {
            const int side = kSetSizes[s];
            const Named& n = SetNames()[i];
            svg += FindThemeIcon({n.name, side, 1, n.theme, false})->format == ThemeIconFormat::Svg;
            alike += MeanDifference(Words(*set.List(side), int(i)), icons[i * kSetSizes.size() + s], side) < kMeanTolerance;
        }
    std::printf("set fill: %d names, %zu of %zu icons drawn from SVG, %zu alike within %.0f levels\n",
                set.ImageCount(), svg, icons.size(), alike, kMeanTolerance);
    // The decoder process draws word for word what the renderer draws in-process.
    cCRVNImageSet local;
    SetInProcessSvgRenderer(&platform::svgrender::InProcess());
    FillOurs(local);
    SetInProcessSvgRenderer(nullptr);
    std::size_t same = 0;
    for (std::size_t i = 0; i < SetNames().size(); ++i)
        for (int side : kSetSizes) same += Words(*set.List(side), int(i)) == Words(*local.List(side), int(i));
    std::printf("set fill in-process: %zu of %zu icons word for word the decoder's\n", same, icons.size());
    const std::size_t count = icons.size();
    FreeAll(icons);
    g_object_unref(theme);
    return ours == Names().size() && gtk == Names().size() && set.ImageCount() == 100 &&
           alike * 10 >= count * 9 && same == count;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("HOME", "/nonexistent", 1);
    setenv("XDG_DATA_HOME", "/nonexistent", 1);
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    setenv("CORVANE_ICON_CACHE", "off", 1);  // every fill draws: bench_theme_startup times the cache
    benchmark::Initialize(&argc, argv);
    if (Names().empty() || !Check()) {
        std::fprintf(stderr, "bench_icon_theme: the Adwaita theme is missing, or ours and GTK's disagree\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
