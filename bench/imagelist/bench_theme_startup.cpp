// Start-up with theme icons, each figure from fresh processes (this program run again as a
// child per measure), medians of 9 rounds, the children of a round in a new random order:
//   - the first lookup of one icon at 24 pixels in a theme (Papirus, Adwaita, breeze,
//     hicolor): ours (FindThemeIcon) beside GTK 3's (a new GtkIconTheme,
//     gtk_icon_theme_lookup_icon); both must choose the same file;
//   - a set of 16, 24, 32 and 48 pixels for 100 theme names (25 full-colour and 25 symbolic
//     of Adwaita, the same of Papirus): ours on its first start (an empty drawn-icon cache)
//     and its second (the cache the first left), beside GTK 3 loading each name at each
//     size (gtk_icon_theme_load_icon, the size forced) and Qt (QIcon::fromTheme(name)
//     .pixmap(size)), which keep nothing across runs.
// Each child times its own work from before the first call to after the last (a program's
// loading and Qt's application object are outside it) and prints it; the whole process's
// time, as the parent sees it from fork to exit, is printed beside. Before timing, the
// pixels are checked: ours of the second start must equal those of the first exactly, and
// GTK's and Qt's must be alike ours (the mean channel difference under kMeanTolerance
// levels, alpha alone for symbolic icons, which each toolkit colours its own way) for 90 %
// of the icons. Run through bench/theme-startup.sh, which installs Papirus.
#include <corvane/imagelist/cCRVNImageSet.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/icon_cache.h>
#include <corvane/platform/icons.h>
#include "platform/files/icon_theme.h"
#include "bench/imagelist/list_icon_words.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <gtk/gtk.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// An odd count makes Median return a true middle value: of 9 sorted times it takes index 4, the
// fifth. The heading of the set table spells out the 9 itself, so the two change together.
constexpr int kRounds = 9;
constexpr double kMeanTolerance = 8.0;
// The order is part of the dump layout: each child writes a name's icons in this order, so record
// i belongs to name i / 4 at size i % 4. Record 6, for example, is the second name at 32 pixels.
const std::vector<std::int32_t> kSetSizes = {16, 24, 32, 48};
const char* const kLookupThemes[] = {"Papirus", "Adwaita", "breeze", "hicolor"};
const char* const kSetThemes[] = {"Adwaita", "Papirus"};
// The limit holds for each theme and each kind, so two themes with full-colour and symbolic names
// give at most 2 * 2 * 25 = 100 names, or 400 icons over the four sizes.
constexpr std::size_t kPerKind = 25;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Makes a separate theme object with a fixed search path instead of using the shared default one,
// so it starts with nothing loaded and GTK searches only these two folders. The caller owns the
// reference and must release it with g_object_unref.
GtkIconTheme* NewGtkTheme(const std::string& name) {
    GtkIconTheme* theme = gtk_icon_theme_new();
    const gchar* path[] = {"/usr/share/icons", "/usr/share/pixmaps"};
    gtk_icon_theme_set_search_path(theme, path, 2);
    gtk_icon_theme_set_custom_theme(theme, name.c_str());
    return theme;
}

// Returns "-" both when GTK finds no icon and when the one it finds has no file of its own. The
// filename belongs to info, so it is copied into path before info is released.
std::string GtkChoice(GtkIconTheme* theme, const std::string& name, int size) {
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, name.c_str(), size, GtkIconLookupFlags(0));
    if (!info) return "-";
    std::string path = gtk_icon_info_get_filename(info) ? gtk_icon_info_get_filename(info) : "-";
    g_object_unref(info);
    return path;
}

// Uses the same "-" as GtkChoice for nothing found, so two equal answers can also mean that both
// failed. Callers therefore also test that the path lies in the theme's folder.
std::string OurChoice(const std::string& theme, const std::string& name, int size) {
    const auto icon = FindThemeIcon({name, size, 1, theme, false});
    return icon ? icon->path : "-";
}

