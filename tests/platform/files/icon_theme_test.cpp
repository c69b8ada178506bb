// The icon theme lookup on small made themes (tests/platform/files/icon-themes): folder
// kinds and their sizes, bad folders left out, scaled folders, inheritance in order and in
// loops, a folder without index.theme, hicolor and the base folders last, fallback names,
// the desktop's theme, the cache reread when a folder changes, and the icons drawn.
#include "platform/files/icon_theme.h"
#include "platform/imagefiles/png_encode.h"

#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/last_error.h>

#include "tests/platform/files/image_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <span>

using namespace platform;

namespace {

const std::string kRoot = CRVN_ICON_THEMES;  // holds icons/<theme>

// The path found, below the root where it lies there, or "-".
std::string Below(const std::optional<ThemeIcon>& icon) {
    if (!icon) return "-";
    return icon->path.starts_with(kRoot) ? icon->path.substr(kRoot.size() + 1) : icon->path;
}

class IconThemeTest : public testing::Test {
protected:
    void SetUp() override { Use(kRoot); }
    void TearDown() override { SetIconThemeRecheckInterval(std::chrono::seconds(5)); }
    // The base folders: <data>/icons alone, besides /usr/share/pixmaps.
    void Use(const std::string& data) {
        setenv("HOME", "/nonexistent", 1);
        setenv("XDG_DATA_HOME", "/nonexistent", 1);
        setenv("XDG_CACHE_HOME", "/nonexistent/cache", 1);  // no drawn icons kept: each is drawn
        setenv("XDG_DATA_DIRS", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
        setenv("XDG_CONFIG_DIRS", "/nonexistent", 1);
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    static std::string Find(const std::string& theme, const std::string& name, int size, int scale = 1,
                            bool fallbacks = false) {
        return Below(FindThemeIcon({name, size, scale, theme, fallbacks}));
    }
};

struct Case {
    const char* theme;
    const char* name;
    int size, scale;
    const char* want;
};

void ExpectFound(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " " + c.name + " " + std::to_string(c.size) + "@" +
                     std::to_string(c.scale));
        EXPECT_EQ(Below(FindThemeIcon({c.name, c.size, c.scale, c.theme, false})), c.want);
    }
}

TEST_F(IconThemeTest, ChoosesByFolderAndTheme) {
    const Case cases[] = {
        {"sizes", "a", 16, 1, "icons/sizes/fixed16/a.png"},
        {"sizes", "a", 32, 1, "icons/sizes/fixed32/a.png"},
        {"sizes", "a", 16, 2, "icons/sizes/fixed16@2/a.png"},  // the scaled folder matches exactly
        {"sizes", "a", 21, 1, "icons/sizes/thresh24/a.png"},   // Threshold 3: 21 to 27
        {"sizes", "a", 27, 1, "icons/sizes/thresh24/a.png"},
        {"sizes", "a", 28, 1, "icons/sizes/thresh24/a.png"},   // 1 past the threshold, 4 from 32
        {"sizes", "a", 30, 1, "icons/sizes/fixed32/a.png"},    // 3 past it, 2 from 32
        {"sizes", "a", 40, 1, "icons/sizes/scal/a.png"},       // MinSize to MaxSize
        {"sizes", "a", 64, 1, "icons/sizes/scal/a.png"},
        {"sizes", "a", 200, 1, "icons/sizes/scal/a.png"},
        {"sizes", "a", 32, 2, "icons/sizes/scal/a.png"},       // 64 device pixels
        // 8 pixels: 8 from 16, 13 from 21; the Threshold folder's MinSize 2 must not make
        // its distance 2 - 8, below every other.
        {"sizes", "a", 8, 1, "icons/sizes/fixed16/a.png"},
        // Folders whose Size, Scale are bad, or that index.theme lists without a group.
        {"sizes", "only-bad", 16, 1, "-"},
        // .png before .svg before .xpm in one folder; other files are no icons.
        {"sizes", "c", 16, 1, "icons/sizes/fixed16/c.png"},
        {"sizes", "d", 16, 1, "icons/sizes/fixed16/d.svg"},
        {"sizes", "e", 16, 1, "icons/sizes/fixed16/e.xpm"},
        {"sizes", "f", 16, 1, "-"},
        // The first theme that holds the name wins, at any size: child's 48 before p1a's 16.
        {"child", "far", 16, 1, "icons/child/48/far.png"},
        // Depth first: p1, then p1a, before p2.
        {"child", "deep", 16, 1, "icons/p1a/16/deep.png"},
        {"child", "second", 16, 1, "icons/p2/16/second.png"},
        // A loop of Inherits ends, and what lies behind it is still searched.
        {"loop-a", "second", 16, 1, "icons/p2/16/second.png"},
        {"loop-a", "nowhere", 16, 1, "-"},
        // hicolor last, whatever the chain; then the base folders themselves.
        {"child", "from-hicolor", 16, 1, "icons/hicolor/16x16/apps/from-hicolor.png"},
        {"loop-b", "loose", 16, 1, "icons/loose.png"},
        // A folder without index.theme is no theme: neither asked for nor inherited (p1a
        // names it), and a theme that does not exist searches hicolor alone.
        {"no-index", "lost", 16, 1, "-"},
        {"child", "lost", 16, 1, "-"},
        {"no-such-theme", "far", 16, 1, "icons/hicolor/16x16/apps/far.png"},
        {"../icons/sizes", "a", 16, 1, "-"},
    };
    ExpectFound(cases);
    EXPECT_FALSE(FindThemeIcon({"nowhere", 16, 1, "child", false}));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(LastErrorText(), "no icon theme holds the icon");
    EXPECT_FALSE(FindThemeIcon({"../p2/16/second", 16, 1, "child", false}));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(IconThemeTest, FallbackNamesWhenAsked) {
    const struct {
        const char* name;
        bool fallbacks;
        const char* want;
    } cases[] = {
        {"edit-copy-symbolic", false, "-"},
        {"edit-copy-symbolic", true, "icons/p2/16/edit-symbolic.png"},  // symbolic cuts first
        {"edit-copy-paste", true, "icons/p2/16/edit-copy.png"},
        {"edit-x-y-z", true, "icons/p2/16/edit.png"},
        {"nothing-like-it", true, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Find("p2", c.name, 16, 1, c.fallbacks), c.want);
    }
}

TEST_F(IconThemeTest, TheDesktopsTheme) {
    TempDir config;
    EXPECT_EQ(DesktopIconTheme(), "hicolor");
    setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);  // no Adwaita among the made themes
    EXPECT_EQ(DesktopIconTheme(), "hicolor");
    std::filesystem::create_directories(config.file("gtk-3.0"));
    std::ofstream(config.file("gtk-3.0/settings.ini")) << "[Settings]\ngtk-icon-theme-name = child\n";
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(DesktopIconTheme(), "child");
    EXPECT_EQ(Find("", "deep", 16), "icons/p1a/16/deep.png");
    // GTK 4's settings come first; a theme that is not there is passed over.
    std::filesystem::create_directories(config.file("gtk-4.0"));
    std::ofstream(config.file("gtk-4.0/settings.ini")) << "[Settings]\ngtk-icon-theme-name=missing\n";
    EXPECT_EQ(DesktopIconTheme(), "child");
    std::ofstream(config.file("gtk-4.0/settings.ini")) << "[Settings]\ngtk-icon-theme-name=p2\n";
    EXPECT_EQ(DesktopIconTheme(), "p2");
}

// A folder that changes is read again once the recheck interval has passed, and only then.
// Each change gives the folder a time of its own: two changes within one clock tick of the
// file system would otherwise leave the same time.
TEST_F(IconThemeTest, CacheRereadsAChangedFolder) {
    TempDir data;
    std::filesystem::copy(kRoot + "/icons", data.file("icons"), std::filesystem::copy_options::recursive);
    Use(data.path());
    const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    int changes = 0;
    const auto changed = [&](const std::string& path) {
        std::filesystem::last_write_time(data.file(path), base + std::chrono::seconds(++changes));
    };
    changed("icons/p2/16");
    changed("icons/p2/index.theme");
    SetIconThemeRecheckInterval(std::chrono::hours(1));
    EXPECT_EQ(Find("p2", "new", 16), "-");
    std::ofstream(data.file("icons/p2/16/new.png")) << "";
    changed("icons/p2/16");
    EXPECT_EQ(Find("p2", "new", 16), "-") << "the folders are trusted until the interval ends";
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    EXPECT_EQ(Find("p2", "new", 16), data.file("icons/p2/16/new.png"));
    std::filesystem::remove(data.file("icons/p2/16/new.png"));
    changed("icons/p2/16");
    EXPECT_EQ(Find("p2", "new", 16), "-");
    // index.theme rewritten in place, with a folder added to the theme.
    std::filesystem::create_directories(data.file("icons/p2/32"));
    std::ofstream(data.file("icons/p2/32/big.png")) << "";
    EXPECT_EQ(Find("p2", "big", 32), "-");
    std::ofstream(data.file("icons/p2/index.theme"))
        << "[Icon Theme]\nDirectories=16,32\n[16]\nSize=16\nType=Fixed\n[32]\nSize=32\nType=Fixed\n";
    changed("icons/p2/index.theme");
    EXPECT_EQ(Find("p2", "big", 32), data.file("icons/p2/32/big.png"));
}

std::vector<std::uint32_t> IconWords(HICON icon, int side);

// Themes no one would ship, made in the test's folder: what they hold must neither crash
// the lookup nor be silently cut short, and what lies outside them is not theirs.
class MadeThemeTest : public IconThemeTest {
protected:
    void SetUp() override {
        Use(data_.file("share"));
        std::filesystem::create_directories(Icons());
    }
    std::string Icons() const { return data_.file("share/icons"); }
    void Theme(const std::string& name, const std::string& index) const {
        std::filesystem::create_directories(Icons() + "/" + name);
        std::ofstream(Icons() + "/" + name + "/index.theme") << "[Icon Theme]\n" << index;
    }
    void Icon(const std::string& path) const {
        std::filesystem::create_directories(std::filesystem::path(Icons() + "/" + path).parent_path());
        std::ofstream(Icons() + "/" + path) << "";
    }
    static std::string Name(int i) { return std::string("t").append(std::to_string(i)); }
    std::string Found(const std::string& theme, const std::string& name) const {
        const std::string got = Find(theme, name, 16);
        return got.starts_with(Icons()) ? got.substr(Icons().size() + 1) : got;
    }
    TempDir data_;
};

// Themes each inheriting the next, far deeper than any real theme: the walk must not take
// the stack (a recursive walk overflowed it at 60,000, which takes seconds to make on a
// disk, so that depth is left to a run by hand), and past its depth limit it stops and
// says so.
TEST_F(MadeThemeTest, AnInheritsChainOfAnyDepth) {
    const int kDepth = 1000;
    for (int i = 0; i < kDepth; ++i) {
        // Plain calls: thousands of folders through the stream and filesystem layers are slow.
        const std::string folder = Icons() + "/" + Name(i);
        const std::string index = "[Icon Theme]\nInherits=" + Name(i + 1) + "\nDirectories=16\n[16]\nSize=16\n";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const int fd = ::open((folder + "/index.theme").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, index.data(), index.size()), ssize_t(index.size()));
        ::close(fd);
    }
    Icon("t50/16/near.png");
    Icon(Name(kDepth - 1) + "/16/bottom.png");
    Icon("hicolor/16/colour.png");
    Theme("hicolor", "Directories=16\n[16]\nSize=16\n");
    EXPECT_EQ(Found("t0", "near"), "t50/16/near.png");
    EXPECT_EQ(Found("t0", "colour"), "hicolor/16/colour.png") << "hicolor is searched after a cut chain";
    EXPECT_EQ(Found("t0", "bottom"), "-");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(LastErrorText().find("more than 100 deep"), std::string::npos) << LastErrorText();
    // Within the limit, a miss is a plain one.
    EXPECT_EQ(Found(Name(kDepth - 50), "nowhere"), "-");
    EXPECT_EQ(LastErrorText(), "no icon theme holds the icon");
}

