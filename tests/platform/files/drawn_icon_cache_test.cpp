// Drawn theme icons kept on disk: a hit gives the pixels drawn, a changed source or another
// size or colour draws again, damaged and foreign entries are drawn again, two processes
// at once leave sound entries, the bound drops the least recently used, and the off
// switches keep nothing. The cache folder is a temporary one (XDG_CACHE_HOME).
#include "platform/files/drawn_icon_cache.h"
#include "platform/files/icon_theme.h"
#include "platform/imagefiles/png_encode.h"

#include <corvane/platform/gdi.h>
#include <corvane/platform/icon_cache.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/last_error.h>

#include "tests/platform/files/alloc_limit.h"
#include "tests/platform/files/image_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The tests change icon files, so SetUp copies this tree into a temporary folder and they work on
// the copy.
const std::string kRoot = CRVN_ICON_THEMES;  // holds icons/<theme>

// The result of one Load: a colour word for each pixel, and how often the icon came from the cache
// or was drawn. A load served from disk has fromCache 1 and drawn 0.
struct Drawn {
    std::vector<std::uint32_t> bgra;
    std::uint64_t fromCache = 0, drawn = 0;  // this load's counts
};

class DrawnIconCacheTest : public testing::Test {
protected:
    // Points the theme lookup at the copied icons and the cache at an empty folder. HOME and
    // XDG_DATA_HOME name a folder that does not exist, so the user's own themes cannot be found in
    // place of the fixtures.
    void SetUp() override {
        fs::copy(kRoot + "/icons", data.file("icons"), fs::copy_options::recursive);
        setenv("HOME", "/nonexistent", 1);
        setenv("XDG_DATA_HOME", "/nonexistent", 1);
        setenv("XDG_DATA_DIRS", data.path().c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        // An off switch inherited from the caller's environment would make each expected hit fail.
        unsetenv("CORVANE_ICON_CACHE");
        // With no wait between checks of the theme folders, a file changed by a test is not hidden
        // by an earlier look at them.
        SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
        // A PNG of 16 pixels, scaled for other sizes.
        std::vector<std::uint32_t> px(16 * 16);
        // The largest product, 255 * 997 = 254235, fits in 24 bits, so the alpha byte stays 0xFF
        // and each pixel has a colour of its own.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | std::uint32_t(i * 997);
        const auto png = EncodePng(16, 16, px.data(), {});
        ASSERT_TRUE(png);
        WriteFileBytes(data.file("icons/sizes/fixed16/a.png"), *png);
    }
    // These settings belong to the process, not to the fixture, so tests that run later would
    // otherwise inherit a disabled cache, a tiny limit or an interval of 0. The limit goes back to
    // 64 MiB.
    void TearDown() override {
        SetDrawnIconCacheEnabled(true);
        SetDrawnIconCacheLimit(std::uint64_t(64) << 20);
        SetIconThemeRecheckInterval(std::chrono::seconds(5));
    }

    // Finds the icon, loads it once and measures that load. `asked` is the size used for the
    // lookup, with 0 meaning the same as `side`. Asking for 16 and loading at 20 finds the 16
    // pixel PNG and makes the loader scale it.
    static Drawn Load(const std::string& name, int side, COLORREF colour = RGB(0, 0, 0), int asked = 0) {
        const auto icon = FindThemeIcon({name, asked ? asked : side, 1, "sizes", false});
        EXPECT_TRUE(icon) << name;
        // EXPECT_TRUE does not stop the function, so a missing icon has to return before it is
        // dereferenced.
        if (!icon) return {};
        // The counts run on over the whole process, so this load's share is the difference between
        // two readings. The three ways of drawing, from SVG, from a scaled PNG and from a plain
        // PNG, are added up as `drawn`.
        const ThemeIconCounts before = GetThemeIconCounts();
        const HICON h = LoadThemeIcon(*icon, side, side, colour);
        EXPECT_NE(h, 0u) << LastErrorText();
        const ThemeIconCounts after = GetThemeIconCounts();
        Drawn d;
        d.fromCache = after.fromCache - before.fromCache;
        d.drawn = after.drawnSvg + after.scaledPng + after.plainPng - before.drawnSvg - before.scaledPng - before.plainPng;
        // The colours are read while the handle is still valid; it is destroyed just below.
        d.bgra = IconColourWords(h).bgra;
        EXPECT_FALSE(d.bgra.empty()) << "the icon's colours could not be read";
        DestroyIcon(h);
        return d;
    }
    // What the icon looks like drawn anew.
    static std::vector<std::uint32_t> Fresh(const std::string& name, int side, COLORREF colour = RGB(0, 0, 0),
                                            int asked = 0) {
        // With the cache off the load can neither read an entry nor leave one, which makes it an
        // independent reference. The cache is switched on again afterwards whatever its state was
        // before, so a test that has turned it off must not call this in between.
        SetDrawnIconCacheEnabled(false);
        Drawn d = Load(name, side, colour, asked);
        SetDrawnIconCacheEnabled(true);
        return d.bgra;
    }
    std::vector<fs::path> Entries() const {
        std::vector<fs::path> out;
        std::error_code ec;
        // The error code makes a folder that does not exist yet count as empty instead of
        // throwing, which tests rely on before the first entry is written.
        for (const auto& e : fs::directory_iterator(cache.file("corvane-imagelist"), ec)) out.push_back(e.path());
        // Directory order is unspecified, so sorting gives callers a stable list.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::uint64_t EntryBytes() const {
        std::uint64_t total = 0;
        for (const fs::path& p : Entries()) total += fs::file_size(p);
        return total;
    }

    TempDir data, cache;
};

TEST_F(DrawnIconCacheTest, ASecondLoadReadsTheDrawnPixels) {
    // A source and colour is one entry, holding each size drawn.
    struct Case {
        const char* what;
        const char* name;
        int side;
        COLORREF colour;
        bool kept, newEntry;
    };
    // The order matters: the second row expects no new entry because its size joins the entry that
    // the first row created. The last row is never kept, since a PNG at its own size needs no
    // scaling.
    const Case cases[] = {
        {"SVG", "drawn", 48, 0, true, true},
        {"SVG at another size", "drawn", 40, 0, true, false},
        {"symbolic", "ink-symbolic", 48, RGB(200, 10, 10), true, true},
        {"symbolic in another colour", "ink-symbolic", 48, RGB(10, 200, 10), true, true},
        {"PNG scaled", "a", 20, 0, true, true},
        {"PNG at its own size", "a", 16, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted before the first load, because entries from earlier rows are still in the
        // folder.
        const std::size_t entries = Entries().size();
        // Only the scaled PNG row has side 20. It asks for 16 so that the lookup finds the file of
        // that size.
        const Drawn first = Load(c.name, c.side, c.colour, c.side == 20 ? 16 : 0);
        EXPECT_EQ(first.drawn, 1u);
        EXPECT_EQ(Entries().size(), entries + (c.newEntry ? 1 : 0));
        const Drawn second = Load(c.name, c.side, c.colour, c.side == 20 ? 16 : 0);
        EXPECT_EQ(second.fromCache, c.kept ? 1u : 0u);
        EXPECT_EQ(second.bgra, first.bgra);
        // Comparing with a drawing made without the cache catches an entry that is consistent with
        // itself but holds the wrong pixels.
        EXPECT_EQ(second.bgra, Fresh(c.name, c.side, c.colour, c.side == 20 ? 16 : 0));
    }
    const struct stat st = [&] {
        struct stat s {};
        ::stat(cache.file("corvane-imagelist").c_str(), &s);
        return s;
    }();
    // The mask drops the file type bits and leaves the permissions, which must give access to the
    // owner alone. If stat fails, the zeroed structure makes this fail too.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The sizes one loader draws of a file are one entry, written when the loader is done.
TEST_F(DrawnIconCacheTest, TheSizesOfOneLoaderAreOneEntry) {
    const auto icon = FindThemeIcon({"drawn", 48, 1, "sizes", false});
    ASSERT_TRUE(icon);
    // Loads three sizes through one loader and returns how many came from the cache.
    const auto fill = [&] {
        const ThemeIconCounts before = GetThemeIconCounts();
        ThemeIconLoader loader;
        for (int side : {40, 48, 56}) DestroyIcon(loader.Load(*icon, side, side, 0));
        // On the first run the folder must still be empty here, while the loader is alive. On the
        // second run the entry exists already, and the growing fromCache count satisfies the check
        // instead.
        EXPECT_TRUE(Entries().empty() || GetThemeIconCounts().fromCache > before.fromCache)
            << "nothing is written before the loader is done";
        // The result is computed before the loader is destroyed. Its destruction, on leaving the
        // lambda, is what writes the entry that the caller then counts.
        return GetThemeIconCounts().fromCache - before.fromCache;
    };
    EXPECT_EQ(fill(), 0u);
    EXPECT_EQ(Entries().size(), 1u);
    // All three sizes come back from the single entry, one hit for each.
    EXPECT_EQ(fill(), 3u);
}

// The new SVG is as long as the old, so that only the time or the inode tells them apart.
TEST_F(DrawnIconCacheTest, AChangedSourceIsDrawnAgain) {
    // The spare file lies in the same temporary tree, so the rename below can put it in place
    // without a copy.
    const std::string svg = data.file("icons/sizes/scal/drawn.svg"), aside = data.file("aside.svg");
    // The text differs from the original in the fill colour alone, and both colours have seven
    // characters. The temporary stream is closed at the end of the statement, so a time set
    // afterwards is not overwritten by a late flush.
    const auto red = [](const std::string& path) {
        std::ofstream(path) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                            << R"(<rect x="4" y="4" width="8" height="8" fill="#a02020"/></svg>)";
    };
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"rewritten in place, a later time", [&] {
             const auto was = fs::last_write_time(svg);
             red(svg);
             // The time is moved on by 2 seconds explicitly, because two writes in quick
             // succession could otherwise share a timestamp.
             fs::last_write_time(svg, was + std::chrono::seconds(2));
         }},
        {"replaced by another file of the same time", [&] {
             const auto was = fs::last_write_time(svg);
             red(aside);
             // The old time is put on the new file before the rename, which keeps it. Length and
             // time then agree with the old file and the inode is what differs.
             fs::last_write_time(aside, was);
             fs::rename(aside, svg);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the blue picture again, as the case before left a red one.
        std::ofstream(svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                           << R"(<rect x="4" y="4" width="8" height="8" fill="#204a87"/></svg>)";
        const Drawn first = Load("drawn", 48);
        // Proves that an entry is in use before the change; without it, a redraw afterwards would
        // show nothing.
        ASSERT_EQ(Load("drawn", 48).fromCache, 1u);
        c.change();
        const Drawn changed = Load("drawn", 48);
        EXPECT_EQ(changed.drawn, 1u);
        EXPECT_NE(changed.bgra, first.bgra);
        EXPECT_EQ(changed.bgra, Fresh("drawn", 48));
    }
}

TEST_F(DrawnIconCacheTest, DamagedOrForeignEntriesAreDrawnAgain) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
    };
    // Reads the whole entry, lets `change` alter the bytes and writes them back under the same
    // name. The input is closed before the file is rewritten.
    const auto edit = [](const fs::path& p, const std::function<void(std::vector<std::uint8_t>&)>& change) {
        std::ifstream in(p, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        in.close();
        change(bytes);
        WriteFileBytes(p.string(), bytes);
    };
    std::vector<Case> cases = {
        {"cut short", [&](const fs::path& p) { edit(p, [](auto& b) { b.erase(b.end() - 3, b.end()); }); }},
        {"a pixel changed", [&](const fs::path& p) { edit(p, [](auto& b) { b[b.size() - 50] ^= 0x40; }); }},
        {"another magic", [&](const fs::path& p) { edit(p, [](auto& b) { b[7] = '9'; }); }},
        {"another version", [&](const fs::path& p) { edit(p, [](auto& b) { b[12 + 20] ^= 1; }); }},
        {"empty", [&](const fs::path& p) { edit(p, [](auto& b) { b.clear(); }); }},
        {"1 GiB long (read no further than its size)", [](const fs::path& p) { fs::resize_file(p, std::uint64_t(1) << 30); }},
        {"a link to a sound entry", [&](const fs::path& p) {
             // The entry keeps its sound contents and is reached through a link, so what must
             // cause the redraw is the link and not the data.
             fs::rename(p, data.file("moved"));
             fs::create_symlink(data.file("moved"), p);
         }},
    };
    // Giving a file to another user takes root, so this case is added only there.
    if (::geteuid() == 0)
        cases.push_back({"another user's", [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0); }});
    const std::vector<std::uint32_t> want = Fresh("drawn", 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from no folder makes Entries()[0] the entry just written. The file moved by the
        // link case lies outside the folder, so it is removed separately.
        fs::remove_all(cache.file("corvane-imagelist"));
        fs::remove(data.file("moved"));
        Load("drawn", 48);
        ASSERT_EQ(Entries().size(), 1u);
        c.damage(Entries()[0]);
        // Refuses allocations from 64 MiB up until the end of this round. The entry stretched to 1
        // GiB would need 16 times that if its length were taken at its word.
        const alloc_limit::Armed limit(alloc_limit::Armed::FailFrom{std::size_t(64) << 20});
        const Drawn again = Load("drawn", 48);
        EXPECT_FALSE(limit.Refused()) << "an entry's length is checked before it is read";
        EXPECT_EQ(again.drawn, 1u);
        EXPECT_EQ(again.bgra, want);
        // The redraw must also replace the bad entry, or the icon would be drawn anew on each
        // load.
        const Drawn after = Load("drawn", 48);
        EXPECT_EQ(after.fromCache, 1u) << "the entry drawn again is kept";
        EXPECT_EQ(after.bgra, want);
    }
}

// Processes that draw and read the same icons at once each read only sound entries.
TEST_F(DrawnIconCacheTest, ProcessesDrawingAtOnceLeaveSoundEntries) {
    const int sides[] = {40, 44, 48, 52, 56, 60, 64};
    std::vector<std::vector<std::uint32_t>> want;
    // Drawn before the fork, so the children inherit the reference pixels and need not make their
    // own.
    for (int side : sides) want.push_back(Fresh("drawn", side));
    std::vector<pid_t> children;
    for (int child = 0; child < 3; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child works in its own copy of the test and leaves through _exit. It therefore never
        // returns to the test runner and does not run the fixture's TearDown or destructors, which
        // are the parent's to run.
        if (pid == 0) {
            // Each round one of them removes the entries, so that all write them again.
            int wrong = 0;
            for (int round = 0; round < 15; ++round) {
                // The children take turns: child 0 clears the folder in rounds 0, 3, 6 and 9,
                // child 1 in rounds 1, 4, 7 and 10. The last three rounds remove nothing.
                if (round % 3 == child && round < 12)
                    for (const fs::path& p : Entries()) fs::remove(p);
                // Adds 1 for each size whose pixels differ from the reference, whether they were
                // read from an entry or drawn.
                for (std::size_t i = 0; i < std::size(sides); ++i) wrong += Load("drawn", sides[i]).bgra != want[i];
            }
            ::_exit(wrong == 0 && !testing::Test::HasFailure() ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Checking WIFEXITED first makes a child killed by a signal fail as well, since it has no
        // exit status to compare.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process read pixels other than drawn";
    }
    // A size that two writers each added to what they read may have been lost to the
    // other's rename: it is drawn again, then kept.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < std::size(sides); ++i) {
            const Drawn d = Load("drawn", sides[i]);
            // In the first pass the count is compared with itself, so either outcome is accepted.
            // In the second pass each size must be a hit.
            EXPECT_EQ(d.fromCache, pass == 1 ? 1u : d.fromCache) << sides[i];
            EXPECT_EQ(d.bgra, want[i]) << sides[i];
        }
    for (const fs::path& p : Entries()) EXPECT_EQ(p.extension(), ".icon") << "no temporary file is left: " << p;
}

// Past the bound the entries used least recently go; a hit an hour after the last renews
// an entry. Each colour of the symbolic icon is an entry of its own, all of one length.
TEST_F(DrawnIconCacheTest, TheBoundDropsTheLeastRecentlyUsed) {
    const auto now = fs::file_time_type::clock::now();
    const auto age = [&](const fs::path& p, int hours) { fs::last_write_time(p, now - std::chrono::hours(hours)); };
    const COLORREF colours[] = {RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0), RGB(4, 0, 0)};
    // Each entry found as the one a hit renews, the others being older than an hour.
    std::map<int, fs::path> entry;
    for (int i = 0; i < 3; ++i) {
        Load("ink-symbolic", 48, colours[i]);
        // Making all entries 10 hours old lets the second load, a hit, renew exactly one of them.
        // The one whose time is then within the last hour belongs to colour i.
        for (const fs::path& p : Entries()) age(p, 10);
        Load("ink-symbolic", 48, colours[i]);
        for (const fs::path& p : Entries())
            if (fs::last_write_time(p) > now - std::chrono::hours(1)) entry[i] = p;
        // operator[] creates an empty path when no entry was renewed, which ends the test here
        // instead of confusing the steps below.
        ASSERT_FALSE(entry[i].empty()) << i;
    }
    ASSERT_EQ(Entries().size(), 3u);
    // The ages make entry 2 the oldest at 4 hours. The hit below renews entry 0, so the order from
    // newest to oldest becomes 0, 1, 2.
    age(entry[0], 3);
    age(entry[1], 2);
    age(entry[2], 4);
    EXPECT_EQ(Load("ink-symbolic", 48, colours[0]).fromCache, 1u);  // renewed: now the newest
    // The entries are equally long, so a fourth one exceeds three lengths plus 100 bytes as long
    // as an entry is longer than 100 bytes. One has to go, and removing one is enough.
    const std::uint64_t limit = EntryBytes() + 100;  // room for three, not four
    SetDrawnIconCacheLimit(limit);
    Load("ink-symbolic", 48, colours[3]);
    EXPECT_LE(EntryBytes(), limit);
    EXPECT_TRUE(fs::exists(entry[0])) << "renewed by its hit";
    EXPECT_TRUE(fs::exists(entry[1]));
    EXPECT_FALSE(fs::exists(entry[2])) << "the least recently used";
    EXPECT_EQ(Entries().size(), 3u);
    // A limit of 0 leaves room for nothing: after the next load even the entry for the icon just
    // drawn must be gone.
    SetDrawnIconCacheLimit(0);
    Load("drawn", 24);
    EXPECT_EQ(EntryBytes(), 0u);
}

TEST_F(DrawnIconCacheTest, OffByCallEnvironmentOrAFolderNotTheUsers) {
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> off;
    };
    // The target of the linked folder. It has to stay empty, which shows that nothing was written
    // through the link.
    const std::string elsewhere = data.file("elsewhere");
    fs::create_directory(elsewhere);
    std::vector<Case> cases = {
        {"the call", [](auto&) { SetDrawnIconCacheEnabled(false); }},
        {"CORVANE_ICON_CACHE=off", [](auto&) { setenv("CORVANE_ICON_CACHE", "off", 1); }},
        {"CORVANE_ICON_CACHE=0", [](auto&) { setenv("CORVANE_ICON_CACHE", "0", 1); }},
        {"the folder a link", [&](auto& folder) { fs::create_directory_symlink(elsewhere, folder); }},
    };
    if (::geteuid() == 0)
        cases.push_back({"the folder another user's", [](auto& folder) {
                             fs::create_directory(folder);
                             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                         }});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // A cache home of its own each time: a folder is checked when first used.
        const std::string home = cache.file("home" + std::to_string(i)), folder = home + "/corvane-imagelist";
        fs::create_directory(home);
        setenv("XDG_CACHE_HOME", home.c_str(), 1);
        // Runs once the cache home exists, because a link or folder is created inside it, and
        // before the first load, which is when the folder is checked.
        cases[i].off(folder);
        EXPECT_EQ(Load("drawn", 48).drawn, 1u);
        // The second load must draw again too, which shows that the first kept nothing in a place
        // the checks below do not look at.
        EXPECT_EQ(Load("drawn", 48).drawn, 1u);
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder, ec)) << "nothing kept";
        EXPECT_TRUE(fs::is_empty(elsewhere));
        // Both switches are put back after each case, so that the next one is turned off by its
        // own means alone.
        SetDrawnIconCacheEnabled(true);
        unsetenv("CORVANE_ICON_CACHE");
    }
    // A folder of loose mode is narrowed to the user's own.
    const std::string folder = cache.file("loose/corvane-imagelist");
    fs::create_directories(folder);
    // Set explicitly, because the umask would have removed bits from the mode that
    // create_directories asks for.
    fs::permissions(folder, fs::perms::all);
    setenv("XDG_CACHE_HOME", cache.file("loose").c_str(), 1);
    Load("drawn", 48);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // The narrowed folder is then used normally: the load above left an entry in it and this one
    // reads it.
    EXPECT_EQ(Load("drawn", 48).fromCache, 1u);
}

}  // namespace