// ---- the names ----------------------------------------------------------------------------

struct Named {
    std::string theme, name;
    bool symbolic;
};

// Every icon name of a theme's own folders, in name order.
std::vector<std::string> NamesOf(const std::string& theme) {
    // A theme holds the same name in several size folders. The set keeps one of each and gives the
    // sorted order that SetNames steps through.
    std::set<std::string> found;
    std::error_code ec;
    // With an error code the iterator starts at its end if the folder cannot be opened, so a theme
    // that is not installed gives an empty list instead of an exception.
    for (const auto& e : fs::recursive_directory_iterator("/usr/share/icons/" + theme, ec)) {
        const std::string stem = e.path().stem(), ext = e.path().extension();
        // The stem is the file name without its last extension, so a name with a further dot, such
        // as a.b.png with the stem a.b, is left out. So is anything whose path contains /cursors.
        if ((ext == ".png" || ext == ".svg") && stem.find('.') == std::string::npos &&
            e.path().string().find("/cursors") == std::string::npos)
            found.insert(stem);
    }
    return {found.begin(), found.end()};
}

// Of each theme, names spread over its list: full-colour ones for which GTK chooses our file
// at every size (so that both draw the same files), and symbolic ones both find.
std::vector<Named> SetNames() {
    std::vector<Named> out;
    for (const char* themeName : kSetThemes) {
        GtkIconTheme* gtk = NewGtkTheme(themeName);
        const std::vector<std::string> names = NamesOf(themeName);
        // The closing slash matters for the prefix test below: without it a folder whose name
        // merely begins with the theme's name would match as well.
        const std::string own = std::string("/usr/share/icons/") + themeName + "/";
        std::size_t full = 0, symbolic = 0;
        // The step spreads the tries over the whole sorted list instead of taking its first names.
        // With 2000 names it is 5, so about 400 are tried; below 400 the division gives 0 and max
        // raises it to 1, without which the loop would never advance.
        for (std::size_t i = 0, step = std::max<std::size_t>(1, names.size() / 400); i < names.size(); i += step) {
            const std::string& name = names[i];
            const bool sym = name.ends_with("-symbolic");
            if ((sym ? symbolic : full) >= kPerKind) continue;
            bool ok = true;
            for (int side : kSetSizes) {
                const std::string ours = OurChoice(themeName, name, side), theirs = GtkChoice(gtk, name, side);
                // The prefix test turns down icons found outside the theme's own folder, and also
                // our "-". Symbolic names need only be found by GTK, not at the same path, so the
                // "-" test matters for them alone; for the others equality already covers it.
                ok = ok && ours.starts_with(own) && theirs != "-" && (sym || ours == theirs);
            }
            if (!ok) continue;
            ++(sym ? symbolic : full);
            out.push_back({themeName, name, sym});
        }
        g_object_unref(gtk);
    }
    return out;
}

// ---- children -----------------------------------------------------------------------------

// The pixels each child made, one icon after another: side, symbolic, then side * side
// straight-alpha words 0xAARRGGBB.
struct Dump {
    // Numbers are written in the machine's own byte order, which is enough because ReadDump in
    // this same program is the reader.
    std::ofstream out;
    explicit Dump(const std::string& path) : out(path, std::ios::binary) {}
    void Icon(int side, bool symbolic, const std::vector<std::uint32_t>& words) {
        const std::int32_t head[2] = {side, symbolic};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        std::vector<std::uint32_t> w = words;
        // An icon that was not made, or has the wrong size, arrives as an empty vector and is
        // filled up with transparent pixels. Each record thus keeps its place and length, and the
        // dumps of different children can be compared index by index: a missing icon of 24 pixels
        // still takes 8 + 576 * 4 = 2312 bytes.
        w.resize(std::size_t(side) * side, 0);
        out.write(reinterpret_cast<const char*>(w.data()), std::streamsize(w.size() * 4));
    }
};