// Folders past the 65,535th of a theme are searched like the first, and names in Inherits
// that are no theme are passed over until a base folder changes.
TEST_F(MadeThemeTest, ManyFoldersAndManyInheritedNames) {
    constexpr int kFolders = 100000;
    std::string index = "Inherits=";
    for (int i = 0; i < kFolders; ++i) index.append("none").append(std::to_string(i)).append(",");
    index += "real\nDirectories=";
    std::string groups;
    for (int i = 0; i < kFolders; ++i) {
        const std::string name = std::string("d").append(std::to_string(i));
        index += name + (i + 1 < kFolders ? "," : "\n");
        groups.append("[").append(name).append("]\nSize=").append(std::to_string(i % 48 + 1)).append("\n");
    }
    // The folders that exist do not change what the theme lists; two stand for them all.
    Theme("big", index + groups);
    Theme("real", "Directories=16\n[16]\nSize=16\n");
    Icon("big/d0/first.png");
    Icon("big/d99999/last.png");
    Icon("real/16/inherited.png");
    EXPECT_EQ(Found("big", "first"), "big/d0/first.png");
    EXPECT_EQ(Found("big", "last"), "big/d99999/last.png");  // the nearest size: the only folder
    EXPECT_EQ(Found("big", "inherited"), "real/16/inherited.png");
    // One of the names becomes a theme: found once its base folder's change is seen.
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    Theme("none7", "Directories=16\n[16]\nSize=16\n");
    Icon("none7/16/late.png");
    EXPECT_EQ(Found("big", "late"), "none7/16/late.png");
}

