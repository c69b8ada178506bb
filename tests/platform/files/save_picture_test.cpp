// Saving pictures: icons as .ico files that load back with the same pixels and mask and
// that an independent decoder (Pillow) reads the same; bitmaps as .bmp; failures that are
// reported and leave an existing file as it was; and saving into every kind of target:
// links, modes, owners, long names, saves killed half-way, flushes.
//
// This program defines fsync, which the platform's calls then reach: tests see what was
// flushed and when, and can stop a save in the middle.
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include "platform/files/load_image.h"
#include <corvane/platform/picture.h>

#include "tests/platform/files/file_fixtures.h"
#include "tests/platform/files/image_fixtures.h"

#include "platform/gdi/diagnostics.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

using namespace platform;

namespace {

// Called with each fd before it is flushed; empty when no test looks.
std::function<void(int fd)>& FlushHook() {
    // Made on first use and never deleted, so an fsync that runs while static objects are being
    // set up or torn down still finds a live hook.
    static std::function<void(int)>& hook = *new std::function<void(int)>;
    return hook;
}

}  // namespace

// C linkage gives this the library's own symbol name, which is how calls from the platform's code
// land here. The result and errno are those of the real system call, so callers see a true flush
// or a true failure.
extern "C" int fsync(int fd) {
    // The hook runs ahead of the system call. A hook that raises a signal therefore stops the
    // caller before this flush, and one that reads files sees them as they were when the flush was
    // asked for.
    if (FlushHook()) FlushHook()(fd);
    // Goes to the kernel by number, since calling fsync by name here would enter this function
    // again without end.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace platform {
namespace {

struct Size {
    int w, h;
};
// 13 x 7 is neither square nor a multiple of 8 wide, so swapped sides or mask rows packed without
// padding would show up.
const Size kIconSizes[] = {{16, 16}, {24, 24}, {32, 32}, {13, 7}};

// Pillow prints the size, then each pixel as RRGGBBAA.
std::string PillowPixels(const std::string& path) {
    // The path travels as sys.argv[1] inside single quotes, so it must not hold a single quote
    // itself. Standard error is merged into the output, which puts a Python traceback into the
    // failed comparison instead of losing it.
    const std::string cmd =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "im.load(); print(im.size[0], im.size[1]); "
        "print(' '.join('%02x%02x%02x%02x' % p for p in im.convert('RGBA').getdata()))\" '" +
        path + "' 2>&1";
    std::string out;
    // If the shell cannot be started the result stays empty, which can't equal what PillowWants
    // builds, as that begins with the size.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Builds the text PillowPixels should give for these pixels, down to the final newline, so that
// the two can be compared as plain strings.
std::string PillowWants(const Size& s, const std::vector<std::uint32_t>& rgb,
                        const std::vector<std::uint8_t>& mask) {
    std::ostringstream want;
    want << s.w << ' ' << s.h << '\n';
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        char px[12];
        // A set mask byte means transparent, so it turns into alpha 00. Colour 0xFF8000 gives
        // "ff8000ff" unmasked and "ff800000" masked; the colour under a masked pixel is compared
        // too. The top byte of rgb[i] must be 0, or %06x would print more than six digits.
        std::snprintf(px, sizeof px, "%06x%02x", rgb[i], mask[i] ? 0 : 0xFF);
        want << (i ? " " : "") << px;
    }
    want << '\n';
    return want.str();
}

TEST(SavePicture, IconRoundTripsThroughLoadImageAndPillowAgrees) {
    TempDir dir;
    for (const Size& s : kIconSizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        std::vector<std::uint32_t> rgb;
        std::vector<std::uint8_t> mask;
        IconPattern(s.w, s.h, rgb, mask);
        // The same name serves all sizes, so from the second size on the save also replaces the
        // icon of the round before.
        const std::string path = dir.file("Test.ico");
        std::string error;
        ASSERT_TRUE(SavePicture(PictureOf(PICTYPE_ICON, MakeIcon(s.w, s.h, rgb, mask)), path, &error)) << error;
        // Sides of 0 without LR_DEFAULTSIZE ask for the file's own size; any scaling here would
        // spoil the pixel comparison.
        const HICON loaded = LoadImageA(0, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
        IconPixels got;
        ASSERT_TRUE(ReadIcon(loaded, got));
        EXPECT_EQ(got.width, s.w);
        EXPECT_EQ(got.height, s.h);
        EXPECT_EQ(got.rgb, rgb);
        EXPECT_EQ(got.mask, mask);
        EXPECT_FALSE(got.cursor);
        DestroyIcon(loaded);
        // A mistake shared by the writer and the loader here could cancel out in the round trip
        // above. A decoder from elsewhere doesn't share it.
        EXPECT_EQ(PillowPixels(path), PillowWants(s, rgb, mask));
    }
}

TEST(SavePicture, CursorKeepsItsHotSpot) {
    TempDir dir;
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> mask;
    IconPattern(16, 16, rgb, mask);
    const std::string path = dir.file("arrow.cur");
    // The picture is typed as an icon although its handle is a cursor, and the hot spot must still
    // reach the file. Its two coordinates differ, so swapping them would fail the test.
    ASSERT_TRUE(SavePicture(PictureOf(PICTYPE_ICON, MakeIcon(16, 16, rgb, mask, true, 3, 9)), path, nullptr));
    const HCURSOR loaded = LoadImageA(0, path.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE);
    IconPixels got;
    ASSERT_TRUE(ReadIcon(loaded, got));
    EXPECT_EQ(got.hotX, 3);
    EXPECT_EQ(got.hotY, 9);
    DestroyCursor(loaded);
}

TEST(SavePicture, BitmapRoundTripsAsBmp) {
    TempDir dir;
    // The colours of px are all in the palette, so the indexed depths lose nothing. Their channels
    // are 0 or FF, which a 16-bit pixel also holds exactly. A width of 3 makes the file's rows
    // need padding: 9 bytes at 24 bits become 12.
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    const std::vector<std::uint32_t> px = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFF0000, 0x0000FF};
    for (int bpp : {4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        const HBITMAP bmp = CreateBitmapFromBgra(3, 2, bpp, px.data(), bpp <= 8 ? palette.data() : nullptr,
                                                 bpp <= 8 ? 4 : 0);
        const std::string path = dir.file("strip.bmp");
        ASSERT_TRUE(SavePicture(PictureOf(PICTYPE_BITMAP, bmp), path, nullptr));
        const HBITMAP loaded = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        BitmapPixels got;
        ASSERT_TRUE(ReadBitmap(loaded, got));
        // The top byte is no part of the colour and may differ between depths, so it is cleared
        // before the comparison.
        for (std::uint32_t& p : got.bgra) p &= 0xFFFFFF;
        EXPECT_EQ(got.bgra, px);
        // The depth survives only for the indexed formats: 4 and 8 come back as they were, while
        // 16, 24 and 32 all come back as 24.
        EXPECT_EQ(got.bitsPerPixel, bpp <= 8 ? bpp : 24);
        DeleteObject(loaded);
    }
}

// Counts entries of any kind directly in the folder: a subfolder counts as one, whatever it holds.
// A temporary file left by a save raises the number.
std::size_t FilesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(SavePicture, FailureIsReportedAndLeavesTheExistingFile) {
    TempDir dir;
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    // Test.ico, plain and folder are the three entries that the count after the loop expects; a
    // failed save may neither add to them nor take one away.
    WriteFileBytes(dir.file("Test.ico"), old);
    WriteFileBytes(dir.file("plain"), old);
    std::filesystem::create_directory(dir.file("folder"));
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> mask;
    IconPattern(24, 24, rgb, mask);
    const PictureRef icon = PictureOf(PICTYPE_ICON, MakeIcon(24, 24, rgb, mask));
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        // Tests may run as root, who writes anywhere: a parent that is a file and a target
        // that is a folder stop root too.
        {"parent is a regular file", dir.file("plain") + "/Test.ico"},
        {"target is a folder", dir.file("folder")},
        {"missing folder", dir.file("none") + "\\Test.ico"},
        {"empty path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(SavePicture(icon, c.path, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
    EXPECT_EQ(ReadFileBytes(dir.file("plain")), old);
    EXPECT_EQ(FilesIn(dir.path()), 3u) << "no temporary file is left behind";

    // A picture whose icon is gone cannot be saved; the file it would replace stays.
    const HICON gone = MakeIcon(24, 24, rgb, mask);
    // Destroying the icon after the picture is built leaves the picture with a handle to nothing,
    // so the save has to find this out before it touches the target.
    const PictureRef stale = PictureOf(PICTYPE_ICON, gone, 0);
    DestroyIcon(gone);
    std::string error;
    EXPECT_FALSE(SavePicture(stale, dir.file("Test.ico"), &error));
    EXPECT_FALSE(error.empty());
    // A reference to no picture at all is refused as well. The error string still holds the text
    // of the save before, so just the return value is checked here.
    EXPECT_FALSE(SavePicture(PictureRef(), dir.file("Test.ico"), &error));
    EXPECT_EQ(ReadFileBytes(dir.file("Test.ico")), old);
}

TEST(SavePicture, ReplacesAnExistingFile) {
    TempDir dir;
    WriteFileBytes(dir.file("Test.ico"), {'o', 'l', 'd'});
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> mask;
    IconPattern(24, 24, rgb, mask);
    const std::string path = dir.path() + "\\Test.ico";  // as the program builds it
    ASSERT_TRUE(SavePicture(PictureOf(PICTYPE_ICON, MakeIcon(24, 24, rgb, mask)), path, nullptr));
    // The old content had 3 bytes. 24 x 24 pixels of 4 bytes make 2304, and the headers and mask
    // come on top. Had the backslash been taken as part of a file name, Test.ico in this folder
    // would still have its 3 bytes.
    EXPECT_GT(ReadFileBytes(dir.file("Test.ico")).size(), 24u * 24u * 4u);
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

namespace fs = std::filesystem;

// The tests from here on ask where the bytes go and what surrounds them, so one fixed icon serves
// them all.
PictureRef TestIcon() {
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> mask;
    IconPattern(24, 24, rgb, mask);
    return PictureOf(PICTYPE_ICON, MakeIcon(24, 24, rgb, mask));
}

// What a save of `picture` writes, read from a save into a fresh file.
std::vector<std::uint8_t> SavedBytes(const PictureRef& picture) {
    // A folder of its own keeps this save out of the entry counts of the calling test. Comparing
    // with these bytes relies on two saves of one picture writing the same content.
    TempDir fresh;
    EXPECT_TRUE(SavePicture(picture, fresh.file("Test.ico"), nullptr));
    return ReadFileBytes(fresh.file("Test.ico"));
}

// Follows links, so for a link it gives the mode and owner of the file behind it. If stat fails
// the struct stays zeroed, and mode 0 matches none of the modes the targets expect.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// Looks into subfolders, because a save through a link may put its temporary beside the real file.
// A link counts as one entry and is not followed.
std::size_t EntriesUnder(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(folder)) ++n;
    return n;
}

constexpr uid_t kNobody = 65534;
const bool kRoot = ::geteuid() == 0;

// Saves as an unprivileged user would: root writes wherever it likes, so as root the save
// runs in a child process under the id 65534; anyone else saves in this process.
bool SaveAsUser(const PictureRef& picture, const std::string& path, std::string& error) {
    if (!kRoot) return SavePicture(picture, path, &error);
    // The child's memory is a copy, so its error text has to come back through this pipe; success
    // or failure comes back as the exit status.
    int pipe[2];
    if (::pipe(pipe) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        std::string why;
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // If one of the three fails, the save is not tried, and the parent gets false with an
        // empty message.
        const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
                        SavePicture(picture, path, &why);
        (void)!::write(pipe[1], why.data(), why.size());
        // Leaves without running destructors or exit handlers. The child holds copies of the
        // parent's objects, among them the test's TempDir, and cleaning those up is the parent's
        // business.
        std::_Exit(ok ? 0 : 1);
    }
    ::close(pipe[1]);
    char buf[512];
    // Reading ends when no write end is open any more, which is why the parent closes its own
    // first; otherwise this would wait forever. Reading before waitpid also keeps a child with a
    // long message from blocking on a full pipe.
    for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;) error.append(buf, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal counts as a failed save, as does an exit status other than 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};

// Writes the old content at `name` in `dir` with this mode.
std::string OldFile(const TempDir& dir, const std::string& name, mode_t mode) {
    // The mode is set after writing: the umask would have cut bits from the mode of a new file,
    // and a 0444 file could not be written by an ordinary user.
    WriteFileBytes(dir.file(name), kOld);
    ::chmod(dir.file(name).c_str(), mode);
    return dir.file(name);
}

// One kind of target. `make` sets it up in an empty folder and gives the path to save
// to; `file` is the file (in that folder) that gets the new content, or keeps the old
// one when the save is refused.
struct Target {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    bool saved;
    // Null where there is no file to read back. Opening the named pipe for reading, for one, would
    // wait for a writer.
    const char* file;
    mode_t mode;               // of `file` afterwards
    // Lets the entry count grow by one; for other targets it has to stay the same.
    bool creates = false;      // `file` is new
    mode_t umask = 022;
    bool asUser = false;       // saved as an unprivileged user
    bool needsRoot = false;    // the set-up gives files to other users
    const char* says = "";     // the message holds this text, with the folder for "{}"
    std::function<void(const TempDir&)> more = nullptr;
};

TEST(SavePicture, SavesIntoEveryKindOfTarget) {
    const PictureRef icon = TestIcon();
    const std::vector<std::uint8_t> fresh = SavedBytes(icon);
    // File names commonly end at 255 bytes, so a temporary named by adding to the target's name
    // would not fit for this name or the next.
    const std::string longName(254, 'n');
    std::string utf8Name = "x";  // 255 bytes: 127 two-byte characters after one letter
    // 1 + 127 * 2 = 255. The single letter in front makes the characters start at odd offsets, so
    // cutting the name to an even number of bytes splits a character.
    for (int i = 0; i < 127; ++i) utf8Name += "\xc3\xa9";
    const auto linkStays = [](const char* link, const char* to) {
        return [=](const TempDir& dir) {
            std::error_code ec;
            // Reads the link's own text. Had the save put a regular file in its place,
            // read_symlink would fail and give an empty path, which differs from `to`.
            EXPECT_EQ(fs::read_symlink(dir.file(link), ec), to) << "the link is left as it was";
        };
    };
    const auto ownedBy = [](uid_t uid, gid_t gid) {
        return [=](const TempDir& dir) {
            const struct stat st = StatOf(dir.file("Test.ico"));
            EXPECT_EQ(st.st_uid, uid);
            EXPECT_EQ(st.st_gid, gid);
        };
    };
    // The values after the mode go by position: creates, umask, asUser, needsRoot, says, more. The
    // long names are held by pointer and reference, so they must outlive this table.
    const std::vector<Target> targets = {
        {"new file, umask 022", [](const TempDir& d) { return d.file("Test.ico"); }, true, "Test.ico", 0644, true},
        {"new file, umask 077", [](const TempDir& d) { return d.file("Test.ico"); }, true, "Test.ico", 0600, true, 077},
        {"existing file, mode 600", [](const TempDir& d) { return OldFile(d, "Test.ico", 0600); }, true, "Test.ico", 0600},
        {"existing file of another owner, mode 640",
         [](const TempDir& d) {
             const std::string path = OldFile(d, "Test.ico", 0640);
             // The two numbers differ so that a swapped user and group would show. They need no
             // account on the machine.
             EXPECT_EQ(::chown(path.c_str(), 12345, 23456), 0);
             return path;
         },
         true, "Test.ico", 0640, false, 022, false, true, "", ownedBy(12345, 23456)},
        {"symlink to a file in another folder",
         [](const TempDir& d) {
             fs::create_directory(d.file("other"));
             // 0604 is a mode that no umask used here would give a new file, so it can only come
             // from the file replaced.
             OldFile(d, "other/real.ico", 0604);
             // The link's text is relative to the folder the link is in, not to the working
             // directory, and the save has to resolve it that way.
             fs::create_symlink("other/real.ico", d.file("Test.ico"));
             return d.file("Test.ico");
         },
         true, "other/real.ico", 0604, false, 022, false, false, "", linkStays("Test.ico", "other/real.ico")},
        {"link to a link to a file",
         [](const TempDir& d) {
             fs::create_directory(d.file("other"));
             OldFile(d, "other/real.ico", 0600);
             // This chain mixes both kinds: an absolute link inside `other`, reached through a
             // relative one outside it.
             fs::create_symlink(d.file("other/real.ico"), d.file("other/link.ico"));
             fs::create_symlink("other/link.ico", d.file("Test.ico"));
             return d.file("Test.ico");
         },
         true, "other/real.ico", 0600, false, 022, false, false, "", linkStays("Test.ico", "other/link.ico")},
        {"dangling symlink",
         [](const TempDir& d) {
             fs::create_directory(d.file("other"));
             fs::create_symlink("other/new.ico", d.file("Test.ico"));
             return d.file("Test.ico");
         },
         true, "other/new.ico", 0644, true, 022, false, false, "", linkStays("Test.ico", "other/new.ico")},
        {"254-byte name", [&](const TempDir& d) { return d.file(longName); }, true, longName.c_str(), 0644, true},
        {"255-byte name of two-byte characters", [&](const TempDir& d) { return d.file(utf8Name); }, true,
         utf8Name.c_str(), 0644, true},
        {"links in a loop",
         [](const TempDir& d) {
             fs::create_symlink("b.ico", d.file("a.ico"));
             fs::create_symlink("a.ico", d.file("b.ico"));
             return d.file("a.ico");
         },
         false, nullptr, 0, false, 022, false, false, "cannot reach"},
        {"a named pipe",
         [](const TempDir& d) {
             EXPECT_EQ(::mkfifo(d.file("Test.ico").c_str(), 0666), 0);
             return d.file("Test.ico");
         },
         false, nullptr, 0, false, 022, false, false, "is not a regular file"},
        {"read-only file (444)",
         [](const TempDir& d) {
             ::chmod(d.path().c_str(), 0777);
             // The folder is open to all, so renaming a new file over this one would be allowed.
             // The refusal has to come from the mode of the file itself.
             return OldFile(d, "Test.ico", 0444);
         },
         false, "Test.ico", 0444, false, 022, true, false, "cannot write {}/Test.ico"},
        {"file the saver may write but not own",
         [](const TempDir& d) {
             ::chmod(d.path().c_str(), 0777);
             // The saver may not give files away, so the file ends up owned by the saver while its
             // mode stays 0666. This needs root for the set-up, or the file would belong to the
             // saver from the start.
             return OldFile(d, "Test.ico", 0666);
         },
         true, "Test.ico", 0666, false, 022, true, true, "", ownedBy(kNobody, kNobody)},
        {"writable file in a read-only folder",
         [](const TempDir& d) {
             // The file has to be made first, since a folder of mode 0555 takes no new entries
             // from an ordinary user.
             const std::string path = OldFile(d, "Test.ico", 0666);
             ::chmod(d.path().c_str(), 0555);
             return path;
         },
         false, "Test.ico", 0666, false, 022, true, false, "cannot create a temporary file in the folder {}"},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        if (t.needsRoot && !kRoot) continue;  // only root can give files to others
        TempDir dir;
        const std::string path = t.make(dir);
        const std::size_t entries = EntriesUnder(dir.path());
        // The umask belongs to the whole process, so it is set after the target is made and put
        // back right after the save; a forked child inherits it. The folder is opened up again as
        // well, since one left at 0555 could not be emptied by an ordinary user.
        const mode_t umask = ::umask(t.umask);
        std::string error;
        const bool saved = t.asUser ? SaveAsUser(icon, path, error) : SavePicture(icon, path, &error);
        ::umask(umask);
        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(saved, t.saved) << error;
        if (t.file) {
            EXPECT_EQ(ReadFileBytes(dir.file(t.file)), t.saved ? fresh : kOld);
            // 07777 drops the file type from st_mode and keeps the permissions with the set-id and
            // sticky bits.
            EXPECT_EQ(StatOf(dir.file(t.file)).st_mode & 07777, t.mode);
        }
        std::string says = t.says;
        if (const std::size_t at = says.find("{}"); at != std::string::npos) says.replace(at, 2, dir.path());
        // An empty `says` is found at position 0 of any text, so targets without an expected
        // message pass here.
        EXPECT_NE(error.find(says), std::string::npos) << error;
        // The bool adds 0 or 1. For the dangling link the folder and the link make 2 entries
        // before, and other/new.ico makes 3 after.
        EXPECT_EQ(EntriesUnder(dir.path()), entries + (t.saved && t.creates)) << "no temporary is left";
        if (t.more) t.more(dir);
    }
}

TEST(SavePicture, AFullHandleTableFailsTheSaveAndWritesNothing) {
    TempDir dir;
    const PictureRef icon = TestIcon();
    const std::vector<std::uint8_t> fresh = SavedBytes(icon);
    OldFile(dir, "Test.ico", 0644);
    // The round with 2 slots has to come last: it succeeds and overwrites the old content that the
    // rounds with 0 and 1 expect to find.
    for (std::uint32_t slots = 0; slots <= 2; ++slots) {  // the icon's colour and mask
        SCOPED_TRACE(testing::Message() << slots << " free slots");
        std::string error;
        bool saved = false;
        {
            // The icon exists before the limit starts, so the slots count just what the save
            // itself takes; the block ends the limit before the checks.
            HandleTableLimit limit(slots);
            saved = SavePicture(icon, dir.file("Test.ico"), &error);
        }
        EXPECT_EQ(saved, slots == 2) << error;
        EXPECT_EQ(error.find("out of handles") != std::string::npos, !saved) << error;
        EXPECT_EQ(ReadFileBytes(dir.file("Test.ico")), saved ? fresh : kOld) << "whole icon or nothing";
    }
}

// A save killed after its temporary is written and flushed, before the rename.
pid_t KillOrStopMidSave(const PictureRef& icon, const std::string& path, int signal) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Set after the fork, so it exists in the child alone and the parent's own saves run
        // undisturbed. The test for a regular file leaves out a flush of the folder.
        FlushHook() = [signal](int fd) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::raise(signal);
        };
        SavePicture(icon, path, nullptr);
        // Reached if no regular file was flushed. The child then exits normally, and the parent's
        // check on the status fails.
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, WUNTRACED);
    // WUNTRACED makes waitpid return for a stopped child too; without it the SIGSTOP case would
    // hang. A killed child has been reaped by now, but a stopped one still lives, and the caller
    // has to kill it and wait for it.
    EXPECT_TRUE(WIFSIGNALED(status) || WIFSTOPPED(status));
    return child;
}

TEST(SavePicture, TheNextSaveRemovesWhatAKilledSaveOfItsFileLeft) {
    TempDir dir;
    const PictureRef icon = TestIcon();
    const std::string target = dir.file("Test.ico");
    OldFile(dir, "Test.ico", 0644);
    // The stopped save comes first, so that the later ones run while its process is alive and must
    // leave its temporary alone. With Test.ico the three temporaries make 4 files; Other.ico
    // itself never came to be.
    const pid_t stopped = KillOrStopMidSave(icon, target, SIGSTOP);
    KillOrStopMidSave(icon, target, SIGKILL);
    KillOrStopMidSave(icon, dir.file("Other.ico"), SIGKILL);
    EXPECT_EQ(FilesIn(dir.path()), 4u) << "three saves left their temporaries";
    EXPECT_EQ(ReadFileBytes(target), kOld) << "a killed save leaves the old content";

    ASSERT_TRUE(SavePicture(icon, target, nullptr));
    EXPECT_EQ(FilesIn(dir.path()), 3u) << "those of dead saves of Test.ico went; a running save's "
                                          "and another file's stayed";
    ::kill(stopped, SIGKILL);
    ::waitpid(stopped, nullptr, 0);
    // SIGKILL ends a stopped process too, and the waitpid after it reaps it: until then the dead
    // process would still hold its id. What remains is Test.ico and the temporary of Other.ico.
    ASSERT_TRUE(SavePicture(icon, target, nullptr));
    EXPECT_EQ(FilesIn(dir.path()), 2u) << "once its process is gone, the last one goes too";
    EXPECT_EQ(ReadFileBytes(target), SavedBytes(icon));
}

TEST(SavePicture, TheFolderIsFlushedAfterTheNewContentIsInPlace) {
    TempDir dir;
    const PictureRef icon = TestIcon();
    // Made before the hook is set, so that the flushes of this extra save are not recorded.
    const std::vector<std::uint8_t> fresh = SavedBytes(icon);
    OldFile(dir, "Test.ico", 0644);
    struct Flush {
        bool folder;
        bool inPlace;  // Test.ico held the new content when the flush was asked for
    };
    std::vector<Flush> flushes;
    FlushHook() = [&](int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        // Reads the target by its path, not through the fd, so it tells whether the rename has
        // happened by the time of this flush.
        flushes.push_back({S_ISDIR(st.st_mode), ReadFileBytes(dir.file("Test.ico")) == fresh});
    };
    ASSERT_TRUE(SavePicture(icon, dir.file("Test.ico"), nullptr));
    // The hook refers to locals of this test, so it must be gone before they are.
    FlushHook() = nullptr;
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_FALSE(flushes[0].folder) << "first the new content, in its temporary file";
    EXPECT_FALSE(flushes[0].inPlace);
    EXPECT_TRUE(flushes[1].folder) << "then the folder";
    EXPECT_TRUE(flushes[1].inPlace) << "after the rename";
}

}  // namespace
}  // namespace platform