int ChildOurSet(const std::vector<Named>& names, const std::string& dump) {
    const auto start = Clock::now();
    cCRVNImageSet set;
    set.Create(kSetSizes, 32);
    // The key includes the theme, so a name that occurs in both themes still gets two different
    // keys. A failed add ends the child with 1, which makes Spawn stop the whole benchmark.
    for (const Named& n : names)
        if (!set.AddFromIconTheme(n.name, n.theme + "/" + n.name, host::Variant::Missing(), n.theme)) return 1;
    const double ms = MsSince(start);
    // The counts are read after the clock has stopped, so fetching them is not part of the figure.
    const ThemeIconCounts c = GetThemeIconCounts();
    // The time has to come first, as Spawn reads the leading number as workMs. SetFigures prints
    // what follows the first space for the two checked starts.
    std::printf("%.3f %llu %llu\n", ms, static_cast<unsigned long long>(c.fromCache),
                static_cast<unsigned long long>(c.drawnSvg));
    if (!dump.empty()) {
        Dump d(dump);
        // Images were added in the order of names, so name i is at position i + 1, counted from 1.
        for (std::size_t i = 0; i < names.size(); ++i)
            for (int side : kSetSizes) d.Icon(side, names[i].symbolic, ListIconWords(*set.List(side), int(i) + 1));
    }
    return 0;
}

int ChildGtkSet(const std::vector<Named>& names, const std::string& dump) {
    const auto start = Clock::now();
    std::map<std::string, GtkIconTheme*> themes;
    std::vector<GdkPixbuf*> icons;
    for (const Named& n : names) {
        // The reference points into the map: a new entry begins as null and is filled on the next
        // line, so each theme is made once, within the timed part, and reused for its other names.
        GtkIconTheme*& theme = themes[n.theme];
        if (!theme) theme = NewGtkTheme(n.theme);
        for (int side : kSetSizes)
            icons.push_back(gtk_icon_theme_load_icon(theme, n.name.c_str(), side, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr));
    }
    const double ms = MsSince(start);
    std::printf("%.3f 0 0\n", ms);
    if (!dump.empty()) {
        Dump d(dump);
        for (std::size_t i = 0; i < icons.size(); ++i) {
            // Failed loads were stored as null, so i still gives both the size and the name: 4
            // sizes per name, in the order of kSetSizes.
            const int side = kSetSizes[i % kSetSizes.size()];
            std::vector<std::uint32_t> w;
            GdkPixbuf* p = icons[i];
            if (p && gdk_pixbuf_get_width(p) == side && gdk_pixbuf_get_height(p) == side) {
                // The row stride can be larger than side * channels because rows may be padded, so
                // each row is found from the stride and not by counting pixels on.
                const int channels = gdk_pixbuf_get_n_channels(p), stride = gdk_pixbuf_get_rowstride(p);
                const guchar* base = gdk_pixbuf_read_pixels(p);
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        const guchar* q = base + y * stride + x * channels;
                        const std::uint32_t a = channels == 4 ? q[3] : 255;
                        // A pixbuf holds the bytes red, green, blue and, with four channels,
                        // straight alpha. The bytes 12 34 56 80 (hex) become 0x80123456; with
                        // three channels the alpha is 255.
                        w.push_back(a << 24 | std::uint32_t(q[0]) << 16 | std::uint32_t(q[1]) << 8 | q[2]);
                    }
            }
            d.Icon(side, names[i / kSetSizes.size()].symbolic, w);
        }
    }
    for (GdkPixbuf* p : icons)
        if (p) g_object_unref(p);
    for (auto& [name, theme] : themes) g_object_unref(theme);
    return 0;
}

