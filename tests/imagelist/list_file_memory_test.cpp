// Saving and adding a list file when memory runs out at any one allocation: the add gives
// every image with its key or none, the save leaves the old file or the new, and neither
// throws, leaks or leaves a handle behind.
#include "imagelist_fixtures.h"

#include "imagelist/list_file.h"
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/last_error.h>
#include "tests/platform/files/alloc_limit.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace platform;

namespace ilt {
namespace {

using alloc_limit::Armed;

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ListFileMemory : public ImageListTest {
protected:
    void TearDown() override {
        std::filesystem::remove(path_);
        ImageListTest::TearDown();
    }
    const std::string path_ =
        (std::filesystem::temp_directory_path() / ("crvn-list-file-memory-" + std::to_string(::getpid()) + ".png"))
            .string();
};

// Storing the keys may still run out once the images are in: then std::bad_alloc reaches
// the caller, as from every add, with every image in place.
TEST_F(ListFileMemory, AnAddGivesEveryImageOrNone) {
    cCRVNImageList saved;
    MakeList(saved, "ABC", {"a", "b", "c"});
    ASSERT_TRUE(saved.SaveToFile(path_));
    bool refused = true;
    for (std::uint64_t n = 1; refused; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        cCRVNImageList il;
        MakeList(il, "D", {"d"});
        bool added = false, threw = false;
        {
            SetLastError(ERROR_SUCCESS);  // so that a reason left by another call shows
            const Armed limit(Armed::FailNth{n});
            try {
                added = il.AddFromListFile(path_);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            refused = limit.Refused();
        }
        EXPECT_EQ(Letters(il), added || threw ? "DABC" : "D");
        if (!threw) {
            const std::vector<std::string> keys = added ? std::vector<std::string>{"d", "a", "b", "c"}
                                                        : std::vector<std::string>{"d"};
            EXPECT_EQ(Keys(il), keys);
        }
        EXPECT_TRUE(added || refused) << "nothing was refused, yet it failed";
        if (!added && !threw) {
            EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
            EXPECT_EQ(platform::LastErrorText(), "out of memory");
        }
    }
}

TEST_F(ListFileMemory, ASaveLeavesTheOldFileOrTheNew) {
    cCRVNImageList old, now;
    MakeList(old, "A", {"old"});
    MakeList(now, "BC", {"b", "c"});
    ASSERT_TRUE(old.SaveToFile(path_));
    const std::vector<std::uint8_t> before = FileBytes(path_);
    bool refused = true;
    for (std::uint64_t n = 1; refused; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        bool saved = false;
        {
            const Armed limit(Armed::FailNth{n});
            saved = now.SaveToFile(path_);
            refused = limit.Refused();
        }
        const platform::Result<listfile::ListFile> file = listfile::DecodeListFile(FileBytes(path_));
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(file->images.size(), saved ? 2u : 1u);
        if (!saved) {
            EXPECT_EQ(FileBytes(path_), before);
        } else {
            ASSERT_TRUE(old.SaveToFile(path_));
        }
        EXPECT_TRUE(saved || refused) << "nothing was refused, yet it failed";
    }
}

}  // namespace
}  // namespace ilt
