// Every file of the shared BMP conformance set: good files decode to their reference
// pixels, bad files fail cleanly or load.
#include "platform/imagefiles/bmp.h"
#include "platform/imagefiles/png_decode.h"

#include "tests/platform/files/file_fixtures.h"

#include <gtest/gtest.h>

using namespace platform;

namespace platform {
namespace {

TEST(BmpConformance, ManifestListsGoodAndBadFiles) {
    // The tests below loop over these rows, so with an empty manifest they would pass without
    // checking a file.
    const auto rows = ReadManifest();
    ASSERT_FALSE(rows.empty()) << "no manifest at " << CRVN_BMP_DATA;
}

TEST(BmpConformance, GoodFilesMatchTheirReferencePixels) {
    for (const ManifestRow& row : ReadManifest()) {
        // rfind from position 0 can match only at the start, so this is a prefix test.
        if (row.file.rfind("good/", 0) != 0) continue;
        SCOPED_TRACE(row.file);
        const auto bytes = ReadFileBytes(BmpDataPath(row.file));
        const auto ref = ReadFileBytes(BmpDataPath(row.reference));
        const Result<DecodedImage> want = DecodePng(ref);
        // A failed ASSERT leaves the whole test, so later files go unchecked; the EXPECT on the
        // pixels lets the loop go on.
        ASSERT_TRUE(want) << "reference: " << want.error();
        const Result<DecodedImage> got = DecodeBmp(bytes);
        ASSERT_TRUE(got) << got.error();
        ASSERT_EQ(got->width, want->width);
        ASSERT_EQ(got->height, want->height);
        EXPECT_EQ(WorstChannelDifference(got->bgra, *want), 0);
    }
}

TEST(BmpConformance, BadFilesFailCleanlyOrLoad) {
    for (const ManifestRow& row : ReadManifest()) {
        if (row.file.rfind("bad/", 0) != 0) continue;
        SCOPED_TRACE(row.file);
        const auto bytes = ReadFileBytes(BmpDataPath(row.file));
        const Result<DecodedImage> got = DecodeBmp(bytes);
        // Either outcome is accepted. A loaded image must hold one element per pixel, so 3 by 2
        // needs 6.
        if (got) {
            EXPECT_EQ(got->bgra.size(), std::size_t(got->width) * got->height);
        } else {
            // A refusal must come with an error message.
            EXPECT_NE(got.error(), nullptr);
        }
    }
}

}  // namespace
}  // namespace platform