int ChildQtSet(int argc, char** argv, const std::vector<Named>& names, const std::string& dump) {
    QGuiApplication app(argc, argv);
    const auto start = Clock::now();
    QIcon::setThemeSearchPaths({"/usr/share/icons"});
    std::vector<QPixmap> pixmaps;
    std::string current;
    for (const Named& n : names) {
        // The theme is set only when it changes. SetNames puts all names of one theme together, so
        // this happens once per theme and not once per name.
        if (n.theme != current) QIcon::setThemeName(QString::fromStdString(current = n.theme));
        const QIcon icon = QIcon::fromTheme(QString::fromStdString(n.name));
        for (int side : kSetSizes) pixmaps.push_back(icon.pixmap(QSize(side, side)));
    }
    const double ms = MsSince(start);
    std::printf("%.3f 0 0\n", ms);
    if (!dump.empty()) {
        Dump d(dump);
        for (std::size_t i = 0; i < pixmaps.size(); ++i) {
            const int side = kSetSizes[i % kSetSizes.size()];
            std::vector<std::uint32_t> w;
            // This format is straight alpha in 0xAARRGGBB words, the layout Dump expects. The
            // conversion is needed because a pixmap's image may hold premultiplied colours, which
            // would differ from the others' wherever alpha is below 255.
            const QImage img = pixmaps[i].toImage().convertToFormat(QImage::Format_ARGB32);
            // Qt may return a pixmap smaller than asked for. Such an icon leaves w empty and is
            // dumped as transparent, so it counts against the agreement instead of shifting the
            // records after it.
            if (img.width() == side && img.height() == side)
                for (int y = 0; y < side; ++y) {
                    const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
                    w.insert(w.end(), row, row + side);
                }
            d.Icon(side, names[i / kSetSizes.size()].symbolic, w);
        }
    }
    return 0;
}

// GTK's time covers making the theme, the lookup and the release. The path is printed after the
// time so that LookupFigures can check that the child chose the file expected.
int ChildLookup(const std::string& peer, const std::string& theme, const std::string& name) {
    const auto start = Clock::now();
    std::string path;
    if (peer == "ours") {
        path = OurChoice(theme, name, 24);
    } else {
        GtkIconTheme* gtk = NewGtkTheme(theme);
        path = GtkChoice(gtk, name, 24);
        g_object_unref(gtk);
    }
    const double ms = MsSince(start);
    std::printf("%.3f %s\n", ms, path.c_str());
    return 0;
}

// ---- the parent ---------------------------------------------------------------------------

std::string self;

// workMs is the child's own measure, taken from the first number it prints; processMs is the
// parent's, from before fork to after the wait, and so includes loading and exit.
struct Run {
    double workMs = 0, processMs = 0;
    std::string out;  // what the child printed
};

// This program again with `args`; its output and times.
Run Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) std::exit(2);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // putenv keeps the pointer and does not copy the string. The strings of env live until
        // execv replaces the process, which hands them on. They replace inherited values, and main
        // leaves a cache folder set this way alone.
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(self.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Run run;
    char buf[4096];
    // Reads until end of file before waiting: a child that fills the pipe would otherwise block in
    // its write while the parent waits for its exit. The end comes only because the parent has
    // closed its own writing end above.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) run.out.append(buf, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.processMs = MsSince(start);
    // A failed execv also ends here, through the exit code 127, as does a child killed by a
    // signal. No figures are printed from a partial set of runs.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_theme_startup: a child failed (%s)\n", args.empty() ? "" : args[0].c_str());
        std::exit(1);
    }
    run.workMs = std::strtod(run.out.c_str(), nullptr);
    return run;
}

// Takes a copy, so the caller's order stays as it is. The vector must not be empty; with an even
// count the upper of the two middle values is returned.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Icons {
    struct One {
        int side;
        bool symbolic;
        std::vector<std::uint32_t> words;
    };
    std::vector<One> all;
};

