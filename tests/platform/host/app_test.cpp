/*
 * Checks what the host layer tells a program about itself (folder, name, instance), how paths
 * built on that folder with backslashes become native ones, and how resource bytes are registered
 * and found. The real folder is read independently from /proc/self/exe. One test copies the
 * running program into oddly named folders and runs two of the other tests there as a child
 * process. The folder override is shared by the process, so tests that set it must put it back by
 * setting an empty string.
 */
#include <corvane/platform/app.h>
#include "platform/host/native_path.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace platform;

namespace {

TEST(AppFacts, FolderNameAndInstanceOfThisProgram) {
    char buf[4096] = {};
    // readlink writes no terminator. The zeroed buffer and the one byte held back guarantee one.
    ASSERT_GT(::readlink("/proc/self/exe", buf, sizeof buf - 1), 0);
    const std::string exe = buf;
    const std::string folder = host::AppPath();
    EXPECT_EQ(folder, exe.substr(0, exe.rfind('/')));
    EXPECT_FALSE(folder.ends_with('/'));
    // The name is fixed, so this holds only while the program file is called test_host; the copies
    // made further down keep that name for this reason.
    EXPECT_EQ(host::AppExeName(), "test_host");
    EXPECT_EQ(host::AppInstance(), 0x00400000u);
}

namespace fs = std::filesystem;

std::string ExeFolder() {
    char buf[4096] = {};
    // A failed or empty read gives an empty folder name.
    if (::readlink("/proc/self/exe", buf, sizeof buf - 1) <= 0) return {};
    const std::string exe = buf;
    return exe.substr(0, exe.rfind('/'));
}

// A file named the way the program names "256-1.bmp" and "Test.ico" lands in the
// program's own folder, whatever that folder is called.
TEST(AppFacts, APathBuiltOnTheFolderNamesAFileInIt) {
    // The separator is a backslash, as the program itself would add it; NativePath must turn this
    // one into a slash while leaving those in the folder name alone.
    const std::string built = host::AppPath() + "\\app_test_beside.tmp";
    const std::string native = platform::NativePath(built.c_str());
    { std::ofstream(native) << "here"; }
    const fs::path beside = fs::path(ExeFolder()) / "app_test_beside.tmp";
    EXPECT_TRUE(fs::exists(beside)) << built << " went to " << native;
    fs::remove(beside);
}

// The folder names below are legal here; the program, run from a folder of each name,
// must find its files in that folder and no other. A folder "app" holding "sub" stands
// beside "app\sub", where a backslash taken as a separator would lead.
TEST(AppFacts, FolderNamesOfEveryKindLeadBackToTheirFolder) {
    // The process id keeps two runs at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("app_test_" + std::to_string(::getpid()));
    const char* const names[] = {
        "app\\sub",
        "with spaces and \\ both",
        "n\xc3\xa4me \xe6\x97\xa5\xe6\x9c\xac",  // UTF-8: a-umlaut, two CJK signs
        "ends in a separator\\",
        "\\starts with one",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path folder = root / name;
        fs::create_directories(folder);
        // This is the decoy. It has to exist, or a misdirected write would simply fail instead of
        // leaving a file for the emptiness check to find.
        fs::create_directories(root / "app" / "sub");
        const fs::path exe = folder / "test_host";
        fs::copy_file("/proc/self/exe", exe, fs::copy_options::overwrite_existing);
        // Single quotes make the shell take backslashes and spaces literally; a name containing a
        // single quote would end the quoting early. The filter names two tests and leaves this one
        // out, so the child does not start children of its own.
        std::string command = "'";
        command += exe.string();
        command += "' --gtest_filter=AppFacts.FolderNameAndInstanceOfThisProgram:"
                   "AppFacts.APathBuiltOnTheFolderNamesAFileInIt > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code, so it has to be unpacked before it
        // is compared with 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program's own tests failed there";
        EXPECT_TRUE(fs::is_empty(root / "app" / "sub")) << "nothing lands in another folder";
    }
    fs::remove_all(root);
}

// With the folder set by a test, its backslashes are kept as well, and only the ones
// the program adds become separators.
TEST(AppFacts, OnlyTheSeparatorsAfterTheFolderAreMapped) {
    struct Case {
        const char* folder;
        const char* built;
        const char* native;
    };
    // The folder is matched as a whole name: with /tmp/app set, /tmp/apple is unrelated and its
    // backslash is mapped as usual. In the second row the folder's own backslash stays and both
    // later ones change.
    const Case cases[] = {
        {"/tmp/app\\sub", "/tmp/app\\sub\\Test.ico", "/tmp/app\\sub/Test.ico"},
        {"/tmp/app\\sub", "/tmp/app\\sub\\more\\Test.ico", "/tmp/app\\sub/more/Test.ico"},
        {"/tmp/ends\\", "/tmp/ends\\\\Test.ico", "/tmp/ends\\/Test.ico"},
        {"/tmp/trailing/", "/tmp/trailing\\Test.ico", "/tmp/trailing/Test.ico"},
        {"/tmp/app", "/tmp/app\\sub\\Test.ico", "/tmp/app/sub/Test.ico"},
        {"/tmp/app", "/tmp/apple\\Test.ico", "/tmp/apple/Test.ico"},  // another folder
        {"/tmp/app", "/tmp/app", "/tmp/app"},
        {"/", "\\Test.ico", "/Test.ico"},
    };
    // The checks are EXPECT, not ASSERT, so a failing row cannot skip the restoring call after the
    // loop.
    for (const Case& c : cases) {
        host::SetAppPathForTesting(c.folder);
        EXPECT_EQ(platform::NativePath(c.built), c.native) << c.folder << " + " << c.built;
    }
    host::SetAppPathForTesting("");
}

TEST(AppFacts, TestsCanMoveTheFolderAndRestoreIt) {
    const std::string real = host::AppPath();
    struct Case {
        const char* set;
        const char* expect;
    };
    // The empty string must come last: it brings the real folder back and so cleans up for later
    // tests. Trailing slashes are stripped, and the program's name does not follow the folder.
    const Case cases[] = {
        {"/tmp/elsewhere", "/tmp/elsewhere"},
        {"/tmp/elsewhere//", "/tmp/elsewhere"},
        {"", real.c_str()},
    };
    for (const Case& c : cases) {
        host::SetAppPathForTesting(c.set);
        EXPECT_EQ(host::AppPath(), c.expect) << c.set;
        EXPECT_EQ(host::AppExeName(), "test_host") << c.set;
    }
}

TEST(Resources, FoundByModuleTypeAndIdAndReplacedOnReRegistration) {
    // The arrays are static because the registry hands back the very pointer it was given, as the
    // data() checks show; the bytes must outlive their registration.
    static const std::array<std::uint8_t, 3> first = {1, 2, 3};
    static const std::array<std::uint8_t, 2> second = {9, 8};
    const HINSTANCE app = host::AppInstance();
    platform::RegisterResource(app, platform::RT_BITMAP, 101, first.data(), first.size());

    const auto found = platform::FindResourceBytes(app, platform::RT_BITMAP, 101);
    EXPECT_EQ(found.data(), first.data());
    EXPECT_EQ(found.size(), first.size());
    EXPECT_TRUE(platform::FindResourceBytes(app, platform::RT_ICON, 101).empty()) << "other type";
    EXPECT_TRUE(platform::FindResourceBytes(app, platform::RT_BITMAP, 102).empty()) << "other id";
    EXPECT_TRUE(platform::FindResourceBytes(app + 1, platform::RT_BITMAP, 101).empty()) << "other module";
    EXPECT_TRUE(platform::FindResourceBytes(0, platform::RT_BITMAP, 101).empty()) << "no module";

    platform::RegisterResource(app, platform::RT_BITMAP, 101, second.data(), second.size());
    const auto replaced = platform::FindResourceBytes(app, platform::RT_BITMAP, 101);
    EXPECT_EQ(replaced.data(), second.data());
    EXPECT_EQ(replaced.size(), second.size());

    // A null pointer with a size of 10 must read back as empty, or a caller would walk ten bytes
    // from null. It also replaces the entry registered before.
    platform::RegisterResource(app, platform::RT_BITMAP, 101, nullptr, 10);
    EXPECT_TRUE(platform::FindResourceBytes(app, platform::RT_BITMAP, 101).empty()) << "no bytes, no size";
}

}  // namespace
