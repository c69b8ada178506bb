// Theme folders' icon-theme.cache indexes: the installed themes' and those gtk-update-icon-cache
// writes for the made themes give the answers the folders give; a stale index is left for
// the folders; damaged ones are refused with their reason, and the folders read instead.
#include "platform/files/icon_theme.h"
#include "platform/files/icon_theme_cache.h"

#include "tests/platform/files/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Two kinds of test share this code. The lookup tests point the XDG variables at a chosen data
// folder, then compare what FindThemeIcon answers with and without indexes, or after an index or
// its folder has changed. The parse tests build an index in memory with Write, spoil a chosen word
// through the positions in Offsets, and hand the bytes to IconThemeIndex::Parse. The environment,
// the index switch and the recheck interval belong to the whole process, so a lookup test sets the
// variables before its first lookup and the fixture puts the other two back.
const std::string kRoot = CRVN_ICON_THEMES;  // holds icons/<theme>
const char* const kMadeThemes[] = {"sizes", "p1", "p1a", "p2", "child", "loop-a", "loop-b", "hicolor"};

// Everything but XDG_DATA_DIRS points at a path that is not there, which keeps the themes,
// settings and cache of whoever runs the test out of the answers. Nothing restores the variables
// afterwards, so a test that looks icons up has to call this itself or through its fixture.
void UseDataDirs(const std::string& dirs) {
    setenv("HOME", "/nonexistent", 1);
    setenv("XDG_DATA_HOME", "/nonexistent", 1);
    setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    setenv("XDG_CONFIG_DIRS", "/nonexistent", 1);
    setenv("XDG_CACHE_HOME", "/nonexistent/cache", 1);  // nothing remembered: every index checked
    unsetenv("XDG_CURRENT_DESKTOP");
}

class IconThemeIndexTest : public testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway does not leave indexes off or
    // the interval at 0 for the next one.
    void TearDown() override {
        SetIconThemeIndexesUsed(true);
        SetIconThemeRecheckInterval(std::chrono::seconds(5));
    }
};

// The stems of every icon file below `folder`, plus a name none holds.
std::set<std::string> NamesBelow(const std::string& folder) {
    // The extra name makes the comparison cover a miss as well as the hits.
    std::set<std::string> names{"no-such-icon"};
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty walk, and the set then
    // holds the extra name alone.
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        const std::string ext = e.path().extension();
        if (ext == ".png" || ext == ".svg" || ext == ".xpm") names.insert(e.path().stem());
    }
    return names;
}

// Every lookup of `names` in `theme`, one line each.
std::vector<std::string> Answers(const std::string& theme, const std::set<std::string>& names, bool fallbacks) {
    // One name gives 8 sizes times 2 scales, 16 lines. The set is sorted, so two calls with the
    // same names give their lines in the same order and can be compared by position.
    std::vector<std::string> out;
    for (const std::string& name : names)
        for (int size : {8, 16, 22, 24, 32, 48, 64, 256})
            for (int scale : {1, 2}) {
                const auto icon = FindThemeIcon({name, size, scale, theme, fallbacks});
                out.push_back(name + " " + std::to_string(size) + "@" + std::to_string(scale) + " " +
                              (icon ? icon->path : "-"));
            }
    return out;
}

// Asks the same questions twice, first with indexes and then without, and holds the two lists
// against each other line by line.
void ExpectSameAnswersWithoutIndexes(const std::string& theme, const std::set<std::string>& names,
                                     bool fallbacks = false) {
    SCOPED_TRACE(theme);
    SetIconThemeIndexesUsed(true);
    const std::vector<std::string> indexed = Answers(theme, names, fallbacks);
    SetIconThemeIndexesUsed(false);
    const std::vector<std::string> read = Answers(theme, names, fallbacks);
    // Switched back before the ASSERT below, which returns from this function when it fails.
    SetIconThemeIndexesUsed(true);
    ASSERT_EQ(indexed.size(), read.size());
    std::size_t differ = 0;
    // The counter goes up at each difference, but only the first five are printed, so one broken
    // index does not flood the output while the total is still reported at the end.
    for (std::size_t i = 0; i < read.size(); ++i)
        if (indexed[i] != read[i] && ++differ <= 5) ADD_FAILURE() << "index: " << indexed[i] << "\nfolders: " << read[i];
    EXPECT_EQ(differ, 0u);
}