Icons ReadDump(const std::string& path) {
    Icons icons;
    std::ifstream in(path, std::ios::binary);
    std::int32_t head[2];
    // The header gives the number of words to read, side * side. The loop ends at the first header
    // that cannot be read whole, so a file that does not exist gives no icons.
    while (in.read(reinterpret_cast<char*>(head), sizeof head)) {
        Icons::One one{head[0], head[1] != 0, std::vector<std::uint32_t>(std::size_t(head[0]) * head[0])};
        in.read(reinterpret_cast<char*>(one.words.data()), std::streamsize(one.words.size() * 4));
        icons.all.push_back(std::move(one));
    }
    return icons;
}

double MeanDifference(const Icons::One& a, const Icons::One& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.words.size(); ++i) {
        const std::uint32_t p = a.words[i], q = b.words[i];
        // Where both pixels are fully transparent their colours cannot be seen and may differ
        // freely, so they add nothing. They still count in the divisor below.
        if (!(p >> 24) && !(q >> 24)) continue;
        sum += std::abs(int(p >> 24) - int(q >> 24));
        if (!a.symbolic)
            for (int shift : {0, 8, 16}) sum += std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF));
    }
    // The mean is over all pixels and over the channels compared, four or just alpha. If 64 of the
    // 256 pixels of a 16-pixel icon differ by 64 in alpha alone, the sum is 4096: a full-colour
    // icon gets 4 and is alike, a symbolic one gets 16 and is not.
    return sum / ((a.symbolic ? 1.0 : 4.0) * double(a.words.size()));
}

// Pairs icons by index, which relies on both dumps following the same names and sizes. Icons
// beyond the shorter dump are not counted, and as SetFigures divides by our count they weigh as
// unlike.
std::size_t Alike(const Icons& ours, const Icons& theirs) {
    std::size_t alike = 0;
    for (std::size_t i = 0; i < ours.all.size() && i < theirs.all.size(); ++i)
        alike += MeanDifference(ours.all[i], theirs.all[i]) < kMeanTolerance;
    return alike;
}

std::string NamesArg(const std::vector<Named>& names) {
    std::string arg;
    // Gives items such as Adwaita/edit-cut/f, each closed by a comma. The last one needs its comma
    // too, since ParseNames accepts only items that end in one.
    for (const Named& n : names) arg += n.theme + "/" + n.name + (n.symbolic ? "/s" : "/f") + ",";
    return arg;
}

std::vector<Named> ParseNames(const std::string& arg) {
    std::vector<Named> names;
    for (std::size_t at = 0, end; (end = arg.find(',', at)) != std::string::npos; at = end + 1) {
        const std::string item = arg.substr(at, end - at);
        // The theme ends at the first slash and the kind follows the last. In
        // Papirus/go-up-symbolic/s these are at 7 and 22, so the name is the 14 characters from 8
        // on. A theme must hold no slash, and neither part a comma.
        const std::size_t slash = item.find('/'), last = item.rfind('/');
        names.push_back({item.substr(0, slash), item.substr(slash + 1, last - slash - 1), item[last + 1] == 's'});
    }
    return names;
}

