/*
 * Checks what the program reports about itself (folder, name, instance handle) and the lookup of
 * resources registered by module, type and id. The folder override and the registered resources
 * outlast the calls that set them. The folder test therefore ends with an empty override, which
 * brings the real folder back.
 */
#include "platform/app.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

TEST(AppFacts, FolderNameAndInstanceOfThisProgram) {
    char buf[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(::readlink("/proc/self/exe", buf, sizeof buf - 1), 0);
    const std::string exe = buf;
    const std::string folder = host::AppPath();
    EXPECT_EQ(folder, exe.substr(0, exe.rfind('/')));
    EXPECT_FALSE(folder.ends_with('/'));
    EXPECT_EQ(host::AppExeName(), "test_host");
    EXPECT_EQ(host::AppInstance(), 0x00400000u);
}

TEST(AppFacts, TestsCanMoveTheFolderAndRestoreIt) {
    // Read before the first override, since the last case expects this value and points into this
    // string.
    const std::string real = host::AppPath();
    struct Case {
        const char* set;
        const char* expect;
    };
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
    // The lookups must return these very pointers, so the bytes are not copied and have to outlive
    // their registration, which static storage ensures.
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

    // A null pointer must read back as empty although the size given is 10.
    platform::RegisterResource(app, platform::RT_BITMAP, 101, nullptr, 10);
    EXPECT_TRUE(platform::FindResourceBytes(app, platform::RT_BITMAP, 101).empty()) << "no bytes, no size";
}

}  // namespace
