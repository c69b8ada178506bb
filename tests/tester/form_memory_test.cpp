// Load when "256-1.bmp" needs more memory than there is: the load fails as any file that
// does not load, and Form_Load still fills every label, with no run-time error.
#include "fake_form_host.h"
#include "form_fixtures.h"

#include "tests/platform/files/alloc_limit.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform;

namespace tester::testing {
namespace {

using Form = frmImageListClass;

class FormMemoryTest : public ProgramFolderTest {};

TEST_F(FormMemoryTest, LoadFillsTheLabelsWhenTheSampleDoesNotFitInMemory) {
    // 60 bytes of RLE8 that declare 8192 x 8192 and end at once: 256 MB of picture.
    const unsigned char file[60] = {
        0x42, 0x4d, 0x3c, 0, 0, 0, 0, 0, 0, 0, 0x3a, 0, 0, 0, 0x28, 0, 0, 0, 0, 0x20,
        0,    0,    0,    0x20, 0, 0, 1, 0, 8, 0, 1,    0, 0, 0, 0,    0, 0, 0, 0, 0,
        0,    0,    0,    0,    0, 0, 1, 0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0, 0, 1};
    std::ofstream(Folder() / "256-1.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(file), sizeof file);
    FakeFormHost host;
    Form form(host);
    {
        alloc_limit::Armed limit(alloc_limit::Armed::FailFrom{std::size_t(64) << 20});
        EXPECT_TRUE(form.RunEvent(&Form::Form_Load));
        EXPECT_TRUE(limit.Refused()) << "the load asked for the picture's memory";
    }
    EXPECT_EQ(host.captions["lblDepth"], "24 bit");
    EXPECT_EQ(host.captions["lblX"], "24");
    EXPECT_EQ(host.captions["lblY"], "24");
    EXPECT_EQ(host.captions["lblImageCount"], "0");
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
}

}  // namespace
}  // namespace tester::testing