TEST_F(IconThemeIndexTest, InstalledIndexesGiveTheFoldersAnswers) {
    UseDataDirs("/usr/share");
    int checked = 0;
    for (const char* theme : {"Adwaita", "hicolor", "breeze"}) {
        const std::string folder = std::string("/usr/share/icons/") + theme;
        // A theme that is not installed or has no index is passed over; one whose index is refused
        // fails the test at the ASSERT below.
        if (!fs::exists(folder + "/icon-theme.cache")) continue;
        const Result<IndexFile> index = IndexOfFolder(folder);
        ASSERT_TRUE(index) << theme << ": " << index.error();
        ExpectSameAnswersWithoutIndexes(theme, NamesBelow(folder));
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no installed theme has an icon-theme.cache";
}

// The made themes, with the indexes gtk-update-icon-cache writes for them.
class MadeIndexes : public IconThemeIndexTest {
protected:
    // Works on a copy because gtk-update-icon-cache writes its index into the theme folder itself,
    // and the tests go on to change files there.
    void SetUp() override {
        fs::copy(kRoot + "/icons", data.file("icons"), fs::copy_options::recursive);
        UseDataDirs(data.path());
        // The command must succeed for all the made themes, including those for which it writes no
        // index.
        for (const char* theme : kMadeThemes) {
            // The -f makes the tool write the index even where it takes the existing one to be up
            // to date.
            const std::string command = "gtk-update-icon-cache -q -f " + data.file(std::string("icons/") + theme);
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    // Asks at scale 1 and without fallback names, so a hit is the very name asked for.
    std::string Find(const std::string& theme, const std::string& name, int size) {
        const auto icon = FindThemeIcon({name, size, 1, theme, false});
        return icon ? icon->path : "-";
    }
    TempDir data;
};

TEST_F(MadeIndexes, GiveTheFoldersAnswers) {
    // gtk-update-icon-cache writes none for a theme without icons of its own.
    for (const char* theme : {"sizes", "p1a", "p2", "child", "hicolor"}) {
        const Result<IndexFile> index = IndexOfFolder(data.file(std::string("icons/") + theme));
        ASSERT_TRUE(index) << theme << ": " << index.error();
    }
    // Names are gathered over all the themes together, so a theme is also asked for icons it only
    // inherits or does not have at all.
    const std::set<std::string> names = NamesBelow(data.file("icons"));
    for (const char* theme : kMadeThemes) {
        ExpectSameAnswersWithoutIndexes(theme, names);
        ExpectSameAnswersWithoutIndexes(theme, names, true);
    }
}

// A file added to a subfolder changes only the subfolder's time: the index still stands
// (so it is what the lookup read), until the theme folder is newer than it.
TEST_F(MadeIndexes, AStaleIndexIsLeftForTheFolders) {
    // At 0 the second lookup checks the folders again; with the usual 5 seconds it could repeat
    // the first answer.
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    const std::string added = data.file("icons/p2/16/added.png");
    std::ofstream(added) << "";
    // The file is on disk by now, so a miss here shows that the index answered and not the folder.
    EXPECT_EQ(Find("p2", "added", 16), "-");
    // The folder's time is set relative to the index's own, 5 seconds past it, so the order of the
    // two does not hang on how fast the test runs.
    const auto later = fs::last_write_time(data.file("icons/p2/icon-theme.cache")) + std::chrono::seconds(5);
    fs::last_write_time(data.file("icons/p2"), later);
    const Result<IndexFile> index = IndexOfFolder(data.file("icons/p2"));
    ASSERT_FALSE(index);
    EXPECT_STREQ(index.error(), "icon-theme.cache older than its folder");
    EXPECT_EQ(Find("p2", "added", 16), added);
}

// A mapped index that another account could cut short under the reader is not used.
TEST_F(MadeIndexes, AnIndexOthersMayChangeIsLeftForTheFolders) {
    const std::string index = data.file("icons/p2/icon-theme.cache");
    // The ways to put the index in another account's reach. Each runs against a newly written
    // index in the loop below.
    std::vector<std::function<void()>> changes = {
        [&] { fs::permissions(index, fs::perms::others_write, fs::perm_options::add); }};
    // Giving a file to another user needs root, so this way is tried only there.
    if (::geteuid() == 0) changes.push_back([&] { ASSERT_EQ(::chown(index.c_str(), 65534, 65534), 0); });
    for (const auto& change : changes) {
        ASSERT_EQ(std::system(("gtk-update-icon-cache -q -f " + data.file("icons/p2")).c_str()), 0);
        // The new index is accepted before the change, so the refusal after it comes from the
        // change alone.
        ASSERT_TRUE(IndexOfFolder(data.file("icons/p2")));
        change();
        const Result<IndexFile> refused = IndexOfFolder(data.file("icons/p2"));
        ASSERT_FALSE(refused);
        EXPECT_STREQ(refused.error(), "icon-theme.cache others may change");
    }
}

// Reads a big-endian word: the bytes 00 00 00 0C give 12. The caller makes sure that at + 3 still
// lies inside the bytes.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v);

// An index found sound is remembered in the user's cache folder and then checked only in
// its header and tables; once the file changes it is checked all through again.
TEST_F(MadeIndexes, AnIndexFoundSoundIsCheckedAllThroughAgainOnceItChanges) {
    fs::create_directory(data.file("cache"));
    // Replaces the missing cache folder set by UseDataDirs; without a real one nothing could be
    // remembered.
    setenv("XDG_CACHE_HOME", data.file("cache").c_str(), 1);
    const std::string folder = data.file("icons/p2"), index = folder + "/icon-theme.cache";
    ASSERT_TRUE(IndexOfFolder(folder));
    std::size_t remembered = 0;
    for (const auto& e : fs::directory_iterator(data.file("cache/corvane-imagelist")))
        remembered += e.path().extension() == ".sound";
    EXPECT_EQ(remembered, 1u);
    // This second call finds the record left by the first and must accept the index as well.
    ASSERT_TRUE(IndexOfFolder(folder));
    // The first bucket's first icon made to follow itself, in place: the same length.
    std::ifstream in(index, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    // The header word at 4 says where the hash table starts, and the table's first word is its
    // bucket count.
    const std::uint32_t hash = Get32(bytes, 4), buckets = Get32(bytes, hash);
    std::uint32_t icon = 0xFFFFFFFFu;
    // The buckets follow the count, 4 bytes each, and 0xFFFFFFFF marks an empty one. The search
    // ends at the first that holds an icon's position.
    for (std::uint32_t b = 0; b < buckets && icon == 0xFFFFFFFFu; ++b) icon = Get32(bytes, hash + 4 + 4 * b);
    ASSERT_NE(icon, 0xFFFFFFFFu);
    // An icon's first word is the position of the next icon in its bucket, so its own position
    // there makes a chain without end.
    Put32(bytes, icon, icon);
    const auto was = fs::last_write_time(index);
    WriteFileBytes(index, bytes);
    // A time 5 seconds past the old one tells the files apart even when the rewrite falls in the
    // same clock tick, since the length has not changed.
    fs::last_write_time(index, was + std::chrono::seconds(5));
    const Result<IndexFile> changed = IndexOfFolder(folder);
    ASSERT_FALSE(changed);
    EXPECT_STREQ(changed.error(), "icon index chain loops");
}

// ---- damaged indexes -----------------------------------------------------------------------

// A small index, laid out as gtk-update-icon-cache lays it out: header, hash table, icons,
// image lists, strings, folder list.
struct MadeIndex {
    // An image names its folder by its position in this list, counted from 0.
    std::vector<std::string> folders;
    struct Icon {
        std::string name;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> images;  // folder, flags
    };
    std::vector<Icon> icons;
    // Must not be 0, since Write takes each name's hash modulo this.
    std::uint32_t buckets = 3;
};

// Writes the highest byte first, the reverse of Get32, over four bytes that must already be there.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// The first character is taken as it is, then each next one is added to 31 times the sum so far,
// wrapping at 32 bits: "a" gives 97 and "ab" 97 * 31 + 98 = 3105. It has to agree with the
// reader's hash, or a sound index would be refused for an icon in another bucket.
std::uint32_t Hash(const std::string& name) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < name.size(); ++i) h = (i ? h * 31 : 0) + std::uint8_t(name[i]);  // ASCII names
    return h;
}

// Where Write put the parts a test may want to damage; firstIcon and firstImages stay 0 for an
// index without icons.
struct Offsets {
    std::size_t hash = 12, firstIcon = 0, firstImages = 0, folderList = 0;
};

// Space for the icons and image lists is taken first and the icons' words are filled in once the
// names have positions. For P2Index the icons lie at 24 and 36, the image lists at 48 and 60, the
// names at 72 and 77, the folder name at 83 and the folder list at 86, 94 bytes in all.
std::vector<std::uint8_t> Write(const MadeIndex& m, Offsets* at = nullptr) {
    Offsets o;
    // Filling with 0xFF leaves a bucket that gets no icon marked as empty.
    std::vector<std::uint8_t> b(12 + 4 + 4 * m.buckets, 0xFF);
    b[0] = 0, b[1] = 1, b[2] = 0, b[3] = 0;
    Put32(b, 4, 12);
    Put32(b, 12, m.buckets);
    // Returns a position and not a pointer, because a later resize may move the bytes.
    const auto grow = [&](std::size_t n) {
        const std::size_t at = b.size();
        b.resize(at + n, 0);
        return at;
    };
    std::vector<std::size_t> iconAt, imagesAt;
    // Three words for an icon: next in the bucket, name, image list.
    for (std::size_t i = 0; i < m.icons.size(); ++i) iconAt.push_back(grow(12));
    for (const auto& icon : m.icons) {
        // A count, then 8 bytes for an image: two for the folder, two for the flags, and four that
        // stay 0.
        imagesAt.push_back(grow(4 + 8 * icon.images.size()));
        Put32(b, imagesAt.back(), std::uint32_t(icon.images.size()));
        for (std::size_t k = 0; k < icon.images.size(); ++k) {
            const std::size_t p = imagesAt.back() + 4 + 8 * k;
            b[p] = std::uint8_t(icon.images[k].first >> 8), b[p + 1] = std::uint8_t(icon.images[k].first);
            b[p + 2] = std::uint8_t(icon.images[k].second >> 8), b[p + 3] = std::uint8_t(icon.images[k].second);
        }
    }
    const auto string = [&](const std::string& s) {
        // The extra byte stays 0 and ends the string.
        const std::size_t p = grow(s.size() + 1);
        std::copy(s.begin(), s.end(), b.begin() + std::ptrdiff_t(p));
        return p;
    };
    std::vector<std::uint32_t> lastInBucket(m.buckets, 0xFFFFFFFFu);
    for (std::size_t i = 0; i < m.icons.size(); ++i) {
        const std::uint32_t bucket = Hash(m.icons[i].name) % m.buckets;
        Put32(b, iconAt[i], 0xFFFFFFFFu);
        Put32(b, iconAt[i] + 4, std::uint32_t(string(m.icons[i].name)));
        Put32(b, iconAt[i] + 8, std::uint32_t(imagesAt[i]));
        // The first icon of a bucket goes into the bucket's own slot; a later one is linked from
        // the first word of the icon before it, which until then held the end mark.
        if (lastInBucket[bucket] == 0xFFFFFFFFu) Put32(b, 16 + 4 * bucket, std::uint32_t(iconAt[i]));
        else Put32(b, lastInBucket[bucket], std::uint32_t(iconAt[i]));
        lastInBucket[bucket] = std::uint32_t(iconAt[i]);
    }
    std::vector<std::size_t> folderAt;
    for (const std::string& f : m.folders) folderAt.push_back(string(f));
    o.folderList = grow(4 + 4 * m.folders.size());
    Put32(b, 8, std::uint32_t(o.folderList));
    Put32(b, o.folderList, std::uint32_t(m.folders.size()));
    for (std::size_t i = 0; i < folderAt.size(); ++i) Put32(b, o.folderList + 4 + 4 * i, std::uint32_t(folderAt[i]));
    o.firstIcon = iconAt.empty() ? 0 : iconAt[0];
    o.firstImages = imagesAt.empty() ? 0 : imagesAt[0];
    if (at) *at = o;
    return b;
}

// p2's single folder; "edit" and "ghost" share a bucket (of 1), "ghost" only in the index.
MadeIndex P2Index() { return {{"16"}, {{"edit", {{0, 4}}}, {"ghost", {{0, 4}}}}, 2}; }

TEST(IconThemeIndexParse, SoundIndexGivesItsImages) {
    // The hashes are 97, 98 and 99, so of 2 buckets "a" falls in 1 and "b" in 0. The unknown "c"
    // also falls in 1, so it meets "a" there and must be told apart by name.
    const std::vector<std::uint8_t> bytes = Write({{"16", "scalable"}, {{"a", {{0, 4}, {1, 2}}}, {"b", {{1, 1}}}}, 2});
    const Result<IconThemeIndex> index = IconThemeIndex::Parse(bytes);
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->Folders(), (std::vector<std::string_view>{"16", "scalable"}));
    std::map<std::string, std::vector<std::pair<int, int>>> seen;
    for (const char* name : {"a", "b", "c"})
        index->ForEachImage(name, [&](std::uint16_t f, std::uint8_t k) { seen[name].emplace_back(f, k); });
    EXPECT_EQ(seen["a"], (std::vector<std::pair<int, int>>{{0, kIndexedPng}, {1, kIndexedSvg}}));
    EXPECT_EQ(seen["b"], (std::vector<std::pair<int, int>>{{1, kIndexedXpm}}));
    EXPECT_TRUE(seen["c"].empty());
}

// The fuzz target's seeds, gtk-update-icon-cache's indexes of the made themes, and any
// input that once broke the reader.
TEST(IconThemeIndexParse, FuzzSeedsParseAndRegressionsDoNotCrash) {
    const std::string fuzz = std::string(CRVN_FUZZ_REGRESSIONS) + "/..";
    for (const char* folder : {"corpus", "regressions"}) {
        std::error_code ec;
        // A folder that is not there gives no entries, and the loop then checks nothing.
        for (const auto& e : fs::directory_iterator(fuzz + "/" + folder + "/fuzz_icon_theme_cache", ec)) {
            std::ifstream in(e.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            const Result<IconThemeIndex> index = IconThemeIndex::Parse(bytes);
            // The corpus must parse; a regression input may be refused, as long as Parse returns.
            EXPECT_TRUE(index || folder == std::string("regressions")) << e.path() << ": " << index.error();
        }
    }
}

TEST(IconThemeIndexParse, DamagedIndexesAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&, const Offsets&)> damage;
        const char* why;
    };
    // Damage is done to the 94 bytes of P2Index. An icon placed 4 bytes before the end lacks room
    // for its 12. A folder name at the last byte meets the low byte of the position 83, which is
    // not 0, and so never ends. An image count of 0x20000000 times 8 bytes is 2^32, which 32-bit
    // arithmetic would take for 0. The swap trades the slots of "edit" (bucket 0) and "ghost"
    // (bucket 1).
    const Case cases[] = {
        {"cut in the header", [](auto& b, auto&) { b.resize(7); }, "icon index header truncated"},
        {"version 2", [](auto& b, auto&) { b[1] = 2; }, "icon index version"},
        {"folder list past the end", [](auto& b, auto&) { Put32(b, 8, std::uint32_t(b.size())); },
         "icon index folder list past the end"},
        {"folder count past the end", [](auto& b, auto& o) { Put32(b, o.folderList, 1000); },
         "icon index folder list past the end"},
        {"folder name not ended", [](auto& b, auto& o) { Put32(b, o.folderList + 4, std::uint32_t(b.size() - 1)); },
         "icon index string not ended"},
        {"no buckets", [](auto& b, auto&) { Put32(b, 12, 0); }, "icon index without buckets"},
        {"bucket count past the end", [](auto& b, auto&) { Put32(b, 12, 0x10000000); },
         "icon index hash table past the end"},
        {"icon past the end", [](auto& b, auto&) { Put32(b, 16, std::uint32_t(b.size() - 4)); },
         "icon index icon past the end"},
        {"chain loops", [](auto& b, auto& o) { Put32(b, o.firstIcon, std::uint32_t(o.firstIcon)); },
         "icon index chain loops"},
        {"name past the end", [](auto& b, auto& o) { Put32(b, o.firstIcon + 4, 0x7FFFFFFF); },
         "icon index string past the end"},
        {"icons in other buckets", [](auto& b, auto&) { std::swap_ranges(&b[16], &b[20], &b[20]); },
         "icon index icon in another bucket"},
        {"image count past the end", [](auto& b, auto& o) { Put32(b, o.firstImages, 0x20000000); },
         "icon index image list past the end"},
        {"image in no folder", [](auto& b, auto& o) { b[o.firstImages + 5] = 7; }, "icon index image in no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Offsets o;
        // Written anew for each case, so that one damage does not add to another.
        std::vector<std::uint8_t> bytes = Write(P2Index(), &o);
        c.damage(bytes, o);
        const Result<IconThemeIndex> index = IconThemeIndex::Parse(bytes);
        ASSERT_FALSE(index);
        // Comparing the reason shows that the intended check refused the bytes and not an earlier
        // one.
        EXPECT_STREQ(index.error(), c.why);
    }
}

// A damaged index in a theme folder: the lookup reads the folders, so "ghost", which only
// the index names, is not found and "edit" is.
TEST_F(IconThemeIndexTest, ADamagedIndexLeavesTheFoldersRead) {
    TempDir data;
    fs::copy(kRoot + "/icons", data.file("icons"), fs::copy_options::recursive);
    UseDataDirs(data.path());
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
    Offsets o;
    std::vector<std::uint8_t> bytes = Write(P2Index(), &o);
    const auto write = [&](const std::vector<std::uint8_t>& b) {
        const std::string path = data.file("icons/p2/icon-theme.cache");
        WriteFileBytes(path, b);
        // Writing the file into the folder can move the folder's own time, so the index is dated 5
        // seconds ahead to keep it from being refused as stale.
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    };
    write(bytes);
    const auto find = [](const char* name) {
        const auto icon = FindThemeIcon({name, 16, 1, "p2", false});
        return icon ? icon->path : "-";
    };
    // The answer is a path to a file that does not exist, which only the index could have given.
    EXPECT_EQ(find("ghost"), data.file("icons/p2/16/ghost.png")) << "the sound index is read";
    // The reverse proof: the file is in the folder, but the index does not name it.
    EXPECT_EQ(find("second"), "-");
    Put32(bytes, o.firstIcon, std::uint32_t(o.firstIcon));  // "edit" follows itself
    write(bytes);
    EXPECT_EQ(find("ghost"), "-");
    EXPECT_EQ(find("second"), data.file("icons/p2/16/second.png"));
}

}  // namespace