int LookupFigures() {
    std::printf("first lookup of one icon at 24 pixels, fresh processes, median of %d (ms):\n", kRounds);
    std::printf("%-10s %-22s %10s %10s %8s %14s %14s\n", "theme", "name", "ours", "GTK 3", "ratio", "ours process",
                "GTK process");
    // A fixed seed, so the shuffles are the same each time the benchmark is run.
    std::mt19937 random(7);
    for (const char* theme : kLookupThemes) {
        if (!fs::exists(std::string("/usr/share/icons/") + theme + "/index.theme")) {
            std::printf("%-10s not installed\n", theme);
            continue;
        }
        // document-open, else the first name of the theme's own for which both choose one file.
        GtkIconTheme* gtk = NewGtkTheme(theme);
        std::vector<std::string> candidates = NamesOf(theme);
        candidates.insert(candidates.begin(), "document-open");
        std::string name, ours;
        for (const std::string& c : candidates) {
            ours = OurChoice(theme, c, 24);
            // The folder test turns down files that come from another theme, and the "-" of a
            // failed lookup, which could otherwise equal GTK's. On the break, ours still holds the
            // chosen file, against which the children's output is checked below.
            if (ours.find(std::string("/") + theme + "/") != std::string::npos && ours == GtkChoice(gtk, c, 24)) {
                name = c;
                break;
            }
        }
        g_object_unref(gtk);
        if (name.empty()) {
            std::fprintf(stderr, "%s: no name for which ours and GTK choose one file\n", theme);
            return 1;
        }
        std::vector<double> work[2], process[2];
        for (int round = 0; round < kRounds; ++round) {
            // Index 0 is ours and 1 is GTK, in work and process too. Shuffling the pair each round
            // keeps either from always running second, when the files may already be in the
            // system's cache.
            int order[2] = {0, 1};
            std::shuffle(order, order + 2, random);
            for (int peer : order) {
                const Run r = Spawn({"--child-lookup", peer == 0 ? "ours" : "gtk", theme, name});
                if (r.out.find(ours) == std::string::npos) {
                    std::fprintf(stderr, "a child chose otherwise: %s", r.out.c_str());
                    return 1;
                }
                work[peer].push_back(r.workMs);
                process[peer].push_back(r.processMs);
            }
        }
        std::printf("%-10s %-22s %10.3f %10.3f %7.2fx %14.2f %14.2f\n", theme, name.c_str(), Median(work[0]),
                    Median(work[1]), Median(work[0]) / Median(work[1]), Median(process[0]), Median(process[1]));
    }
    return 0;
}