// A folder named with ".." or from the root would look outside the theme.
TEST_F(MadeThemeTest, FoldersThatLeaveTheThemeAreRefused) {
    const std::string outside = data_.file("share/outside");
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/evil.png") << "";
    Theme("t", "Directories=../../outside,16/../../../outside," + outside +
                   ",16/ok\n[../../outside]\nSize=16\n[16/../../../outside]\nSize=16\n[" + outside +
                   "]\nSize=16\n[16/ok]\nSize=16\n");
    Icon("t/16/ok/fine.png");
    std::ofstream(outside + "/fine.png") << "";
    EXPECT_EQ(Found("t", "evil"), "-");
    EXPECT_EQ(Found("t", "fine"), "t/16/ok/fine.png");
}

// A recheck takes what changed (the folders are watched from the first recheck after they
// were read on): an icon added, removed or renamed, a folder removed, made
// again, or renamed on the way to a deeper one, each seen at the next lookup by listing that
// folder alone, and index.theme rewritten by reading the theme again; a recheck with nothing
// changed lists nothing and compares only the times of the base folders that are not there
// (whose coming nothing watched would tell). Where folders are not all watched (none, or the limit
// reached after a few) the others' times are compared, with the same answers. Each change
// gives its folder a time of its own: two changes within one clock tick of the file system
// would otherwise leave the same time, which only the comparison could miss.
TEST_F(MadeThemeTest, ARecheckCostsWhatChanged) {
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    const auto since = [](const IconThemeRecheckCounts& before) {
        const IconThemeRecheckCounts now = IconThemeRechecks();
        return IconThemeRecheckCounts{now.compared - before.compared, now.listed - before.listed,
                                      now.themesRead - before.themesRead, now.watches};
    };
    const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    int ticks = 0;
    const std::size_t kAll = std::numeric_limits<std::size_t>::max();
    // $HOME/.icons and $XDG_DATA_HOME/icons are not there; /usr/share/pixmaps may not be.
    const std::uint64_t missingBases = 2 + !std::filesystem::exists("/usr/share/pixmaps");
    const std::size_t limits[] = {kAll, 0, 3};
    for (std::size_t round = 0; round < std::size(limits); ++round) {
        const std::size_t limit = limits[round];
        SCOPED_TRACE(limit == kAll ? std::string("every folder watched") : "watches at most " + std::to_string(limit));
        SetIconThemeWatchLimit(limit);
        const std::string name = "w" + std::to_string(round);
        Theme(name, "Directories=16,32,a/b\n[16]\nSize=16\n[32]\nSize=32\n[a/b]\nSize=48\n");
        Icon(name + "/16/one.png");
        Icon(name + "/32/two.png");
        Icon(name + "/a/b/deep.png");
        const std::string folder = Icons() + "/" + name + "/";
        const auto at = [&](const char* path) { return folder + path; };
        const auto touch = [&](const char* path) {
            std::filesystem::last_write_time(at(path), base + std::chrono::seconds(++ticks));
        };
        const auto find = [&](const char* icon, int size) {
            const std::string got = Find(name, icon, size);
            return got.starts_with(folder) ? got.substr(folder.size()) : got;
        };
        ASSERT_EQ(find("one", 16), "16/one.png");
        ASSERT_EQ(find("one", 16), "16/one.png");  // the first recheck, which watches
        const struct {
            const char* what;
            std::function<void()> change;
            const char* icon;
            int size;
            const char* want;
        } steps[] = {
            {"nothing changed", [] {}, "one", 16, "16/one.png"},
            {"an icon added", [&] { Icon(name + "/16/new.png"); touch("16"); }, "new", 16, "16/new.png"},
            {"an icon removed", [&] { std::filesystem::remove(at("16/new.png")); touch("16"); }, "new", 16, "-"},
            {"an icon renamed", [&] { std::filesystem::rename(at("32/two.png"), at("32/too.png")); touch("32"); },
             "too", 32, "32/too.png"},
            {"a folder removed", [&] { std::filesystem::remove_all(at("32")); }, "too", 32, "-"},
            {"a folder made again", [&] { Icon(name + "/32/three.png"); touch("32"); }, "three", 32, "32/three.png"},
            {"a folder on the way renamed", [&] { std::filesystem::rename(at("a"), at("x")); }, "deep", 48, "-"},
            {"and back", [&] { std::filesystem::rename(at("x"), at("a")); }, "deep", 48, "a/b/deep.png"},
            {"index.theme rewritten",
             [&] {
                 Theme(name, "Directories=16,32\n[16]\nSize=16\n[32]\nSize=32\n");
                 touch("index.theme");
             },
             "deep", 48, "-"},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            const IconThemeRecheckCounts before = IconThemeRechecks();
            EXPECT_EQ(find(step.icon, step.size), step.want);
            const IconThemeRecheckCounts cost = since(before);
            EXPECT_LE(cost.watches, limit);
            const bool reread = step.what == std::string_view("index.theme rewritten");
            if (limit == kAll) {
                EXPECT_EQ(cost.compared, missingBases) << "a watched folder's time is not compared";
                EXPECT_EQ(cost.themesRead, reread ? 1u : 0u);
                EXPECT_LE(cost.listed, reread ? 0u : 1u);
            } else {
                EXPECT_GT(cost.compared, missingBases) << "the times of folders not watched are compared";
            }
            if (step.what == std::string_view("nothing changed")) {
                EXPECT_EQ(cost.listed, 0u);
                EXPECT_EQ(cost.themesRead, 0u);
            }
        }
    }
    SetIconThemeWatchLimit(kAll);
}