int SetFigures() {
    const std::vector<Named> names = SetNames();
    std::size_t symbolic = 0;
    for (const Named& n : names) symbolic += n.symbolic;
    std::printf("\na set of 16, 24, 32, 48 for %zu names (%zu symbolic; Adwaita and Papirus)\n", names.size(), symbolic);
    const std::string arg = NamesArg(names);
    const fs::path work = fs::temp_directory_path() / ("bench_theme_startup." + std::to_string(::getpid()));
    fs::create_directories(work);
    // Gives each round a cache folder of its own, so a first start never finds what an earlier
    // round drew. The check before the timing uses -1, which no round has.
    const auto cacheEnv = [&](int round) { return "XDG_CACHE_HOME=" + (work / ("cache" + std::to_string(round))).string(); };
    // The pixels, checked before anything is timed.
    const std::string d1 = (work / "first").string(), d2 = (work / "second").string(), dg = (work / "gtk").string(),
                      dq = (work / "qt").string();
    // These two runs share one cache folder and must stay in this order: the first fills it, and
    // the second shows whether icons read back from it have the same pixels.
    const Run first = Spawn({"--child-set", "ours", arg, d1}, {cacheEnv(-1)});
    const Run second = Spawn({"--child-set", "ours", arg, d2}, {cacheEnv(-1)});
    Spawn({"--child-set", "gtk", arg, dg});
    Spawn({"--child-set", "qt", arg, dq});
    const Icons ours = ReadDump(d1), again = ReadDump(d2), gtk = ReadDump(dg), qt = ReadDump(dq);
    // The sizes are compared first because std::equal is given no end for the second range and
    // would read past a shorter one.
    const bool same = ours.all.size() == again.all.size() &&
                      std::equal(ours.all.begin(), ours.all.end(), again.all.begin(),
                                 [](const auto& a, const auto& b) { return a.words == b.words; });
    const std::size_t count = ours.all.size(), alikeGtk = Alike(ours, gtk), alikeQt = Alike(ours, qt);
    // The child's line is time, icons from the cache, icons drawn; skipping to after the first
    // space leaves the two counts and the line's own newline.
    std::printf("first start: %s", first.out.c_str() + first.out.find(' ') + 1);
    std::printf("  (from the cache, drawn from SVG); second start: %s", second.out.c_str() + second.out.find(' ') + 1);
    std::printf("second start's pixels %s the first's; alike within %.0f levels: GTK %zu of %zu, Qt %zu of %zu\n",
                same ? "equal" : "DIFFER FROM", kMeanTolerance, alikeGtk, count, alikeQt, count);
    // The share of 90 % is tested in whole numbers: of 400 icons at least 360 must be alike, as
    // 3600 < 3600 is false. The comparison with names.size() * 4 catches a dump that is short.
    if (!same || count != names.size() * kSetSizes.size() || alikeGtk * 10 < count * 9 || alikeQt * 10 < count * 9) {
        std::fprintf(stderr, "bench_theme_startup: the pixels disagree\n");
        return 1;
    }
    // The values index the time vectors and the labels, and kPeers is their number, so a new peer
    // goes before it and needs a label in the same place.
    enum { kFirst, kSecond, kGtk, kQt, kPeers };
    std::vector<double> workMs[kPeers], processMs[kPeers];
    std::mt19937 random(11);
    for (int round = 0; round < kRounds; ++round) {
        // Ours' first and second start stay in that order, with the cache of their own round.
        std::vector<int> order{kFirst, kGtk, kQt};
        std::shuffle(order.begin(), order.end(), random);
        for (int peer : order) {
            const char* which = peer == kGtk ? "gtk" : peer == kQt ? "qt" : "ours";
            // kFirst stands for both of our starts, so the shuffle moves them as a pair and no
            // other peer runs between them. The second gets the same cacheEnv(round) and finds
            // what the first stored.
            for (int start : peer == kFirst ? std::vector<int>{kFirst, kSecond} : std::vector<int>{peer}) {
                const Run r = Spawn({"--child-set", which, arg, ""}, {cacheEnv(round)});
                workMs[start].push_back(r.workMs);
                processMs[start].push_back(r.processMs);
            }
        }
    }
    fs::remove_all(work);
    const double g = Median(workMs[kGtk]), q = Median(workMs[kQt]);
    std::printf("%-22s %10s %8s %8s %14s\n", "ms, median of 9", "work", "/ GTK", "/ Qt", "whole process");
    const char* labels[kPeers] = {"ours, first start", "ours, second start", "GTK 3", "Qt"};
    for (int p = 0; p < kPeers; ++p)
        std::printf("%-22s %10.2f %7.2fx %7.2fx %14.2f\n", labels[p], Median(workMs[p]), Median(workMs[p]) / g,
                    Median(workMs[p]) / q, Median(processMs[p]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The resolved path lets Spawn start this same program however it was called, without a search
    // of PATH.
    self = fs::canonical("/proc/self/exe").string();
    // These settings keep the user's own icon folders out of the searches, so the choice of files
    // depends only on /usr/share. The children inherit them and set them again.
    setenv("HOME", "/nonexistent", 1);
    setenv("XDG_DATA_HOME", "/nonexistent", 1);
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    // The last argument 0 keeps a value that is already set. With 1 each child would lose the
    // cache folder Spawn gave it, and our second start would find nothing stored.
    setenv("XDG_CACHE_HOME", "/nonexistent/cache", 0);  // the parent keeps nothing
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 5 && std::strcmp(argv[1], "--child-lookup") == 0) return ChildLookup(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "--child-set") == 0) {
        const std::vector<Named> names = ParseNames(argv[3]);
        const std::string peer = argv[2];
        if (peer == "ours") return ChildOurSet(names, argv[4]);
        if (peer == "gtk") return ChildGtkSet(names, argv[4]);
        // Any peer other than ours and gtk is taken as Qt, which also needs argc and argv for its
        // application object.
        return ChildQtSet(argc, argv, names, argv[4]);
    }
    if (!fs::exists("/usr/share/icons/Papirus/index.theme"))
        std::fprintf(stderr, "bench_theme_startup: Papirus is not installed (bench/theme-startup.sh installs it)\n");
    // The set is measured only if the lookups succeeded; a failure in either makes the exit code
    // 1.
    return LookupFigures() != 0 || SetFigures() != 0 ? 1 : 0;
}