// A folder that is another's under a second name (themes link sizes to one folder) gives
// its changes under the first name alone: the second is not watched but compared by time.
TEST_F(MadeThemeTest, AFolderUnderTwoNamesIsSeenUnderBoth) {
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    Theme("links", "Directories=16,32\n[16]\nSize=16\n[32]\nSize=32\n");
    Icon("links/16/one.png");
    std::filesystem::create_directory_symlink("16", Icons() + "/links/32");
    ASSERT_EQ(Found("links", "one"), "links/16/one.png");
    ASSERT_EQ(Found("links", "one"), "links/16/one.png");  // the first recheck, which watches
    Icon("links/16/new.png");
    std::filesystem::last_write_time(Icons() + "/links/16",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    EXPECT_EQ(Found("links", "new"), "links/16/new.png");
    EXPECT_EQ(Find("links", "new", 32), Icons() + "/links/32/new.png");
}

// More changes between two rechecks than the kernel queues: the kernel drops the rest, and
// the recheck compares every folder's time instead (watching them again).
TEST_F(MadeThemeTest, ChangesPastTheKernelsQueueAreNotLost) {
    std::size_t queued = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued == 0 || queued > 65536) GTEST_SKIP() << "the kernel queues " << queued << " changes";
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    Theme("q", "Directories=16,32\n[16]\nSize=16\n[32]\nSize=32\n");
    Icon("q/16/one.png");
    Icon("q/32/two.png");
    ASSERT_EQ(Found("q", "one"), "q/16/one.png");
    ASSERT_EQ(Found("q", "one"), "q/16/one.png");  // the first recheck, which watches
    const std::string flood = Icons() + "/q/16/f";
    for (std::size_t i = 0; i <= queued; ++i) {
        const int fd = ::open((flood + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    Icon("q/32/late.png");  // its change is past the queue
    std::filesystem::last_write_time(Icons() + "/q/32",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    EXPECT_EQ(Find("q", "late", 32), Icons() + "/q/32/late.png");
}

// A forked child watches on its own: reading the parent's watches, it would take changes
// the parent then never sees.
TEST_F(MadeThemeTest, AForkedChildLeavesTheParentItsChanges) {
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    Theme("f", "Directories=16\n[16]\nSize=16\n");
    Icon("f/16/one.png");
    ASSERT_EQ(Found("f", "one"), "f/16/one.png");
    ASSERT_EQ(Found("f", "one"), "f/16/one.png");  // the first recheck, which watches
    Icon("f/16/late.png");
    // A time of its own for the child, whose first recheck compares every folder's time.
    std::filesystem::last_write_time(Icons() + "/f/16",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(Found("f", "late") == "f/16/late.png" ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not see the change";
    EXPECT_EQ(Found("f", "late"), "f/16/late.png") << "the child took the parent's change";
}

std::vector<std::uint32_t> IconWords(HICON icon, int side) {
    const BitmapPixels px = IconColourWords(icon);
    EXPECT_EQ(px.width, side);
    return px.bgra;
}

// A PNG or an SVG that is not the cell's shape keeps its aspect, centred in the cell on clear
// pixels.
TEST_F(MadeThemeTest, IconsThatAreNotSquareKeepTheirAspect) {
    const struct {
        const char* name;
        int w, h;        // the PNG's own size
        int cellW, cellH;
        int left, top, right, bottom;  // the opaque part drawn
    } cases[] = {
        {"wide", 4, 3, 24, 24, 0, 3, 24, 21},   // 24 x 18
        {"tall", 1, 8, 16, 16, 7, 0, 9, 16},    // 2.5 rounds to 2, left at (16 - 2) / 2
        {"square in a wide cell", 8, 8, 32, 16, 8, 0, 24, 16},
        {"the cell's shape", 2, 1, 32, 16, 0, 0, 32, 16},
    };
    Theme("shapes", "Directories=16\n[16]\nSize=16\n");
    Icon("shapes/16/icon.png");
    for (const auto& c : cases) {
        for (const bool svg : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (svg ? ", SVG" : ", PNG"));
            const std::string path = Icons() + "/shapes/16/icon" + (svg ? ".svg" : ".png");
            if (svg) {
                std::ofstream(path) << R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" << c.w
                                    << R"(" height=")" << c.h
                                    << R"("><rect width="100%" height="100%" fill="#3060c0"/></svg>)";
            } else {
                const std::vector<std::uint32_t> opaque(std::size_t(c.w) * c.h, 0xFF3060C0u);
                const Result<std::vector<std::uint8_t>> png = EncodePng(c.w, c.h, opaque.data(), {});
                ASSERT_TRUE(png);
                WriteFileBytes(path, *png);
            }
            const ThemeIcon icon{path, svg ? ThemeIconFormat::Svg : ThemeIconFormat::Png, false};
            const HICON drawn = LoadThemeIcon(icon, c.cellW, c.cellH, 0);
            ASSERT_NE(drawn, 0u) << LastErrorText();
            const std::vector<std::uint32_t> words = IconWords(drawn, c.cellW);
            DestroyIcon(drawn);
            ASSERT_EQ(words.size(), std::size_t(c.cellW) * c.cellH);
            for (int y = 0; y < c.cellH; ++y)
                for (int x = 0; x < c.cellW; ++x) {
                    const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                    ASSERT_EQ(words[std::size_t(y) * c.cellW + x] >> 24, inside ? 255u : 0u) << x << ", " << y;
                }
        }
    }
}

// A symbolic SVG as the desktop's toolkit colours one: rectangles, circles and paths in the
// foreground, those of class success, warning and error in theirs (the toolkit's unless
// given), other shapes in their own colour.
TEST_F(MadeThemeTest, SymbolicPartsKeepTheirClassColours) {
    Theme("sym", "Directories=16\n[16]\nSize=16\nType=Scalable\nMinSize=8\nMaxSize=64\n");
    Icon("sym/16/parts-symbolic.svg");
    std::ofstream(Icons() + "/sym/16/parts-symbolic.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
           R"(<rect width="4" height="8" fill="#2e3436"/><rect x="4" width="4" height="8" class="success"/>)"
           R"(<path d="M8 0h4v8h-4z" class="warning" fill="#2e3436"/><rect x="12" width="4" height="8" class="error"/>)"
           R"(<ellipse cx="8" cy="12" rx="8" ry="4" fill="#00ff00"/></svg>)";
    const auto icon = FindThemeIcon({"parts-symbolic", 16, 1, "sym", false});
    ASSERT_TRUE(icon && icon->symbolic);
    const SvgPalette own{RGB(10, 20, 30), RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)};
    const struct {
        const char* name;
        SvgPalette palette;
        std::uint32_t plain, success, warning, error;  // 0xAARRGGBB
    } cases[] = {
        {"the toolkit's colours", SvgPalette{RGB(255, 0, 0)}, 0xFFFF0000u, 0xFF4D9905u, 0xFFF4783Du, 0xFFCB0000u},
        {"colours given", own, 0xFF0A141Eu, 0xFF010203u, 0xFF040506u, 0xFF070809u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HICON drawn = LoadThemeIcon(*icon, 16, 16, c.palette);
        ASSERT_NE(drawn, 0u) << LastErrorText();
        const std::vector<std::uint32_t> words = IconWords(drawn, 16);
        DestroyIcon(drawn);
        EXPECT_EQ(words[4 * 16 + 2], c.plain);
        EXPECT_EQ(words[4 * 16 + 6], c.success);
        EXPECT_EQ(words[4 * 16 + 10], c.warning);
        EXPECT_EQ(words[4 * 16 + 14], c.error);
        EXPECT_EQ(words[12 * 16 + 8], 0xFF00FF00u) << "an ellipse keeps its own fill";
    }
}

// SVG drawn at the size asked; a symbolic icon in the caller's colour with its own alpha;
// XPM refused with a reason.
TEST_F(IconThemeTest, IconsDrawnAtTheSizeAsked) {
    const auto drawn = FindThemeIcon({"drawn", 48, 1, "sizes", false});
    ASSERT_TRUE(drawn);
    const HICON big = LoadThemeIcon(*drawn, 48, 48, RGB(255, 0, 0));
    ASSERT_NE(big, 0u) << LastErrorText();
    const auto words = IconWords(big, 48);
    EXPECT_EQ(words[24 * 48 + 24], 0xFF204A87u);  // the square's middle, its own colour
    EXPECT_EQ(words[0] >> 24, 0u);
    DestroyIcon(big);

    const auto ink = FindThemeIcon({"ink-symbolic", 48, 1, "sizes", false});
    ASSERT_TRUE(ink && ink->symbolic);
    const HICON red = LoadThemeIcon(*ink, 32, 32, RGB(255, 0, 0));
    ASSERT_NE(red, 0u) << LastErrorText();
    const auto inked = IconWords(red, 32);
    EXPECT_EQ(inked[0], 0x80FF0000u);  // half alpha kept, the colour given
    EXPECT_EQ(inked[31 * 32] >> 24, 0u);
    DestroyIcon(red);

    const auto xpm = FindThemeIcon({"e", 16, 1, "sizes", false});
    ASSERT_TRUE(xpm);
    EXPECT_EQ(LoadThemeIcon(*xpm, 16, 16, 0), 0u);
    EXPECT_EQ(LastErrorText(), "XPM icons are not read");
}

}  // namespace
